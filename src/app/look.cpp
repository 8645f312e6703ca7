#include "app/look.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>

#include "app/embedded_fonts.h"
#include "app/text_styles.h"

namespace {

// Order of the fonts in the atlas: text_style_font() looks them up by it.
constexpr std::array<TextStyle, 3> FONT_ORDER = {TextStyle::BODY, TextStyle::HEADING, TextStyle::SMALL};

float style_points(TextStyle style) {
    switch (style) {
        case TextStyle::BODY: return BODY_POINTS;
        case TextStyle::HEADING: return HEADING_POINTS;
        case TextStyle::SMALL: return SMALL_POINTS;
    }
    return BODY_POINTS;
}

// Latin, Greek and Cyrillic for file names, general punctuation (the em dash,
// the bullet), currency and letterlike symbols, arrows, and U+FFFD for the
// parts of a path that are not valid Unicode.
constexpr ImWchar SANS_RANGES[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20CF,
    0x2100, 0x214F, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0,
};
// Pictographs, emoticons and transport symbols: every emoji of the screen.
constexpr ImWchar EMOJI_RANGES[] = {0x1F300, 0x1F6FF, 0};

ImFontConfig embedded(float size_pixels, bool merge) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the program
    config.SizePixels = size_pixels;
    config.MergeMode = merge;
    return config;
}

// Symbola's pictographs are small beside the sans's capitals at the same
// size: they are drawn larger and lowered to sit on the same middle line.
constexpr float EMOJI_SIZE_FACTOR = 1.25f;
constexpr float EMOJI_DROP = 0.1f;  // of the text size

// Dear ImGui 1.90 rasterizes fonts at whole pixel sizes only (it truncates
// 12.5 to 12). A size with a fraction is therefore rasterized at twice its
// size, rounded, and drawn scaled down to exactly its size: the text has
// its true metrics and is, if anything, smoother.
void add_text_style(ImFontAtlas& atlas, float size_pixels) {
    const bool whole = std::fabs(size_pixels - std::round(size_pixels)) < 0.001f;
    const float raster = whole ? std::round(size_pixels) : std::round(size_pixels * 2.0f);
    const EmbeddedFont sans = sans_font();
    const EmbeddedFont emoji = emoji_font();
    ImFontConfig sans_config = embedded(raster, false);
    ImFontConfig emoji_config = embedded(std::round(raster * EMOJI_SIZE_FACTOR), true);
    emoji_config.GlyphOffset = ImVec2(0.0f, std::round(raster * EMOJI_DROP));
    // Dear ImGui never writes to font data it does not own.
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(sans.data), static_cast<int>(sans.size),
                                              raster, &sans_config, SANS_RANGES);
    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(emoji.data), static_cast<int>(emoji.size),
                               emoji_config.SizePixels, &emoji_config, EMOJI_RANGES);
    font->Scale = size_pixels / raster;
}

ImVec4 rgb(int r, int g, int b) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f);
}

}  // namespace

ImFont* text_style_font(TextStyle style) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (std::size_t i = 0; i < FONT_ORDER.size(); ++i) {
        if (FONT_ORDER[i] == style) return atlas.Fonts[static_cast<int>(i)];
    }
    return atlas.Fonts[0];
}

float points(float size) {
    // The body font is drawn at BODY_POINTS times the content scale.
    const ImFont* body = text_style_font(TextStyle::BODY);
    return size * body->FontSize * body->Scale / BODY_POINTS;
}

namespace {

// The text styles and every size of the style at `scale` pixels per point;
// the colours are kept.
void set_scale(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    for (TextStyle style : FONT_ORDER) add_text_style(*io.Fonts, style_points(style) * scale);
    io.FontDefault = text_style_font(TextStyle::BODY);

    ImGuiStyle& style = ImGui::GetStyle();
    ImGuiStyle sized;
    std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(sized.Colors));
    sized.WindowPadding = ImVec2(8, 8);  // the central panel's margin
    sized.ChildRounding = 2.0f;
    sized.ChildBorderSize = 1.0f;
    sized.FramePadding = ImVec2(4, 3);
    sized.ItemSpacing = ImVec2(8, 4);
    sized.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    sized.ScaleAllSizes(scale);
    style = sized;
}

}  // namespace

void install_toolkit_defaults(ImGuiContext& context, float content_scale) {
    ImGui::SetCurrentContext(&context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is saved between runs
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Frames are drawn only on events, so a blinking cursor would freeze
    // half the time in its hidden phase.
    io.ConfigInputTextCursorBlink = false;
    ImGui::GetStyle() = ImGuiStyle();
    set_scale(content_scale > 0.0f ? content_scale : 1.0f);
}

bool refresh_look(LookState& look, ImGuiContext& context, float content_scale) {
    const float scale = content_scale > 0.0f ? content_scale : 1.0f;
    if (scale == look.content_scale) return false;
    ImGui::SetCurrentContext(&context);
    set_scale(scale);
    look.content_scale = scale;
    return true;
}

void set_dark_visuals(ImGuiContext& context) {
    ImGui::SetCurrentContext(&context);
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_Text] = rgb(140, 140, 140);  // body text; strong text is STRONG_TEXT_COLOUR
    colours[ImGuiCol_TextDisabled] = rgb(90, 90, 90);
    colours[ImGuiCol_WindowBg] = rgb(27, 27, 27);  // panel fill
    colours[ImGuiCol_PopupBg] = rgb(27, 27, 27);
    colours[ImGuiCol_Border] = rgb(60, 60, 60);  // outlines of non-interactive widgets
    colours[ImGuiCol_Separator] = rgb(60, 60, 60);
    // Neutral widget fills, so the red and green captions stay readable.
    colours[ImGuiCol_Button] = rgb(60, 60, 60);
    colours[ImGuiCol_ButtonHovered] = rgb(75, 75, 75);
    colours[ImGuiCol_ButtonActive] = rgb(50, 50, 50);
    colours[ImGuiCol_FrameBg] = rgb(10, 10, 10);
    colours[ImGuiCol_FrameBgHovered] = rgb(20, 20, 20);
    colours[ImGuiCol_FrameBgActive] = rgb(20, 20, 20);
    colours[ImGuiCol_Header] = rgb(0, 45, 70);  // a selected entry, dark enough for red text
    colours[ImGuiCol_HeaderHovered] = rgb(60, 60, 60);
    colours[ImGuiCol_HeaderActive] = rgb(50, 50, 50);
    colours[ImGuiCol_TitleBg] = rgb(40, 40, 40);
    colours[ImGuiCol_TitleBgActive] = rgb(40, 40, 40);
    colours[ImGuiCol_TitleBgCollapsed] = rgb(40, 40, 40);
}
