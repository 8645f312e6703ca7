# The hardening every program of ours is built with; every target of ours
# links it (through orrelin_warnings, which they all link privately), and so
# does Dear ImGui, compiled into the window program. Each flag is tested on
# this compiler first, so a compiler without one builds without it rather
# than failing.
#
# Linux: _FORTIFY_SOURCE (3 where glibc and the compiler have it, else 2;
# only where the build optimises, since it needs the optimiser and warns
# without it), the stack protector, stack clash protection, CET's branch
# protection on x86, libstdc++'s bounds assertions, a position-independent
# program, and relocations made read-only after the loader has bound every
# symbol at start (RELRO, BIND_NOW): what hardening-check and lintian look for.
# (The branch protection's CET mark does not reach a program linked on
# Debian 12, whose C start files lack it: scripts/check-package.)
# Windows (MinGW): the stack protector, libstdc++'s assertions, and the PE
# flags DYNAMIC_BASE, NX_COMPAT and HIGH_ENTROPY_VA (scripts/check-package
# reads them).
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

add_library(orrelin_hardening INTERFACE)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES C CXX)

# libstdc++'s checks of bounds and preconditions (operator[], front(), ...).
target_compile_definitions(orrelin_hardening INTERFACE _GLIBCXX_ASSERTIONS)

# A flag that compiles and links a program here.
function(orrelin_hardening_flag variable flag)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${flag})
  check_cxx_compiler_flag(${flag} ${variable})
  if(${variable})
    target_compile_options(orrelin_hardening INTERFACE ${flag})
  endif()
endfunction()

# MinGW's GCC links the stack protector's runtime (libssp) by itself.
orrelin_hardening_flag(ORRELIN_HAVE_STACK_PROTECTOR -fstack-protector-strong)
if(NOT ORRELIN_HAVE_STACK_PROTECTOR)
  message(FATAL_ERROR "The compiler cannot build with -fstack-protector-strong")
endif()
target_link_options(orrelin_hardening INTERFACE -fstack-protector-strong)

if(WIN32)
  set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,--dynamicbase,--nxcompat,--high-entropy-va)
  check_cxx_source_compiles("int main() { return 0; }" ORRELIN_HAVE_PE_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT ORRELIN_HAVE_PE_FLAGS)
    message(FATAL_ERROR "The linker does not take --dynamicbase --nxcompat --high-entropy-va")
  endif()
  target_link_options(orrelin_hardening INTERFACE -Wl,--dynamicbase,--nxcompat,--high-entropy-va)
  return()
endif()

orrelin_hardening_flag(ORRELIN_HAVE_STACK_CLASH_PROTECTION -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  orrelin_hardening_flag(ORRELIN_HAVE_CF_PROTECTION -fcf-protection)
endif()
target_link_options(orrelin_hardening INTERFACE -Wl,-z,relro,-z,now)

# The highest level of _FORTIFY_SOURCE that glibc turns on with this compiler
# (glibc gives level 3 only to GCC 12 and clang 9 or later), tested by what
# the headers make of it. Not under the sanitizers, whose own checks of the
# same calls it would hide.
if(NOT ORRELIN_SANITIZE)
  foreach(level 3 2)
    set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level}")
    check_cxx_source_compiles("#include <cstring>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < ${level}
#error no fortify level ${level}
#endif
int main() { return 0; }" ORRELIN_HAVE_FORTIFY_${level})
    unset(CMAKE_REQUIRED_FLAGS)
    if(ORRELIN_HAVE_FORTIFY_${level})
      set(ORRELIN_FORTIFY_LEVEL ${level})
      break()
    endif()
  endforeach()
  if(ORRELIN_FORTIFY_LEVEL)
    # A compiler may define a level of its own; ours replaces it.
    target_compile_options(orrelin_hardening INTERFACE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${ORRELIN_FORTIFY_LEVEL}>")
  endif()
endif()
