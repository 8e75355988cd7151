# How the programs are linked and hardened on Linux.
#
# VELLUMTIDE_LINK
#   runtime  libstdc++ and libgcc linked in, the C library shared, as Debian asks (the default):
#            nearly all of a static link's speed, since a release is a few milliseconds of work
#            and most of the loader's relocations and symbol lookups are in libstdc++
#   static   everything linked in: the fastest start, but no Debian package
#   dynamic  every library shared: the slowest start
# Sanitizer runtimes need the dynamic loader, so a sanitized build links as it is told to.
# The Windows toolchain links statically on its own.
set(VELLUMTIDE_LINK runtime CACHE STRING "How the Linux programs link: runtime, static or dynamic")
set_property(CACHE VELLUMTIDE_LINK PROPERTY STRINGS runtime static dynamic)

set(vellumtide_linux_build FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   AND NOT VELLUMTIDE_SANITIZED)
  set(vellumtide_linux_build TRUE)
endif()

# The hardening Debian builds its packages with. _FORTIFY_SOURCE needs the optimiser.
if(vellumtide_linux_build)
  set(optimised "$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>")
  add_compile_options(-fstack-protector-strong "$<${optimised}:-U_FORTIFY_SOURCE>"
                      "$<${optimised}:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  unset(optimised)
endif()

# A program of the package: linked as VELLUMTIDE_LINK says, and without the .comment section of
# compiler versions, which Debian strips from what it ships.
function(vellumtide_program target)
  if(NOT vellumtide_linux_build)
    return()
  endif()
  # vellumtide itself never hashes: libcrypto is a dependency of the other two programs alone.
  target_link_options(${target} PRIVATE LINKER:--as-needed)
  if(VELLUMTIDE_LINK STREQUAL "static")
    target_link_options(${target} PRIVATE -static)
  elseif(VELLUMTIDE_LINK STREQUAL "runtime")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  elseif(NOT VELLUMTIDE_LINK STREQUAL "dynamic")
    message(FATAL_ERROR "VELLUMTIDE_LINK is runtime, static or dynamic, not '${VELLUMTIDE_LINK}'")
  endif()
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --remove-section=.comment "$<TARGET_FILE:${target}>"
      VERBATIM)
  endif()
endfunction()
