// The window shell on GLFW with Dear ImGui's GLFW backend and its OpenGL 3
// renderer, or its OpenGL 2 renderer where no OpenGL 3.3 context can be had.
#include "platform/window.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/utf16_windows.h"
#endif

#include <imgui.h>
#include <imgui_internal.h>  // only for input_still_queued()
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#else
#define GLFW_EXPOSE_NATIVE_X11
#endif
#include <GLFW/glfw3native.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/clipboard_text.h"
#include "platform/secure_wipe.h"
#ifndef _WIN32
#include "platform/drops_x11.h"
#include "platform/x11_event_tap.h"
#endif

namespace orrelin::platform {
namespace {

// A frame that draws exactly what the one before it drew has settled; a
// layout that keeps changing is given up on after this many frames.
constexpr int MAX_SETTLING_FRAMES = 8;

Error glfw_failure(const char* fallback) {
    const char* description = nullptr;
    glfwGetError(&description);
    return fail(ErrorCode::WINDOW, description != nullptr ? description : fallback);
}

// Dear ImGui's renderer for the kind of context the window got.
struct Renderer {
    bool (*init)();
    void (*shutdown)();
    void (*new_frame)();
    void (*render)(ImDrawData*);
    bool (*create_fonts_texture)();
    void (*destroy_fonts_texture)();
};

bool init_opengl3() {
    return ImGui_ImplOpenGL3_Init("#version 330 core");
}

// Shaders on an OpenGL 3.3 core context: what current drivers give.
constexpr Renderer OPENGL3 = {init_opengl3,
                              ImGui_ImplOpenGL3_Shutdown,
                              ImGui_ImplOpenGL3_NewFrame,
                              ImGui_ImplOpenGL3_RenderDrawData,
                              ImGui_ImplOpenGL3_CreateFontsTexture,
                              ImGui_ImplOpenGL3_DestroyFontsTexture};
// The fixed pipeline on a legacy context, of any version from 1.1 on (it
// draws with vertex arrays and one power-of-two texture): older drivers,
// virtual machines, remote desktop sessions, Windows' own software renderer.
constexpr Renderer OPENGL2 = {ImGui_ImplOpenGL2_Init,
                              ImGui_ImplOpenGL2_Shutdown,
                              ImGui_ImplOpenGL2_NewFrame,
                              ImGui_ImplOpenGL2_RenderDrawData,
                              ImGui_ImplOpenGL2_CreateFontsTexture,
                              ImGui_ImplOpenGL2_DestroyFontsTexture};

// The hints every window of ours is made with, the context's aside.
void window_hints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
    // The size is in points: on a screen with a content scale above 1 the
    // window gets that many more pixels.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
}

// How many times GLFW's content scale the desktop draws at. On Windows that
// scale is the monitor's, and the dialogs follow it too.
//
// On X11 GLFW's scale is the text resolution of the X resources (Xft.dpi over
// 96). GTK draws its windows, the file dialogs among them, at the whole
// number GDK_SCALE times that, and their text at GDK_DPI_SCALE times that
// again, so the window takes both on top. Each is read as GTK reads it, by
// its leading number; a GDK_SCALE below 1 and a GDK_DPI_SCALE that is not
// positive count as 1. The factor is kept between a quarter and 8, a range
// in which the fonts still fit one texture.
float desktop_factor() {
#ifdef _WIN32
    return 1.0f;
#else
    double factor = 1.0;
    if (const char* window_scale = std::getenv("GDK_SCALE")) {
        const long whole = std::strtol(window_scale, nullptr, 10);
        if (whole > 1) factor = static_cast<double>(whole);
    }
    if (const char* text_scale = std::getenv("GDK_DPI_SCALE")) {
        const double text = std::strtod(text_scale, nullptr);
        if (text > 0.0) factor *= text;  // not for NaN either
    }
    return static_cast<float>(std::clamp(factor, 0.25, 8.0));
#endif
}

// GLFW hands over a file's path as UTF-8 on Windows and as the file
// system's own bytes elsewhere.
std::filesystem::path path_of_dropped(const char* path) {
#ifdef _WIN32
    return std::filesystem::path(wide_of(path));
#else
    return std::filesystem::path(path);
#endif
}

// Whether Dear ImGui still holds input it has not handed to a frame: it
// hands out at most one click or key change per frame, so that a press and
// release arriving together are seen as a click. It offers no public way to
// ask, so this is the shell's one read of its internal state.
bool input_still_queued(const ImGuiContext& gui) {
    return gui.InputEventsQueue.Size > 0;
}

// A fingerprint of everything a frame drew.
std::uint64_t frame_fingerprint(const ImDrawData& draw_data) {
    std::uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    mix(&draw_data.DisplaySize, sizeof draw_data.DisplaySize);
    for (const ImDrawList* list : draw_data.CmdLists) {
        mix(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : list->CmdBuffer) mix(&command.ClipRect, sizeof command.ClipRect);
    }
    return hash;
}

class Shell;
Shell& shell_of(GLFWwindow* window) { return *static_cast<Shell*>(glfwGetWindowUserPointer(window)); }

class Shell {
public:
    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell() {
#ifndef _WIN32
        // While GLFW's X connection is still open.
        drops_.reset();
        tap_.reset();
#endif
        if (renderer_ != nullptr) renderer_->shutdown();
        if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
        if (gui_ != nullptr) ImGui::DestroyContext(gui_);
        if (window_ != nullptr) glfwDestroyWindow(window_);
        if (glfw_) glfwTerminate();
    }

