#include "app/fonts.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>
#include <string_view>

#include "app/embedded_fonts.h"
#include "app/look.h"
#include "platform/secure_wipe.h"
#include "platform/system_fonts.h"
#include "screen/display_order.h"
#include "screen/text_styles.h"
#include "vault/file_names.h"

// A private copy of the font reader Dear ImGui rasterizes with, its
// functions local to this file: it tells which characters a font has.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <imstb_truetype.h>

namespace orrelin {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Pictographs, emoticons and transport symbols come from the emoji font even
// where the sans has a glyph of its own, so the captions' emoji look alike.
constexpr char32_t PICTOGRAPHS_FIRST = 0x1F300;
constexpr char32_t PICTOGRAPHS_LAST = 0x1F6FF;

// Texts on one screen in more scripts than this many installed font files
// cover are drawn with U+FFFD for the rest: each file is a mapping for as
// long as the atlas draws from it.
constexpr std::size_t MOST_INSTALLED_FILES = 16;

// Symbola's pictographs are small beside the sans's capitals at the same
// size: they are drawn larger and lowered to sit on the same middle line.
constexpr float EMOJI_SIZE_FACTOR = 1.25f;
constexpr float EMOJI_DROP = 0.1f;  // of the text size

// Adds the characters of a UTF-8 text, decoded as Dear ImGui decodes what it
// draws (an invalid byte is U+FFFD).
void add_text(Characters& characters, std::string_view text) {
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        unsigned int c = 0;
        at += ImTextCharFromUtf8(&c, at, end);
        characters.push_back(static_cast<char32_t>(c));
    }
}

void sort_once(Characters& characters) {
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
}

// What the screen can show in the state `app` besides the key: its own
// captions, U+FFFD, and the texts of the state that are on the screen, as
// they are drawn (in visual order, so Arabic letters in the forms that join
// them). Sorted, each once.
Characters shown_characters(const VaultApp& app) {
    Characters characters;
    for (char32_t c = 0x20; c < 0x7F; ++c) characters.push_back(c);
    characters.push_back(REPLACEMENT);
    add_text(characters, SCREEN_SYMBOLS);
    add_text(characters, visual_order(app.status));
    if (app.image_path) add_text(characters, visual_order(display_path(*app.image_path)));
    if (app.secret_path && app.mode == Mode::ENCRYPT) {
        add_text(characters, visual_order(display_path(*app.secret_path)));
    }
    sort_once(characters);
    return characters;
}

// The characters of the key that the rest of the screen does not show,
// while the key is shown in clear (masked, it draws as '*'). Sorted.
Characters key_only_characters(const VaultApp& app, const Characters& shown) {
    Characters key;
    if (!app.show_key) return key;
    add_text(key, app.key_text);
    sort_once(key);
    Characters only;
    std::set_difference(key.begin(), key.end(), shown.begin(), shown.end(), std::back_inserter(only));
    return only;
}

// Which characters a font file has.
class Coverage {
public:
    Coverage(const unsigned char* data, int index) {
        const int offset = stbtt_GetFontOffsetForIndex(data, index);
        ready_ = offset >= 0 && stbtt_InitFont(&info_, data, offset) != 0;
    }
    bool has(char32_t c) const { return ready_ && stbtt_FindGlyphIndex(&info_, static_cast<int>(c)) != 0; }

private:
    stbtt_fontinfo info_{};
    bool ready_ = false;
};

// Glyph ranges for Dear ImGui: runs of consecutive characters as first and
// last, ending in 0.
GlyphRanges ranges_of(std::span<const char32_t> sorted) {
    GlyphRanges ranges;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t last = i;
        while (last + 1 < sorted.size() && sorted[last + 1] == sorted[last] + 1) ++last;
        ranges.push_back(static_cast<ImWchar>(sorted[i]));
        ranges.push_back(static_cast<ImWchar>(sorted[last]));
        i = last + 1;
    }
    ranges.push_back(0);
    return ranges;
}

