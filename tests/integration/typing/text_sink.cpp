// A GTK window with one text view, driven over stdin by the typing tests: it prints
// "ready {xid}" once shown (with --no-ping it does not offer _NET_WM_PING, like a client
// that cannot answer it), then answers "dump" with "{byte count}\n{text}" (after handling
// every X event already sent to it) and "clear" with "ok"; "quit" or the end of stdin ends it.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

GtkTextBuffer* buffer = nullptr;

void drain_events() {
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

gboolean on_command(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  const std::string command = g_strstrip(line);
  g_free(line);
  if (command == "dump") {
    drain_events();
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::printf("%zu\n%s", std::strlen(text), text);
    g_free(text);
  } else if (command == "clear") {
    drain_events();
    gtk_text_buffer_set_text(buffer, "", 0);
    std::printf("ok\n");
  } else {
    gtk_main_quit();
    return FALSE;
  }
  std::fflush(stdout);
  return TRUE;
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  std::printf("ready %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(window)));
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "vekora text sink");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 300);
  // An icon, so that the window carries _NET_WM_ICON as most applications' windows do.
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(icon, 0xe8452cff);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  GtkWidget* view = gtk_text_view_new();
  buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_add_events(window, GDK_STRUCTURE_MASK);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  if (argc > 1 && std::string(argv[1]) == "--no-ping") {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    Atom protocols[] = {XInternAtom(display, "WM_DELETE_WINDOW", False)};
    XSetWMProtocols(display, GDK_WINDOW_XID(gdk_window), protocols, 1);
  }
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_command, nullptr);
  // The watch holds the channel; it goes with the watch when a command ends the sink.
  g_io_channel_unref(in);
  gtk_main();
  return 0;
}
