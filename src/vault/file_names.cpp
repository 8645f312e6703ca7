#include "vault/file_names.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "vault/payload.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Step {
    std::size_t length;  // bytes of the sequence, or of its faulty start
    enum { VALID, INVALID, INCOMPLETE } kind;
};

// One step of strict UTF-8 decoding at `i`, by the well-formed byte
// sequences of the Unicode Standard (table 3-7). A faulty sequence's length is
// its maximal subpart: the longest start of a well-formed sequence, at least 1.
Utf8Step utf8_step(std::span<const std::uint8_t> b, std::size_t i) {
    const std::uint8_t lead = b[i];
    if (lead < 0x80) return {1, Utf8Step::VALID};
    std::size_t need;
    std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) need = 2, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) need = 2;  // NOLINT(bugprone-branch-clone): table 3-7 row by row
    else if (lead == 0xED) need = 2, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) need = 3, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else if (lead == 0xF4) need = 3, high = 0x8F;
    else return {1, Utf8Step::INVALID};
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= b.size()) return {k, Utf8Step::INCOMPLETE};
        const std::uint8_t c = b[i + k];
        const bool in_range = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!in_range) return {k, Utf8Step::INVALID};
    }
    return {need + 1, Utf8Step::VALID};
}

// The code point of one well-formed UTF-8 sequence.
char32_t code_point_of(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1) return lead;
    char32_t c = lead & (0x7Fu >> sequence.size());
    for (std::size_t k = 1; k < sequence.size(); ++k) c = c << 6 | (static_cast<unsigned char>(sequence[k]) & 0x3Fu);
    return c;
}

// The C0 and C1 control characters and DEL; and the bidirectional controls
// and invisible marks, which change the order or look of the characters
// around them, so that "invoice", U+202E, "fdp.exe" shows as
// "invoiceexe.pdf": a name shown with any of them is not the name it is.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The last component that names something, or nothing when the path ends in a
// root or ".."; trailing separators and "." components are passed over.
std::optional<fs::path> final_component(const fs::path& path) {
    std::optional<fs::path> last;
    for (const auto& part : path) {
        if (part.empty() || (part == "." && last)) continue;
        last = part;
    }
    if (!last || *last == "." || *last == ".." || last->has_root_name() || last->has_root_directory() ||
        *last == path.root_name() || *last == path.root_directory())
        return std::nullopt;
    return last;
}

}  // namespace

std::optional<Error> utf8_error(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.kind == Utf8Step::INVALID) return fail(ErrorCode::STORED_NAME_INVALID_UTF8, step.length, i);
        if (step.kind == Utf8Step::INCOMPLETE) return fail(ErrorCode::STORED_NAME_INCOMPLETE_UTF8, i);
        i += step.length;
    }
    return std::nullopt;
}

std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.kind == Utf8Step::VALID)
            out.append(reinterpret_cast<const char*>(bytes.data() + i), step.length);
        else
            out.append(REPLACEMENT);
        i += step.length;
    }
    return out;
}

namespace {

// One code point of UTF-16 at `i`: its value and length in units, or a
// length of 1 and no value for an unpaired surrogate.
struct Utf16Step {
    std::optional<char32_t> code_point;
    std::size_t length;
};

Utf16Step utf16_step(std::u16string_view text, std::size_t i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) return {unit, 1};
    if (unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        return {0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00), 2};
    }
    return {std::nullopt, 1};
}

void append_utf8(std::string& out, char32_t c) {
    const auto put = [&out](char32_t b) { out.push_back(static_cast<char>(b)); };
    const auto tail = [](char32_t bits) { return 0x80 | (bits & 0x3F); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | c >> 6);
        put(tail(c));
    } else if (c < 0x10000) {
        put(0xE0 | c >> 12);
        put(tail(c >> 6));
        put(tail(c));
    } else {
        put(0xF0 | c >> 18);
        put(tail(c >> 12));
        put(tail(c >> 6));
        put(tail(c));
    }
}

std::optional<std::string> utf8_of_utf16(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf16Step step = utf16_step(text, i);
        if (step.code_point) {
            append_utf8(out, *step.code_point);
        } else if (strict) {
            return std::nullopt;
        } else {
            out.append(REPLACEMENT);
        }
        i += step.length;
    }
    return out;
}

