// The window shell: one native window with an OpenGL 3.3 context, in which
// Dear ImGui draws the program's frames.
#pragma once

#include <functional>
#include <string>

#include "app/vault_app.h"
#include "base/result.h"

struct ImGuiContext;

namespace platform {

// The options the program may set; everything else about the window is the
// shell's default (position chosen by the system, resizable, decorated,
// vertical sync on, no depth or stencil buffer, no multisampling).
struct WindowOptions {
    float inner_width = 800.0f;  // points
    float inner_height = 600.0f;
    bool drag_and_drop = false;  // accept files dropped onto the window
};

// What the creator is given: the GUI context, current and ready for fonts and
// style, and the screen's pixels per point.
struct CreationContext {
    ImGuiContext& gui;
    float content_scale;
};

using AppCreator = std::function<VaultApp(const CreationContext&)>;

// Called between frames when the window's content scale changes (it was
// moved to a screen of another density, or the system's scaling changed),
// to draw the text styles and sizes anew at the new scale.
using ScaleChange = std::function<void(ImGuiContext&, float content_scale)>;

// Opens the window titled `app_name`, calls `create_app` once, then calls
// VaultApp::update for every frame. A frame is drawn only when input or a
// window event arrives, plus the few follow-up frames Dear ImGui needs to
// settle a layout it measures in one frame and draws in the next. Returns
// when the window has been closed, or with the system's description of the
// failure when the window or its OpenGL 3.3 context cannot be created.
Result<> run_window(const std::string& app_name, const WindowOptions& options, const AppCreator& create_app,
                    const ScaleChange& rescale);

}  // namespace platform
