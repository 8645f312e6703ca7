#include "screen/text_styles.h"

namespace orrelin {

// Found by its name, whatever the order the atlas was built in.
ImFont* text_style_font(TextStyle style) {
    const std::string_view name = style_name(style);
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        if (font->ConfigData != nullptr && name == font->ConfigData->Name) return font;
    }
    return ImGui::GetIO().Fonts->Fonts[0];
}

float points(float size) {
    // The body font is drawn at BODY_POINTS times the content scale.
    const ImFont* body = text_style_font(TextStyle::BODY);
    return size * body->FontSize * body->Scale / BODY_POINTS;
}

}  // namespace orrelin
