// A GTK 3 form for the tests of the accessibility harness: a window with, in
// this order of keyboard focus, an entry ("name-entry"), a switch
// ("sound-switch"), a drop-down ("provider-combo", items "Local", "Network",
// "Off") and a button ("save-button"); the names in brackets are the
// widgets' accessible ids, which is how a test finds them over AT-SPI. The
// program prints "ready" once its window is shown and has the keyboard focus
// (under Xvfb there is no window manager to give it), and on each click of the
// button one line with what the form holds:
//   saved name=TEXT sound=on|off provider=ITEM
// It ends at the end of its standard input, so that it never outlives a test
// that died.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

GtkWidget* g_window = nullptr;
GtkWidget* g_entry = nullptr;
GtkWidget* g_switch = nullptr;
GtkWidget* g_combo = nullptr;

void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void take_focus() {
    GdkWindow* window = gtk_widget_get_window(g_window);
    GdkDisplay* display = gdk_window_get_display(window);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), RevertToParent, CurrentTime);
    XSync(GDK_DISPLAY_XDISPLAY(display), False);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// The id a test looks the widget up by, and the name a screen reader says.
void label_widget(GtkWidget* widget, const char* id, const char* name) {
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    atk_object_set_accessible_id(accessible, id);
    atk_object_set_name(accessible, name);
}

void on_save(GtkButton*, gpointer) {
    gchar* provider = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(g_combo));
    print_line(std::string("saved name=") + gtk_entry_get_text(GTK_ENTRY(g_entry)) +
               " sound=" + (gtk_switch_get_active(GTK_SWITCH(g_switch)) ? "on" : "off") +
               " provider=" + (provider != nullptr ? provider : ""));
    g_free(provider);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    take_focus();
    print_line("ready");
    return FALSE;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar buffer[256];
    gsize read = 0;
    const GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    g_set_prgname("orlato-gtk-form");
    gtk_init(&argc, &argv);
    g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(g_window), 400, 240);
    gtk_window_set_title(GTK_WINDOW(g_window), "Orlato test form");

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    g_entry = gtk_entry_new();
    label_widget(g_entry, "name-entry", "Name");
    g_switch = gtk_switch_new();
    gtk_widget_set_halign(g_switch, GTK_ALIGN_START);
    label_widget(g_switch, "sound-switch", "Sounds");
    g_combo = gtk_combo_box_text_new();
    for (const char* item : {"Local", "Network", "Off"})
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(g_combo), item);
    gtk_combo_box_set_active(GTK_COMBO_BOX(g_combo), 0);
    label_widget(g_combo, "provider-combo", "Provider");
    GtkWidget* button = gtk_button_new_with_label("Save");
    label_widget(button, "save-button", "Save");
    g_signal_connect(button, "clicked", G_CALLBACK(on_save), nullptr);
    for (GtkWidget* widget : {g_entry, g_switch, g_combo, button})
        gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(g_window), box);

    g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(g_window, "map-event", G_CALLBACK(on_map), nullptr);
    gtk_widget_show_all(g_window);
    gtk_widget_grab_focus(g_entry);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
    gtk_main();
    g_io_channel_unref(input);
    return 0;
}
