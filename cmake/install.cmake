# Installing Vellumtide the way firmware builds expect to find it: the programs in bin/, their
# man pages in share/man/man1, and the CMake package (imported programs and the function
# vellumtide_add_release) in lib/cmake/Vellumtide, for installed and for build-tree use.
# The Debian package (cpack -G DEB) is made from the same install.
include(CMakePackageConfigHelpers)

set(vellumtide_package_dir lib/cmake/Vellumtide)
set(vellumtide_programs vellumtide vellumtide-check vellumtide-release)

install(TARGETS ${vellumtide_programs} EXPORT VellumtideTargets RUNTIME DESTINATION bin)

# The bootloader's check library: an INTERFACE library, so that its source is compiled by the
# firmware's own (cross) compiler with the firmware's flags. The header goes to the include
# folder, the source where a firmware build can compile it.
add_library(vellumtide_app_check INTERFACE)
set_target_properties(vellumtide_app_check PROPERTIES EXPORT_NAME app_check)
target_sources(vellumtide_app_check INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/device/vellumtide_app.c>
  $<INSTALL_INTERFACE:share/vellumtide/device/vellumtide_app.c>)
target_include_directories(vellumtide_app_check INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/device>
  $<INSTALL_INTERFACE:include/vellumtide>)
add_library(Vellumtide::app_check ALIAS vellumtide_app_check)
install(TARGETS vellumtide_app_check EXPORT VellumtideTargets)
install(FILES ${PROJECT_SOURCE_DIR}/device/vellumtide_app.h DESTINATION include/vellumtide)
install(FILES ${PROJECT_SOURCE_DIR}/device/vellumtide_app.c DESTINATION share/vellumtide/device)

# A project that builds Vellumtide in its own tree (add_subdirectory, FetchContent) names the
# programs as a find_package user does and gets the same function.
foreach(program IN LISTS vellumtide_programs)
  add_executable(Vellumtide::${program} ALIAS ${program})
endforeach()
include(${PROJECT_SOURCE_DIR}/package/vellumtide_release.cmake)

# Man pages. Debian installs them compressed with gzip -9n (no name, no time stamp), so that the
# package's bytes do not depend on when it was built.
set(vellumtide_man_pages ${PROJECT_SOURCE_DIR}/docs/vellumtide.1
                         ${PROJECT_SOURCE_DIR}/docs/vellumtide-check.1
                         ${PROJECT_SOURCE_DIR}/docs/vellumtide-release.1)
find_program(VELLUMTIDE_GZIP gzip)
mark_as_advanced(VELLUMTIDE_GZIP)
if(UNIX AND VELLUMTIDE_GZIP)
  set(compressed_pages "")
  foreach(page IN LISTS vellumtide_man_pages)
    get_filename_component(page_name ${page} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page_name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/${page_name}
      COMMAND ${VELLUMTIDE_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${page_name}
      DEPENDS ${page}
      COMMENT "Compressing man page ${page_name}"
      VERBATIM)
    list(APPEND compressed_pages ${compressed})
  endforeach()
  add_custom_target(vellumtide_man_pages ALL DEPENDS ${compressed_pages})
  install(FILES ${compressed_pages} DESTINATION share/man/man1)
else()
  install(FILES ${vellumtide_man_pages} DESTINATION share/man/man1)
endif()

# The licence and the documents, where vellumtide-release's advice names them (the doc folder
# beside the bin/ it runs from), and the make function (include
# $(prefix)/share/vellumtide/vellumtide.mk), which finds vellumtide-release in the bin/ beside
# share/.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/vellumtide)
file(GLOB vellumtide_doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${vellumtide_doc_pages} DESTINATION share/doc/vellumtide)
install(FILES ${PROJECT_SOURCE_DIR}/package/vellumtide.mk DESTINATION share/vellumtide)

# The CMake package.
configure_package_config_file(${PROJECT_SOURCE_DIR}/package/VellumtideConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VellumtideConfig.cmake
  INSTALL_DESTINATION ${vellumtide_package_dir})
# A host tool serves firmware projects of any architecture, 32-bit cross builds included.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VellumtideConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)
install(EXPORT VellumtideTargets
  NAMESPACE Vellumtide::
  FILE VellumtideTargets.cmake
  DESTINATION ${vellumtide_package_dir})
install(FILES
  ${PROJECT_BINARY_DIR}/VellumtideConfig.cmake
  ${PROJECT_BINARY_DIR}/VellumtideConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/package/vellumtide_release.cmake
  DESTINATION ${vellumtide_package_dir})

# The build tree is a package too (Vellumtide_DIR=<build folder>), used without installing.
export(EXPORT VellumtideTargets
  NAMESPACE Vellumtide::
  FILE ${PROJECT_BINARY_DIR}/VellumtideTargets.cmake)
configure_file(${PROJECT_SOURCE_DIR}/package/vellumtide_release.cmake
               ${PROJECT_BINARY_DIR}/vellumtide_release.cmake COPYONLY)

# The Debian package: cpack -G DEB in the build folder gives vellumtide_1.8-1_<arch>.deb.
set(CPACK_PACKAGE_NAME vellumtide)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "Vellumtide")
set(CPACK_PACKAGE_CONTACT "Vellumtide maintainers <vellumtide@example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# dpkg-shlibdeps names the shared libraries the programs need: libc6 and, for the SHA-256 of
# release.json, OpenSSL's libcrypto (libssl3). nlohmann-json is header-only: nothing at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Lines of at most 80 characters: dpkg shows the description as it is.
# The first line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vellumtide reads the Intel HEX file of a firmware build, writes the image
length into the image, appends a CRC-16/XMODEM and writes the release as a C
header, an Intel HEX expansion, a byte list and a raw binary, whose names carry
the image's identification bytes, version and CRC.
.
vellumtide-check verifies release files before they are flashed or shipped.
vellumtide-release, the GNU make function in /usr/share/vellumtide and the
CMake function vellumtide_add_release make a release one step of a build.")
# Debian's copyright file (the licence, machine-readable), changelog and lintian overrides, in
# the package only.
# CPack copies these folders as they are, modes and all: the files get the package's modes here,
# not those a checkout or the umask gave them.
set(vellumtide_debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
set(vellumtide_package_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
configure_file(${PROJECT_SOURCE_DIR}/package/debian/copyright ${vellumtide_debian_doc}/copyright
               COPYONLY FILE_PERMISSIONS ${vellumtide_package_file_permissions})
configure_file(${PROJECT_SOURCE_DIR}/package/debian/changelog ${PROJECT_BINARY_DIR}/changelog.Debian
               COPYONLY)
if(UNIX AND VELLUMTIDE_GZIP)
  execute_process(COMMAND ${VELLUMTIDE_GZIP} -9nc ${PROJECT_BINARY_DIR}/changelog.Debian
                  OUTPUT_FILE ${vellumtide_debian_doc}/changelog.Debian.gz)
  file(CHMOD ${vellumtide_debian_doc}/changelog.Debian.gz
       PERMISSIONS ${vellumtide_package_file_permissions})
endif()
configure_file(${PROJECT_SOURCE_DIR}/package/debian/lintian-overrides
               ${PROJECT_BINARY_DIR}/debian-lintian/vellumtide COPYONLY
               FILE_PERMISSIONS ${vellumtide_package_file_permissions})
set(CPACK_INSTALLED_DIRECTORIES "${vellumtide_debian_doc};/usr/share/doc/vellumtide"
                                "${PROJECT_BINARY_DIR}/debian-lintian;/usr/share/lintian/overrides")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/package/debian/folder_modes.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)
