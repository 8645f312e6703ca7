// The file dialogs on Linux: GTK 3's file chooser, run modally inside the
// frame that asked for it.
#include "platform/file_dialogs.h"

#include <gtk/gtk.h>

namespace platform {
namespace {

// GTK starts on the first dialog, so a program that never opens one never
// needs it. Its locale handling is left out: the program keeps the C locale.
bool gtk_ready() {
    if (gdk_display_get_default() != nullptr) return true;
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

// Lets GTK finish unmapping and destroying the dialog before the frame goes on.
void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action, const char* accept_label,
                                                 const std::string* proposed_name) {
    if (!gtk_ready()) return std::nullopt;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    accept_label, GTK_RESPONSE_ACCEPT, nullptr);
    if (dialog == nullptr) return std::nullopt;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (proposed_name != nullptr) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, proposed_name->c_str());
    }

    std::optional<std::filesystem::path> chosen;
    // Cancel gives GTK_RESPONSE_CANCEL, Escape and the close box
    // GTK_RESPONSE_DELETE_EVENT: all of them mean no path.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file_name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(file_name);  // the file system's own bytes
            g_free(file_name);
        }
    }
    gtk_widget_destroy(dialog);
    drain_gtk_events();
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> choose_file_to_open() {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", nullptr);
}

std::optional<std::filesystem::path> choose_file_to_save(const std::string& proposed_name) {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", &proposed_name);
}

}  // namespace platform
