// The web-view application framework as the rest of the back end sees it.
// Nothing here names GTK or WebKit; the one implementation lives in app_gtk.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/context.h"
#include "framework/result.h"

namespace fw {

using Json = nlohmann::ordered_json;

// Where back-end code sends events to the page. Safe to call from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, Json payload) = 0;
  // Bytes a link received: the payload {<id_key>: id, "data": [bytes]}. The window's sink joins
  // a link's data that the page has not taken yet, so a busy page gets fewer, larger events.
  virtual void emit_data(std::string_view event, std::string_view id_key, const std::string& id,
                         const std::uint8_t* data, std::size_t size) {
    emit(event, Json{{std::string(id_key), id}, {"data", std::vector<std::uint8_t>(data, data + size)}});
  }
};

// The answer channel of one command call. Answer once, from any thread.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string error) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

// One command call from the page.
struct Invoke {
  std::string command;
  Json args = Json::object();
  bool bytes_payload = false;  // the page sent raw bytes, not a JSON object
  // JSON pointers of object keys that the page's text gave twice ("/config/host").
  std::set<std::string> duplicate_keys;
  ReplyPtr reply;
};

struct Monitor {
  int width = 0, height = 0;  // physical pixels
  double scale = 1;
};

// A window of the application. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Status set_size(double logical_width, double logical_height) = 0;
  virtual Status center() = 0;
  virtual Status request_close() = 0;  // goes through the run-event handler
  virtual Status minimize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status start_dragging() = 0;
  virtual bool is_maximized() = 0;
};

// Where a link that a page opened sends its events: to the page that was showing when it was
// taken. Once that page's web process has ended, its events go nowhere: a restarted page never
// hears of links it did not open.
class PageEvents : public EventSink {
 public:
  virtual bool ended() const = 0;
};

// The events of one page's links, passed on to the application's sink until end().
class PageSink : public PageEvents {
 public:
  explicit PageSink(EventSink& app) : app_(app) {}
  void emit(std::string_view event, Json payload) override {
    if (!ended_) app_.emit(event, std::move(payload));
  }
  void emit_data(std::string_view event, std::string_view id_key, const std::string& id, const std::uint8_t* data,
                 std::size_t size) override {
    if (!ended_) app_.emit_data(event, id_key, id, data, size);
  }
  bool ended() const override { return ended_; }
  void end() { ended_ = true; }

 private:
  EventSink& app_;
  std::atomic<bool> ended_{false};
};

// The application as commands and threads hold it.
class AppHandle : public EventSink {
 public:
  // The events of the page showing now. Main thread only; the sink itself is safe from any
  // thread and lives as long as the application.
  virtual PageEvents& page_events() { return whole_app_; }
  // Runs fn on the main thread, from any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Main thread only; nullptr when no window has that label.
  virtual Window* window(std::string_view label) = 0;
  // Main thread only; ends the event loop, then the process, with code.
  virtual void exit(int code) = 0;
  virtual Result<std::filesystem::path> app_data_folder() = 0;
  virtual Result<std::filesystem::path> app_cache_folder() = 0;
  // Whether the page has a listener registered for the event.
  virtual bool page_listens(std::string_view event) = 0;
  // Asks the page for a script round trip; done(true) when it answered in time.
  // Main thread only; done runs on the main thread.
  virtual void ping_page(std::chrono::milliseconds timeout, std::function<void(bool answered)> done) = 0;

  template <class T>
  T& state() {
    return *static_cast<T*>(managed(typeid(T)).get());
  }
  // nullptr when the application manages no T.
  template <class T>
  T* managed_state() {
    return static_cast<T*>(managed(typeid(T)).get());
  }

 protected:
  virtual std::shared_ptr<void> managed(std::type_index type) = 0;

 private:
  // Without pages of their own (a test's application), every event goes to the application.
  class WholeApp : public PageEvents {
   public:
    explicit WholeApp(AppHandle& app) : app_(app) {}
    void emit(std::string_view event, Json payload) override { app_.emit(event, std::move(payload)); }
    void emit_data(std::string_view event, std::string_view id_key, const std::string& id, const std::uint8_t* data,
                   std::size_t size) override {
      app_.emit_data(event, id_key, id, data, size);
    }
    bool ended() const override { return false; }

   private:
    AppHandle& app_;
  } whole_app_{*this};
};

struct RunEvent {
  // PageEnded: the page's web process has ended (crashed, or was killed over its memory); the
  // framework loads the entry page again right after the handler has run.
  enum class Kind { Ready, CloseRequested, Exit, PageEnded };
  Kind kind = Kind::Ready;
  std::string window;  // for CloseRequested
  bool prevented = false;
  void prevent_close() { prevented = true; }
  // PageEnded: what the handler leaves for the page that comes back, which finds it as
  // window.__PELLAN_RESTARTED__ (a page the framework did not restart finds nothing there).
  Json next_page;
};

// Returns false when the command is not one of the handler's.
using InvokeHandler = std::function<bool(AppHandle&, Invoke&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent&)>;
using SetupStep = std::function<void(AppHandle&)>;
// Called on the main thread with an http(s) address the user followed in the page.
using ExternalLinkHandler = std::function<void(AppHandle&, const std::string& url)>;

class App {
 public:
  virtual ~App() = default;
  // Creates the windows, runs the set-up step, then the event loop until exit.
  virtual int run(RunEventHandler on_event) = 0;
};

struct AppOptions {
  bool automation = false;  // allow WebDriver to drive the window
};

class Builder {
 public:
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    managed_[typeid(T)] = std::move(state);
    return *this;
  }
  Builder& setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
  }
  Builder& external_links(ExternalLinkHandler handler) {
    external_links_ = std::move(handler);
    return *this;
  }
  Builder& options(AppOptions options) {
    options_ = options;
    return *this;
  }
  Result<std::unique_ptr<App>> build(Context context);

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed_;
  SetupStep setup_;
  InvokeHandler invoke_;
  ExternalLinkHandler external_links_;
  AppOptions options_;
};

}  // namespace fw
