// The title row (name and version, ABOUT, QUIT) and the About window's content.
#pragma once

#include "app/vault_app.h"

namespace orrelin {

// The heading, the name and version, at the left, QUIT at the right end of the row
// and ABOUT to its left. ABOUT sets show_about; QUIT wipes the key
// (forget_key) and ends the process at once with exit status 0, and does
// not return.
void draw_title_row(VaultApp& app);

// The About window's heading, the two credit boxes and DONE, which clears
// `show_about` (the window goes from the next frame on); so does Escape
// while the window has the keyboard focus.
void draw_about_contents(bool& show_about);

}  // namespace orrelin
