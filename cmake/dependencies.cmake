# The two libraries release.json needs, as the targets vellumtide_json and vellumtide_sha256.
#
# JSON is read and written by nlohmann-json (Debian nlohmann-json3-dev), a header-only library,
# so the Windows build compiles the same header. SHA-256 comes from the platform's own library:
# OpenSSL's libcrypto on POSIX (Debian libssl-dev; libssl3 at run time), BCrypt on Windows, which
# every Windows since Vista has, so the static .exe still needs no DLL beside it.
add_library(vellumtide_json INTERFACE)
add_library(vellumtide_sha256 INTERFACE)
if(CMAKE_CROSSCOMPILING AND WIN32)
  # The mingw toolchain searches its own root only, and must not see the host's /usr/include as
  # a whole (its C library headers would shadow mingw's): a folder of the build holds a link to
  # the host's nlohmann/ folder alone.
  find_path(VELLUMTIDE_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELLUMTIDE_NLOHMANN_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  endif()
  set(json_include ${PROJECT_BINARY_DIR}/nlohmann-include)
  file(MAKE_DIRECTORY ${json_include})
  if(NOT EXISTS ${json_include}/nlohmann)
    file(CREATE_LINK ${VELLUMTIDE_NLOHMANN_INCLUDE}/nlohmann ${json_include}/nlohmann SYMBOLIC)
  endif()
  target_include_directories(vellumtide_json SYSTEM INTERFACE ${json_include})
  unset(json_include)
else()
  find_package(nlohmann_json 3.2 CONFIG REQUIRED)
  target_link_libraries(vellumtide_json INTERFACE nlohmann_json::nlohmann_json)
endif()
# A value is taken with get<>() after its type has been looked at, never converted silently.
target_compile_definitions(vellumtide_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

if(WIN32)
  target_link_libraries(vellumtide_sha256 INTERFACE bcrypt)
else()
  find_package(OpenSSL 1.1 REQUIRED COMPONENTS Crypto)
  # By its name, not its path: a program linked -static (VELLUMTIDE_LINK static, the fault
  # tests' builds) then takes libcrypto.a, every other link the shared library.
  target_include_directories(vellumtide_sha256 INTERFACE ${OPENSSL_INCLUDE_DIR})
  target_link_libraries(vellumtide_sha256 INTERFACE crypto)
endif()
