#include "app/look.h"

#include <algorithm>
#include <iterator>

namespace orrelin {

namespace {

ImVec4 rgb(int r, int g, int b) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f);
}

}  // namespace

void set_toolkit_sizes(float scale) {
    ImGuiStyle& style = ImGui::GetStyle();
    ImGuiStyle sized;
    std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(sized.Colors));
    sized.WindowPadding = ImVec2(8, 8);  // the central panel's margin
    sized.ChildRounding = 2.0f;
    sized.ChildBorderSize = 1.0f;
    sized.FramePadding = ImVec2(4, 3);
    sized.ItemSpacing = ImVec2(8, 4);
    sized.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    sized.ScaleAllSizes(scale);
    style = sized;
}

void install_toolkit_defaults(ImGuiContext& context, float content_scale) {
    ImGui::SetCurrentContext(&context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is saved between runs
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Enter in the key field runs the side's operation and leaves the field
    // focused, the key selected: typing goes on there and replaces it.
    io.ConfigInputTextEnterKeepActive = true;
    // Frames are drawn only on events, so a blinking cursor would freeze
    // half the time in its hidden phase.
    io.ConfigInputTextCursorBlink = false;
    ImGui::GetStyle() = ImGuiStyle();
    set_toolkit_sizes(content_scale > 0.0f ? content_scale : 1.0f);
}

void set_dark_visuals(ImGuiContext& context) {
    ImGui::SetCurrentContext(&context);
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    ImVec4* colours = style.Colors;
    // Body text, dimmer than strong text (STRONG_TEXT_COLOUR), and the fills
    // of plain buttons, title bars and the text field, so that body text on
    // each reaches a contrast of 4.5:1 (on the panel 8.3:1, on a button under
    // the mouse 4.7:1).
    colours[ImGuiCol_Text] = rgb(180, 180, 180);
    colours[ImGuiCol_TextDisabled] = rgb(90, 90, 90);
    colours[ImGuiCol_WindowBg] = rgb(27, 27, 27);  // panel fill
    colours[ImGuiCol_PopupBg] = rgb(27, 27, 27);
    colours[ImGuiCol_Border] = rgb(60, 60, 60);  // outlines of non-interactive widgets
    colours[ImGuiCol_Separator] = rgb(60, 60, 60);
    // Plain buttons; a disabled run button takes this fill too. The side
    // entries and the enabled run buttons choose their fills by their side
    // colour (screen/widgets.h).
    colours[ImGuiCol_Button] = rgb(60, 60, 60);
    colours[ImGuiCol_ButtonHovered] = rgb(68, 68, 68);
    colours[ImGuiCol_ButtonActive] = rgb(50, 50, 50);
    colours[ImGuiCol_FrameBg] = rgb(10, 10, 10);
    colours[ImGuiCol_FrameBgHovered] = rgb(20, 20, 20);
    colours[ImGuiCol_FrameBgActive] = rgb(20, 20, 20);
    colours[ImGuiCol_TitleBg] = rgb(40, 40, 40);
    colours[ImGuiCol_TitleBgActive] = rgb(40, 40, 40);
    colours[ImGuiCol_TitleBgCollapsed] = rgb(40, 40, 40);
}

}  // namespace orrelin
