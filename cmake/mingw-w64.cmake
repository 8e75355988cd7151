# Cross-compiling Vellumtide for 64-bit Windows with the mingw-w64 tools of Debian
# (package g++-mingw-w64-x86-64). The programs link statically, so a bare Windows machine (or
# Wine) runs them without any mingw DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and try_run of the cross build run the .exe under Wine, in the prefix that
# cmake/wine-run.sh keeps (a caller may point it elsewhere with VELLUMTIDE_WINEPREFIX).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