    Result<> open(const std::string& title, const WindowOptions& options) {
#ifdef _WIN32
        // A run reads the window's messages only at its frames, and the
        // hardened vault's key derivation holds the one thread for a second
        // or so between two; on a slow machine longer. Windows would replace
        // a window that reads no messages for 5 s by a "Not Responding" ghost
        // offering to end the program; the window stays as it is instead.
        DisableProcessWindowsGhosting();
#endif
#if GLFW_VERSION_MAJOR * 100 + GLFW_VERSION_MINOR >= 304
        // GLFW 3.4 opens a Wayland window where a compositor runs, and the
        // file dialogs (GTK's, made transient for this window) and the drops
        // (XDND) meet it on X11 alone: X11 is chosen wherever it is there, as
        // XWayland gives it beside a compositor.
        const char* x_display = std::getenv("DISPLAY");
        if (x_display != nullptr && *x_display != '\0' && glfwPlatformSupported(GLFW_PLATFORM_X11) == GLFW_TRUE)
            glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
        if (glfwInit() != GLFW_TRUE) return glfw_failure("The window system cannot be reached");
        glfw_ = true;
        desktop_factor_ = desktop_factor();
        min_inner_width_ = options.min_inner_width;
        min_inner_height_ = options.min_inner_height;
        // GLFW scales the size by its own content scale (GLFW_SCALE_TO_MONITOR).
        const auto [width, height] = first_size(options);
        window_hints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        const Renderer* renderer = &OPENGL3;
        if (window_ == nullptr) {
            // No 3.3 core context: any context the system has, of the
            // version it gives. Only when there is none does the start fail,
            // with the reason of that last try.
            window_hints();
            window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
            renderer = &OPENGL2;
        }
        if (window_ == nullptr) return glfw_failure("The window cannot be created");
        glfwSetWindowUserPointer(window_, this);
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(1);
        take_drops(options.drag_and_drop);
        limit_size(content_scale());

        IMGUI_CHECKVERSION();
        gui_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
        glfw_backend_ = ImGui_ImplGlfw_InitForOpenGL(window_, true);
        if (!glfw_backend_) return fail(ErrorCode::WINDOW, "The window's input cannot be connected to the GUI");
        glfwSetCursorEnterCallback(window_, on_cursor_enter);
        glfwSetCursorPosCallback(window_, on_cursor_pos);
        glfwSetMouseButtonCallback(window_, on_mouse_button);
        ImGui::GetIO().GetClipboardTextFn = clipboard_text;
        ImGui::GetIO().ClipboardUserData = this;
        if (!renderer->init()) return fail(ErrorCode::WINDOW, "OpenGL cannot draw the GUI");
        renderer_ = renderer;
        return Done{};
    }

    float content_scale() const {
        float x = 1.0f;
        float y = 1.0f;
        glfwGetWindowContentScale(window_, &x, &y);
        return (x > 0.0f ? x : 1.0f) * desktop_factor_;
    }

    ImGuiContext& gui() { return *gui_; }

    void run(const WindowHooks& hooks) {
        hooks_ = &hooks;
        draw_until_settled(hooks);
        run_work(hooks);
        while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
            glfwWaitEvents();
            handle_drops();
            draw_until_settled(hooks);
            run_work(hooks);
        }
    }

    // Input reaching the window until the current frame ends is dropped.
    void hold_input() { held_ = true; }

