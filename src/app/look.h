// The toolkit's settings and the program's dark look.
#pragma once

#include <imgui.h>

// What a finished toolkit brings and Dear ImGui leaves to its user: the text
// styles (the embedded fonts at 12.5, 18 and 9 points), the sizes of margins,
// spacing and rounding, all scaled by `content_scale` pixels per point, and
// no saved state (no ini or log file). Call before the first frame.
void install_toolkit_defaults(ImGuiContext& context, float content_scale);

// What the text styles were last built for. The window program keeps one
// beside its VaultApp, set to the content scale create_app built them at.
struct LookState {
    float content_scale = 1.0f;  // pixels per point
};

// The window calls this between frames, before each frame, with its content
// scale now. When the scale differs from the one in `look` (the window moved
// to a screen of another density, or the system's scaling changed), it draws
// the text styles and sizes anew at the new scale, keeping the look's
// colours, and records the scale. Returns true exactly when it rebuilt the
// font atlas, which the window must then upload again before drawing; when
// it returns false it has changed nothing. It runs before every frame, so
// the path where nothing changed must stay cheap.
bool refresh_look(LookState& look, ImGuiContext& context, float content_scale);

// The toolkit's standard dark visuals: Dear ImGui's dark colours, tuned to
// the values of the screen (panel fill RGB(27, 27, 27), outlines and
// separator RGB(60, 60, 60), body text dimmer than strong text).
void set_dark_visuals(ImGuiContext& context);
