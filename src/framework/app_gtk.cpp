// The framework on GTK 3 and WebKitGTK 4.1: the window, the custom scheme that
// serves the embedded files and carries the page's commands, events to the
// page, the framework's own window commands and the automation mode.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.h"
#include "framework/assets.h"
#include "framework/bridge.h"
#include "framework/bridge_script.h"
#include "framework/events.h"
#include "framework/folders.h"
#include "framework/script_value.h"

namespace fw {
namespace {

// The entry page's address is built from this, while on_message() compares the sender's address
// with kOrigin, so the two must change together or the page's commands are refused.
constexpr const char* kScheme = "pellan";
constexpr const char* kOrigin = "pellan://localhost";
// Used twice in create_window(): as the detail of the signal and as the name registered with
// WebKit. The two must be equal for a message to arrive.
constexpr const char* kMessageHandler = "pellan";
// on_scheme_request() tests this prefix before it looks for an embedded file, so an asset whose
// path begins with it cannot be reached.
constexpr const char* kBytesPrefix = "/__bytes/";

template <class T>
struct GObjectRef {
  T* p = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* adopt) : p(adopt) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

// On the thread that already owns the main context, fn runs at once, before this returns; from
// another thread while the loop runs, it is queued. Callers must be ready for both. The heap copy
// of fn is freed by the destroy callback, not by the callback that runs it.
void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Gives 32 lowercase hex digits for 16 bytes, the high half of a byte first: 0x3f becomes "3f". It
// serves both for the token that the page's calls carry and for the tickets of byte answers.
std::string random_token() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    for (auto& b : bytes) b = static_cast<unsigned char>(g_random_int());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

// One registration by the page. The id is chosen by the page, and one event may have several
// entries, so it takes the event and the id together to remove one.
struct Listener {
  std::string event;
  std::uint64_t id;
};

class GtkApp;

class GtkWindowImpl : public Window {
 public:
  // The window is borrowed, not owned. It stays valid through the event loop because on_delete()
  // keeps GTK from destroying it when the user closes it.
  GtkWindowImpl(GtkApp& app, std::string label, GtkWindow* window) : app_(app), label_(std::move(label)), window_(window) {}
  const std::string& label() const override { return label_; }

  Result<std::optional<Monitor>> primary_monitor() override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    if (!display) return err("no display");
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // A display without a primary monitor is a success with an empty value; the error is kept for
    // having no display at all.
    if (!m) return std::optional<Monitor>{};
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);  // logical pixels
    int scale = gdk_monitor_get_scale_factor(m);
    // GDK measures in logical pixels and Monitor promises physical ones: a geometry of 1920 by
    // 1080 at scale factor 2 is reported as 3840 by 2160 with scale 2.
    return std::optional<Monitor>(Monitor{geo.width * scale, geo.height * scale, static_cast<double>(scale)});
  }

  Status set_size(double w, double h) override {
    // Fractions are cut off, not rounded: 1280.9 becomes 1280.
    int iw = static_cast<int>(w), ih = static_cast<int>(h);
    gtk_window_resize(window_, iw, ih);
    // Kept for center(), which may be called before GTK has carried out the resize and would then
    // read the old size from the window.
    width_ = iw;
    height_ = ih;
    return ok();
  }

  Status center() override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!m) return err("no monitor");
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);
    // The last size asked for through set_size() wins; 0 means there was none, and GTK is asked
    // instead. Monitor and window are both in logical pixels, so no scale comes in. On a monitor
    // that starts at x 1920 and is 1920 wide, a window 1280 wide goes to 1920 + (1920 - 1280) / 2
    // = 2240.
    int w = width_, h = height_;
    if (!w) gtk_window_get_size(window_, &w, &h);
    gtk_window_move(window_, geo.x + (geo.width - w) / 2, geo.y + (geo.height - h) / 2);
    return ok();
  }

  Status request_close() override {
    // This asks as the window manager's close button does: on_delete() gets the event and the
    // run-event handler may still prevent it. ok() therefore means asked, not closed.
    gtk_window_close(window_);
    return ok();
  }
  Status minimize() override;
  Status toggle_maximize() override {
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
    return ok();
  }
  Status start_dragging() override;
  bool is_maximized() override { return gtk_window_is_maximized(window_); }

  GtkWindow* gtk() const { return window_; }

  // The last button press on the page, which a drag started by the page continues.
  struct Press {
    // 0 until on_button_press() has recorded a first press; start_dragging() refuses while it is
    // 0.
    guint button = 0;
    gdouble x_root = 0, y_root = 0;
    guint32 time = 0;
  } press;

 private:
  GtkApp& app_;
  std::string label_;
  GtkWindow* window_;
  // In logical pixels, as last given to set_size(); 0 until then.
  int width_ = 0, height_ = 0;
};

Status GtkWindowImpl::start_dragging() {
  if (!press.button) return err("no pointer button is pressed");
  // The window manager takes over a drag that is already under way, so it needs the button, the
  // position on the screen and the time of the press that began it. The page's command carries
  // none of these, which is why on_button_press() keeps them.
  gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  return ok();
}

