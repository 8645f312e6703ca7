#include "screen/key_and_mode.h"

#include <misc/cpp/imgui_stdlib.h>

#include "screen/widgets.h"

namespace {

constexpr float KEY_FIELD_WIDTH = 200.0f;
constexpr float TOGGLE_SPACE = 8.0f;

}  // namespace

void draw_key_entry(VaultApp& app) {
    ImGui::AlignTextToFramePadding();
    label("Encryption Key:", LabelLook().unwrapped());

    ImGui::SameLine();
    ImGui::SetNextItemWidth(points(KEY_FIELD_WIDTH));
    const ImGuiInputTextFlags flags = app.show_key ? ImGuiInputTextFlags_None : ImGuiInputTextFlags_Password;
    ImGui::InputText("##key_text", &app.key_text, flags);

    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + points(TOGGLE_SPACE));
    // The caption changes with the state; the id after ### stays.
    const char* toggle = app.show_key ? "👁###show_key" : "🙈###show_key";
    if (ImGui::Button(toggle)) app.show_key = !app.show_key;
}

void draw_mode_selector(VaultApp& app, ImU32 encrypt_colour, ImU32 decrypt_colour) {
    if (selectable_label("🔒 ENCRYPT", app.mode == Mode::ENCRYPT, encrypt_colour)) {
        app.mode = Mode::ENCRYPT;
        app.status = "READY TO ENCRYPT";
    }
    ImGui::SameLine();
    label(" | ", LabelLook().unwrapped());
    ImGui::SameLine();
    if (selectable_label("🔓 DECRYPT", app.mode == Mode::DECRYPT, decrypt_colour)) {
        app.mode = Mode::DECRYPT;
        app.status = "READY TO DECRYPT";
    }
}
