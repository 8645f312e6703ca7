# Third-party libraries of the engine, all from Debian's archive (scripts/setup).
find_package(PkgConfig REQUIRED)
if(NOT WIN32)  # Windows seals with CNG instead
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
endif()
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(OpenEXR 3 REQUIRED CONFIG)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET GLOBAL libpng16)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp libwebpdemux)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
if(WIN32)
  # The Windows prefix's libsodium is a static library, which its header is
  # told by SODIUM_STATIC (its libsodium.pc does not say so). GCC links
  # without it too: the header marks its functions dllimport only for MSVC.
  set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
endif()

# Debian's libsquish.pc names a bad include folder, so we find it ourselves.
find_library(SQUISH_LIBRARY squish REQUIRED)
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
add_library(squish::squish UNKNOWN IMPORTED GLOBAL)
set_target_properties(squish::squish PROPERTIES
  IMPORTED_LOCATION ${SQUISH_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SQUISH_INCLUDE_DIR})
