// The visual order of a line of text. Dear ImGui draws the code points of a
// string from left to right in the order they are stored, so a text that
// holds a right-to-left script is handed to it as it is seen: reordered by
// the Unicode bidirectional algorithm (GNU FriBidi), with its Arabic letters
// joined into their presentation forms. Only what is drawn changes: the
// stored text stays as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orrelin {

// Whether `text` (UTF-8) is drawn as it is stored: it holds no right-to-left
// letter, no Arabic number and no mark of embedding, override or isolation.
bool drawn_as_stored(std::string_view text);

// The code points of a line of text (UTF-8) in the order they are seen from
// left to right. The line takes its own direction from its first strong
// letter, left to right when it has none, so a Latin path that holds an
// Arabic name stays left to right, the name's letters reversed. Arabic
// letters take the form that joins them to their neighbours (U+FB50 to
// U+FDFF, U+FE70 to U+FEFF; lam and alef become one ligature), brackets in a
// right-to-left run are mirrored, and the invisible marks that steer the
// order or the joining are left out. A text drawn as stored comes back
// unchanged; otherwise a byte that is not part of valid UTF-8 comes back as
// U+FFFD. Each '\n' ends a paragraph, which takes its direction afresh.
std::string visual_order(std::string_view text);

// How many bytes of `rest`, a paragraph's shaped text in logical order from
// where a line begins, go on that line (at least its first character).
using LineFit = std::function<std::size_t(std::string_view rest)>;

// The same as visual_order, for a text drawn on as many lines as it takes:
// each paragraph is shaped whole, broken into lines by `line_fit`, and each
// line is put in visual order on its own, as the algorithm orders a wrapped
// paragraph. Blanks where a line breaks are left out, as Dear ImGui leaves
// them out when it wraps. The lines are joined by '\n'.
std::string visual_lines(std::string_view text, const LineFit& line_fit);

}  // namespace orrelin
