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
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.h"
#include "framework/assets.h"
#include "framework/bridge_script.h"
#include "framework/folders.h"
#include "framework/script_value.h"

namespace fw {
namespace {

constexpr const char* kScheme = "pellan";
constexpr const char* kOrigin = "pellan://localhost";
constexpr const char* kIpcPrefix = "/__ipc/";
// One delivery script carries at most this much event text, so a flood of
// events still leaves the page time to draw between batches.
constexpr std::size_t kMaxBatchBytes = 1 << 20;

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

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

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

std::string percent_decoded(const char* s) {
  char* d = g_uri_unescape_string(s, nullptr);
  std::string out = d ? d : s;
  g_free(d);
  return out;
}

// Parses the page's argument text and notes every object key given twice.
Result<Json> parse_args(const std::string& text, std::set<std::string>& duplicates) {
  std::vector<std::pair<std::string, std::set<std::string>>> objects;  // pointer, keys seen
  std::vector<std::string> path;  // pointer of the value being parsed
  std::vector<bool> in_array;
  std::vector<std::size_t> array_index;
  std::string pending_key;
  auto value_pointer = [&]() -> std::string {
    if (in_array.empty()) return "";
    if (in_array.back()) return path.back() + "/" + std::to_string(array_index.back());
    return path.back() + "/" + pending_key;
  };
  auto parser_cb = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        std::string me = value_pointer();
        path.push_back(me);
        in_array.push_back(event == Json::parse_event_t::array_start);
        array_index.push_back(0);
        if (event == Json::parse_event_t::object_start) objects.push_back({me, {}});
        break;
      }
      case Json::parse_event_t::key: {
        pending_key = parsed.get<std::string>();
        auto& keys = objects.back().second;
        if (!keys.insert(pending_key).second) duplicates.insert(objects.back().first + "/" + pending_key);
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (event == Json::parse_event_t::object_end) objects.pop_back();
        path.pop_back();
        in_array.pop_back();
        array_index.pop_back();
        [[fallthrough]];
      case Json::parse_event_t::value:
        if (!in_array.empty() && in_array.back()) ++array_index.back();
        break;
    }
    (void)depth;
    return true;
  };
  Json parsed = Json::parse(text, parser_cb, false);
  if (parsed.is_discarded()) return err("the command's arguments are not valid JSON");
  return parsed;
}

struct Listener {
  std::string event;
  std::uint64_t id;
};

class GtkApp;

class GtkWindowImpl : public Window {
 public:
  GtkWindowImpl(GtkApp& app, std::string label, GtkWindow* window) : app_(app), label_(std::move(label)), window_(window) {}
  const std::string& label() const override { return label_; }

  Result<std::optional<Monitor>> primary_monitor() override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    if (!display) return err("no display");
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m) return std::optional<Monitor>{};
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);  // logical pixels
    int scale = gdk_monitor_get_scale_factor(m);
    return std::optional<Monitor>(Monitor{geo.width * scale, geo.height * scale, static_cast<double>(scale)});
  }

  Status set_size(double w, double h) override {
    int iw = static_cast<int>(w), ih = static_cast<int>(h);
    gtk_window_resize(window_, iw, ih);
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
    int w = width_, h = height_;
    if (!w) gtk_window_get_size(window_, &w, &h);
    gtk_window_move(window_, geo.x + (geo.width - w) / 2, geo.y + (geo.height - h) / 2);
    return ok();
  }

  Status request_close() override {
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
    guint button = 0;
    gdouble x_root = 0, y_root = 0;
    guint32 time = 0;
  } press;

 private:
  GtkApp& app_;
  std::string label_;
  GtkWindow* window_;
  int width_ = 0, height_ = 0;
};

Status GtkWindowImpl::start_dragging() {
  if (!press.button) return err("no pointer button is pressed");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  return ok();
}

