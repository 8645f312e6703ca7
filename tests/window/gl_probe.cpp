// What OpenGL the display offers, as the window shell asks for it: whether
// an OpenGL 3.3 core context can be made, and the version of the legacy
// context made with no version asked. Prints one line:
//   core 3.3: yes|no; legacy: VERSION|none
// The window tests use it to know which of the shell's two paths a run takes.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <cstdio>

namespace {

GLFWwindow* hidden_window() {
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    return glfwCreateWindow(64, 64, "gl_probe", nullptr, nullptr);
}

}  // namespace

int main() {
    if (glfwInit() != GLFW_TRUE) {
        std::printf("no display\n");
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* core = hidden_window();
    std::printf("core 3.3: %s; ", core != nullptr ? "yes" : "no");
    if (core != nullptr) glfwDestroyWindow(core);

    glfwDefaultWindowHints();
    GLFWwindow* legacy = hidden_window();
    if (legacy != nullptr) {
        glfwMakeContextCurrent(legacy);
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        std::printf("legacy: %s\n", version != nullptr ? version : "none");
        glfwDestroyWindow(legacy);
    } else {
        std::printf("legacy: none\n");
    }
    glfwTerminate();
    return 0;
}
