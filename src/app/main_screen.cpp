// One frame of the main screen.
#include <imgui.h>

#include <cfloat>

#include "app/main_screen.h"
#include "app/vault_app.h"
#include "screen/hide_panel.h"
#include "screen/key_and_mode.h"
#include "screen/reveal_panel.h"
#include "screen/title_row.h"
#include "screen/widgets.h"

namespace orrelin {

namespace {

constexpr float SPACE_AFTER_TITLE = 5.0f;
constexpr float SPACE_AFTER_MODE_ROW = 10.0f;
constexpr float SPACE_AFTER_MODE_PANEL = 20.0f;
// The run's progress bar, in heights of the status line's font.
constexpr float PROGRESS_BAR_HEIGHT = 0.5f;

// The central panel fills the window and neither moves nor scrolls: what
// does not fit is cut at the bottom edge.
constexpr ImGuiWindowFlags CENTRAL_PANEL_FLAGS =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

constexpr ImGuiWindowFlags ABOUT_WINDOW_FLAGS = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                                ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                                ImGuiWindowFlags_NoSavedSettings;

ImU32 side_colour(Mode mode, ImU32 encrypt_colour, ImU32 decrypt_colour) {
    return mode == Mode::DECRYPT ? decrypt_colour : encrypt_colour;
}

}  // namespace

void VaultApp::update(ImGuiContext& context) {
    ImGui::SetCurrentContext(&context);
    const ImU32 encrypt_colour = ENCRYPT_COLOUR;
    const ImU32 decrypt_colour = DECRYPT_COLOUR;

    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport.WorkPos);
    ImGui::SetNextWindowSize(viewport.WorkSize);
    ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));  // not even keyboard focus scrolls it
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##central_panel", nullptr, CENTRAL_PANEL_FLAGS);
    ImGui::PopStyleVar(2);
    draw_main_screen(*this, encrypt_colour, decrypt_colour);
    ImGui::End();

    // Read after the title row, so an ABOUT click shows the window in this frame.
    if (show_about) show_about_window(show_about);
}

void draw_main_screen(VaultApp& app, ImU32 encrypt_colour, ImU32 decrypt_colour) {
    draw_title_row(app);
    add_space(SPACE_AFTER_TITLE);
    const bool key_entered = draw_key_entry(app);
    draw_separator();
    draw_mode_selector(app, encrypt_colour, decrypt_colour);
    add_space(SPACE_AFTER_MODE_ROW);
    {
        // mode is read now, after the mode row has handled its clicks.
        const GroupFrame frame;
        if (app.mode == Mode::DECRYPT) {
            draw_reveal_panel(decrypt_colour, app, key_entered);
        } else {
            draw_hide_panel(encrypt_colour, app, key_entered);
        }
    }
    add_space(SPACE_AFTER_MODE_PANEL);
    draw_status_line(app.key_text, app.status, side_colour(app.mode, encrypt_colour, decrypt_colour), app.running);
}

std::string_view run_step_text(RunStep step) {
    switch (step) {
    case RunStep::READING_PHOTO: return "Reading photo";
    case RunStep::DERIVING_KEY: return "Deriving key";
    case RunStep::HIDING_FILE: return "Hiding file";
    case RunStep::WRITING_VAULT: return "Writing vault";
    case RunStep::SAVING_VAULT: return "Saving vault";
    case RunStep::READING_VAULT: return "Reading vault";
    case RunStep::SAVING_FILE: return "Saving file";
    }
    return {};  // not reached: the switch has every step, which the compiler checks
}

void draw_status_line(std::string_view key_text, const std::string& status, ImU32 side_colour,
                      const std::optional<RunState>& running) {
    if (running) {
        // The step where the status stands, and under it how far it is.
        label(std::string(run_step_text(running->step)), LabelLook().coloured(side_colour).made_strong());
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, side_colour);
        ImGui::ProgressBar(static_cast<float>(running->done), ImVec2(-FLT_MIN, PROGRESS_BAR_HEIGHT * ImGui::GetFontSize()),
                           "");
        ImGui::PopStyleColor();
    } else if (key_text.empty()) {
        label(KEY_PROMPT, LabelLook().coloured(KEY_PROMPT_COLOUR).made_strong());
    } else {
        label(status, LabelLook().coloured(side_colour).made_strong());
    }
}

void show_about_window(bool& show_about) {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport.GetWorkCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // No open flag: the title bar has no close button, DONE is the only way out.
    ImGui::Begin(ABOUT_WINDOW_TITLE, nullptr, ABOUT_WINDOW_FLAGS);
    draw_about_contents(show_about);
    ImGui::End();
}

}  // namespace orrelin
