# The settings both mingw-w64 toolchain files share; each sets
# QVT_MINGW_TRIPLE, CMAKE_SYSTEM_PROCESSOR and QVT_MINGW_LIB_SUBDIR first.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers use winpthreads, so std::thread and std::mutex are
# available; -static below links winpthreads into the program.
find_program(CMAKE_C_COMPILER NAMES ${QVT_MINGW_TRIPLE}-gcc-posix ${QVT_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QVT_MINGW_TRIPLE}-g++-posix ${QVT_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QVT_MINGW_TRIPLE}-windres REQUIRED)

if(NOT QVT_MINGW_PREFIX)
  if(DEFINED ENV{QVT_MINGW_PREFIX})
    set(QVT_MINGW_PREFIX $ENV{QVT_MINGW_PREFIX})
  else()
    set(QVT_MINGW_PREFIX /opt/qvt-mingw)
  endif()
endif()
set(QVT_MINGW_PREFIX ${QVT_MINGW_PREFIX} CACHE PATH "Install prefix of the mingw builds of libjpeg and libsquish")
# Try-compile projects get the toolchain file again; pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QVT_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${QVT_MINGW_PREFIX}${QVT_MINGW_LIB_SUBDIR} /usr/${QVT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the programs must need no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
