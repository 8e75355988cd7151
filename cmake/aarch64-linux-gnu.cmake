# Cross-compiling Vellumtide's core for 64-bit ARM Linux with Debian's cross tools (package
# g++-aarch64-linux-gnu), its tests run under QEMU's user-mode emulator (package qemu-user) with
# the cross sysroot's C library and loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(aarch64_triple aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER ${aarch64_triple}-g++)
set(CMAKE_C_COMPILER ${aarch64_triple}-gcc)

set(CMAKE_FIND_ROOT_PATH /usr/${aarch64_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${aarch64_triple})
endif()
