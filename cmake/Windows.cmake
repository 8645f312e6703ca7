# Settings of the Windows build (cross-built with cmake/mingw-w64-x86_64.cmake).
# The header-only libraries (qoi.h, stb_image.h) sit in the prefix's include
# folder, which plays the part /usr/include plays on Linux.
if(ORRELIN_WINDOWS_PREFIX)
  include_directories(SYSTEM ${ORRELIN_WINDOWS_PREFIX}/include)
endif()