// Answers a request on the program's scheme; takes the bytes.
void finish_scheme(WebKitURISchemeRequest* r, int status, const char* mime, GBytes* bytes, const char* csp) {
  // The same size goes to the response and into Content-Length, so that WebKit knows how much to
  // read from the stream.
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // These headers replace the response's own, its content type included.
  soup_message_headers_replace(headers, "Content-Type", mime);
  soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Null and an empty string both mean no policy header; callers pass "" for anything that is not
  // HTML.
  if (csp && *csp) soup_message_headers_append(headers, "Content-Security-Policy", csp);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(r, response);
  // The response and the stream are released here because the request holds what it still needs.
  // The last line gives up the reference that the caller handed over, so a caller must not use or
  // release bytes after this call.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page's side of one command message, answered once on the main thread; a message
// that is never answered (its page went away) is let go unanswered.
struct PendingMessage {
  // The struct holds its own reference to both, since an answer may come long after on_message()
  // has returned and WebKit has let go of its references.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingMessage(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  // A copy would release the same two references a second time.
  PendingMessage(const PendingMessage&) = delete;
  PendingMessage& operator=(const PendingMessage&) = delete;
  ~PendingMessage() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  // The page gets one string; a reply value reaches it through JSON, which has no bytes.
  void answer(const std::string& text) {
    // The bytes are borrowed from text, not copied, so they are released before text can go away.
    // The length is passed along, so a NUL inside the answer does not cut it short.
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// A framework command answered on the spot.
class ImmediateReply : public Reply {
 public:
  void resolve(Json value) override { result = std::move(value); }
  void reject(std::string error) override { failure = std::move(error); }
  // Stays null until resolve(), which is also what a command with nothing to say resolves with.
  Json result;
  // Holds a value only after reject(). on_message() tests it before it looks at result.
  std::optional<std::string> failure;
};

// The object belongs to the main thread, apart from what other threads may call: emit(),
// emit_data(), post_to_main() and page_listens(). Callbacks on the loop and the signal handlers
// get a bare pointer to it, so it must outlive the loop and whatever thread still emits through
// it.
class GtkApp : public App, public AppHandle {
 public:
  GtkApp(Context context, std::unordered_map<std::type_index, std::shared_ptr<void>> managed, SetupStep setup,
         InvokeHandler invoke, ExternalLinkHandler external_links, AppOptions options)
      : context_(std::move(context)),
        managed_(std::move(managed)),
        setup_(std::move(setup)),
        invoke_(std::move(invoke)),
        external_links_(std::move(external_links)),
        options_(options),
        token_(random_token()) {
    // The first page's sink is there from the start and restart_page() only appends, so
    // page_events() can take the last one without testing for an empty list.
    page_sinks_.push_back(std::make_unique<PageSink>(*this));
  }

  int run(RunEventHandler on_event) override;

  // AppHandle
  void emit(std::string_view event, Json payload) override;
  void emit_data(std::string_view event, std::string_view id_key, const std::string& id, const std::uint8_t* data,
                 std::size_t size) override;
  void post_to_main(std::function<void()> fn) override { run_on_main(std::move(fn)); }
  Window* window(std::string_view label) override {
    // Null until create_window() has made the window. The set-up step runs after that and can
    // already find it.
    return window_ && window_->label() == label ? window_.get() : nullptr;
  }
  void exit(int code) override {
    exit_code_ = code;
    // gtk_main_quit() needs a running loop. A call from the set-up step or the Ready handler comes
    // before it, so the wish is noted and run() returns without entering the loop.
    if (loop_running_) gtk_main_quit();
    else exit_requested_ = true;
  }
  Result<std::filesystem::path> app_data_folder() override { return data_folder(context_.identifier, process_env()); }
  Result<std::filesystem::path> app_cache_folder() override {
    return cache_folder(context_.identifier, process_env());
  }
  bool page_listens(std::string_view event) override {
    std::lock_guard lock(listeners_mutex_);
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.event == event; });
  }
  void ping_page(std::chrono::milliseconds timeout, std::function<void(bool)> done) override;
  PageEvents& page_events() override { return *page_sinks_.back(); }

 protected:
  std::shared_ptr<void> managed(std::type_index type) override {
    auto it = managed_.find(type);
    // state<T>() dereferences what comes back, so it may be used only for types that were given to
    // Builder::manage(); managed_state<T>() passes the null on. The map is not changed after
    // construction, so lookups need no lock.
    return it == managed_.end() ? nullptr : it->second;
  }

 private:
  void create_window();
  void set_window_icon();
  void on_scheme_request(WebKitURISchemeRequest* request);
  void on_message(JSCValue* message, WebKitScriptMessageReply* reply);
  std::string answer_text(Answer answer);
  void serve_bytes(WebKitURISchemeRequest* request, const std::string& ticket);
  bool framework_command(const std::string& command, const Json& args, Reply& reply);
  void flush_events();
  void schedule_flush();
  void reset_page_state();
  void restart_page();
  void leave_for_next_page(const Json& note);
  std::string bridge_source() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  Context context_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed_;
  SetupStep setup_;
  InvokeHandler invoke_;
  ExternalLinkHandler external_links_;
  AppOptions options_;
  RunEventHandler on_event_;
  // Drawn once for the life of the application, so a reloaded or restarted page works with the
  // same token. bridge_source() writes it into the script and decode_call() is given it to check a
  // call.
  std::string token_;

  // This and view_ are null until create_window(). flush_events(), on_message() and ping_page()
  // test view_ for that reason.
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkWindowImpl> window_;
  bool loop_running_ = false, exit_requested_ = false;
  int exit_code_ = 0;
  // False from the end of the web process until the next load starts; ping_page() then answers at
  // once instead of asking a page that is not there.
  bool page_alive_ = true;

  // Guards listeners_: commands from the page change the list on the main thread while
  // page_listens() may read it from another.
  std::mutex listeners_mutex_;
  std::vector<Listener> listeners_;

  // Shared with the CallReply objects that on_message() makes, as these may be held by threads
  // after their page is gone. reset_page_state() moves it on, which is what separates answers to
  // an old page's calls from current ones.
  std::shared_ptr<PageGeneration> pages_ = std::make_shared<PageGeneration>();
  // Byte answers waiting for the page to fetch them, by ticket. Main thread only.
  std::map<std::string, GBytes*> byte_answers_;
  EventQueue events_;
  // The current page's sink is the last; each lives as long as the application, so a link's
  // thread may hold one freely (there are few: the first page's and one per page that died).
  // Main thread only.
  std::vector<std::unique_ptr<PageSink>> page_sinks_;
  // The note for the page that a restart loads, and the loads started since it was left.
  WebKitUserScript* restart_note_ = nullptr;
  int restart_note_loads_ = 0;
};

std::string GtkApp::bridge_source() const {
  std::string s = kBridgeScript;
  auto at = s.find("__PELLAN_TOKEN__");
  // Only the first placeholder is replaced, so the script should take the token from one place. A
  // script without the placeholder goes out unchanged.
  if (at != std::string::npos) s.replace(at, std::strlen("__PELLAN_TOKEN__"), token_);
  return s;
}

void GtkApp::emit(std::string_view event, Json payload) {
  // Encoding happens on the emitting thread; the main thread only concatenates.
  if (events_.push(event, script_value(payload))) schedule_flush();
}

void GtkApp::emit_data(std::string_view event, std::string_view id_key, const std::string& id,
                       const std::uint8_t* data, std::size_t size) {
  // The queue says whether a flush has to be scheduled. Scheduling works from the emitting thread,
  // so no hop to the main thread is needed here.
  if (events_.push_data(event, id_key, id, data, size)) schedule_flush();
}

// On the next turn of the loop, at the priority of the web view's own messages, so that a
// small event reaches the page without waiting for the loop to go idle.
void GtkApp::schedule_flush() {
  // The source goes to the default main context whichever thread calls. Unlike run_on_main(), this
  // does not run inline on the main thread, so emitting from inside a handler cannot re-enter
  // flush_events().
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->flush_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// Takes one batch from the queue as a script and runs it in the page. The batch counts as done
// when the page has run it, and the completion callback then schedules the next, so events pile up
// in the queue rather than in a slow page.
void GtkApp::flush_events() {
  std::set<std::string> listened;
  {
    // The names are copied so that the lock is free again before the queue and WebKit are called.
    std::lock_guard lock(listeners_mutex_);
    for (const auto& l : listeners_) listened.insert(l.event);
  }
  bool again = false;
  // Events nobody on the page listens to are dropped.
  std::string script =
      events_.take_batch([&](std::string_view name) { return listened.count(std::string(name)) > 0; }, again);
  if (again) schedule_flush();
  if (script.empty()) return;
  if (!view_) {
    // With no view there will be no completion callback, so the batch is reported done here.
    // Otherwise the queue would go on waiting for it; the events taken are dropped.
    if (events_.batch_done()) schedule_flush();
    return;
  }
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        g_clear_error(&error);  // a page that navigated away or crashed still lets the next batch go
        auto* self = static_cast<GtkApp*>(data);
        // Runs after success and failure alike. What was queued while the page was busy goes out
        // as the next batch.
        if (self->events_.batch_done()) self->schedule_flush();
      },
      this);
}

