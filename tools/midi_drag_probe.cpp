// Drags an exported MIDI file between two windows of its own, for the drag test under
// xvfb-run: window A starts the program's drag when button 1 goes down on it (the test
// holds it with xdotool); window B takes "text/uri-list" drops and prints what it gets.
//
//   midi_drag_probe   exports a short generative piece, drags it, and prints
//                     "expected: URI" and then "received: URIS" or "timeout".
// The mouse is moved by xdotool, which the probe runs itself once the windows are up.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "players/midi_drag.hpp"
#include "players/midi_export.hpp"
#include "shell/midi_drag_gtk.hpp"

namespace {

std::string g_path;
int g_status = 1;

void run(const char* command) { g_spawn_command_line_async(command, nullptr); }

gboolean press_and_hold(gpointer) {
  run("xdotool mousemove 150 150 mousedown 1");
  return G_SOURCE_REMOVE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->button != 1) return FALSE;
  const auto started = moravox::start_midi_drag(g_path);
  if (!started) {
    std::printf("drag refused: %s\n", started.error().c_str());
    gtk_main_quit();
    return TRUE;
  }
  run("sh -c 'sleep 0.4; xdotool mousemove 480 140; sleep 0.4; xdotool mousemove 500 150; sleep 0.4; xdotool mouseup 1'");
  return TRUE;
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                 gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  std::string got;
  for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) got += std::string(got.empty() ? "" : " ") + *u;
  g_strfreev(uris);
  std::printf("received: %s\n", got.c_str());
  gchar* expected = g_filename_to_uri(g_path.c_str(), nullptr, nullptr);
  g_status = expected != nullptr && got == expected ? 0 : 1;
  g_free(expected);
  gtk_drag_finish(context, TRUE, FALSE, time);
  gtk_main_quit();
}

gboolean on_timeout(gpointer) {
  std::printf("timeout\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

GtkWidget* window_at(const char* title, int x, int y) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), title);
  gtk_window_set_default_size(GTK_WINDOW(w), 200, 200);
  gtk_window_move(GTK_WINDOW(w), x, y);
  gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  moravox::GenMusicSettings settings;
  const auto path = moravox::export_generative_midi(settings, 12345, 0.5f);
  if (!path) {
    std::printf("export failed: %s\n", path.error().c_str());
    return 1;
  }
  g_path = *path;
  gchar* expected = g_filename_to_uri(g_path.c_str(), nullptr, nullptr);
  std::printf("expected: %s\n", expected);
  g_free(expected);

  GtkWidget* source = window_at("source", 50, 50);
  gtk_widget_add_events(source, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(source, "button-press-event", G_CALLBACK(on_press), nullptr);
  moravox::set_midi_drag_starter(moravox::main_thread_drag_starter(source));

  GtkWidget* target = window_at("target", 400, 50);
  static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(target, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(target, "drag-data-received", G_CALLBACK(on_received), nullptr);

  gtk_widget_show_all(source);
  gtk_widget_show_all(target);
  g_timeout_add(800, press_and_hold, nullptr);
  g_timeout_add(15000, on_timeout, nullptr);
  gtk_main();
  std::fflush(stdout);
  return g_status;
}
