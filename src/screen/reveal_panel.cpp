#include "screen/reveal_panel.h"

#include "platform/window.h"
#include "screen/long_run.h"
#include "screen/widgets.h"

namespace orrelin {

void draw_reveal_panel(ImU32 side_colour, VaultApp& app, bool key_entered) {
    label("1. VAULT IMAGE", LabelLook().coloured(side_colour));
    draw_file_row("📂 Open Vault", "<- Select photo to get data from", app.image_path, app.dropped);
    take_dropped_file(app.dropped, app.image_path);  // dropped elsewhere: the vault
    if (app.image_path) path_label(*app.image_path);
    add_space(15);

    if (run_button("🔓 RUN DECRYPTION", side_colour, true, key_entered)) {
        platform::hold_input_for_this_frame();
        request_run(app, Mode::DECRYPT);  // run after this frame; it asks where to save
    }
}

}  // namespace orrelin
