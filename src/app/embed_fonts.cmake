# Writes a C++ file that holds the bytes of the two font files as string
# literals, so the program carries its fonts and needs none installed.
# Run in script mode: cmake -DSANS=... -DEMOJI=... -DOUT=... -P embed_fonts.cmake
foreach(var SANS EMOJI OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_fonts: ${var} is not set")
  endif()
endforeach()

# One literal per line of 64 bytes, each byte as a \xHH escape. A literal is
# compiled far faster than an initializer list of the same bytes.
function(font_literal path out_var)
  file(READ "${path}" hex HEX)
  string(REPEAT "[0-9a-f]" 128 line)
  string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" hex "${hex}")
  string(REPLACE "\n" "\"\n    \"" hex "${hex}")
  set(${out_var} "    \"${hex}\"" PARENT_SCOPE)
endfunction()

font_literal("${SANS}" sans)
font_literal("${EMOJI}" emoji)
get_filename_component(sans_name "${SANS}" NAME)
get_filename_component(emoji_name "${EMOJI}" NAME)

file(WRITE "${OUT}.tmp" "// Made at build time from ${sans_name} and ${emoji_name}; do not edit.
#include \"app/embedded_fonts.h\"

namespace orrelin {
namespace {
// Each literal ends in a terminating zero that is not part of the font.
const char sans_bytes[] =
${sans};
const char emoji_bytes[] =
${emoji};
}  // namespace

EmbeddedFont sans_font() {
    return {reinterpret_cast<const unsigned char*>(sans_bytes), sizeof(sans_bytes) - 1};
}

EmbeddedFont emoji_font() {
    return {reinterpret_cast<const unsigned char*>(emoji_bytes), sizeof(emoji_bytes) - 1};
}

}  // namespace orrelin
")
file(RENAME "${OUT}.tmp" "${OUT}")
