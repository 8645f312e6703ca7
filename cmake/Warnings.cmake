# Every target of ours links this privately, and with it the hardening
# (cmake/Hardening.cmake). Warnings are errors where ORRELIN_WERROR is on, as
# it is in scripts/build (so in the tests and CI), scripts/build-windows and
# scripts/package; a plain cmake leaves it off, so a newer compiler's new
# warning does not stop a user's build.
option(ORRELIN_WERROR "Treat warnings as errors" OFF)
include(${CMAKE_CURRENT_LIST_DIR}/Hardening.cmake)
add_library(orrelin_warnings INTERFACE)
target_link_libraries(orrelin_warnings INTERFACE orrelin_hardening)
target_compile_options(orrelin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnull-dereference -Wimplicit-fallthrough
  -Wformat=2 -Wcast-align -Wdouble-promotion
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>)
if(ORRELIN_WERROR)
  target_compile_options(orrelin_warnings INTERFACE -Werror)
endif()
# GCC's own: clang, which builds the fuzz targets, has none of them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(orrelin_warnings INTERFACE -Wduplicated-cond -Wduplicated-branches -Wlogical-op)
endif()
