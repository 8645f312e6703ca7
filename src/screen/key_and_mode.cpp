#include "screen/key_and_mode.h"

#include <imgui_internal.h>  // Dear ImGui's edit state of the key field, to wipe it, and its hover switch

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/secure_wipe.h"
#include "screen/widgets.h"

namespace orrelin {

namespace {

constexpr float KEY_FIELD_WIDTH = 200.0f;
constexpr float TOGGLE_SPACE = 8.0f;

// No undo history: an undo would bring a cleared key back. Enter is
// reported, to press the run button.
constexpr ImGuiInputTextFlags KEY_FIELD_FLAGS =
    ImGuiInputTextFlags_NoUndoRedo | ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue;

// Keeps key_text as long as the field's text, which Dear ImGui then copies
// in: the bytes it gives up and a block it outgrows are wiped.
int resize_key(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        SecretText& key = *static_cast<SecretText*>(data->UserData);
        key.resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = key.data();
    }
    return 0;
}

// Wipes an array's elements from `from` to the end of its block, the
// spare room included, where earlier contents linger.
template <class T>
void wipe_from(ImVector<T>& array, int from) {
    if (array.Data != nullptr && from < array.Capacity) {
        platform::secure_wipe(array.Data + from, static_cast<std::size_t>(array.Capacity - from) * sizeof(T));
    }
}

template <class T>
void wipe_and_free(ImVector<T>& array) {
    wipe_from(array, 0);
    array.clear();
}

// The undo history, which stb_textedit keeps even when undo is turned off:
// every deleted character is in it.
void wipe_undo_history(ImGuiInputTextState& state) {
    ImStb::StbUndoState& history = state.Stb.undostate;
    platform::secure_wipe(&history, sizeof history);
    // An empty history, as stb_textedit starts one.
    history.redo_point = IMSTB_TEXTEDIT_UNDOSTATECOUNT;
    history.redo_char_point = IMSTB_TEXTEDIT_UNDOCHARCOUNT;
}

// While the field is edited and has just changed the key: Dear ImGui's
// copies of earlier keys are wiped, which are the rest of its edit buffers
// past the text, the undo history, the characters typed, and the text the
// field started with. That is the key as it is now from here on, so Escape
// leaves the key as typed: an earlier key does not come back.
void forget_earlier_keys(ImGuiContext& gui, ImGuiID field, const SecretText& key) {
    ImGuiInputTextState& state = gui.InputTextState;
    if (state.ID != field) return;
    wipe_from(state.TextW, state.CurLenW);
    wipe_from(state.TextA, state.CurLenA);
    wipe_undo_history(state);
    wipe_from(state.InitialTextA, 0);
    state.InitialTextA.resize(static_cast<int>(key.size()) + 1);
    std::memcpy(state.InitialTextA.Data, key.c_str(), key.size() + 1);
}

// Once the field is not edited: Dear ImGui's edit state, and the copy it
// makes of the text of a field that is left, are wiped and freed. The next
// edit starts afresh from key_text.
void forget_edit_state(ImGuiContext& gui, ImGuiID field) {
    ImGuiInputTextState& state = gui.InputTextState;
    if (field == 0 || state.ID == field) {
        wipe_and_free(state.TextW);
        wipe_and_free(state.TextA);
        wipe_and_free(state.InitialTextA);
        wipe_undo_history(state);
        state.CurLenW = state.CurLenA = 0;
        state.TextAIsValid = false;
        state.ID = 0;
    }
    ImGuiInputTextDeactivatedState& left = gui.InputTextDeactivatedState;
    if (field == 0 || left.ID == 0 || left.ID == field) {
        wipe_and_free(left.TextA);
        left.ID = 0;
    }
}

}  // namespace

bool draw_key_entry(VaultApp& app) {
    ImGui::AlignTextToFramePadding();
    label("Encryption Key:", LabelLook().unwrapped());

    ImGui::SameLine();
    ImGui::SetNextItemWidth(points(KEY_FIELD_WIDTH));
    const ImGuiInputTextFlags flags = KEY_FIELD_FLAGS | (app.show_key ? 0 : ImGuiInputTextFlags_Password);
    SecretText& key = app.key_text;
    const ImGuiID field = ImGui::GetID("##key_text");
    // The keyboard focus starts in the field, so what is typed at start is
    // the key. The panel appears once, in the first frame; the toolkit moves
    // the focus in the next.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    // Dear ImGui may write the terminating zero, one past the capacity.
    const bool entered = ImGui::InputText("##key_text", key.data(), key.capacity() + 1, flags, resize_key, &key);
    const bool changed = ImGui::IsItemEdited();
    ImGuiContext& gui = *ImGui::GetCurrentContext();
    // A click elsewhere in the frame the focus arrives in is the user's, as
    // any click while the field is edited: the field lets go and the pointer
    // gets back the hover that the focus took, or the item clicked would not
    // see the click.
    const bool clicked = std::any_of(std::begin(gui.IO.MouseClicked), std::end(gui.IO.MouseClicked),
                                     [](bool button_clicked) { return button_clicked; });
    if (ImGui::IsItemActivated() && clicked &&
        !ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())) {
        ImGui::ClearActiveID();
        gui.NavDisableMouseHover = false;
    }
    if (gui.ActiveId == field) {
        // The characters typed this frame, which the field has taken.
        wipe_from(gui.IO.InputQueueCharacters, gui.IO.InputQueueCharacters.Size);
        if (changed) forget_earlier_keys(gui, field, key);
    } else {
        forget_edit_state(gui, field);
    }
    // The field's code copies the key into its locals on the stack, which
    // outlive the call.
    platform::wipe_stack_below();

    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + points(TOGGLE_SPACE));
    // The caption changes with the state; the id after ### stays.
    const char* toggle = app.show_key ? "👁###show_key" : "🙈###show_key";
    if (ImGui::Button(toggle)) app.show_key = !app.show_key;
    return entered;
}

void forget_key(VaultApp& app) {
    app.key_text.clear();
    if (ImGuiContext* gui = ImGui::GetCurrentContext()) forget_edit_state(*gui, 0);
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

}  // namespace orrelin
