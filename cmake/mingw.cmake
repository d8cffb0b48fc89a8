# Shared part of the mingw-w64 toolchain files (mingw-i686.cmake,
# mingw-x86_64.cmake); TALLY_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
# The -posix compilers: the default (win32) thread model of Debian's GCC 12
# has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${TALLY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLY_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALLY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes and winpthread linked in, so tallylink.dll and the
# test programs need no other DLL beside them.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Test programs run under wine. scripts/build-windows names the 64-bit
# loader itself for the 64-bit build: the "wine" launcher picks the 32-bit
# one whenever wine32 is installed, which fails on a kernel that runs no
# 32-bit programs.
set(TALLY_WINE wine CACHE STRING "The wine loader that runs this build's programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLY_WINE})
