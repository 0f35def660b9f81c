# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQVT_MINGW_PREFIX=/opt/qvt-mingw
# QVT_MINGW_PREFIX is where scripts/windows-deps.sh installed libjpeg and
# libsquish; zlib comes from the mingw sysroot (libz-mingw-w64-dev).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QVT_MINGW_TRIPLE x86_64-w64-mingw32)
set(QVT_MINGW_LIB_SUBDIR "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
