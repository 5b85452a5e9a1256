# WebAssembly build with Debian's emscripten (3.1.6), for node and the browser.
#
#   cmake -S . -B build-wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
#     -DZVK_BUILD_TOOLS=OFF -DZVK_BUILD_PLUGINS=OFF -DZVK_FAST_PATH=OFF
#   (make wasm does this)
#
# Test programs are node programs with the real file system (NODERAWFS), so
# that ctest runs them through CMAKE_CROSSCOMPILING_EMULATOR like native
# ones; wasm/ links the browser's module with flags of its own.

# Debian's nodejs does not search /usr/share/nodejs, where emscripten's
# optimiser finds acorn; every link step gets it.
set(ZVK_NODE_PATH /usr/share/nodejs CACHE PATH "Node modules emscripten's tools need")
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${ZVK_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${ZVK_NODE_PATH})

# The generated loader takes node 20's fetch for a browser's, which cannot
# read a local path: the programs run without it.
find_program(ZVK_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZVK_NODE} --no-experimental-fetch
    CACHE STRING "Runs the test programs")

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# What its libc++ lacks of C++20 that the project uses.
set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/emscripten/std_bit_cast.h")

# A program may grow its memory (the tests allocate freely); node only,
# reading and writing the host's files.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1")
