/*
 * Runs the program's one window: a GTK toplevel holding a WebKit view that loads its page from the
 * program's own scheme. run_shell builds the state, connects the callbacks, starts the load and
 * then stays in the GTK main loop until the window is destroyed. Messages from the page enter
 * through on_message, which passes commands to the pool and handles subscriptions and window
 * operations itself. Replies and events may come from other threads and are moved to the main
 * context before they touch WebKit. The callbacks share a single Window through their data
 * pointer.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "shell/midi_drag_gtk.hpp"
#include "shell/page_languages.hpp"
#include "shell/page_server.hpp"
#include "util/version.hpp"

namespace moravox {

namespace {

using json::Json;

// Sizes here are logical pixels, before the display's scale factor is applied.
constexpr int kDefaultWidth = 1200;
constexpr int kDefaultHeight = 1000;
constexpr int kMinWidth = 760;
constexpr int kMinHeight = 620;
// The page reaches the handler under this name, as window.webkit.messageHandlers.moravox, so both
// sides have to change together.
constexpr std::string_view kHandlerName = "moravox";
constexpr std::string_view kRefusedZoomText = "the web view's zoom is not available to the page";

// The state of the one window. It lives until the process ends (the process ends with
// _Exit), so callbacks queued from other threads never find it gone.
struct Window {
  ShellOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Atomic because ShellSink::emit reads it on the emitting thread while on_destroy sets it on the
  // main thread.
  std::atomic<bool> closed{false};
  // Subscriptions of the page: id -> event name. Main thread only.
  std::map<std::uint32_t, std::string> listeners;
  // Counts up and is not wound back by an unlisten, so a late event for a dropped subscription
  // does not reach a newer one under the same id.
  std::uint32_t next_listener = 1;
  // The geometry last reported to the page, in logical pixels; on_configure compares against it to
  // tell a move from a resize.
  int last_width = 0, last_height = 0, last_x = 0, last_y = 0;
  // Set by on_drag_drop and cleared by on_drag_data, which needs it to tell the data of a drop
  // from the data of an entering drag.
  bool drop_pending = false;
  // True from the first motion of a file drag until it leaves or drops, so the paths are requested
  // once per entry and not at each motion.
  bool drag_inside = false;
  // Keeps the self-check to one run, even if a later load finishes as well.
  bool checked = false;
  // Milliseconds from the start of the process to the end of the first load; filled in when the
  // self-check runs.
  double first_frame_ms = 0;
  // From the start of the process to the first frame that holds the page's built panels.
  double first_paint_ms = 0;
};

Window* g_window = nullptr;

// ---- Events --------------------------------------------------------------------------

void deliver_event_now(Window& w, const std::string& event, const std::string& payload) {
  // An event can still be queued when the window goes; on_destroy has then set `closed` and
  // cleared `view`, and the event is dropped here.
  if (w.closed.load() || !w.view) return;
  // One call goes out per subscription, so two listeners on the same event give two calls that
  // differ in their id.
  for (const auto& [id, name] : w.listeners) {
    if (name != event) continue;
    GVariantBuilder args;
    // The keys of this dictionary become the parameter names event, id and payload that the
    // function body uses.
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_uint32(id));
    // The payload travels as text and is parsed in the page, so it has to be one complete JSON
    // value; an event without data sends "null".
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    // A fixed function body; the values travel as its arguments.
    webkit_web_view_call_async_javascript_function(
        w.view, "if (window.__moravoxEvent) window.__moravoxEvent(event, id, JSON.parse(payload));", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// Lets other threads emit events to the page. It holds a plain pointer, which relies on the Window
// lasting as long as the process.
class ShellSink final : public EventSink {
 public:
  explicit ShellSink(Window* w) : w_(w) {}
  // A true result means the event was handed over, not that a listener received it: the window may
  // close, or nobody may have subscribed.
  bool emit(std::string_view event, std::string_view payload_json) override {
    if (w_->closed.load()) return false;
    struct Pending {
      Window* w;
      std::string event;
      std::string payload;
    };
    // The views may point at memory the caller reuses after the call, so both texts are copied
    // before they cross to the main thread.
    auto* pending = new Pending{w_, std::string(event), std::string(payload_json)};
    // GLib runs the function at once if the caller can take the main context and queues it
    // otherwise. The last argument frees the copy after the function has run.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          deliver_event_now(*p->w, p->event, p->payload);
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
    return true;
  }

 private:
  Window* w_;
};

// ---- Replies -------------------------------------------------------------------------

struct PendingReply {
  // This struct owns one reference to the reply and one to the context; free_pending_reply gives
  // both back.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool resolved;
  // JSON text in both cases: the value of a resolved reply, or the error of a rejected one.
  std::string text;
};

// The main-thread half of a reply. It leaves the references alone, since GLib calls
// free_pending_reply once this source is removed.
gboolean answer_on_main(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  if (p->resolved) {
    JSCValue* value = jsc_value_new_from_json(p->context, p->text.c_str());
    // The reply needs a value to hand over, so text that yields none is answered with null.
    if (!value) value = jsc_value_new_null(p->context);
    webkit_script_message_reply_return_value(p->reply, value);
    g_object_unref(value);
  } else {
    // A rejection is a JSON string holding the error text; the page sees the text itself.
    std::string message = p->text;
    // The JSON string "\"no such file\"" becomes the bare text no such file; anything that is not
    // a JSON string is passed on as it stands.
    if (auto parsed = json::parse_json(p->text); parsed && parsed->is_string()) {
      message = parsed->get<std::string>();
    }
    webkit_script_message_reply_return_error_message(p->reply, message.c_str());
  }
  return G_SOURCE_REMOVE;
}

void free_pending_reply(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
}

// Answers from any thread; the reply itself is given on the main thread.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, bool resolved, std::string text) {
  // Takes references of its own, so the caller's may end with its signal handler while the answer
  // is still queued.
  auto* p = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)), resolved,
                             std::move(text)};
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, answer_on_main, p, free_pending_reply);
}

void resolve_json(WebKitScriptMessageReply* reply, JSCContext* context, const Json& value) {
  answer(reply, context, true, json::write_json(value));
}

// Takes the same route as resolve_json, with the flag that makes the page's promise reject.
void reject_text(WebKitScriptMessageReply* reply, JSCContext* context, std::string_view text) {
  answer(reply, context, false, reject_envelope(text));
}

// ---- Shell operations ------------------------------------------------------------------

int arg_int(const Json& args, const char* key, bool& ok) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number()) {
    ok = false;
    return 0;
  }
  return static_cast<int>(it->get<double>());
}

// Carries out one window operation on the main thread. Each branch answers the reply and returns,
// so a new operation must do the same or the page waits on its promise.
void shell_operation(Window& w, const std::string& op, const Json& args, WebKitScriptMessageReply* reply,
                     JSCContext* context) {
  GtkWindow* window = GTK_WINDOW(w.window);
  // GTK works in logical pixels, while the size and position reported to the page are multiplied
  // by this: a width of 1200 at scale 2 is reported as 2400.
  const int scale = gtk_widget_get_scale_factor(w.window);
  if (op == "app.version") return resolve_json(reply, context, Json(std::string(program_version())));
  // The page reports the first frame drawn with its panels built; the first report counts.
  if (op == "app.painted") {
    // Zero stands for "not reported yet"; later reports change nothing and get the first time
    // back.
    if (w.first_paint_ms == 0) {
      w.first_paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                   w.options.started_at).count();
    }
    return resolve_json(reply, context, Json(w.first_paint_ms));
  }
  if (op == "window.innerSize") {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return resolve_json(reply, context, Json{{"width", width * scale}, {"height", height * scale}});
  }
  if (op == "window.outerPosition") {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return resolve_json(reply, context, Json{{"x", x * scale}, {"y", y * scale}});
  }
  if (op == "window.isMaximized") return resolve_json(reply, context, Json(gtk_window_is_maximized(window) != 0));
  if (op == "window.scaleFactor") return resolve_json(reply, context, Json(scale));
  // Takes logical pixels, unlike the answer of window.innerSize, so a reported size must be
  // divided by the scale before it is sent back.
  if (op == "window.setSize") {
    bool ok = true;
    const int width = arg_int(args, "width", ok), height = arg_int(args, "height", ok);
    // Checked before the minimum is applied, since a width of 0 would otherwise quietly become
    // 760.
    if (!ok || width <= 0 || height <= 0) return reject_text(reply, context, "window.setSize needs a width and a height");
    // Each side is raised to its minimum by itself: 700 x 900 becomes 760 x 900.
    gtk_window_resize(window, std::max(width, kMinWidth), std::max(height, kMinHeight));
    return resolve_json(reply, context, Json(nullptr));
  }
  // Logical pixels here too, without the scale that window.outerPosition applies. Negative values
  // are allowed, as a monitor may lie left of or above the origin.
  if (op == "window.setPosition") {
    bool ok = true;
    const int x = arg_int(args, "x", ok), y = arg_int(args, "y", ok);
    if (!ok) return reject_text(reply, context, "window.setPosition needs x and y");
    gtk_window_move(window, x, y);
    return resolve_json(reply, context, Json(nullptr));
  }
  if (op == "window.workAreas") {
    // In logical pixels, as the page stores its window. Only X11 lets a program place its own
    // window; elsewhere the page restores the size alone.
    GdkDisplay* display = gtk_widget_get_display(w.window);
    Json areas = Json::array();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkRectangle r{};
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
      areas.push_back(Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
    }
    // Comparing the type's name tells the backend apart without needing the X11 headers of GDK.
    const bool x11 = std::string_view(G_OBJECT_TYPE_NAME(display)) == "GdkX11Display";
    return resolve_json(reply, context, Json{{"positionable", x11}, {"areas", areas}});
  }
  // The answer says that the request was made; the window manager acts on it later, so
  // window.isMaximized may still be false right afterwards.
  if (op == "window.maximize") {
    gtk_window_maximize(window);
    return resolve_json(reply, context, Json(nullptr));
  }
  // Refused under its own name so that the page gets this particular text, which the self-check
  // records.
  if (op == "webview.setZoom") return reject_text(reply, context, kRefusedZoomText);
  // Outside a self-check run this falls through to the general refusal below.
  if (op == "check.emitFromThread" && w.options.self_check) {
    // An event from a thread of its own, as the MIDI input and the watchdog emit them.
    auto sink = std::make_shared<ShellSink>(&w);
    // The detached thread may outlive this call, so it captures the shared pointer and keeps the
    // sink alive itself.
    std::thread([sink] { sink->emit("shell-check", R"({"from":"thread"})"); }).detach();
    return resolve_json(reply, context, Json(nullptr));
  }
  return reject_text(reply, context, "the shell operation " + op + " is not available to the page");
}

// ---- The message handler -------------------------------------------------------------

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  JSCContext* context = jsc_value_get_context(value);
  char* text = jsc_value_to_json(value, 0);
  // A value without a JSON form counts as "null", which is no object and is therefore refused
  // below.
  auto parsed = json::parse_json(text ? text : "null");
  g_free(text);
  if (!parsed || !parsed->is_object()) {
    reject_text(reply, context, "the page sent a message the shell does not understand");
    return TRUE;
  }
  const Json& message = *parsed;
  // A missing key and a value that is not a string both give an empty text, so a message without a
  // "kind" ends in the refusal at the bottom.
  const auto text_of = [&](const char* key) -> std::string {
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string kind = text_of("kind");
  if (kind == "invoke") {
    const std::string name = text_of("name");
    const auto args = message.find("args");
    CommandCall call;
    call.name = name;
    // Missing or null arguments become an empty object; any other value reaches the command
    // unchanged.
    call.payload = args != message.end() && !args->is_null() ? *args : Json::object();
    call.state = w.options.state;
    // The command may finish long after this handler has returned, so the reply and its context
    // are kept alive from here on.
    WebKitScriptMessageReply* held = webkit_script_message_reply_ref(reply);
    JSCContext* held_context = JSC_CONTEXT(g_object_ref(context));
    call.reply = CommandReply([held, held_context](bool resolved, std::string json_text) {
      // The two held references move into the PendingReply and are released with it. Unlike
      // answer, this takes no new ones, so the callback may run one time only.
      auto* p = new PendingReply{held, held_context, resolved, std::move(json_text)};
      g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, answer_on_main, p, free_pending_reply);
    });
    // The pool is dereferenced without a test; run_shell has refused to start without one.
    deliver_command(std::move(call), *w.options.pool);
    return TRUE;
  }
  if (kind == "listen") {
    // The id answered here comes back with each event of this subscription, which is how the page
    // finds the right listener.
    const std::uint32_t id = w.next_listener++;
    w.listeners.emplace(id, text_of("event"));
    resolve_json(reply, context, Json(id));
    return TRUE;
  }
  if (kind == "unlisten") {
    const auto id = message.find("id");
    // An id that is unknown or not an unsigned number removes nothing, and the page still gets its
    // null answer.
    if (id != message.end() && id->is_number_unsigned()) w.listeners.erase(id->get<std::uint32_t>());
    resolve_json(reply, context, Json(nullptr));
    return TRUE;
  }
  if (kind == "shell") {
    const auto args = message.find("args");
    // Arguments that are not an object are replaced by an empty one, so that the operations can
    // look up keys without testing the type.
    shell_operation(w, text_of("op"), args != message.end() && args->is_object() ? *args : Json::object(), reply,
                    context);
    return TRUE;
  }
  reject_text(reply, context, "the page sent a message the shell does not understand");
  return TRUE;
}

// ---- The page's scheme ---------------------------------------------------------------

bool is_own_page(const char* uri) {
  if (!uri) return false;
  const std::string_view text = uri;
  return text == kPageOrigin || text.starts_with(std::string(kPageOrigin) + "/");
}

// Bridges a WebKit scheme request to serve_page_request and sends the result back as a stream with
// status, type and headers.
void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only the page's own host is served.
  if (!is_own_page(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a page of this program");
    webkit_uri_scheme_request_finish_error(request, error);
    // WebKit keeps its own copy of the error, so this one is freed here.
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  PageResponse page = serve_page_request(page_assets(), path ? path : "/");
  // The memory stream reads from these bytes without copying them, so they move to the heap to
  // outlive this function.
  auto* body = new std::vector<std::uint8_t>(std::move(page.body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), nullptr);
  // Ties the bytes to the stream: they are deleted when the last reference to it goes, which may
  // be well after the request is finished.
  g_object_set_data_full(G_OBJECT(stream), "moravox-body", body,
                         [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds what it still needs, so the local references to response and stream are
  // dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- Policies ------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      // Any address outside the page's origin is ignored and the current page stays in place,
      // which the self-check tests by setting location.href.
      if (is_own_page(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Returning no widget means that no second view is made for a window the page asks for.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Denies each request the page makes, such as for the camera or notifications; TRUE keeps WebKit's
// own handling from running.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Keeps the page's own zoom the only zoom: the web view's level stays at 1.
void on_zoom_changed(GObject* view, GParamSpec*, gpointer) {
  // Setting the level raises this same signal again; the comparison ends that, because the second
  // call finds 1.0 and does nothing.
  if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
}

// ---- File drops ------------------------------------------------------------------------
// Files dragged in from outside are the shell's: their paths and the pointer position go to
// the page as events, and the web view never opens them. Drags inside the page stay the
// web view's.

enum : guint { kUriListTarget = 1 };

bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  // A source widget means that the drag began inside this program, so it is not treated as files
  // from outside.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, kUriListTarget);
  // The temporary target list asks whether the drag offers URIs at all; without a match the web
  // view handles the drag itself.
  const GdkAtom found = gtk_drag_dest_find_target(widget, context, targets);
  gtk_target_list_unref(targets);
  return found != GDK_NONE;
}

// Scales the pointer position in the same way as the sizes sent to the page: (100, 40) at scale 2
// becomes (200, 80).
Json drop_position(GtkWidget* widget, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  return Json{{"x", x * scale}, {"y", y * scale}};
}

struct DragPoint {
  int x = 0, y = 0;
};
// The last pointer position of a file drag. The paths arrive later in a separate signal, and
// on_drag_data takes the position from here.
DragPoint g_drag_point;

// Only asks for the data; it arrives through the "drag-data-received" signal, in on_drag_data.
void request_uris(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

// TRUE claims the drag for the shell, FALSE passes it on to the web view's own handler.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  g_drag_point = {x, y};
  if (!w.drag_inside) {
    w.drag_inside = true;
    request_uris(widget, context, time);  // the paths of the enter event
  }
  // Sent at each motion, since this is what tells the source that a drop would be accepted as a
  // copy here.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean emit_leave_unless_dropped(gpointer data) {
  Window& w = *static_cast<Window*>(data);
  // Stays silent if a drop has begun since the leave, or if the drag has already come back in.
  if (!w.drop_pending && !w.drag_inside) deliver_event_now(w, "file-drag-leave", "null");
  return G_SOURCE_REMOVE;
}

// Handles just the drags that on_drag_motion has claimed; others go on to the web view.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!w.drag_inside || gtk_drag_get_source_widget(context) != nullptr) return;
  // Keeps the web view from acting on the end of a drag it was not shown.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  w.drag_inside = false;
  // GTK reports a leave just before a drop; the idle check tells the two apart.
  g_idle_add(emit_leave_unless_dropped, &w);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (!is_file_drag(widget, context)) return FALSE;
  g_drag_point = {x, y};
  // Set before the data is requested, because on_drag_data reads it to send "file-drop" rather
  // than "file-drag-enter".
  w.drop_pending = true;
  request_uris(widget, context, time);
  return TRUE;
}

// Receives the URI list for both an entering drag and a drop, and turns it into one event with
// paths and position.
void on_drag_data(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (gtk_drag_get_source_widget(context) != nullptr) return;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (!uris) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Json paths = Json::array();
  for (gchar** uri = uris; *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(std::string(path));
      g_free(path);
    }
  }
  g_strfreev(uris);
  const Json payload{{"paths", paths}, {"position", drop_position(widget, g_drag_point.x, g_drag_point.y)}};
  if (w.drop_pending) {
    w.drop_pending = false;
    w.drag_inside = false;
    deliver_event_now(w, "file-drop", json::write_json(payload));
    // Tells the source that the drop succeeded and that it must not delete its data. An entering
    // drag is not finished, as it is still under way.
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else {
    deliver_event_now(w, "file-drag-enter", json::write_json(payload));
  }
}

// ---- The window ------------------------------------------------------------------------

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  if (width != w.last_width || height != w.last_height) {
    w.last_width = width;
    w.last_height = height;
    deliver_event_now(w, "window-resized", json::write_json(Json{{"width", width * scale}, {"height", height * scale}}));
  }
  if (x != w.last_x || y != w.last_y) {
    w.last_x = x;
    w.last_y = y;
    deliver_event_now(w, "window-moved", json::write_json(Json{{"x", x * scale}, {"y", y * scale}}));
  }
  // FALSE lets GTK go on with its own handling of the change.
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  // `closed` is set first so that other threads stop queueing events; the view pointer is cleared
  // because the widget is being destroyed with its window.
  w.closed.store(true);
  w.view = nullptr;
  // Ends gtk_main, after which run_shell returns 0.
  gtk_main_quit();
}

void set_window_icon(GtkWindow* window) {
  const auto bytes = page_assets().get("/brand-icon.png");
  // The icon is optional: without the asset the window simply keeps its default.
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the picture and the window takes its own reference, so the loader can be
    // released below.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// Hands the driver the view that already exists instead of opening another, so a session works on
// the program's real window.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  return w.view;
}

// A WebDriver session that ends closes the view it drove; the program ends with it.
void on_view_close(WebKitWebView*, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  // Closes the window in the regular way, so the same path through on_destroy ends the main loop.
  if (w.window) gtk_window_close(GTK_WINDOW(w.window));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Moravox");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for its view through this signal; `data` is the Window that holds it.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// ---- The self-check (tests) -----------------------------------------------------------

// Runs in the page once it has loaded; a fixed body, it takes no arguments.
constexpr const char* kCheckBody = R"JS(
const post = (m) => window.webkit.messageHandlers.moravox.postMessage(m);
const reason = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));
await new Promise((r) => requestAnimationFrame(() => r()));
const out = { title: document.title };
const root = document.getElementById('app');
for (let i = 0; i < 40 && !(root && root.childElementCount > 0); ++i) await new Promise((r) => setTimeout(r, 50));
out.mounted = !!root && root.childElementCount > 0;
try {
  const g = await post({ kind: 'invoke', name: 'sequence_genres', args: {} });
  out.genres = Array.isArray(g) ? g.length : -1;
} catch (e) { out.genres = 'rejected: ' + reason(e); }
try {
  await post({ kind: 'invoke', name: 'nope', args: {} });
  out.nope = 'resolved';
} catch (e) { out.nope = reason(e); }
try {
  await post({ kind: 'shell', op: 'webview.setZoom', args: { factor: 2 } });
  out.zoom = 'resolved';
} catch (e) { out.zoom = reason(e); }
window.__inlineRan = false;
const script = document.createElement('script');
script.textContent = 'window.__inlineRan = true;';
document.head.appendChild(script);
out.inlineBlocked = window.__inlineRan === false;
out.stored = localStorage.getItem('moravox.shell-check');
localStorage.setItem('moravox.shell-check', 'kept');
const id = await post({ kind: 'listen', event: 'shell-check' });
const earlier = window.__moravoxEvent;
out.event = await new Promise((resolve) => {
  window.__moravoxEvent = (event, at, payload) => {
    if (at === id) resolve(payload); else if (earlier) earlier(event, at, payload);
  };
  post({ kind: 'shell', op: 'check.emitFromThread', args: {} });
  setTimeout(() => resolve('no event'), 5000);
});
const away = location.href;
location.href = 'https://example.invalid/';
await new Promise((r) => setTimeout(r, 300));
out.stayed = location.href === away;
return JSON.stringify(out);
)JS";

// Uses the steady clock, so a change of the system time during the start does not distort the
// result.
double elapsed_ms(const Window& w) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w.options.started_at).count();
}

// Prints the result of the self-check as one line on standard output and then closes the window.
void on_check_done(GObject* view, GAsyncResult* result, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  GError* error = nullptr;
  // Gives no value if the page's function threw or could not run; the error then supplies the
  // text.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string findings;
  if (value) {
    char* text = jsc_value_to_string(value);
    findings = text ? text : "null";
    g_free(text);
    g_object_unref(value);
  } else {
    std::string failure;
    // The message is written as an escaped JSON string, so quotes or line breaks in it keep the
    // line readable as JSON.
    json::append_json_string(failure, error ? error->message : "the check failed");
    findings = R"({"failed":)" + failure + "}";
    if (error) g_error_free(error);
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  // The time is cut to whole milliseconds, so 412.7 prints as 412; " maximized" appears between
  // size and time if it applies.
  const std::string line = "shell-check: " + findings + " window " + std::to_string(width) + "x" +
                           std::to_string(height) + (gtk_window_is_maximized(GTK_WINDOW(w.window)) ? " maximized" : "") +
                           " first-frame-ms " + std::to_string(static_cast<long>(w.first_frame_ms)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // The process ends with _Exit, which does not flush stdio, so the line could be lost without
  // this.
  std::fflush(stdout);
  // Closed as the user closes it.
  g_timeout_add(200, [](gpointer d) -> gboolean {
    gtk_window_close(GTK_WINDOW(static_cast<Window*>(d)->window));
    return G_SOURCE_REMOVE;
  }, &w);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  Window& w = *static_cast<Window*>(data);
  // The signal also reports earlier stages of a load; the check waits for the end, when the page's
  // scripts have been loaded.
  if (event != WEBKIT_LOAD_FINISHED || w.checked) return;
  w.checked = true;
  w.first_frame_ms = elapsed_ms(w);
  // Runs asynchronously: on_check_done receives the returned text, with the Window as its data.
  webkit_web_view_call_async_javascript_function(view, kCheckBody, -1, nullptr, nullptr, nullptr, nullptr, on_check_done,
                                                 &w);
}

// Runs inside the main loop, so the hook gets its sink when the window is built and events can be
// delivered.
gboolean on_loop_started(gpointer data) {
  Window& w = *static_cast<Window*>(data);
  if (w.options.setup_hook) w.options.setup_hook(std::make_shared<ShellSink>(&w));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Builds the shell and blocks until the window is gone. Errors come back before any window exists;
// from then on the result is 0.
std::expected<int, std::string> run_shell(ShellOptions options) {
  // Unlike gtk_init, this returns on a missing display instead of ending the process, so the
  // caller can report it.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open a display"));
  if (!options.pool) return std::unexpected(std::string("the shell has no command pool"));

  auto* w = new Window{};
  // `options` is moved from here on, so later code has to read w->options.
  w->options = std::move(options);
  g_window = w;

  // Lasting data such as localStorage and the cache get separate directories, so the cache can be
  // removed without losing what the page has stored.
  const std::string data_dir = (w->options.storage_dir / "data").string();
  const std::string cache_dir = (w->options.storage_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(kPageScheme);
  // Has to be in place before the first load, which uses this scheme.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // WebKit does not know the scheme; this makes its pages count as a secure origin, and the next
  // call allows cross-origin requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The page follows the system's languages through navigator.language(s) on a first start.
  {
    std::vector<std::string> names;
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
    const std::vector<std::string> tags = page_languages(names);
    // Holds pointers into `tags`, so `tags` must stay unchanged until the call below; the null
    // entry marks the end.
    std::vector<const gchar*> list;
    for (const std::string& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }
  if (w->options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), w);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string handler(kHandlerName);
  // The part after "::" selects the handler by name. Connecting before registering means that no
  // message can arrive without a receiver.
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);

  // These properties can be set only while the view is being constructed, hence g_object_new with
  // the full list.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "is-controlled-by-automation", w->options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page's console goes to standard output just for driven runs, so a normal run keeps its
  // output free of it.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, w->options.automation ? TRUE : FALSE);
  // The same colour as #04091C in the window's style below (0x1C is 28), so there is no flash
  // between window and page; change both together.
  const GdkRGBA background{4.0 / 255.0, 9.0 / 255.0, 28.0 / 255.0, 1.0};
  webkit_web_view_set_background_color(w->view, &background);

  if (w->options.self_check) g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  if (w->options.automation) g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
  g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission_request), w);
  g_signal_connect(w->view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), w);
  // Connected handlers run before the web view's own ones, which is what lets these four claim a
  // file drag first.
  g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
  g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w);
  g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data), w);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_title(window, "Moravox");
  // The window is maximized below, so this is the size it goes back to when it is restored.
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  // The same minimum that window.setSize applies, here enforced against resizing by the user.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  set_window_icon(window);
  // The window's own colour until the page has painted.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #04091C; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
  // Installed once the toplevel exists, as the drag needs it, and before the page loads and can
  // ask for one.
  set_midi_drag_starter(main_thread_drag_starter(w->window));
  // Asked for before the window is shown, so that it opens maximized instead of visibly growing.
  gtk_window_maximize(window);

  const std::string start(kPageStartUri);
  // Comes after the handlers for scheme, messages and policy are connected, since the load depends
  // on all three.
  webkit_web_view_load_uri(w->view, start.c_str());
  gtk_widget_show_all(w->window);
  gtk_widget_grab_focus(GTK_WIDGET(w->view));

  // Queued now but run by the loop that starts on the next line; the high priority puts it ahead
  // of ordinary idle work.
  g_idle_add_full(G_PRIORITY_HIGH, on_loop_started, w, nullptr);
  gtk_main();
  return 0;
}

}  // namespace moravox
