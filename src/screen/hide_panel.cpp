#include "screen/hide_panel.h"

#include "platform/file_dialogs.h"
#include "platform/window.h"
#include "screen/long_run.h"
#include "screen/widgets.h"
#include "vault/app_adapters.h"
#include "vault/file_names.h"
#include "vault/picture/picture_load.h"

namespace orrelin {

namespace {

constexpr const char* FALLBACK_VAULT_NAME = "Prefix-code.png";

void run_hide(VaultApp& app) {
    // What can be refused before a destination is chosen is refused before
    // the save dialog is shown, for the kind of vault the user last chose.
    if (const Result<> refused = check_encryption(app); !refused) {
        app.status = "ERROR: " + refused.error().message;
        return;
    }
    // The dialog carries the choice of vault; the box keeps what the user
    // left it at, saved or cancelled, for the next hide of this run.
    platform::DialogCheckBox hardened{.label = "Hardened vault", .ticked = app.hardened_vault};
    const std::optional<std::filesystem::path> destination =
        platform::choose_file_to_save(proposed_vault_name(app.image_path), &hardened);
    app.hardened_vault = hardened.ticked;
    if (!destination) return;  // cancelled: nothing written, status kept
    platform::hold_input_for_this_frame();
    request_run(app, Mode::ENCRYPT, *destination);  // run after this frame
}

}  // namespace

std::string proposed_vault_name(const std::optional<std::filesystem::path>& image_path) {
    if (!image_path) return FALLBACK_VAULT_NAME;
    std::optional<std::string> name = display_file_name(*image_path);
    if (!name) return FALLBACK_VAULT_NAME;
    // A vault is PNG and opens only under a PNG name, so the photo's own
    // extension gives way: "holiday.jpg" proposes "holiday.png", never the
    // photo itself. A PNG photo keeps its name, and the dialog asks before
    // replacing it. A leading dot starts a name, not an extension.
    if (format_for_path(*image_path) == PictureFormat::PNG) return *name;
    const std::size_t dot = name->rfind('.');
    return name->substr(0, dot == 0 ? std::string::npos : dot) + ".png";
}

void draw_hide_panel(ImU32 side_colour, VaultApp& app, bool key_entered) {
    label("1. TARGET IMAGE", LabelLook().coloured(side_colour));
    draw_file_row("📷 Open Photo", "<- Select photo to hide data in", app.image_path, app.dropped);
    if (app.image_path) path_label(*app.image_path);
    add_space(8);

    label("2. HIDDEN FILE", LabelLook().coloured(side_colour));
    draw_file_row("📄 Open Secret", "<- Enter document to hide", app.secret_path, app.dropped);
    take_dropped_file(app.dropped, app.image_path);  // dropped elsewhere: the photo
    if (app.secret_path) path_label(*app.secret_path);
    add_space(12);

    if (run_button("💾 RUN ENCRYPTION", side_colour, !app.key_text.empty(), key_entered)) run_hide(app);
}

}  // namespace orrelin