// A page that is gone hears nothing more: not its listeners' events, not its calls' answers.
void GtkApp::reset_page_state() {
  // Called when a load starts, which covers plain reloads too, and when the web process ends. A
  // restart therefore passes here twice, which does no harm, since the second pass finds little or
  // nothing left to clear.
  pages_->next();
  events_.clear();
  // The map owns one reference to each answer not yet fetched. The expiry timers of these tickets
  // still fire later, but look the ticket up and find nothing.
  for (auto& [ticket, bytes] : byte_answers_) g_bytes_unref(bytes);
  byte_answers_.clear();
  std::lock_guard lock(listeners_mutex_);
  listeners_.clear();
}

// A page whose web process ended leaves a blank window behind. What it owned is ended (the
// run-event handler's part), its links' last events go nowhere, and the entry page comes back.
void GtkApp::restart_page() {
  // The order matters. The old sink is ended first, so late events of its links are dropped, and
  // the new one is in place before the handler runs, so page_events() called from there already
  // gives the coming page's sink.
  page_sinks_.back()->end();
  page_sinks_.push_back(std::make_unique<PageSink>(*this));
  reset_page_state();
  // next_page starts as null, which leaves no note unless the handler fills it. The note is the
  // way to tell the coming page something: an event emitted from the handler meets no listeners,
  // as they have just been cleared.
  RunEvent ended{RunEvent::Kind::PageEnded, {}, false, {}};
  if (on_event_) on_event_(*this, ended);
  // After the handler, which writes the note, and before the queued load, which has to find the
  // script in place.
  leave_for_next_page(ended.next_page);
  // Not from inside the signal: WebKit finishes its own handling of the ended process first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkApp*>(data);
        std::string url = std::string(kScheme) + "://localhost/" + self->context_.windows.front().url;
        webkit_web_view_load_uri(self->view_, url.c_str());
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// A script at the start of the next page only: the load after it removes it again.
void GtkApp::leave_for_next_page(const Json& note) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  // A note from an earlier restart goes first, so that a page which dies twice in a row leaves
  // just the newest one.
  if (restart_note_) webkit_user_content_manager_remove_script(content, restart_note_);
  g_clear_pointer(&restart_note_, webkit_user_script_unref);
  // Null has two uses: a handler that left nothing, and on_load_changed() taking away a note that
  // has been read.
  if (note.is_null()) return;
  // script_value() turns the note into script text. Object.freeze() keeps the page from changing
  // the members of the note itself, not those of objects nested in it.
  std::string source = "window.__PELLAN_RESTARTED__ = Object.freeze(" + script_value(note) + ");";
  restart_note_ = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // The manager takes its own reference. Ours stays in restart_note_, since the same script object
  // is needed to remove it later.
  webkit_user_content_manager_add_script(content, restart_note_);
  // Counted by on_load_changed(): the restart's own load makes it 1 and keeps the note, the load
  // after that makes it 2 and removes it.
  restart_note_loads_ = 0;
}