// A path's own code units as text: bytes on POSIX systems, UTF-16 on
// Windows; the other system's form is never used.
[[maybe_unused]] std::optional<std::string> text_of(const std::string& bytes, bool strict) {
    if (!strict) return lossy_utf8(bytes_of(bytes));
    if (utf8_error(bytes_of(bytes))) return std::nullopt;
    return bytes;
}

[[maybe_unused]] std::optional<std::string> text_of(const std::wstring& units, bool strict) {
    const std::u16string wide(units.begin(), units.end());
    return utf8_of_utf16(wide, strict);
}

std::optional<std::string> path_text(const fs::path& path, bool strict) { return text_of(path.native(), strict); }

}  // namespace

std::optional<std::string> strict_utf8_of_utf16(std::u16string_view text) { return utf8_of_utf16(text, true); }

// The lossy readings always give a text (U+FFFD for what cannot be read).
std::string lossy_utf8_of_utf16(std::u16string_view text) { return utf8_of_utf16(text, false).value_or(""); }

std::string display_path(const fs::path& path) { return path_text(path, false).value_or(""); }

std::optional<std::string> strict_path_text(const fs::path& path) { return path_text(path, true); }

std::optional<std::string> plain_file_name(const fs::path& path) {
    const auto name = final_component(path);
    if (!name) return std::nullopt;
    return strict_path_text(*name);
}

std::optional<std::string> display_file_name(const fs::path& path) {
    const auto name = final_component(path);
    if (!name) return std::nullopt;
    return display_path(*name);
}

namespace {

// `name` with a `_` in front. A folder holds names of 255 bytes at most, and
// the name may have had them all: whole characters then go from before the
// last extension (or from the end, when the only dot is the first one after
// the `_`), so that the name keeps its type.
std::string underscore_in_front(std::string name) {
    name.insert(name.begin(), '_');  // as a character: GCC 12 warns falsely (-Wrestrict) of the string's copy
    const std::size_t first_dot = name.find('.'), last_dot = name.rfind('.');
    std::size_t end = last_dot != first_dot ? last_dot : name.size();
    while (name.size() > MAX_NAME_BYTES) {
        std::size_t start = end - 1;
        while ((static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;
        name.erase(start, end - start);
        end = start;
    }
    while (name.back() == '.' || name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

std::string safe_file_name(std::string_view stored_name) {
    // Only the part after the last separator of either system is a file name.
    const std::size_t cut = stored_name.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? stored_name : stored_name.substr(cut + 1));

    // Each character that is not safe becomes one '_', whatever its length.
    std::string cleaned;
    cleaned.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const Utf8Step step = utf8_step(bytes_of(name), i);
        const std::string_view piece = std::string_view(name).substr(i, step.length);
        const bool unsafe =
            step.kind == Utf8Step::VALID &&
            (is_control(code_point_of(piece)) ||
             (piece.size() == 1 && std::string_view("<>:\"|?*").find(piece[0]) != std::string_view::npos));
        if (unsafe) cleaned.push_back('_');
        else cleaned.append(piece);
        i += step.length;
    }
    name = std::move(cleaned);
    // Windows drops trailing dots and blanks, which would make another name.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) return "revealed-file";

    // Device names are reserved on Windows whatever extension follows them.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::ranges::transform(stem, stem.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    static constexpr std::array<std::string_view, 6> DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    // COM and LPT with a digit, the superscripts 1, 2 and 3 among them (as
    // Windows reads them, U+00B9, U+00B2, U+00B3).
    static constexpr std::array<std::string_view, 3> SUPERSCRIPTS = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    const std::string_view port = std::string_view(stem).substr(std::min<std::size_t>(stem.size(), 3));
    const bool numbered = (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                          ((port.size() == 1 && port[0] >= '0' && port[0] <= '9') ||
                           std::ranges::find(SUPERSCRIPTS, port) != SUPERSCRIPTS.end());
    if (numbered || std::ranges::find(DEVICES, stem) != DEVICES.end()) return underscore_in_front(name);
    return name;
}

std::string visible_file_name(std::string_view safe_name) {
    std::string name(safe_name);
    return name.starts_with('.') ? underscore_in_front(std::move(name)) : name;
}

}  // namespace orrelin