    // The pointer moved, or a drag moved over the window (both reach the
    // shell here).
    static void on_cursor_pos(GLFWwindow* window, double x, double y) {
        ImGui_ImplGlfw_CursorPosCallback(window, x, y);
        Shell& shell = shell_of(window);
        shell.pointer_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
        shell.pointer_inside_ = true;
    }

    // A press falls on the item under the position Dear ImGui last had. After
    // a frame that held the window it may have none: a loss of focus (a file
    // dialog's, or the desktop's while a run went on) makes it forget the
    // position, and a pointer that has not moved since sends no motion to
    // tell it again. So a press that finds the position unknown takes the
    // last one an event told, where the pointer is inside, and the first
    // click after a dialog or a run counts where the pointer was last seen:
    // a drag during a run may have been the last to move it, with no
    // motion event (the X pointer itself may not even have moved).
    static void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
        const Shell& shell = shell_of(window);
        if (action == GLFW_PRESS && !ImGui::IsMousePosValid()) {
            if (shell.pointer_inside_) {
                ImGui_ImplGlfw_CursorPosCallback(window, shell.pointer_.x, shell.pointer_.y);
            } else {
                double x = 0.0;
                double y = 0.0;
                glfwGetCursorPos(window, &x, &y);
                ImGui_ImplGlfw_CursorPosCallback(window, x, y);
            }
        }
        ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
    }

    // The pointer came into the window or left it.
    static void on_cursor_enter(GLFWwindow* window, int entered) {
        ImGui_ImplGlfw_CursorEnterCallback(window, entered);
        Shell& shell = shell_of(window);
        shell.pointer_inside_ = entered == GLFW_TRUE;
        if (entered == GLFW_TRUE) {
            // The GLFW backend restores the position it last saw; the
            // pointer may have moved since (for example while a file dialog
            // closed over it), so it is read where it really is.
            double x = 0.0;
            double y = 0.0;
            glfwGetCursorPos(window, &x, &y);
            shell.pointer_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
            ImGui::GetIO().AddMousePosEvent(shell.pointer_.x, shell.pointer_.y);
        }
    }

    // Files dropped onto the window go to the program with the place of the
    // drop, where the drag last put the pointer. URIs that name no file of
    // this system (a link dragged from a web page), which GLFW hands over as
    // they are, are no path and are left out. Gives whether the program took
    // the files.
    bool take_dropped(std::vector<std::filesystem::path> paths) {
        std::vector<std::filesystem::path> files;
        for (std::filesystem::path& file : paths)
            if (file.is_absolute()) files.push_back(std::move(file));
        if (files.empty() || !accepting_drops()) return false;
        hooks_->drop(std::move(files), pointer_.x, pointer_.y);
        dropped_ = true;
        return true;
    }

    bool accepting_drops() const { return !working_ && hooks_ != nullptr && hooks_->drop; }

    static void on_drop(GLFWwindow* window, int count, const char** paths) {
        std::vector<std::filesystem::path> files;
        files.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) files.push_back(path_of_dropped(paths[i]));
        shell_of(window).take_dropped(std::move(files));
    }

    // Dear ImGui's paste: the clipboard's text, read by the shell into
    // memory it wipes once the frame is drawn (release_pasted_text), so that
    // neither GLFW nor the system's library keeps a copy.
    static const char* clipboard_text(void* user_data) {
        Shell& shell = *static_cast<Shell*>(user_data);
        shell.release_pasted_text();
#ifdef _WIN32
        const bool read = read_clipboard_text(glfwGetWin32Window(shell.window_), shell.pasted_);
#else
        if (!shell.tap_) return glfwGetClipboardString(shell.window_);  // GLFW is not on X11
        const bool read = read_clipboard_text(*shell.tap_, shell.pasted_,
                                              [&shell] { return glfwGetClipboardString(shell.window_); });
#endif
        return read ? shell.pasted_.data() : nullptr;
    }

