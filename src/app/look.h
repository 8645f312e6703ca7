// The toolkit's settings and the program's dark look.
#pragma once

#include <imgui.h>

namespace orrelin {

// What a finished toolkit brings and Dear ImGui leaves to its user: the sizes
// of margins, spacing and rounding, scaled by `content_scale` pixels per
// point, and no saved state (no ini or log file). Call before the first
// frame; the text styles are the font atlas's (app/fonts.h).
void install_toolkit_defaults(ImGuiContext& context, float content_scale);

// The sizes of margins, spacing and rounding in the current GUI context at
// `scale` pixels per point, keeping the look's colours.
void set_toolkit_sizes(float scale);

// The toolkit's standard dark visuals: Dear ImGui's dark colours, tuned to
// the values of the screen (panel fill RGB(27, 27, 27), outlines and
// separator RGB(60, 60, 60), body text dimmer than strong text).
void set_dark_visuals(ImGuiContext& context);

}  // namespace orrelin