class SchemeReply : public Reply {
 public:
  explicit SchemeReply(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeReply() override {
    // Unanswered: the page must not wait for ever.
    if (!answered_.exchange(true)) finish_on_main(request_, 500, "\"the command ended without an answer\"");
    else if (request_) g_object_unref(request_);
  }
  void resolve(Json value) override {
    if (value.is_binary()) return answer_bytes(std::move(value.get_binary()));
    answer(200, value.dump());
  }
  void reject(std::string error) override { answer(400, Json(error).dump()); }

 private:
  void answer(int status, std::string body) {
    if (answered_.exchange(true)) return;
    WebKitURISchemeRequest* r = request_;
    request_ = nullptr;
    finish_on_main(r, status, std::move(body));
  }
  // Bytes go to the page as they are (the bridge makes a Uint8Array of them), without a copy.
  void answer_bytes(std::vector<std::uint8_t> bytes) {
    if (answered_.exchange(true)) return;
    WebKitURISchemeRequest* r = request_;
    request_ = nullptr;
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    run_on_main([r, owned] {
      GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
      finish_bytes(r, 200, "application/octet-stream", data, "");  // a header the page can read
      g_object_unref(r);
    });
  }
  static void finish_on_main(WebKitURISchemeRequest* r, int status, std::string body) {
    if (!r) return;
    run_on_main([r, status, body = std::move(body)] {
      finish(r, status, "application/json", body.data(), body.size(), nullptr);
      g_object_unref(r);
    });
  }

 public:
  static void finish(WebKitURISchemeRequest* r, int status, const char* mime, const void* data, std::size_t size,
                     const char* csp) {
    finish_bytes(r, status, mime, g_bytes_new(data, size), csp);
  }
  // Takes the bytes.
  static void finish_bytes(WebKitURISchemeRequest* r, int status, const char* mime, GBytes* bytes, const char* csp) {
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime);
    // Command answers go without headers: they are never cached and the
    // round trip is the bridge's hot path.
    if (csp) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      // These headers replace the response's own, its content type included.
      soup_message_headers_replace(headers, "Content-Type", mime);
      soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
      soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
      if (*csp) soup_message_headers_append(headers, "Content-Security-Policy", csp);
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(r, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// A framework command answered on the spot.
class ImmediateReply : public Reply {
 public:
  void resolve(Json value) override { result = std::move(value); }
  void reject(std::string error) override { failure = std::move(error); }
  Json result;
  std::optional<std::string> failure;
};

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
        token_(random_token()) {}

  int run(RunEventHandler on_event) override;

  // AppHandle
  void emit(std::string_view event, Json payload) override;
  void post_to_main(std::function<void()> fn) override { run_on_main(std::move(fn)); }
  Window* window(std::string_view label) override {
    return window_ && window_->label() == label ? window_.get() : nullptr;
  }
  void exit(int code) override {
    exit_code_ = code;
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

 protected:
  std::shared_ptr<void> managed(std::type_index type) override {
    auto it = managed_.find(type);
    return it == managed_.end() ? nullptr : it->second;
  }

 private:
  void create_window();
  void set_window_icon();
  void on_scheme_request(WebKitURISchemeRequest* request);
  void on_ipc(WebKitURISchemeRequest* request, const std::string& command);
  bool framework_command(const std::string& command, const Json& args, Reply& reply);
  void flush_events();
  void batch_done();
  void schedule_flush();
  void reset_page_state();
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
  std::string token_;

  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkWindowImpl> window_;
  bool loop_running_ = false, exit_requested_ = false;
  int exit_code_ = 0;
  bool page_alive_ = true;

  std::mutex listeners_mutex_;
  std::vector<Listener> listeners_;

  std::mutex events_mutex_;
  std::deque<std::pair<std::string, std::string>> events_;  // name, payload text
  bool flush_scheduled_ = false;
};

std::string GtkApp::bridge_source() const {
  std::string s = kBridgeScript;
  auto at = s.find("__PELLAN_TOKEN__");
  if (at != std::string::npos) s.replace(at, std::strlen("__PELLAN_TOKEN__"), token_);
  return s;
}

void GtkApp::emit(std::string_view event, Json payload) {
  // Encoding happens on the emitting thread; the main thread only concatenates.
  std::string text = script_value(payload);
  bool schedule = false;
  {
    std::lock_guard lock(events_mutex_);
    events_.emplace_back(std::string(event), std::move(text));
    if (!flush_scheduled_) flush_scheduled_ = schedule = true;
  }
  if (schedule) schedule_flush();
}

// Deliveries run when the loop is idle, so input and drawing go first.
void GtkApp::schedule_flush() {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->flush_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkApp::flush_events() {
  std::deque<std::pair<std::string, std::string>> batch;
  bool more = false;
  {
    std::lock_guard lock(events_mutex_);
    std::size_t bytes = 0;
    while (!events_.empty() && bytes < kMaxBatchBytes) {
      bytes += events_.front().second.size();
      batch.push_back(std::move(events_.front()));
      events_.pop_front();
    }
    more = !events_.empty();
    flush_scheduled_ = more;  // stays set below while the page still runs the batch
  }
  std::set<std::string> listened;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& l : listeners_) listened.insert(l.event);
  }
  std::string script = "window.__pellanDeliver&&window.__pellanDeliver([";
  bool any = false;
  for (const auto& [name, payload] : batch) {
    if (!listened.count(name)) continue;  // nobody on the page would receive it
    if (any) script += ',';
    script += '[';
    script += Json(name).dump();
    script += ',';
    script += payload;
    script += ']';
    any = true;
  }
  script += "])";
  if (!any || !view_) {
    if (more) schedule_flush();
    return;
  }
  // One batch at a time: the next goes when the page has run this one, so a flood gathers into
  // bigger batches instead of queueing scripts ahead of the page's own timers and input.
  {
    std::lock_guard lock(events_mutex_);
    flush_scheduled_ = true;
  }
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
          g_object_unref(value);
        g_clear_error(&error);  // a page that navigated away or crashed still lets the next batch go
        static_cast<GtkApp*>(self)->batch_done();
      },
      this);
}

