# Settings of the Windows build (cross-built with cmake/mingw-w64-x86_64.cmake).
# The header-only libraries (qoi.h, stb_image.h) sit in the prefix's include
# folder, which plays the part /usr/include plays on Linux.
if(ORRELIN_WINDOWS_PREFIX)
  include_directories(SYSTEM ${ORRELIN_WINDOWS_PREFIX}/include)
endif()

# Test programs and build tools run under Wine through a wrapper that makes a
# run Wine ended before it began once more (cmake/wine_once_more.sh.in).
if(CMAKE_CROSSCOMPILING AND ORRELIN_WINE)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_once_more.sh.in ${CMAKE_BINARY_DIR}/wine-once-more @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-once-more)
endif()
