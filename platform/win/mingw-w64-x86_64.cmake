# Cross compilation for 64-bit Windows with Debian's mingw-w64 (the
# compilers with POSIX threads, so std::thread and std::mutex exist).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZARVI_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARVI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARVI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARVI_MINGW_PREFIX}-windres)
# The libraries cross-built by scripts/build-windows are searched like the
# compiler's own: ZARVI_WIN_DEPS_DIR names their prefix.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVI_MINGW_PREFIX})
if(ZARVI_WIN_DEPS_DIR)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ZARVI_WIN_DEPS_DIR})
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVI_WIN_DEPS_DIR)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