void GtkApp::batch_done() {
  bool more;
  {
    std::lock_guard lock(events_mutex_);
    more = !events_.empty();
    flush_scheduled_ = more;
  }
  if (more) schedule_flush();
}

void GtkApp::reset_page_state() {
  std::lock_guard lock(listeners_mutex_);
  listeners_.clear();
}

void GtkApp::ping_page(std::chrono::milliseconds timeout, std::function<void(bool)> done) {
  if (!view_ || !page_alive_) return done(false);
  struct Ping {
    std::function<void(bool)> done;
    bool settled = false;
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
  GtkWindow* window = window_;
  app_.ping_page(kHungPage, [window](bool) { gtk_window_iconify(window); });
  return ok();
}

bool GtkApp::framework_command(const std::string& command, const Json& args, Reply& reply) {
  auto label = args.is_object() && args.contains("label") && args["label"].is_string()
                   ? args["label"].get<std::string>()
                   : std::string("main");
  if (!context_.allows(command, "main")) {
    reply.reject(command + " not allowed on window main");
    return true;
  }
  auto status = [&](Status s) {
    if (s) reply.resolve(nullptr);
    else reply.reject(s.error());
  };
  if (command == "plugin:event|listen") {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains("handler") ||
        !args["handler"].is_number_unsigned()) {
      reply.reject("plugin:event|listen needs an event name and a handler id");
      return true;
    }
    std::lock_guard lock(listeners_mutex_);
    listeners_.push_back({args["event"].get<std::string>(), args["handler"].get<std::uint64_t>()});
    reply.resolve(args["handler"]);
    return true;
  }
  if (command == "plugin:event|unlisten") {
    if (args.is_object() && args.contains("event") && args["event"].is_string() && args.contains("eventId") &&
        args["eventId"].is_number_unsigned()) {
      std::lock_guard lock(listeners_mutex_);
      auto e = args["event"].get<std::string>();
      auto id = args["eventId"].get<std::uint64_t>();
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
    emit(args["event"].get<std::string>(), args.value("payload", Json(nullptr)));
    reply.resolve(nullptr);
    return true;
  }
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
    auto* w = label == "main" ? window_.get() : nullptr;
    if (!w) {
      reply.reject("window not found");
      return true;
    }
    GtkWindow* gw = w->gtk();
    std::string op = command.substr(std::strlen("plugin:window|"));
    if (op == "minimize") status(w->minimize());
    else if (op == "toggle_maximize") status(w->toggle_maximize());
    else if (op == "maximize") gtk_window_maximize(gw), reply.resolve(nullptr);
    else if (op == "unmaximize") gtk_window_unmaximize(gw), reply.resolve(nullptr);
    else if (op == "close") status(w->request_close());
    else if (op == "start_dragging") status(w->start_dragging());
    else if (op == "is_maximized") reply.resolve(w->is_maximized());
    else if (op == "is_minimized") {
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
  if (command == "plugin:automation|emit" && options_.automation) {
    // Test and benchmark hook: events from a thread other than the main one.
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
      reply.reject("plugin:automation|emit needs an event name");
      return true;
    }
    std::string event = args["event"].get<std::string>();
    Json payload = args.value("payload", Json(nullptr));
    std::uint64_t count = args.value("count", std::uint64_t{1});
    std::thread([this, event, payload, count] {
      for (std::uint64_t i = 0; i < count; ++i) emit(event, payload);
    }).detach();
    reply.resolve(nullptr);
    return true;
  }
  return false;
}

void GtkApp::on_ipc(WebKitURISchemeRequest* request, const std::string& command) {
  auto reject_now = [&](int status, const std::string& text) {
    std::string body = Json(text).dump();
    SchemeReply::finish(request, status, "application/json", body.data(), body.size(), nullptr);
  };
  // Commands come only from the program's own page in the main frame, which
  // alone holds the token.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = headers ? soup_message_headers_get_one(headers, "X-Pellan-Token") : nullptr;
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0 || !token || token_ != token ||
      (origin && std::strcmp(origin, kOrigin) != 0) || webkit_uri_scheme_request_get_web_view(request) != view_) {
    reject_now(403, "commands are accepted only from the program's own page");
    return;
  }

  std::string body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[65536];
    for (;;) {
      gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      body.append(buf, static_cast<std::size_t>(n));
    }
    g_object_unref(in);
  }
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;

  Invoke call;
  call.command = command;
  if (type && std::strcmp(type, "application/octet-stream") == 0) {
    call.bytes_payload = true;
    call.args = nullptr;
  } else if (!body.empty()) {
    auto parsed = parse_args(body, call.duplicate_keys);
    if (!parsed) return reject_now(400, parsed.error());
    call.args = std::move(*parsed);
  }

  if (command.rfind("plugin:", 0) == 0) {
    ImmediateReply reply;
    if (!framework_command(command, call.args, reply)) return reject_now(400, "Command " + command + " not found");
    if (reply.failure) return reject_now(400, *reply.failure);
    std::string text = reply.result.dump();
    SchemeReply::finish(request, 200, "application/json", text.data(), text.size(), nullptr);
    return;
  }

  call.reply = std::make_shared<SchemeReply>(request);
  auto reply = call.reply;
  if (!invoke_ || !invoke_(*this, call)) reply->reject("Command " + command + " not found");
}

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string p = path ? path : "/";
  if (p.rfind(kIpcPrefix, 0) == 0) return on_ipc(request, percent_decoded(p.c_str() + std::strlen(kIpcPrefix)));
  Asset asset = serve_asset(context_, p);
  const char* csp = asset.mime.rfind("text/html", 0) == 0 ? context_.security.content_security_policy.c_str() : "";
  SchemeReply::finish(request, asset.status, asset.mime.c_str(), asset.body.data(), asset.body.size(), csp);
}