private:
    // The window's first size in the pixels GLFW takes before it scales them
    // by its content scale: the size asked for at the desktop's scale, made
    // to fit the primary monitor's work area (the screen without the panels
    // of the desktop) but never below the smallest size.
    std::pair<int, int> first_size(const WindowOptions& options) const {
        float width = options.inner_width * desktop_factor_;
        float height = options.inner_height * desktop_factor_;
        if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
            float glfw_x = 1.0f;
            float glfw_y = 1.0f;
            glfwGetMonitorContentScale(monitor, &glfw_x, &glfw_y);
            const float glfw_scale = glfw_y > 0.0f ? glfw_y : 1.0f;
            int area_x = 0;
            int area_y = 0;
            int area_width = 0;
            int area_height = 0;
            glfwGetMonitorWorkarea(monitor, &area_x, &area_y, &area_width, &area_height);
            const float scale = glfw_scale * desktop_factor_;  // pixels per point
            if (area_width > 0 && area_height > 0) {
                width = std::max(std::min(width, static_cast<float>(area_width) / glfw_scale),
                                 std::ceil(min_inner_width_ * scale) / glfw_scale);
                height = std::max(std::min(height, static_cast<float>(area_height) / glfw_scale),
                                  std::ceil(min_inner_height_ * scale) / glfw_scale);
            }
        }
        return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
    }

    // Files dropped onto the window, with drag_and_drop on. On X11 the shell
    // answers the drag itself (drops_x11.h), and reads the clipboard itself,
    // on GLFW's X connection; elsewhere GLFW hands the files over.
    void take_drops(bool drag_and_drop) {
#ifndef _WIN32
        if (Display* display = glfwGetX11Display()) {
            tap_ = std::make_unique<x11::EventTap>(display, glfwGetX11Window(window_));
            if (drag_and_drop) drops_ = std::make_unique<x11::DropTarget>(*tap_);
            return;
        }
#endif
        if (drag_and_drop) glfwSetDropCallback(window_, on_drop);
    }

    // Answers the drag-and-drop messages that GLFW's last events brought.
    void handle_drops() {
#ifndef _WIN32
        if (!drops_) return;
        drops_->handle(x11::DropHooks{
            // A drag over the window puts the pointer in it, though no
            // crossing event may say so (none does after a dialog closed
            // over it): the GLFW backend, which otherwise reads the
            // pointer's place anew every frame while focused, is told it
            // entered.
            .pointer =
                [this](int x, int y) {
                    ImGui_ImplGlfw_CursorEnterCallback(window_, GLFW_TRUE);
                    on_cursor_pos(window_, x, y);
                },
            .accepting = [this] { return accepting_drops(); },
            .drop =
                [this](std::vector<std::string> paths) {
                    std::vector<std::filesystem::path> files(paths.begin(), paths.end());
                    return take_dropped(std::move(files));
                },
        });
#endif
    }

    // Takes the window's events that came, and answers the drops among them.
    void poll_events() {
        glfwPollEvents();
        handle_drops();
    }

    // The text of the last paste, wiped once the frame that asked for it
    // has taken it.
    void release_pasted_text() {
        secure_wipe(pasted_.data(), pasted_.size());
        pasted_.clear();
    }

    // The window's smallest size at `scale` pixels per point.
    void limit_size(float scale) {
        limits_scale_ = scale;
        if (min_inner_width_ <= 0.0f && min_inner_height_ <= 0.0f) return;
        glfwSetWindowSizeLimits(window_, static_cast<int>(std::ceil(min_inner_width_ * scale)),
                                static_cast<int>(std::ceil(min_inner_height_ * scale)), GLFW_DONT_CARE, GLFW_DONT_CARE);
    }

    // Draws the frames one batch of events calls for: one, then more while
    // Dear ImGui still has queued input to hand out (it gives one click or
    // key change per frame) or the last frame changed what is drawn (an
    // auto-sized window is measured in one frame and drawn in the next).
    void draw_until_settled(const WindowHooks& hooks) {
        std::uint64_t previous = 0;
        int settling = 0;
        while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
            held_ = false;
            const std::uint64_t drawn = draw_frame(hooks);
            poll_events();
            if (held_) drop_input_of_held_frame();
            // A drop, which reaches the program and not Dear ImGui, gets its
            // frame too: the transfer of the files' list can end in the
            // events taken after a frame that changed nothing.
            if (input_still_queued(*gui_) || std::exchange(dropped_, false)) {
                settling = 0;  // every queued event gets its frame
            } else {
                if (settling > 0 && drawn == previous) return;  // the layout has settled
                ++settling;
                if (settling > MAX_SETTLING_FRAMES) return;  // it keeps changing: given up on
            }
            previous = drawn;
        }
    }

    // The work the last frames asked for, with frames drawn as its pulse
    // asks. The frames before it showed the screen as the work starts, so
    // nothing of a dialog that closed before it is left on the window. Input
    // that reached the window meanwhile is dropped; then frames show what the
    // work did, unless the window is closing.
    void run_work(const WindowHooks& hooks) {
        if (!hooks.work) return;
        working_ = true;
        last_frame_ = glfwGetTime();
        const WorkPulse pulse = [this, &hooks](bool now) { return work_pulse(hooks, now); };
        const bool worked = hooks.work(pulse);
        working_ = false;
        if (!worked || glfwWindowShouldClose(window_) == GLFW_TRUE) return;
        poll_events();
        drop_input_of_held_frame();
        draw_until_settled(hooks);
    }

    bool work_pulse(const WindowHooks& hooks, bool now) {
        if (glfwWindowShouldClose(window_) == GLFW_TRUE) return false;
        const double time = glfwGetTime();
        if (!now && time - last_frame_ < FRAME_INTERVAL_SECONDS) return true;
        poll_events();
        drop_input_of_held_frame();
        if (glfwWindowShouldClose(window_) == GLFW_TRUE) return false;
        draw_frame(hooks);
        last_frame_ = glfwGetTime();
        return true;
    }

    // Clicks and keys that reached the window while a frame held it were
    // made on a window that did not answer: they are dropped, and the
    // pointer, buttons, keys and focus start again from how they are now.
    // Window events (size, close) have already been taken by GLFW. The
    // pointer is where the last event that told its place put it: the
    // events dropped may have been the only ones to tell it (a drag moves
    // the pointer over the window without motion events).
    void drop_input_of_held_frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.ClearEventsQueue();
        io.ClearInputKeys();
        io.AddFocusEvent(glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE);
        if (pointer_inside_) {
            io.AddMousePosEvent(pointer_.x, pointer_.y);
        } else {
            io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        }
    }

    std::uint64_t draw_frame(const WindowHooks& hooks) {
        // A change of density arrives as a window event, so the scale read
        // here is the one the frame is drawn at.
        const float scale = content_scale();
        if (scale != limits_scale_) limit_size(scale);
        if (hooks.before_frame(*gui_, scale) && frames_drawn_) {
            // The backend makes the texture in its first NewFrame; after that
            // a rebuilt atlas must be uploaded again.
            renderer_->destroy_fonts_texture();
            renderer_->create_fonts_texture();
        }
        renderer_->new_frame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        hooks.update(*gui_);
        ImGui::Render();
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImDrawData& draw_data = *ImGui::GetDrawData();
        renderer_->render(&draw_data);
        release_pasted_text();
        glfwSwapBuffers(window_);
        frames_drawn_ = true;
        return frame_fingerprint(draw_data);
    }

    bool glfw_ = false;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* gui_ = nullptr;
    bool glfw_backend_ = false;
    const Renderer* renderer_ = nullptr;  // set once it is ready to draw
    bool held_ = false;  // the frame being drawn holds the window
    bool frames_drawn_ = false;

    float desktop_factor_ = 1.0f;
    float min_inner_width_ = 0.0f;  // points
    float min_inner_height_ = 0.0f;
    float limits_scale_ = 0.0f;  // the scale the size limits were set at

    ImVec2 pointer_;                      // where GLFW last reported the pointer, or a drag over the window
    bool pointer_inside_ = false;         // the pointer's last report put it inside the window
    const WindowHooks* hooks_ = nullptr;  // while run() runs
    bool dropped_ = false;                // files were dropped since the last frame
    bool working_ = false;                // within hooks.work
    double last_frame_ = 0.0;             // when work's last frame was drawn, in GLFW's seconds
    WipedText pasted_;                    // the clipboard's text of the frame's paste
#ifndef _WIN32
    std::unique_ptr<x11::EventTap> tap_;      // on X11
    std::unique_ptr<x11::DropTarget> drops_;  // on X11, with drag_and_drop on
#endif
};

}  // namespace

// The shell of the window whose context draws the current frame.
void hold_input_for_this_frame() {
    if (GLFWwindow* window = glfwGetCurrentContext()) {
        if (auto* shell = static_cast<Shell*>(glfwGetWindowUserPointer(window))) shell->hold_input();
    }
}

Result<> run_window(const std::string& app_name, const WindowOptions& options, const WindowHooks& hooks) {
    Shell shell;
    if (Result<> opened = shell.open(app_name, options); !opened.ok()) return opened;
    hooks.create(CreationContext{shell.gui(), shell.content_scale()});
    shell.run(hooks);
    return Done{};
}

}  // namespace orrelin::platform
