// The key row (key field and show/hide toggle) and the mode row (ENCRYPT |
// DECRYPT).
#pragma once

#include <imgui.h>

#include "app/vault_app.h"

// "Encryption Key:", the 200-point key field editing key_text (masked while
// show_key is false), and the toggle that flips show_key; the field shows the
// new setting from the next frame on. Touches only key_text and show_key.
void draw_key_entry(VaultApp& app);

// The two side entries; a click on either sets mode and replaces status with
// "READY TO ENCRYPT" or "READY TO DECRYPT", even when the side was already
// chosen. Touches only mode and status.
void draw_mode_selector(VaultApp& app, ImU32 encrypt_colour, ImU32 decrypt_colour);
