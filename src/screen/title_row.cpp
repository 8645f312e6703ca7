#include "screen/title_row.h"

#include <imgui.h>

#include <string>

#include "app/vault_app.h"
#include "platform/process.h"
#include "screen/key_and_mode.h"
#include "screen/widgets.h"
#include "version.h"

namespace orrelin {

namespace {

constexpr const char* ABOUT_HEADING = "O.R.L. v" ORRELIN_VERSION;

float button_width(const char* caption) {
    return ImGui::CalcTextSize(caption, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void credit_box(const char* caption, const char* name_line, const char* note) {
    const GroupFrame frame;
    label(caption, LabelLook().unwrapped());
    label(name_line, LabelLook().made_strong().unwrapped());
    label(note, LabelLook().in(TextStyle::SMALL).unwrapped());
}

}  // namespace

void draw_title_row(VaultApp& app) {
    const std::string title = std::string(APP_NAME) + " " + std::string(APP_VERSION);
    heading(title);

    // Dear ImGui has no right-to-left layout: the buttons are placed from the
    // row's right edge leftwards by their measured widths. They are added
    // from left to right, because Tab moves the keyboard focus in the order
    // items are added, and that is to be the order they are read in.
    const float right = ImGui::GetContentRegionMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float quit_left = right - button_width("QUIT");
    ImGui::SameLine(quit_left - spacing - button_width("ABOUT"));
    if (ImGui::Button("ABOUT")) app.show_about = true;
    ImGui::SameLine(quit_left);
    if (ImGui::Button("QUIT")) {
        // The process ends without its destructors, which would wipe the key.
        forget_key(app);
        platform::exit_process(0);
    }
}

void draw_about_contents(bool& show_about) {
    // The heading centred over the window's width.
    ImGui::PushFont(text_style_font(TextStyle::HEADING));
    const float heading_width = ImGui::CalcTextSize(ABOUT_HEADING).x;
    ImGui::PopFont();
    const float free_width = ImGui::GetContentRegionAvail().x - heading_width;
    if (free_width > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free_width / 2.0f);
    heading(ABOUT_HEADING);
    add_space(8);

    credit_box("Original concept envisioned by:", "The original author (first version)",
               "Its first version, in its first language — a visionary concept of files hidden in plain sight.");
    credit_box("Modernised and hardened by:", "The Orrelin developers & an AI assistant (2026)",
               "Rebuilt in C++20 with care for memory safety: bounds-checked code, sanitizer-tested.");

    add_space(10);
    // Escape closes the window as DONE does, while the window has the
    // keyboard focus (elsewhere Escape is the key field's, to leave it).
    const bool escaped =
        ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (ImGui::Button("DONE") || escaped) show_about = false;
}

}  // namespace orrelin
