// The file dialogs on Linux: GTK 3's file chooser, run modally inside the
// frame that asked for it, over the program's window.
#include "platform/file_dialogs.h"
#include "platform/window.h"

#include <gtk/gtk.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#define GLFW_EXPOSE_NATIVE_X11
#endif
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <optional>
#include <string>

namespace orrelin::platform {
namespace {

// GTK's recent manager saves its whole list to the file whenever the list
// has changed in memory, and reads the file again when another program has
// changed it: both are the class's handler of its "changed" signal. With this
// one in its place the managers of this process (the file chooser uses the
// default one) do neither: the file stays as it is, and the dialogs, which
// offer no recent files here, never needed the reread.
void keep_recent_files_as_they_are(GtkRecentManager*) {}

// GTK's file chooser keeps its window's size, its sidebar's width and how it
// lists files in the desktop's settings (GSettings, which dconf saves in
// ~/.config/dconf/user): a trace of the dialogs' use. This process keeps all
// its settings in memory instead. GIO takes the backend that
// GSETTINGS_BACKEND names when the default backend is first asked for, once
// for the process; it is asked for here, before anything of GTK's reads a
// setting, and the variable is then given back the value it had, so that
// nothing this process starts inherits it. The desktop's look (theme, fonts,
// icons, scale) reaches GTK 3 on X11 through XSETTINGS and settings.ini, not
// GSettings: the dialogs look as the desktop has them, and only the chooser's
// own choices (a sort order, hidden files shown) start from GTK's defaults.
void keep_settings_in_memory() {
    const gchar* given = g_getenv("GSETTINGS_BACKEND");
    const std::optional<std::string> before = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_object_unref(g_settings_backend_get_default());  // GIO keeps it for the process
    if (before) {
        g_setenv("GSETTINGS_BACKEND", before->c_str(), TRUE);
    } else {
        g_unsetenv("GSETTINGS_BACKEND");
    }
}

// GTK starts on the first dialog, so a program that never opens one never
// needs it. Its locale handling is left out: the program keeps the C locale.
//
// GTK's file chooser records every file it returns in the desktop's list of
// recently used files, which every later dialog of every program shows. A
// tool that hides files must leave no such trace, and must not lose what
// other programs recorded there either. Turning recording off alone does
// not do it: GTK still takes the accepted file as a change to the list and,
// with recording off, saves the list empty. So recording is turned off for
// this process, which keeps the files out of the list and the dialogs from
// offering it, and the recent manager of this process never writes the list:
// the user's file is left byte for byte as it was.
bool gtk_ready() {
    if (gdk_display_get_default() != nullptr) return true;
    keep_settings_in_memory();
    gtk_disable_setlocale();
    // X11 first, as the window takes it (window_glfw.cpp), so the dialogs are
    // made transient for it; another backend only where X11 is not there.
    gdk_set_allowed_backends("x11,*");
    if (gtk_init_check(nullptr, nullptr) == FALSE) return false;
    // The handler goes first: turning recording off makes a manager that
    // already exists take its list as changed. The class stays referenced,
    // with the handler, for the whole process.
    auto* recent_managers = static_cast<GtkRecentManagerClass*>(g_type_class_ref(GTK_TYPE_RECENT_MANAGER));
    recent_managers->changed = keep_recent_files_as_they_are;
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    return true;
}

// Runs what GTK has ready to run: its events, idle calls and timers due.
void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

// Closes the dialog for good, and sees it gone from the screen before the
// frame goes on. GTK unmaps and destroys the dialog's window through
// requests that Xlib keeps in its buffer until GTK next looks at its
// connection, and taking GTK's events until none is pending does not
// always get there: while a frame of a GTK window has its events paused
// (between the frame's flush and its paint, which waits for its timer),
// GDK neither reads nor flushes the connection and reports nothing pending.
// After the dialog the program waits on its own window's events and runs
// GTK no more until the next dialog, so a request left in the buffer keeps
// a closed dialog on the screen, drawn and frozen, until then. So a round
// trip to the server (XSync) sends every request and waits until the server
// has done them all: the window is unmapped and destroyed. The events the
// round trip brought in are taken too, and what they asked for is sent.
void close_dialog(GtkWidget* dialog) {
    GdkDisplay* display = gtk_widget_get_display(dialog);
    gtk_widget_destroy(dialog);
    drain_gtk_events();
    gdk_display_sync(display);
    drain_gtk_events();
    gdk_display_flush(display);
}

// The program's window, the one whose context draws, as a window of GTK's
// display, so the dialog can be made transient for it: the window manager
// then keeps the dialog above it and treats it as the window's modal dialog.
// Nothing when there is no such window or GTK does not speak X11.
GdkWindow* owner_window(GtkWidget* dialog) {
#ifdef GDK_WINDOWING_X11
    GLFWwindow* main_window = glfwGetCurrentContext();
    GdkDisplay* display = gtk_widget_get_display(dialog);
    if (main_window == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    const Window id = glfwGetX11Window(main_window);
    if (id == 0) return nullptr;
    return gdk_x11_window_foreign_new_for_display(display, id);
#else
    (void)dialog;
    return nullptr;
#endif
}

// The id of the one choice a dialog carries. A choice with no options is a
// check box, whose state GTK gives as "true" or "false".
constexpr const char* CHECK_BOX_ID = "check_box";

std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action, const char* accept_label,
                                                 const std::string* proposed_name, DialogCheckBox* check_box) {
    if (!gtk_ready()) return std::nullopt;
    hold_input_for_this_frame();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    accept_label, GTK_RESPONSE_ACCEPT, nullptr);
    if (dialog == nullptr) return std::nullopt;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (proposed_name != nullptr) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, proposed_name->c_str());
    }
    if (check_box != nullptr) {
        gtk_file_chooser_add_choice(chooser, CHECK_BOX_ID, check_box->label.c_str(), nullptr, nullptr);
        gtk_file_chooser_set_choice(chooser, CHECK_BOX_ID, check_box->ticked ? "true" : "false");
    }
    gtk_widget_realize(dialog);
    GdkWindow* owner = owner_window(dialog);
    if (owner != nullptr) gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner);

    std::optional<std::filesystem::path> chosen;
    // Cancel gives GTK_RESPONSE_CANCEL, Escape and the close box
    // GTK_RESPONSE_DELETE_EVENT: all of them mean no path.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* file_name = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::filesystem::path(file_name);  // the file system's own bytes
            g_free(file_name);
        }
    }
    // The box is read whatever closed the dialog: it keeps what the user
    // left it at, a cancelled dialog too. The text belongs to the dialog.
    if (check_box != nullptr) {
        const char* state = gtk_file_chooser_get_choice(chooser, CHECK_BOX_ID);
        check_box->ticked = g_strcmp0(state, "true") == 0;
    }
    close_dialog(dialog);
    if (owner != nullptr) g_object_unref(owner);
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> choose_file_to_open() {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", nullptr, nullptr);
}

std::optional<std::filesystem::path> choose_file_to_save(const std::string& proposed_name, DialogCheckBox* check_box) {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", &proposed_name, check_box);
}

}  // namespace orrelin::platform