// One font file and the characters the atlas takes from it.
struct Source {
    const unsigned char* data;
    std::size_t size;
    int index;          // face in a collection
    float size_factor;  // of the text size
    float drop;         // of the text size, downwards
    const GlyphRanges* ranges;
};

// Adds one source to the atlas without a copy of its bytes, which live in
// the program or in a mapped file. Dear ImGui 1.90 copies font data that it
// is told it does not own into the heap, once for every font it is added to
// (12 MB for the two embedded fonts at three sizes, three times the file for
// an installed font): so it is told it owns the bytes while it takes them,
// and then the truth, so that it never frees them. It only reads them.
ImFont* add_source(ImFontAtlas& atlas, const Source& source, float raster, const char* name) {
    const bool merge = name == nullptr;
    ImFontConfig config;
    if (!merge) ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%s", name);
    config.FontData = const_cast<unsigned char*>(source.data);
    config.FontDataSize = static_cast<int>(source.size);
    config.FontDataOwnedByAtlas = true;
    config.FontNo = source.index;
    config.SizePixels = std::round(raster * source.size_factor);
    config.GlyphOffset = ImVec2(0.0f, std::round(raster * source.drop));
    config.GlyphRanges = source.ranges->data();
    config.MergeMode = merge;
    ImFont* font = atlas.AddFont(&config);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

// Dear ImGui 1.90 rasterizes fonts at whole pixel sizes only (it truncates
// 12.5 to 12). A size with a fraction is therefore rasterized at twice its
// size, rounded, and drawn scaled down to exactly its size: the text has
// its true metrics and is, if anything, smoother. The first source is the
// font itself, the others are merged into it.
void add_text_style(ImFontAtlas& atlas, TextStyle style, float size_pixels, const std::vector<Source>& sources) {
    const bool whole = std::fabs(size_pixels - std::round(size_pixels)) < 0.001f;
    const float raster = whole ? std::round(size_pixels) : std::round(size_pixels * 2.0f);
    ImFont* font = nullptr;
    for (const Source& source : sources) {
        ImFont* added = add_source(atlas, source, raster, font == nullptr ? style_name(style) : nullptr);
        if (font == nullptr) font = added;
    }
    if (font != nullptr) font->Scale = size_pixels / raster;  // no sources, no font
}

// The characters of the screen, each under the font that draws it: the
// first that has it of the sans, the emoji font, then the installed fonts;
// the sans draws U+FFFD for the rest.
struct ByFont {
    Characters from_sans;
    Characters from_emoji;
    Characters elsewhere;  // for the installed fonts to give
};

ByFont by_font(const Characters& shown, const EmbeddedFont& sans, const EmbeddedFont& emoji) {
    const Coverage sans_has(sans.data, 0);
    const Coverage emoji_has(emoji.data, 0);
    ByFont split;
    for (const char32_t c : shown) {
        const bool pictograph = c >= PICTOGRAPHS_FIRST && c <= PICTOGRAPHS_LAST;
        // A pictograph comes from the emoji font before the sans, any other
        // character after it: the emoji font's two branches are apart on purpose.
        if (pictograph && emoji_has.has(c)) {  // NOLINT(bugprone-branch-clone)
            split.from_emoji.push_back(c);
        } else if (sans_has.has(c) || c == REPLACEMENT) {
            split.from_sans.push_back(c);
        } else if (emoji_has.has(c)) {
            split.from_emoji.push_back(c);
        } else {
            split.elsewhere.push_back(c);
        }
    }
    return split;
}

// What the atlas reads while it lives: the glyph ranges, the installed font
// files, and the sources that point into both. Moving it keeps the pointers.
struct FontSources {
    std::vector<GlyphRanges> ranges;
    std::vector<platform::MappedFile> installed;
    std::vector<Source> sources;
};

FontSources font_sources(const ByFont& split, const EmbeddedFont& sans, const EmbeddedFont& emoji) {
    FontSources made;
    made.ranges = {ranges_of(split.from_sans), ranges_of(split.from_emoji)};
    // Each installed file is mapped once, also when several of its faces
    // (a collection's Japanese and Korean faces) give characters.
    std::vector<std::filesystem::path> installed_files;
    struct InstalledFace {
        std::size_t file;
        int index;
    };
    std::vector<InstalledFace> installed_faces;
    std::vector<platform::SystemFace> faces = platform::faces_for(split.elsewhere);
    for (platform::SystemFace& face : faces) {
        auto file = std::find(installed_files.begin(), installed_files.end(), face.file);
        if (file == installed_files.end()) {
            if (made.installed.size() == MOST_INSTALLED_FILES) continue;
            Result<platform::MappedFile> mapped = platform::MappedFile::open(face.file);
            if (!mapped.ok() || mapped->bytes().size() > static_cast<std::size_t>(INT32_MAX)) continue;
            made.installed.push_back(std::move(*mapped));
            file = installed_files.insert(installed_files.end(), face.file);
        }
        std::sort(face.characters.begin(), face.characters.end());
        made.ranges.push_back(ranges_of(face.characters));
        installed_faces.push_back({static_cast<std::size_t>(file - installed_files.begin()), face.index});
    }
    for (platform::SystemFace& face : faces) {
        platform::secure_wipe(face.characters.data(), face.characters.size() * sizeof(char32_t));
    }

    // Each source points at its own entry of the ranges, the first as the others.
    // NOLINTNEXTLINE(readability-container-data-pointer)
    made.sources = {{sans.data, sans.size, 0, 1.0f, 0.0f, &made.ranges[0]}};
    if (!split.from_emoji.empty()) {
        made.sources.push_back({emoji.data, emoji.size, 0, EMOJI_SIZE_FACTOR, EMOJI_DROP, &made.ranges[1]});
    }
    for (std::size_t i = 0; i < installed_faces.size(); ++i) {
        const std::span<const std::uint8_t> bytes = made.installed[installed_faces[i].file].bytes();
        made.sources.push_back({bytes.data(), bytes.size(), installed_faces[i].index, 1.0f, 0.0f, &made.ranges[i + 2]});
    }
    return made;
}

}  // namespace