void GtkApp::ping_page(std::chrono::milliseconds timeout, std::function<void(bool)> done) {
  // Without a live page, done(false) runs before this returns, so callers must allow for done
  // being called from inside the call.
  if (!view_ || !page_alive_) return done(false);
  struct Ping {
    std::function<void(bool)> done;
    bool settled = false;
    // One for the script's completion and one for the timer. Both call settle() once: the first to
    // come decides the answer, the second frees the object. With a timeout of 1000 ms and an
    // answer after 20 ms, done(true) runs at 20 ms and the object goes at 1000 ms. With a hung
    // page the timer answers false, and the object waits for WebKit to finish the script.
    int refs = 2;
    void settle(bool answered) {
      if (!settled) {
        settled = true;
        done(answered);
      }
      if (--refs == 0) delete this;
    }
  };
  auto* ping = new Ping{std::move(done)};
  webkit_web_view_evaluate_javascript(
      view_, "1", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        // An error also stands for a web process that ended before it ran the script, so that
        // counts as no answer.
        bool answered = !error;
        if (error) g_error_free(error);
        static_cast<Ping*>(data)->settle(answered);
      },
      ping);
  g_timeout_add(
      static_cast<guint>(timeout.count()),
      [](gpointer data) -> gboolean {
        static_cast<Ping*>(data)->settle(false);
        return G_SOURCE_REMOVE;
      },
      ping);
}

// The page asks for this from a click handler, before WebKit has acknowledged
// the button release that ran it. Iconifying unmaps the view, and GTK's
// pointer-leave on the view reaches WebKit as a pointer move, queued behind that
// release; a page answers such a move only with its next rendering update, which
// a hidden page never makes. Whatever waits for the page's input to settle (a
// WebDriver click) would then wait until the window is shown again. A script
// round trip through the page returns only after the release has been
// acknowledged, so the window goes down after it, or after the timeout when the
// page is hung.
Status GtkWindowImpl::minimize() {
  constexpr std::chrono::milliseconds kHungPage{1000};
  // The pointer is captured rather than this, so the callback depends on the GTK window alone.
  GtkWindow* window = window_;
  // The window goes down whatever the answer was; the ping only sets the moment. With a dead page
  // ping_page() calls back at once. ok() is returned without waiting for any of it.
  app_.ping_page(kHungPage, [window](bool) { gtk_window_iconify(window); });
  return ok();
}

