# Cross build for 64-bit Windows with MinGW-w64 (the posix thread model, so
# that std::thread and std::mutex exist), everything linked statically: the
# programs need no DLL of ours or of MinGW beside them.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DORRELIN_WINDOWS_PREFIX=<prefix> ...
#
# ORRELIN_WINDOWS_PREFIX is the folder the third-party libraries were built
# into (scripts/build-windows-prefix); it is searched instead of the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ORRELIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORRELIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORRELIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORRELIN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ORRELIN_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORRELIN_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Windows 10 APIs (per-monitor DPI awareness v2 among them).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(DEFINED ENV{ORRELIN_WINDOWS_PREFIX} AND NOT ORRELIN_WINDOWS_PREFIX)
  set(ORRELIN_WINDOWS_PREFIX $ENV{ORRELIN_WINDOWS_PREFIX})
endif()
# Try-compile projects see the variable too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORRELIN_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ORRELIN_MINGW_TRIPLE} ${ORRELIN_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${ORRELIN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only, never an import library of a DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads only the prefix's .pc files, and with --static it names
# the libraries each library needs, in an order a static link accepts.
if(ORRELIN_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${ORRELIN_WINDOWS_PREFIX}/lib/pkgconfig:${ORRELIN_WINDOWS_PREFIX}/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(PKG_CONFIG_ARGN --static)

# Test programs run under Wine.
find_program(ORRELIN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ORRELIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORRELIN_WINE})
endif()
