#include "screen/reveal_panel.h"

#include "platform/file_dialogs.h"
#include "platform/window.h"
#include "screen/widgets.h"
#include "vault/app_adapters.h"

namespace orrelin {

void draw_reveal_panel(ImU32 side_colour, VaultApp& app, bool key_entered) {
    label("1. VAULT IMAGE", LabelLook().coloured(side_colour));
    draw_file_row("📂 Open Vault", "<- Select photo to get data from", app.image_path, app.dropped);
    take_dropped_file(app.dropped, app.image_path);  // dropped elsewhere: the vault
    if (app.image_path) path_label(*app.image_path);
    add_space(15);

    if (run_button("🔓 RUN DECRYPTION", side_colour, true, key_entered)) {
        platform::hold_input_for_this_frame();
        // The plain save dialog: the choice of vault is the hide's alone.
        Result<> ran = run_decryption(
            app, [](const std::string& proposed_name) { return platform::choose_file_to_save(proposed_name); });
        app.status = ran.ok() ? "DECRYPTION COMPLETE" : "ERROR: " + ran.error().message;
    }
}

}  // namespace orrelin
