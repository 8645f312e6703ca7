// Our build settings of Dear ImGui, seen by every file that includes imgui.h
// (the library's own sources included), so they agree everywhere.
#pragma once

namespace orrelin {

// Characters are 32 bits wide: the emoji on the screen lie above U+FFFF.
#define IMGUI_USE_WCHAR32
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS
#define IMGUI_DISABLE_DEBUG_TOOLS
// ImVec2 arithmetic for our drawing code.
#define IMGUI_DEFINE_MATH_OPERATORS

// The headless screen tests build a second copy of the library with the test
// hooks, which report every item's label and rectangle.
#ifdef ORRELIN_IMGUI_TEST_HOOKS
#define IMGUI_ENABLE_TEST_ENGINE
#endif

}  // namespace orrelin
