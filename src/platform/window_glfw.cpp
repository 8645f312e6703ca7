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

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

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

// When the pointer comes back into the window (for example after a file
// dialog closed over it), the GLFW backend restores the position it last
// saw; the pointer may have moved since, so read where it really is.
void on_cursor_enter(GLFWwindow* window, int entered) {
    ImGui_ImplGlfw_CursorEnterCallback(window, entered);
    if (entered == GLFW_TRUE) {
        double x = 0.0;
        double y = 0.0;
        glfwGetCursorPos(window, &x, &y);
        ImGui::GetIO().AddMousePosEvent(static_cast<float>(x), static_cast<float>(y));
    }
}

// A press falls on the item under the position Dear ImGui last had. After a
// file dialog closed from the keyboard it has none: the loss of focus the
// dialog caused made it forget the position, and a pointer that has not moved
// since sends no motion to tell it again. So a press that finds the position
// unknown first reads where the pointer is, and the first click after a
// dialog counts.
void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    if (action == GLFW_PRESS && !ImGui::IsMousePosValid()) {
        double x = 0.0;
        double y = 0.0;
        glfwGetCursorPos(window, &x, &y);
        ImGui_ImplGlfw_CursorPosCallback(window, x, y);
    }
    ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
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
        const int width = static_cast<int>(std::lround(options.inner_width * desktop_factor_));
        const int height = static_cast<int>(std::lround(options.inner_height * desktop_factor_));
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
        if (options.drag_and_drop) glfwSetDropCallback(window_, on_drop);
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
            draw_until_settled(hooks);
            run_work(hooks);
        }
    }

    // Input reaching the window until the current frame ends is dropped.
    void hold_input() { held_ = true; }

    // The pointer moved, or a drag moved over the window (GLFW reports both).
    static void on_cursor_pos(GLFWwindow* window, double x, double y) {
        ImGui_ImplGlfw_CursorPosCallback(window, x, y);
        shell_of(window).pointer_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }

    // Files dropped onto the window go to the program with the place of the
    // drop, which GLFW has just reported as the pointer's. On X11 GLFW hands
    // over the URIs that name no file of this system as they are (a link
    // dragged from a web page): those, which are no path, are left out.
    static void on_drop(GLFWwindow* window, int count, const char** paths) {
        Shell& shell = shell_of(window);
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < count; ++i) {
            std::filesystem::path file = path_of_dropped(paths[i]);
            if (file.is_absolute()) files.push_back(std::move(file));
        }
        if (files.empty() || shell.working_ || shell.hooks_ == nullptr || !shell.hooks_->drop) return;
        shell.hooks_->drop(std::move(files), shell.pointer_.x, shell.pointer_.y);
        shell.dropped_ = true;
    }

private:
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
            glfwPollEvents();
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
        glfwPollEvents();
        drop_input_of_held_frame();
        draw_until_settled(hooks);
    }

    bool work_pulse(const WindowHooks& hooks, bool now) {
        if (glfwWindowShouldClose(window_) == GLFW_TRUE) return false;
        const double time = glfwGetTime();
        if (!now && time - last_frame_ < FRAME_INTERVAL_SECONDS) return true;
        glfwPollEvents();
        drop_input_of_held_frame();
        if (glfwWindowShouldClose(window_) == GLFW_TRUE) return false;
        draw_frame(hooks);
        last_frame_ = glfwGetTime();
        return true;
    }

    // Clicks and keys that reached the window while a frame held it were
    // made on a window that did not answer: they are dropped, and the
    // pointer, buttons, keys and focus start again from how they are now.
    // Window events (size, close) have already been taken by GLFW.
    void drop_input_of_held_frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.ClearEventsQueue();
        io.ClearInputKeys();
        io.AddFocusEvent(glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE);
        if (glfwGetWindowAttrib(window_, GLFW_HOVERED) == GLFW_TRUE) {
            double x = 0.0;
            double y = 0.0;
            glfwGetCursorPos(window_, &x, &y);
            io.AddMousePosEvent(static_cast<float>(x), static_cast<float>(y));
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
    const WindowHooks* hooks_ = nullptr;  // while run() runs
    bool dropped_ = false;                // files were dropped since the last frame
    bool working_ = false;                // within hooks.work
    double last_frame_ = 0.0;             // when work's last frame was drawn, in GLFW's seconds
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
