// The window shell: one native window with an OpenGL context (3.3 core where
// the system has it, a legacy context of any version otherwise), in which
// Dear ImGui draws the program's frames. The shell knows nothing of the
// program it runs: it calls the hooks it is given.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

struct ImGuiContext;

namespace orrelin::platform {

// The options the program may set; everything else about the window is the
// shell's default (position chosen by the system, resizable, decorated,
// vertical sync on, no depth or stencil buffer, no multisampling).
//
// Sizes are in points. A point is as many pixels as the desktop's scale:
// on Windows the content scale of the window's monitor; on X11 the scale
// GTK draws the file dialogs at, the integer GDK_SCALE times the text
// resolution (Xft.dpi over 96, times GDK_DPI_SCALE where it is set).
struct WindowOptions {
    float inner_width = 800.0f;
    float inner_height = 600.0f;
    // The window cannot be made smaller than this; 0 leaves it unlimited.
    float min_inner_width = 0.0f;
    float min_inner_height = 0.0f;
    bool drag_and_drop = false;  // hand files dropped onto the window to hooks.drop
};

// What the creator is given: the GUI context, current and ready for fonts and
// style, and the screen's pixels per point.
struct CreationContext {
    ImGuiContext& gui;
    float content_scale;
};

// What long work calls as it goes (WindowHooks::work), as often as it likes:
// the shell takes the window's events, dropping the input among them, and
// draws a frame of the screen once the last one is FRAME_INTERVAL_SECONDS
// old, or at once when `now` is set. It answers false once the window has
// been asked to close, and the work is then to stop.
using WorkPulse = std::function<bool(bool now)>;

// The longest the shell lets pass between two frames while work goes on,
// when the work calls its pulse often enough.
inline constexpr double FRAME_INTERVAL_SECONDS = 0.1;

// What the shell calls, all on the thread that called run_window.
struct WindowHooks {
    // Once, after the window and its OpenGL context exist and before the
    // first frame.
    std::function<void(const CreationContext&)> create;
    // Between frames, before each frame, with the window's content scale
    // now. Returns true when it rebuilt the font atlas, which the shell then
    // uploads to the GPU again before drawing.
    std::function<bool(ImGuiContext&, float content_scale)> before_frame;
    // Draws one frame, between Dear ImGui's NewFrame and Render.
    std::function<void(ImGuiContext&)> update;
    // Between frames, when files were dropped onto the window (with
    // drag_and_drop on): their paths in the order the system listed them,
    // at least one, and where the pointer was, in the window's pixels as
    // Dear ImGui places the pointer. A frame follows.
    std::function<void(std::vector<std::filesystem::path> paths, float x, float y)> drop;
    // Between frames, after the frames of each batch of events: the long work
    // those frames asked for, if any (a hide or a reveal), run outside any
    // frame, since frames cannot nest. It calls `pulse` as it goes, and
    // returns whether there was work. Files dropped meanwhile are ignored.
    // Frames follow work, unless the window was closed during it.
    std::function<bool(const WorkPulse& pulse)> work;
};

// Opens the window titled `app_name`, calls `hooks.create` once, then
// `hooks.before_frame` and `hooks.update` for every frame. A frame is drawn
// only when input or a window event arrives, plus the few follow-up frames
// Dear ImGui needs to settle a layout it measures in one frame and draws in
// the next, and while work runs, the frames its pulse draws. Returns when the window has been closed, or with the system's
// description of the failure when the window cannot be created with any
// OpenGL context.
Result<> run_window(const std::string& app_name, const WindowOptions& options, const WindowHooks& hooks);

// ---- Input held while a frame works ----
//
// Input that reaches the window while a frame holds it is dropped.
//
// The program has one thread: while a file dialog is open, or a hide or
// reveal runs, the window does not answer, yet the system still queues the
// clicks and keys made on it (work's frames show the screen, but answer
// nothing either). Acted on once the frame ends, they would do
// what nobody saw asked for (two clicks on RUN during a long hide would bring
// two more save dialogs). A frame that is about to hold the window says so,
// and the window shell drops that input after the frame.
//
// The current frame holds the window: input that reaches the window until the
// frame ends is dropped. Does nothing outside a frame.
void hold_input_for_this_frame();

}  // namespace orrelin::platform
