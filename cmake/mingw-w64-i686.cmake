# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (i686-w64-mingw32),
# for the 32-bit builds of the plug-in:
#   cmake -S . -B build/windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DQVT_PLUGIN_ONLY=ON
# libjpeg and libsquish come from QVT_MINGW_PREFIX/i686-w64-mingw32, where
# scripts/windows-deps.sh installs their 32-bit builds; zlib from the mingw
# sysroot.
set(CMAKE_SYSTEM_PROCESSOR X86)
# Floats in SSE registers, as in the 64-bit builds, so that both write the same
# bytes (the x87 unit would round through 80 bits); the track builder's ray
# walk uses SSE too. The host and Windows call in with a stack aligned to 4
# bytes only, so functions that keep SSE values on it align it themselves.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(QVT_MINGW_TRIPLE i686-w64-mingw32)
set(QVT_MINGW_LIB_SUBDIR /i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
