// The frame update's parts: the central panel's content, the status line and
// the About window.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/vault_app.h"

namespace orrelin {

inline constexpr ImU32 ENCRYPT_COLOUR = IM_COL32(180, 0, 0, 255);
inline constexpr ImU32 DECRYPT_COLOUR = IM_COL32(0, 160, 0, 255);
inline constexpr ImU32 KEY_PROMPT_COLOUR = IM_COL32(255, 255, 0, 255);

// The smallest the window is let become, in points: narrower, the title
// row's buttons, placed from the right edge, run over the title; lower, the
// title row with ABOUT and QUIT is cut. Below the title row the sections are
// cut off at the window's edges, never drawn over each other.
inline constexpr float MIN_SCREEN_WIDTH = 203.0f;
inline constexpr float MIN_SCREEN_HEIGHT = 35.0f;

inline constexpr const char* ABOUT_WINDOW_TITLE = "System Information";
inline constexpr const char* KEY_PROMPT = "PLEASE ENTER AN ENCRYPTION KEY TO USE TO HIDE DATA";

// Title row, key row, separator, mode row, the mode panel in its group frame
// and the status line, top to bottom, into the current window.
void draw_main_screen(VaultApp& app, ImU32 encrypt_colour, ImU32 decrypt_colour);

// The key prompt in yellow while key_text is empty, else status in the side
// colour; wraps at the panel's width. While a run goes on, the name of its
// step instead, in the side colour, over a progress bar in that colour across
// the panel.
void draw_status_line(std::string_view key_text, const std::string& status, ImU32 side_colour,
                      const std::optional<RunState>& running = std::nullopt);

// What the status line calls each step of a run.
std::string_view run_step_text(RunStep step);

// The floating "System Information" window, centred on the main window in
// every frame, with draw_about_contents inside.
void show_about_window(bool& show_about);

}  // namespace orrelin