gboolean GtkApp::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  RunEvent event{RunEvent::Kind::CloseRequested, self->window_->label(), false};
  if (self->on_event_) self->on_event_(*self, event);
  if (event.prevented) return TRUE;
  RunEvent exit{RunEvent::Kind::Exit, {}, false};
  if (self->on_event_) self->on_event_(*self, exit);
  gtk_main_quit();
  return TRUE;  // the process ends with the loop; the window goes with it
}

// Benchmarks read start-up moments from the descriptor in PELLAN_TRACE_FD.
void trace(const char* what) {
  static const char* fd = std::getenv("PELLAN_TRACE_FD");
  if (!fd) return;
  char line[64];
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
    self->reset_page_state();
    self->page_alive_ = true;
  }
  if (event == WEBKIT_LOAD_FINISHED) trace("load-finished");
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = req ? webkit_uri_request_get_uri(req) : "";
  bool own = uri.rfind(std::string(kScheme) + "://localhost/", 0) == 0 || uri == "about:blank" || uri == "about:srcdoc";
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing else opens inside the window: a web link the user followed goes to
  // the browser, anything else is dropped.
  webkit_policy_decision_ignore(decision);
  auto* self = static_cast<GtkApp*>(data);
  bool web = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
  if (web && webkit_navigation_action_is_user_gesture(action) && self->external_links_) self->external_links_(*self, uri);
  return TRUE;
}

