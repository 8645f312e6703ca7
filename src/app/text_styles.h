// The screen's text styles and measures. Sizes are in points (logical
// pixels); on a screen with a content scale above 1 every size is drawn that
// many times larger, so points() turns a size in points into pixels.
#pragma once

#include <imgui.h>

enum class TextStyle {
    BODY,     // 12.5 points, also the style of button captions
    HEADING,  // 18 points
    SMALL,    // 9 points
};

inline constexpr float BODY_POINTS = 12.5f;
inline constexpr float HEADING_POINTS = 18.0f;
inline constexpr float SMALL_POINTS = 9.0f;

// Strong text is drawn brighter than body text (the theme's text colour).
inline constexpr ImU32 STRONG_TEXT_COLOUR = IM_COL32(255, 255, 255, 255);

// The font of a text style in the current GUI context.
ImFont* text_style_font(TextStyle style);

// A size in points as pixels of the current GUI context.
float points(float size);
