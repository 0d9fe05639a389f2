# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
# The posix thread model gives the complete C++ thread library; everything it
# needs (libgcc, libstdc++, winpthread) is linked statically, so the programs
# and the DLL depend only on DLLs that every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TD0_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TD0_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TD0_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TD0_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TD0_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -O2 as in the native build; GCC 12's -O3 also warns falsely (stringop-overflow)
# inside std::vector::resize.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for Release builds")

set(TD0_MINGW_STATIC "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TD0_MINGW_STATIC}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TD0_MINGW_STATIC}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TD0_MINGW_STATIC}")

# Test programs run under Wine unless the configuration names another runner.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "Runs the cross-built programs")