gboolean GtkApp::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (self->window_ && event->type == GDK_BUTTON_PRESS)
    self->window_->press = {event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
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
  GdkPixbuf* full = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                             static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                             nullptr, nullptr);
  GList* list = nullptr;
  for (int size : {128, 64, 48, 32})
    list = g_list_append(list, gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR));
  gtk_window_set_icon_list(window_->gtk(), list);
  g_list_free_full(list, g_object_unref);
  g_object_unref(full);
}

void GtkApp::create_window() {
  const WindowConfig& config = context_.windows.front();

  WebKitWebsiteDataManager* data_manager = nullptr;
  auto data_dir = app_data_folder();
  auto cache_dir = app_cache_folder();
  if (data_dir && cache_dir) {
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
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (std::getenv("PELLAN_TRACE_FD")) {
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

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                       content, "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     auto* self = static_cast<GtkApp*>(data);
                     self->page_alive_ = false;
                     self->reset_page_state();
                   }),
                   this);
  // WebDriver ends its session by closing the view: the program ends with it.
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* self = static_cast<GtkApp*>(data);
                     self->exit(0);
                   }),
                   this);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(config.width), static_cast<int>(config.height));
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
  window_ = std::make_unique<GtkWindowImpl>(*this, config.label, GTK_WINDOW(win));

  std::string url = std::string(kScheme) + "://localhost/" + config.url;
  webkit_web_view_load_uri(view_, url.c_str());
}

int GtkApp::run(RunEventHandler on_event) {
  on_event_ = std::move(on_event);
  gtk_init(nullptr, nullptr);
  if (context_.windows.empty()) return 1;
  create_window();
  // The set-up step sizes the window before it is first shown.
  if (setup_) setup_(*this);
  if (context_.windows.front().visible) gtk_widget_show_all(GTK_WIDGET(window_->gtk()));
  RunEvent ready{RunEvent::Kind::Ready, {}, false};
  if (on_event_) on_event_(*this, ready);
  if (exit_requested_) return exit_code_;
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_code_;
}

}  // namespace

Result<std::unique_ptr<App>> Builder::build(Context context) {
  if (context.windows.empty()) return err("the application context defines no window");
  std::unique_ptr<App> app = std::make_unique<GtkApp>(std::move(context), std::move(managed_), std::move(setup_),
                                                      std::move(invoke_), std::move(external_links_), options_);
  return app;
}

}  // namespace fw
