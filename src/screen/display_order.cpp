#include "screen/display_order.h"

#include <fribidi.h>

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

namespace orrelin {

namespace {

constexpr FriBidiChar REPLACEMENT = 0xFFFD;
constexpr FriBidiChar ARABIC_LETTER_MARK = 0x061C;

// What fribidi_log2vis does (brackets mirrored in right-to-left runs, marks
// kept after their base letter), with the Arabic joining forms and the
// mandatory lam-alef ligatures.
constexpr FriBidiFlags ORDER_FLAGS = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;

// The code point of UTF-8 at `at`, which moves past it. A byte that does not
// begin a valid sequence is U+FFFD on its own.
FriBidiChar next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<FriBidiChar>(static_cast<unsigned char>(text[i])); };
    const FriBidiChar lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    FriBidiChar c = 0;
    FriBidiChar least = 0;  // shorter forms are overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    }
    bool valid = length != 0 && text.size() - at >= length;
    for (std::size_t i = 1; valid && i < length; ++i) {
        valid = (byte(at + i) & 0xC0) == 0x80;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    valid = valid && c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    at += valid ? length : 1;
    return valid ? c : REPLACEMENT;
}

void append_utf8(std::string& out, FriBidiChar c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The marks that only steer the order or the joining, which have no glyph:
// embeddings, overrides and isolates, the directional marks, and the other
// boundary neutrals such as the joiners. Control characters are not among
// them: they are drawn as they always are.
bool steers_only(FriBidiChar c, FriBidiCharType type) {
    if (c == FRIBIDI_CHAR_LRM || c == FRIBIDI_CHAR_RLM || c == ARABIC_LETTER_MARK) return true;
    if (FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type)) return true;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return type == FRIBIDI_TYPE_BN && !control;
}

// One paragraph as the bidirectional algorithm sees it, shaped: in logical
// order, Arabic letters in their joining forms and brackets mirrored, with
// what FriBidi found out about each character.
struct Paragraph {
    std::vector<FriBidiChar> text;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiLevel> levels;
    std::vector<FriBidiArabicProp> joining;
    std::vector<bool> drawn;                    // false for the marks that are left out
    FriBidiParType direction = FRIBIDI_PAR_ON;  // its own: that of its first strong letter
    FriBidiStrIndex length = 0;
};

Paragraph shaped_paragraph(std::string_view utf8) {
    Paragraph p;
    for (std::size_t at = 0; at < utf8.size();) p.text.push_back(next_code_point(utf8, at));
    const std::size_t size = p.text.size();
    p.length = static_cast<FriBidiStrIndex>(size);
    p.types.resize(size);
    p.levels.resize(size);
    p.joining.resize(size);
    p.drawn.resize(size);
    if (size == 0) return p;

    fribidi_get_bidi_types(p.text.data(), p.length, p.types.data());
    std::vector<FriBidiBracketType> brackets(size);
    fribidi_get_bracket_types(p.text.data(), p.length, p.types.data(), brackets.data());
    const FriBidiLevel levels_and_one =
        fribidi_get_par_embedding_levels_ex(p.types.data(), brackets.data(), p.length, &p.direction, p.levels.data());
    if (levels_and_one == 0) throw std::bad_alloc();  // FriBidi fails only where it cannot allocate
    for (std::size_t i = 0; i < size; ++i) p.drawn[i] = !steers_only(p.text[i], p.types[i]);
    fribidi_get_joining_types(p.text.data(), p.length, p.joining.data());
    fribidi_join_arabic(p.types.data(), p.length, p.levels.data(), p.joining.data());
    fribidi_shape(ORDER_FLAGS, p.levels.data(), p.length, p.joining.data(), p.text.data());
    // A ligature takes the place of its second letter and leaves a filler
    // in that of its first.
    for (std::size_t i = 0; i < size; ++i) {
        if ((p.joining[i] & FRIBIDI_MASK_LIGATURED) != 0) p.drawn[i] = false;
    }
    return p;
}

bool is_blank(FriBidiChar c) { return c == ' ' || c == '\t'; }

// Appends the paragraph's lines in visual order, joined by '\n'.
void append_paragraph(std::string& shown, std::string_view utf8, const LineFit& line_fit) {
    // FriBidi counts characters in an int: a paragraph longer than that
    // (no path or status is) is drawn as stored.
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<FriBidiStrIndex>::max())) {
        shown += utf8;
        return;
    }
    Paragraph p = shaped_paragraph(utf8);
    // The characters that are drawn, in logical order: as UTF-8 for
    // measuring, where each begins in it and where it is in the paragraph.
    std::string logical;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < p.text.size(); ++i) {
        if (!p.drawn[i]) continue;
        starts.push_back(logical.size());
        places.push_back(i);
        append_utf8(logical, p.text[i]);
    }
    std::vector<FriBidiStrIndex> logical_of(p.text.size());  // of each place, once reordered
    std::iota(logical_of.begin(), logical_of.end(), 0);

    std::size_t first = 0;  // of the drawn characters, the one that begins the line
    while (first < places.size()) {
        const std::string_view rest = std::string_view(logical).substr(starts[first]);
        const std::size_t fit = std::clamp<std::size_t>(line_fit(rest), 1, rest.size());
        // The line ends after the character that holds its last byte.
        const std::size_t end = static_cast<std::size_t>(
            std::lower_bound(starts.begin(), starts.end(), starts[first] + fit) - starts.begin());
        const std::size_t from = places[first];
        const std::size_t to = end < places.size() ? places[end] : p.text.size();
        if (fribidi_reorder_line(ORDER_FLAGS, p.types.data(), static_cast<FriBidiStrIndex>(to - from),
                                 static_cast<FriBidiStrIndex>(from), p.direction, p.levels.data(), p.text.data(),
                                 logical_of.data()) == 0) {
            throw std::bad_alloc();
        }
        if (first > 0) shown += '\n';
        for (std::size_t i = from; i < to; ++i) {
            if (p.drawn[static_cast<std::size_t>(logical_of[i])]) append_utf8(shown, p.text[i]);
        }
        first = end;
        while (first < places.size() && is_blank(p.text[places[first]])) ++first;
    }
}

}  // namespace

bool drawn_as_stored(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {  // no ASCII character is right to left
            ++at;
            continue;
        }
        const FriBidiCharType type = fribidi_get_bidi_type(next_code_point(text, at));
        if (FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type)) {
            return false;
        }
    }
    return true;
}

std::string visual_order(std::string_view text) {
    if (drawn_as_stored(text)) return std::string(text);
    return visual_lines(text, [](std::string_view rest) { return rest.size(); });
}

std::string visual_lines(std::string_view text, const LineFit& line_fit) {
    std::string shown;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        if (begin > 0) shown += '\n';
        append_paragraph(shown, text.substr(begin, end - begin), line_fit);
        if (end == text.size()) return shown;
        begin = end + 1;
    }
}

}  // namespace orrelin