// True means the command was taken, even when it was rejected; false lets on_message() answer that
// it was not found. A branch that returns true must have answered reply by then, because
// on_message() reads the result right after the call.
bool GtkApp::framework_command(const std::string& command, const Json& args, Reply& reply) {
  // A missing label, or one that is not a string, means the main window. Only the window commands
  // further down look at it.
  auto label = args.is_object() && args.contains("label") && args["label"].is_string()
                   ? args["label"].get<std::string>()
                   : std::string("main");
  // Tested before the name is looked up, so an unknown command that the context does not allow is
  // reported as not allowed rather than as not found.
  if (!context_.allows(command, "main")) {
    reply.reject(command + " not allowed on window main");
    return true;
  }
  // Turns a Status into an answer: success resolves with null, failure rejects with its text.
  auto status = [&](Status s) {
    if (s) reply.resolve(nullptr);
    else reply.reject(s.error());
  };
  if (command == "plugin:event|listen") {
    // The handler id has to be a non-negative whole number, because it is stored as an unsigned
    // 64-bit value; -1 and 1.5 are both refused here.
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains("handler") ||
        !args["handler"].is_number_unsigned()) {
      reply.reject("plugin:event|listen needs an event name and a handler id");
      return true;
    }
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back({args["event"].get<std::string>(), args["handler"].get<std::uint64_t>()});
    // The page gets its own handler id back and passes it as eventId when it unlistens.
    reply.resolve(args["handler"]);
    return true;
  }
  if (command == "plugin:event|unlisten") {
    // Malformed arguments and an unknown id still resolve, so unlistening twice is no error for
    // the page.
    if (args.is_object() && args.contains("event") && args["event"].is_string() && args.contains("eventId") &&
        args["eventId"].is_number_unsigned()) {
      std::lock_guard lock(listeners_mutex_);
      auto e = args["event"].get<std::string>();
      auto id = args["eventId"].get<std::uint64_t>();
      // Both parts have to match: the same id registered for another event stays.
      std::erase_if(listeners_, [&](const Listener& l) { return l.event == e && l.id == id; });
    }
    reply.resolve(nullptr);
    return true;
  }
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      reply.reject(command + " needs an event name");
      return true;
    }
    // Both commands take the same road as events from the back end: through the queue and back to
    // the page, if it listens. A missing payload becomes null.
    emit(args["event"].get<std::string>(), args.value("payload", Json(nullptr)));
    reply.resolve(nullptr);
    return true;
  }
  // resolve() returns nothing, so the comma supplies the true that says the command was taken.
  if (command == "plugin:app|version") return reply.resolve(context_.version), true;
  if (command == "plugin:app|name") return reply.resolve(context_.product_name), true;
  if (command == "plugin:app|identifier") return reply.resolve(context_.identifier), true;
  if (command == "plugin:path|app_data_dir" || command == "plugin:path|app_cache_dir") {
    auto dir = command == "plugin:path|app_data_dir" ? app_data_folder() : app_cache_folder();
    if (dir) reply.resolve(dir->string());
    else reply.reject(dir.error());
    return true;
  }
  if (command.rfind("plugin:window|", 0) == 0) {
    // There is one window, so any label other than main is answered with "window not found".
    auto* w = label == "main" ? window_.get() : nullptr;
    if (!w) {
      reply.reject("window not found");
      return true;
    }
    GtkWindow* gw = w->gtk();
    std::string op = command.substr(std::strlen("plugin:window|"));
    // For the operations that change the window, the answer means that the request was made. The
    // window manager carries it out later, so a query sent right afterwards may still see the old
    // state.
    if (op == "minimize") status(w->minimize());
    else if (op == "toggle_maximize") status(w->toggle_maximize());
    else if (op == "maximize") gtk_window_maximize(gw), reply.resolve(nullptr);
    else if (op == "unmaximize") gtk_window_unmaximize(gw), reply.resolve(nullptr);
    else if (op == "close") status(w->request_close());
    else if (op == "start_dragging") status(w->start_dragging());
    else if (op == "is_maximized") reply.resolve(w->is_maximized());
    else if (op == "is_minimized") {
      // A window that has not been realized has no GdkWindow yet and reads as not minimized.
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
      reply.resolve(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED));
    } else if (op == "is_visible") reply.resolve(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(gw))));
    else if (op == "is_focused") reply.resolve(static_cast<bool>(gtk_window_is_active(gw)));
    else if (op == "inner_size" || op == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(gw, &width, &height);
      reply.resolve(Json{{"width", width}, {"height", height}});
    } else if (op == "outer_position") {
      int x = 0, y = 0;
      gtk_window_get_position(gw, &x, &y);
      reply.resolve(Json{{"x", x}, {"y", y}});
    } else if (op == "scale_factor") reply.resolve(gtk_widget_get_scale_factor(GTK_WIDGET(gw)));
    else if (op == "title") reply.resolve(std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""));
    else if (op == "set_title") {
      // A value that is missing or not a string clears the title.
      std::string title = args.is_object() && args.contains("value") && args["value"].is_string()
                              ? args["value"].get<std::string>()
                              : "";
      gtk_window_set_title(gw, title.c_str());
      reply.resolve(nullptr);
    } else if (op == "show") gtk_widget_show(GTK_WIDGET(gw)), reply.resolve(nullptr);
    else if (op == "hide") gtk_widget_hide(GTK_WIDGET(gw)), reply.resolve(nullptr);
    else if (op == "set_focus") gtk_window_present(gw), reply.resolve(nullptr);
    else reply.reject(command + " is not a window command");
    return true;
  }
  // Outside automation mode this falls through to the final return, so the page hears that the
  // command does not exist.
  if (command == "plugin:automation|emit" && options_.automation) {
    // Test and benchmark hook: events from a thread other than the main one.
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      reply.reject("plugin:automation|emit needs an event name");
      return true;
    }
    std::string event = args["event"].get<std::string>();
    Json payload = args.value("payload", Json(nullptr));
    std::uint64_t count = args.value("count", std::uint64_t{1});
    // The thread takes copies, since args belongs to the message and is gone soon after the
    // answer. It is detached and uses this, so the application has to outlive it. The command
    // resolves without waiting for the events to be sent.
    std::thread([this, event, payload, count] {
      for (std::uint64_t i = 0; i < count; ++i) emit(event, payload);
    }).detach();
    reply.resolve(nullptr);
    return true;
  }
  return false;
}

