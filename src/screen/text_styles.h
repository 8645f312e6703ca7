// The screen's text styles and measures. Sizes are in points (logical
// pixels); on a screen with a content scale above 1 every size is drawn that
// many times larger, so points() turns a size in points into pixels.
#pragma once

#include <imgui.h>

#include <array>
#include <string_view>

namespace orrelin {

// The font atlas holds one font per style, named after it (style_name).
enum class TextStyle {
    BODY,     // 12.5 points, also the style of button captions
    HEADING,  // 18 points
    SMALL,    // 9 points
};
inline constexpr std::array<TextStyle, 3> TEXT_STYLES = {TextStyle::BODY, TextStyle::HEADING, TextStyle::SMALL};

inline constexpr float BODY_POINTS = 12.5f;
inline constexpr float HEADING_POINTS = 18.0f;
inline constexpr float SMALL_POINTS = 9.0f;

// The name of the style's font in the atlas.
constexpr const char* style_name(TextStyle style) {
    switch (style) {
        case TextStyle::BODY: return "body";
        case TextStyle::HEADING: return "heading";
        case TextStyle::SMALL: return "small";
    }
    return "body";
}

constexpr float style_points(TextStyle style) {
    switch (style) {
        case TextStyle::BODY: return BODY_POINTS;
        case TextStyle::HEADING: return HEADING_POINTS;
        case TextStyle::SMALL: return SMALL_POINTS;
    }
    return BODY_POINTS;
}

// Every character beyond printable ASCII that the screen's own texts use:
// the em dash of the About window and the emoji of the captions. The font
// atlas holds these, printable ASCII and U+FFFD, and the characters of the
// texts that come from the state (the key, the paths, the status).
inline constexpr std::string_view SCREEN_SYMBOLS = "—📷📄📂💾🔓🔒🙈👁";

// Strong text is drawn brighter than body text (the theme's text colour).
inline constexpr ImU32 STRONG_TEXT_COLOUR = IM_COL32(255, 255, 255, 255);

// The font of a text style in the current GUI context.
ImFont* text_style_font(TextStyle style);

// A size in points as pixels of the current GUI context.
float points(float size);

}  // namespace orrelin
