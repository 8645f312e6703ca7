// The window shell on GLFW with Dear ImGui's GLFW and OpenGL 3 backends.
#include "platform/window.h"
#include "platform/input_hold.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <cfloat>
#include <cstdint>

namespace platform {
namespace {

// A frame that draws exactly what the one before it drew has settled; a
// layout that keeps changing is given up on after this many frames.
constexpr int MAX_SETTLING_FRAMES = 8;

Error glfw_failure(const char* fallback) {
    const char* description = nullptr;
    glfwGetError(&description);
    return fail(description != nullptr ? description : fallback);
}

// Dropped files are accepted by the window and taken by no one.
void ignore_dropped_files(GLFWwindow*, int, const char**) {}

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

class Shell {
public:
    Shell() = default;
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell() {
        if (opengl_backend_) ImGui_ImplOpenGL3_Shutdown();
        if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
        if (gui_ != nullptr) ImGui::DestroyContext(gui_);
        if (window_ != nullptr) glfwDestroyWindow(window_);
        if (glfw_) glfwTerminate();
    }

    Result<> open(const std::string& title, const WindowOptions& options) {
        if (glfwInit() != GLFW_TRUE) return glfw_failure("The window system cannot be reached");
        glfw_ = true;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_DEPTH_BITS, 0);
        glfwWindowHint(GLFW_STENCIL_BITS, 0);
        glfwWindowHint(GLFW_SAMPLES, 0);
        // The size is in points: on a screen with a content scale above 1 the
        // window gets that many more pixels.
        glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
        window_ = glfwCreateWindow(static_cast<int>(options.inner_width), static_cast<int>(options.inner_height),
                                   title.c_str(), nullptr, nullptr);
        if (window_ == nullptr) return glfw_failure("The window cannot be created");
        glfwSetWindowUserPointer(window_, this);
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(1);
        if (options.drag_and_drop) glfwSetDropCallback(window_, ignore_dropped_files);

        IMGUI_CHECKVERSION();
        gui_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
        glfw_backend_ = ImGui_ImplGlfw_InitForOpenGL(window_, true);
        if (!glfw_backend_) return fail("The window's input cannot be connected to the GUI");
        glfwSetCursorEnterCallback(window_, on_cursor_enter);
        opengl_backend_ = ImGui_ImplOpenGL3_Init("#version 330 core");
        if (!opengl_backend_) return fail("OpenGL 3.3 cannot draw the GUI");
        return Done{};
    }

    float content_scale() const {
        float x = 1.0f;
        float y = 1.0f;
        glfwGetWindowContentScale(window_, &x, &y);
        return x > 0.0f ? x : 1.0f;
    }

    ImGuiContext& gui() { return *gui_; }

    void run(VaultApp& app, const ScaleChange& rescale) {
        float scale = content_scale();
        draw_until_settled(app);
        while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
            glfwWaitEvents();
            // A change of density arrives as a window event, so it is seen here.
            if (const float now = content_scale(); now != scale) {
                rescale(*gui_, now);
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
                scale = now;
            }
            draw_until_settled(app);
        }
    }

    // Input reaching the window until the current frame ends is dropped.
    void hold_input() { held_ = true; }

private:
    // Draws the frames one batch of events calls for: one, then more while
    // Dear ImGui still has queued input to hand out (it gives one click or
    // key change per frame) or the last frame changed what is drawn (an
    // auto-sized window is measured in one frame and drawn in the next).
    void draw_until_settled(VaultApp& app) {
        std::uint64_t previous = 0;
        int settling = 0;
        while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
            held_ = false;
            const std::uint64_t drawn = draw_frame(app);
            glfwPollEvents();
            if (held_) drop_input_of_held_frame();
            if (gui_->InputEventsQueue.Size > 0) {
                settling = 0;  // every queued event gets its frame
            } else if ((settling > 0 && drawn == previous) || ++settling > MAX_SETTLING_FRAMES) {
                return;
            }
            previous = drawn;
        }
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

    std::uint64_t draw_frame(VaultApp& app) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app.update(*gui_);
        ImGui::Render();
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImDrawData& draw_data = *ImGui::GetDrawData();
        ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
        glfwSwapBuffers(window_);
        return frame_fingerprint(draw_data);
    }

    bool glfw_ = false;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* gui_ = nullptr;
    bool glfw_backend_ = false;
    bool opengl_backend_ = false;
    bool held_ = false;  // the frame being drawn holds the window
};

}  // namespace

// The shell of the window whose context draws the current frame.
void hold_input_for_this_frame() {
    if (GLFWwindow* window = glfwGetCurrentContext()) {
        if (auto* shell = static_cast<Shell*>(glfwGetWindowUserPointer(window))) shell->hold_input();
    }
}

Result<> run_window(const std::string& app_name, const WindowOptions& options, const AppCreator& create_app,
                    const ScaleChange& rescale) {
    Shell shell;
    if (Result<> opened = shell.open(app_name, options); !opened.ok()) return opened;
    VaultApp app = create_app(CreationContext{shell.gui(), shell.content_scale()});
    shell.run(app, rescale);
    return Done{};
}

}  // namespace platform