// The message's text; anything but a string reads as empty, which no message is.
std::string message_text(JSCValue* value) {
  std::string text;
  if (!value || !jsc_value_is_string(value)) return text;
  // Read as bytes with a length, so a NUL inside the text does not end it early.
  if (GBytes* bytes = jsc_value_to_string_as_bytes(value)) {
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) text.assign(data, size);
    g_bytes_unref(bytes);
  }
  return text;
}

void GtkApp::on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Shared because the reply function given to CallReply must be copyable and may be kept long
  // after this method has returned.
  auto pending = std::make_shared<PendingMessage>(reply, jsc_value_get_context(message));
  // The error travels as a JSON string after the minus sign: window not found reaches the page as
  // -"window not found", quotes included.
  auto refuse = [&](const std::string& text) { pending->answer(answer_text(Answer{false, Json(text).dump(), std::nullopt})); };
  // The handler is there for every frame; only the top frame of our own page, showing our
  // own address, holds the token.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri || std::string_view(uri).rfind(std::string(kOrigin) + "/", 0) != 0) return refuse(kRefusedSender);
  auto call = decode_call(message_text(message), token_);
  if (!call) return refuse(call.error());
  const std::string& command = call->command;

  // Names with this prefix belong to the framework and do not reach the application's handler, not
  // even when no framework command matches. They are answered before this method returns.
  if (command.rfind("plugin:", 0) == 0) {
    ImmediateReply now;
    if (!framework_command(command, call->args, now)) return refuse("Command " + command + " not found");
    if (now.failure) return refuse(*now.failure);
    // Bytes that are not valid UTF-8, as a folder name on Linux may contain, are replaced instead
    // of making dump() throw.
    return pending->answer(
        answer_text(Answer{true, now.result.dump(-1, ' ', false, Json::error_handler_t::replace), std::nullopt}));
  }

  // The application's commands may answer later and from another thread. The reply is given a way
  // to the main thread because answer_text() changes byte_answers_ and the answer goes through
  // WebKit, both of which belong there.
  call->reply = std::make_shared<CallReply>(
      pages_, [](std::function<void()> fn) { run_on_main(std::move(fn)); },
      [this, pending](Answer a) { pending->answer(answer_text(std::move(a))); });
  // Kept apart from the call because the handler gets the call by reference and may move the reply
  // out of it; the rejection below still needs it.
  auto answer = call->reply;
  if (!invoke_ || !invoke_(*this, *call)) answer->reject("Command " + command + " not found");
}

// JSON text after "+" (resolved) or "-" (rejected). Bytes wait under a ticket ("*ticket") that
// the page fetches from the scheme: a response body travels in a fraction of the time a string
// of that size takes through a reply.
std::string GtkApp::answer_text(Answer a) {
  // When bytes are present, the JSON text and the resolved flag are not looked at.
  if (!a.bytes) return (a.resolved ? "+" : "-") + a.json;
  std::string ticket = random_token();
  // The vector moves to the heap and the GBytes wraps its storage, so a large answer is not
  // copied. Releasing the last reference deletes the vector.
  auto* owned = new std::vector<std::uint8_t>(std::move(*a.bytes));
  byte_answers_[ticket] = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  // Not fetched within a minute: the page that asked is gone or broken.
  struct Expiry {
    // The timer remembers the ticket, not the bytes. If the page has fetched the answer, or a new
    // load has cleared the map, the lookup finds nothing and the timer does nothing.
    GtkApp* app;
    std::string ticket;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 60,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Expiry*>(data);
        auto it = e->app->byte_answers_.find(e->ticket);
        if (it != e->app->byte_answers_.end()) {
          g_bytes_unref(it->second);
          e->app->byte_answers_.erase(it);
        }
        return G_SOURCE_REMOVE;
      },
      new Expiry{this, ticket}, [](gpointer data) { delete static_cast<Expiry*>(data); });
  return "*" + ticket;
}

