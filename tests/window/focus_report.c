/* A GTK module for the window tests: GTK_MODULES=<this library> loads it into
 * the program at GTK's start, and from then on it appends a line to the file
 * named by ORRELIN_FOCUS_REPORT whenever the keyboard focus moves in one of
 * the program's GTK windows: the focused widget's type and, for a button, its
 * label ("GtkCheckButton Hardened vault"), or "none". The tests learn from it
 * which control the keys reach, which GTK's versions order apart. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gboolean report_focus(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer data) {
    (void)hint;
    (void)data;
    const char* path = getenv("ORRELIN_FOCUS_REPORT");
    if (path == NULL || count < 2) return TRUE;
    GtkWidget* widget = g_value_get_object(&values[1]);
    const char* label = widget != NULL && GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : NULL;
    FILE* out = fopen(path, "a");
    if (out == NULL) return TRUE;
    fprintf(out, "%s%s%s\n", widget != NULL ? G_OBJECT_TYPE_NAME(widget) : "none", label != NULL ? " " : "",
            label != NULL ? label : "");
    fclose(out);
    return TRUE;
}

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv);

G_MODULE_EXPORT void gtk_module_init(gint* argc, gchar*** argv) {
    (void)argc;
    (void)argv;
    g_type_class_ref(GTK_TYPE_WINDOW);
    g_signal_add_emission_hook(g_signal_lookup("set-focus", GTK_TYPE_WINDOW), 0, report_focus, NULL, NULL);
}
