#include "screen/text_styles.h"

namespace orrelin {

ImFont* text_style_font(TextStyle style) {
    return ImGui::GetIO().Fonts->Fonts[static_cast<int>(style)];
}

float points(float size) {
    // The body font is drawn at BODY_POINTS times the content scale.
    const ImFont* body = text_style_font(TextStyle::BODY);
    return size * body->FontSize * body->Scale / BODY_POINTS;
}

}  // namespace orrelin
