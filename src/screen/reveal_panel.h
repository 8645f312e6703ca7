// The reveal panel (DECRYPT side).
#pragma once

#include <imgui.h>

#include "app/vault_app.h"

namespace orrelin {

// The vault row with its path and the run button, always enabled, which runs
// the reveal; the reveal itself asks where to save the hidden file.
// `key_entered` (Enter in the key field) presses the run button.
void draw_reveal_panel(ImU32 side_colour, VaultApp& app, bool key_entered);

}  // namespace orrelin