void GtkApp::serve_bytes(WebKitURISchemeRequest* request, const std::string& ticket) {
  auto it = byte_answers_.find(ticket);
  // A ticket is honoured only for the application's own view. An unknown, expired or already
  // fetched ticket gets the same 404.
  if (it == byte_answers_.end() || webkit_uri_scheme_request_get_web_view(request) != view_) {
    // Static because the bytes are wrapped without a copy and the stream reads them after this
    // function has returned. The size leaves out the closing NUL.
    static const char kGone[] = "no such answer";
    return finish_scheme(request, 404, "text/plain", g_bytes_new_static(kGone, sizeof kGone - 1), "");
  }
  // The map's reference passes to finish_scheme(), which releases it, so the entry is erased
  // without an unref. A second request for the same ticket gets the 404.
  GBytes* bytes = it->second;  // fetched once
  byte_answers_.erase(it);
  finish_scheme(request, 200, "application/octet-stream", bytes, "");
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string p = path ? path : "/";
  // The rest of the path is the ticket: "/__bytes/ab12" looks up "ab12".
  if (p.rfind(kBytesPrefix, 0) == 0) return serve_bytes(request, p.substr(std::strlen(kBytesPrefix)));
  Asset asset = serve_asset(context_, p);
  // The policy goes with documents only. The type is compared by its beginning, so "text/html;
  // charset=utf-8" counts as well.
  const char* csp = asset.mime.rfind("text/html", 0) == 0 ? context_.security.content_security_policy.c_str() : "";
  // As with byte answers, the body moves to the heap and is freed together with the last reference
  // to the GBytes.
  auto* body = new std::vector<unsigned char>(std::move(asset.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, body);
  finish_scheme(request, asset.status, asset.mime.c_str(), bytes, csp);
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // Two events in a row: CloseRequested, which the handler may prevent, then Exit, after which
  // nothing can hold the close back.
  RunEvent event{RunEvent::Kind::CloseRequested, self->window_->label(), false, {}};
  if (self->on_event_) self->on_event_(*self, event);
  if (event.prevented) return TRUE;
  RunEvent exit{RunEvent::Kind::Exit, {}, false, {}};
  if (self->on_event_) self->on_event_(*self, exit);
  gtk_main_quit();
  // TRUE also keeps GTK from destroying the window, so window_ and view_ stay valid for callbacks
  // that run before the loop ends.
  return TRUE;  // the process ends with the loop; the window goes with it
}

// Benchmarks read start-up moments from the descriptor in PELLAN_TRACE_FD.
void trace(const char* what) {
  // Read once, at the first call, so setting the variable later has no effect.
  static const char* fd = std::getenv("PELLAN_TRACE_FD");
  if (!fd) return;
  char line[64];
  // One line for each moment: its name and the monotonic clock in microseconds, as in
  // "load-finished 81234567".
  int n = std::snprintf(line, sizeof line, "%s %lld\n", what, static_cast<long long>(g_get_monotonic_time()));
  if (n > 0) (void)!::write(std::atoi(fd), line, static_cast<std::size_t>(n));
}

// Under tracing, the page reports when the frame is mounted and the page idle.
constexpr const char* kFrameReadyScript = R"JS((() => {
  const idle = (fn) => (window.requestIdleCallback ? requestIdleCallback(fn) : setTimeout(fn, 0));
  const report = () => idle(() => window.webkit.messageHandlers.pellanTrace.postMessage('frame-ready'));
  const root = document.documentElement;
  if (root.classList.contains('app-ready')) return report();
  const watch = new MutationObserver(() => {
    if (root.classList.contains('app-ready')) { watch.disconnect(); report(); }
  });
  watch.observe(root, { attributes: true, attributeFilter: ['class'] });
})();)JS";

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    // The count is 1 for the load that the restart itself began, which is to see the note. From 2
    // on, the page was loaded for another reason and must not take itself for a restarted one.
    if (self->restart_note_ && ++self->restart_note_loads_ > 1) self->leave_for_next_page(nullptr);
    // A reload keeps the process but not the page, so listeners, queued events and unfetched
    // answers of the old page go here as well.
    self->reset_page_state();
    self->page_alive_ = true;
  }
  if (event == WEBKIT_LOAD_FINISHED) trace("load-finished");
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  // Decisions about responses are left to WebKit; FALSE says that this handler did not decide.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = req ? webkit_uri_request_get_uri(req) : "";
  // The slash after the host keeps out longer host names that begin the same way. The two about:
  // addresses are what empty and inline frames load.
  bool own = uri.rfind(std::string(kScheme) + "://localhost/", 0) == 0 || uri == "about:blank" || uri == "about:srcdoc";
  // One of our own addresses asked for in a new window is not let through: it falls to the ignore
  // below and, not being a web address, is dropped.
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing else opens inside the window: a web link the user followed goes to
  // the browser, anything else is dropped.
  webkit_policy_decision_ignore(decision);
  auto* self = static_cast<GtkApp*>(data);
  bool web = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
  // Without a user gesture, as when a script sets the location, a web address is dropped too, so a
  // page cannot open the browser by itself.
  if (web && webkit_navigation_action_is_user_gesture(action) && self->external_links_) self->external_links_(*self, uri);
  return TRUE;
}

gboolean GtkApp::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // For a double or triple click GDK sends extra events of other types; only the plain presses are
  // recorded.
  if (self->window_ && event->type == GDK_BUTTON_PRESS)
    self->window_->press = {event->button, event->x_root, event->y_root, event->time};
  // FALSE passes the press on to the web view, which would otherwise not see the click.
  return FALSE;
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that the version text does not have stay 0: "2.1" gives 2, 1 and 0.
  std::sscanf(self->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // WebDriver drives the one main view rather than a new one.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) { return static_cast<GtkApp*>(d)->view_; }),
                   self);
}

void GtkApp::set_window_icon() {
  const Icon& icon = context_.default_icon;
  if (!icon.rgba || !window_) return;
  // The pixbuf reads the context's pixels in place: four bytes for a pixel, rows of width * 4
  // bytes, and no free function because the context keeps owning them.
  GdkPixbuf* full = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                             static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                             nullptr, nullptr);
  GList* list = nullptr;
  for (int size : {128, 64, 48, 32})
    list = g_list_append(list, gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR));
  gtk_window_set_icon_list(window_->gtk(), list);
  // The window holds its own references to the small copies, so the list and its references can
  // go.
  g_list_free_full(list, g_object_unref);
  g_object_unref(full);
}

