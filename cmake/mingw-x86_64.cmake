# 64-bit Windows: tallylink.dll with the plain exports.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TALLY_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
