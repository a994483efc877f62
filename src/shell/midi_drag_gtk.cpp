/*
 * Starts a GTK drag of one file from the window and answers the drop with its URI. The starter
 * packs window and path into a job for the main context; the job begins the drag, and GTK then
 * calls the signal handlers for the picture and the data. The URI travels from the job to the data
 * handler as object data on the window.
 */
#include "shell/midi_drag_gtk.hpp"

#include <cmath>
#include <cstdio>

namespace moravox {

namespace {

constexpr int kPictureSize = 64;
constexpr const char* kUriKey = "moravox-drag-uri";
constexpr const char* kConnectedKey = "moravox-drag-connected";

void on_drag_data_get(GtkWidget* widget, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  // Borrowed from the window, which frees it; GTK copies the list it is given, and that list must
  // end in a null pointer.
  auto* uri = static_cast<gchar*>(g_object_get_data(G_OBJECT(widget), kUriKey));
  if (uri == nullptr) return;
  gchar* uris[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  cairo_surface_t* picture = midi_drag_picture();
  // Half the size, negated, puts the picture's centre at the pointer: (-32, -32).
  cairo_surface_set_device_offset(picture, -kPictureSize / 2.0, -kPictureSize / 2.0);
  gtk_drag_set_icon_surface(context, picture);
  cairo_surface_destroy(picture);
}

// The path is the job's own copy, but window is a bare pointer and must still exist when the job
// runs.
struct DragJob {
  GtkWidget* window;
  std::string path;
};

gboolean run_drag_job(gpointer data) {
  auto* job = static_cast<DragJob*>(data);
  if (!begin_file_drag(job->window, job->path)) {
    std::fprintf(stderr, "midi drag: the drag of %s could not start\n", job->path.c_str());
  }
  // One run per job: keeping the source would start the drag again and again.
  return G_SOURCE_REMOVE;
}

void free_drag_job(gpointer data) { delete static_cast<DragJob*>(data); }

}  // namespace

// The caller owns the surface and must destroy it, as on_drag_begin does.
cairo_surface_t* midi_drag_picture() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPictureSize, kPictureSize);
  cairo_t* cr = cairo_create(surface);
  // A dark tile with rounded corners.
  const double r = 10.0;
  cairo_new_sub_path(cr);
  // Cairo joins each arc to the end of the one before, so four quarter circles also yield the
  // straight edges.
  cairo_arc(cr, kPictureSize - r - 1, r + 1, r, -M_PI / 2, 0);
  cairo_arc(cr, kPictureSize - r - 1, kPictureSize - r - 1, r, 0, M_PI / 2);
  cairo_arc(cr, r + 1, kPictureSize - r - 1, r, M_PI / 2, M_PI);
  cairo_arc(cr, r + 1, r + 1, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.05, 0.09, 0.20, 0.92);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.35, 0.78, 0.95);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  // The connector: a ring with its key notch and five pins on a half circle.
  const double cx = 32.0, cy = 25.0;
  cairo_arc(cr, cx, cy, 15.0, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.85, 0.90, 0.95);
  cairo_set_line_width(cr, 3.0);
  cairo_stroke(cr);
  cairo_rectangle(cr, cx - 3.0, cy - 17.0, 6.0, 5.0);
  cairo_fill(cr);
  for (int k = 0; k < 5; ++k) {
    // y grows downwards: k = 0 lands at (41, 25), and k = 2, a quarter turn, at (32, 34).
    const double a = M_PI * k / 4.0;  // the lower half circle, right to left
    cairo_arc(cr, cx + 9.0 * std::cos(a), cy + 9.0 * std::sin(a), 2.2, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  // The word.
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 15.0);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "MIDI", &ext);
  // x_bearing is the gap between the origin and the ink; taking it off centres the ink on cx.
  cairo_move_to(cr, cx - ext.width / 2.0 - ext.x_bearing, 58.0);
  cairo_set_source_rgb(cr, 0.35, 0.78, 0.95);
  cairo_show_text(cr, "MIDI");
  cairo_destroy(cr);
  return surface;
}

bool begin_file_drag(GtkWidget* window, const std::string& path) {
  // A widget that is not realized has no GdkWindow, which the pointer query below needs.
  if (window == nullptr || gtk_widget_get_window(window) == nullptr) return false;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return false;
  // The window takes over the string, and the next drag's URI replaces and frees it.
  g_object_set_data_full(G_OBJECT(window), kUriKey, uri, g_free);
  // Connected once per window; a second connection would run each handler twice per drag.
  if (g_object_get_data(G_OBJECT(window), kConnectedKey) == nullptr) {
    g_signal_connect(window, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(window, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_object_set_data(G_OBJECT(window), kConnectedKey, GINT_TO_POINTER(1));
  }
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 0);
  int x = -1, y = -1;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer != nullptr) gdk_window_get_device_position(gtk_widget_get_window(window), pointer, &x, &y, nullptr);
  GdkDragContext* context = gtk_drag_begin_with_coordinates(window, targets, GDK_ACTION_COPY, 1, nullptr, x, y);
  gtk_target_list_unref(targets);
  return context != nullptr;
}

MidiDragStarter main_thread_drag_starter(GtkWidget* window) {
  return [window](const std::string& path) -> std::expected<void, std::string> {
    // A null context means the default one. The job may run before this returns or be queued, so
    // success means only that it was handed over; a drag that fails to start is reported on
    // standard error.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_drag_job, new DragJob{window, path}, free_drag_job);
    return {};
  };
}

}  // namespace moravox