void GtkApp::create_window() {
  // run() has already returned if there are no windows, so there is a first one.
  const WindowConfig& config = context_.windows.front();

  WebKitWebsiteDataManager* data_manager = nullptr;
  auto data_dir = app_data_folder();
  auto cache_dir = app_cache_folder();
  // Both folders are needed. If either cannot be had, the web view keeps its data in memory only
  // and nothing outlasts the process.
  if (data_dir && cache_dir) {
    // Named strings, because the pointers handed to the next call must stay valid until it
    // returns.
    std::string base_data = (*data_dir / "webview").string(), base_cache = (*cache_dir / "webview").string();
    data_manager = webkit_website_data_manager_new("base-data-directory", base_data.c_str(), "base-cache-directory",
                                                   base_cache.c_str(), nullptr);
  } else {
    data_manager = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  webkit_web_context_register_uri_scheme(
      web_context_, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkApp*>(self)->on_scheme_request(request); },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string bridge = bridge_source();
  // Injected at document start, so the bridge is there before the page's own scripts run, and in
  // the top frame only, so other frames do not get the token written into it.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered below, so that no message can come in while nobody
  // listens.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<GtkApp*>(self)->on_message(message, reply);
                     // TRUE tells WebKit that the reply is taken care of. It may be given later,
                     // through the reference that PendingMessage holds.
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  if (std::getenv("PELLAN_TRACE_FD")) {
    // Injected at the end of the document, since the script observes the root element, and only
    // under tracing, so a normal run has neither the script nor its handler.
    WebKitUserScript* ready = webkit_user_script_new(kFrameReadyScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, ready);
    webkit_user_script_unref(ready);
    g_signal_connect(content, "script-message-received::pellanTrace",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) { trace("frame-ready"); }), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "pellanTrace");
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, options_.automation);

  // The context, the content manager and the automation flag can only be set while the view is
  // being constructed, so everything above has to be ready by now.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  // on_decide_policy() already turns new windows down; returning null refuses one that is asked
  // for all the same.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* self = static_cast<GtkApp*>(data);
                     g_printerr("orvane-pellan: the page's web process ended (%s)\n",
                                reason == WEBKIT_WEB_PROCESS_CRASHED                ? "crashed"
                                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                                     : "ended by the program");
                     // Set before the branches below, so a ping sent from the run-event handler
                     // answers false at once.
                     self->page_alive_ = false;
                     // A process that the program ended itself is not brought back: the state is
                     // cleared, but no PageEnded event is sent and no page is loaded.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) self->reset_page_state();
                     else self->restart_page();
                   }),
                   this);
  // A page that stops answering WebKit's checks is worth a line in the log, no more: WebKit may
  // end it (then the page is restarted above), or it may answer again.
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     g_printerr("orvane-pellan: the page %s\n", webkit_web_view_get_is_web_process_responsive(view)
                                                                    ? "answers again"
                                                                    : "stopped answering");
                   }),
                   nullptr);
  // WebDriver ends its session by closing the view: the program ends with it.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* self = static_cast<GtkApp*>(data);
                     // This goes past on_delete(), so the run-event handler gets no chance to
                     // prevent it.
                     self->exit(0);
                   }),
                   this);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(config.width), static_cast<int>(config.height));
  // The minimum counts only when both sides are given; a single one is ignored.
  if (config.min_width && config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(*config.min_width);
    hints.min_height = static_cast<int>(*config.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(win), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(win), config.closable);
  // The window manager gets small copies of the icon, once the page is on its
  // way: scaling the full-size icon is not worth holding up the start.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->set_window_icon();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view_));
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), this);
  // Exists before the first load and before the set-up step, which reaches it through window().
  window_ = std::make_unique<GtkWindowImpl>(*this, config.label, GTK_WINDOW(win));

  std::string url = std::string(kScheme) + "://localhost/" + config.url;
  // Comes last, when the scheme, the scripts, the message handler and the signals are all in
  // place, so the page can send commands from its first script on.
  webkit_web_view_load_uri(view_, url.c_str());
}

int GtkApp::run(RunEventHandler on_event) {
  // Stored before the window is made, because the signal handlers connected there look for it.
  on_event_ = std::move(on_event);
  gtk_init(nullptr, nullptr);
  if (context_.windows.empty()) return 1;
  create_window();
  // The set-up step sizes the window before it is first shown.
  if (setup_) setup_(*this);
  if (context_.windows.front().visible) gtk_widget_show_all(GTK_WIDGET(window_->gtk()));
  RunEvent ready{RunEvent::Kind::Ready, {}, false, {}};
  if (on_event_) on_event_(*this, ready);
  // True when the set-up step or the Ready handler called exit(); entering the loop now would
  // leave the program running.
  if (exit_requested_) return exit_code_;
  loop_running_ = true;
  gtk_main();
  // From here on, exit() only records its code and no longer tries to stop a loop.
  loop_running_ = false;
  return exit_code_;
}

}  // namespace

Result<std::unique_ptr<App>> Builder::build(Context context) {
  // create_window() and restart_page() take the first window without asking, so a context that has
  // none is turned away here.
  if (context.windows.empty()) return err("the application context defines no window");
  // The state and the handlers are moved out, so a builder is good for one application.
  std::unique_ptr<App> app = std::make_unique<GtkApp>(std::move(context), std::move(managed_), std::move(setup_),
                                                      std::move(invoke_), std::move(external_links_), options_);
  return app;
}

}  // namespace fw
