# 32-bit Windows: tallylink.dll with the decorated stdcall exports.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TALLY_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
