# Every target of ours links this privately; warnings are errors.
add_library(orrelin_warnings INTERFACE)
target_compile_options(orrelin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnull-dereference -Wimplicit-fallthrough
  -Wformat=2 -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)
# GCC's own: clang, which builds the fuzz targets, has neither.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(orrelin_warnings INTERFACE -Wduplicated-cond -Wlogical-op)
endif()
