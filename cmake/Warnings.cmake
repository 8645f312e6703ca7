# Every target of ours links this privately; warnings are errors.
add_library(orrelin_warnings INTERFACE)
target_compile_options(orrelin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)
