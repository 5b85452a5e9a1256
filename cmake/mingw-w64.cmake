# Cross build for 64-bit Windows with Debian's mingw-w64, posix thread
# variant (std::thread and std::mutex, which GoogleTest needs).
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# Test executables run under Wine through CMAKE_CROSSCOMPILING_EMULATOR;
# the caller provides WINEPREFIX and starts the wine server.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZVK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZVK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZVK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZVK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZVK_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZVK_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${ZVK_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZVK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable carries its own copy of the compiler's run-time
# libraries, like the DLL, so that Wine needs nothing but its system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(ZVK_WINE_LOADER /usr/lib/wine/wine64 CACHE FILEPATH "Wine loader for 64-bit programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZVK_WINE_LOADER})