bool ScreenFonts::refresh(ImGuiContext& gui, float content_scale, const VaultApp& app) {
    ImGui::SetCurrentContext(&gui);
    const float scale = content_scale > 0.0f ? content_scale : 1.0f;
    Characters shown = shown_characters(app);
    const Characters key_only = key_only_characters(app, shown);
    {
        Characters with_key;
        std::merge(shown.begin(), shown.end(), key_only.begin(), key_only.end(), std::back_inserter(with_key));
        shown = std::move(with_key);
    }
    // A character that only the key gave is dropped as soon as the screen
    // no longer shows it: once the key is masked, cleared or changed.
    const bool key_character_gone =
        !std::includes(shown.begin(), shown.end(), key_characters_.begin(), key_characters_.end());
    if (scale == scale_ && !key_character_gone &&
        std::includes(asked_.begin(), asked_.end(), shown.begin(), shown.end())) {
        return false;
    }
    if (scale != scale_) set_toolkit_sizes(scale);

    const EmbeddedFont sans = sans_font();
    const EmbeddedFont emoji = emoji_font();
    FontSources made = font_sources(by_font(shown, sans, emoji), sans, emoji);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();  // from here on the atlas no longer reads the old ranges and files
    for (const TextStyle style : TEXT_STYLES) add_text_style(atlas, style, style_points(style) * scale, made.sources);
    ImGui::GetIO().FontDefault = text_style_font(TextStyle::BODY);
    ranges_ = std::move(made.ranges);
    installed_ = std::move(made.installed);
    asked_ = std::move(shown);
    key_characters_ = key_only;
    scale_ = scale;
    return true;
}

}  // namespace orrelin
