// The toolkit's settings and the program's dark look.
#pragma once

#include <imgui.h>

// What a finished toolkit brings and Dear ImGui leaves to its user: the text
// styles (the embedded fonts at 12.5, 18 and 9 points), the sizes of margins,
// spacing and rounding, all scaled by `content_scale` pixels per point, and
// no saved state (no ini or log file). Call before the first frame.
void install_toolkit_defaults(ImGuiContext& context, float content_scale);

// Draws the text styles and sizes anew at another content scale, keeping the
// look's colours: for a window moved to a screen of another density.
void rescale_toolkit(ImGuiContext& context, float content_scale);

// The toolkit's standard dark visuals: Dear ImGui's dark colours, tuned to
// the values of the screen (panel fill RGB(27, 27, 27), outlines and
// separator RGB(60, 60, 60), body text dimmer than strong text).
void set_dark_visuals(ImGuiContext& context);
