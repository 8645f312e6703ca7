// The key row (key field and show/hide toggle) and the mode row (ENCRYPT |
// DECRYPT).
#pragma once

#include <imgui.h>

#include "app/vault_app.h"

namespace orrelin {

// "Encryption Key:", the 200-point key field editing key_text (masked while
// show_key is false), and the toggle that flips show_key; the field shows the
// new setting from the next frame on. Touches only key_text and show_key.
//
// The keyboard focus starts in the field. Gives whether Enter was pressed in
// it in this frame, which presses the panel's run button; the field keeps the
// focus with the key selected.
//
// The field keeps no undo history, and Escape leaves the key as typed: no
// earlier key comes back. Dear ImGui's copies of earlier keys are wiped as
// the key changes, and all of its copies of the key once the field is no
// longer edited; key_text then holds the only one.
bool draw_key_entry(VaultApp& app);

// Wipes the key: clears key_text and wipes Dear ImGui's edit buffers of the
// key field, for the end of the program.
void forget_key(VaultApp& app);

// The two side entries; a click on either sets mode and replaces status with
// "READY TO ENCRYPT" or "READY TO DECRYPT", even when the side was already
// chosen. Touches only mode and status.
void draw_mode_selector(VaultApp& app, ImU32 encrypt_colour, ImU32 decrypt_colour);

}  // namespace orrelin
