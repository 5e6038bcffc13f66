/*
 * Connects the page's commands, the main window's closing and the program's start and end. run
 * builds the application, hands it dispatch and handle_run_event, and cleans up once the event
 * loop returns. dispatch finds a command by name in a constant table, whose Runs entry decides
 * whether the body runs at once, on the pool or on a named ordered worker. A closing main window
 * first asks the page, with a watchdog thread behind it. When a page ends, its links are closed
 * through the same pool and workers, and for_page and PageLinkReply catch those that open too
 * late.
 */
#include "lib.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "ble.h"
#include "desktop.h"
#include "framework/worker.h"
#include "network.h"
#include "ntrip.h"
#include "rid_ble.h"
#include "rid_network.h"
#include "serial.h"
#include "sitl.h"
#include "tlog.h"
#include "updates.h"

namespace pellan {

// --- main window --------------------------------------------------------------

WindowSize fit_size(const fw::Monitor& m) {
  // A scale of zero or below counts as 1, which also keeps the next line from dividing by zero.
  double scale = m.scale > 0 ? m.scale : 1;
  // Sizes are divided by the scale first: 3840 by 2160 at scale 2 is 1920 by 1080, which gives a
  // window of 1344 by 918. At 1280 by 720 and scale 1 the lower bounds win and the window is 1024
  // by 700.
  double w = m.width / scale, h = m.height / scale;
  return {std::min(1700.0, std::max(1024.0, 0.70 * w)), std::min(1200.0, std::max(700.0, 0.85 * h))};
}

void fit_to_screen(fw::Window& window) {
  auto monitor = window.primary_monitor();
  if (!monitor || !*monitor) return;
  auto size = fit_size(**monitor);
  (void)window.set_size(size.width, size.height);
  (void)window.center();
}

// --- close handshake ----------------------------------------------------------

namespace {

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

void close_main_window_once(fw::AppHandle& app) {
  // exchange lets only the first caller through. The flag is set before request_close, so that a
  // CloseRequested event that follows from it passes handle_run_event instead of being held back
  // again.
  if (app.state<DesktopState>().close_confirmed.exchange(true)) return;
  if (auto* w = app.window("main")) (void)w->request_close();
}

// Runs on the main thread when a watchdog's delay is up. A page that listens
// for the close request and still answers decides itself (its quit dialog);
// the window is closed for it only when nobody listens or the page is hung.
void close_watchdog_fired(fw::AppHandle& app, std::chrono::milliseconds ping_timeout) {
  // Each held-back close request starts its own watchdog, so an earlier one may have closed the
  // window by now.
  if (app.state<DesktopState>().close_confirmed.load()) return;
  if (!app.page_listens("app:close-requested")) return close_main_window_once(app);
  app.ping_page(ping_timeout, [&app](bool answered) {
    if (!answered) close_main_window_once(app);
  });
}

}  // namespace

// Only the main window's close is handled; requests for other windows are let through. The first
// request is held back and passed to the page, and while close_confirmed stays false so is every
// later one, each with a new watchdog.
void handle_run_event(fw::AppHandle& app, fw::RunEvent& event, const CloseHandshakeTiming& timing) {
  if (event.kind == fw::RunEvent::Kind::PageEnded) {
    end_page(app);
    if (auto* restarts = app.managed_state<PageRestarts>()) event.next_page = restarts->page_ended();
    return;
  }
  if (event.kind != fw::RunEvent::Kind::CloseRequested || event.window != "main") return;
  if (app.state<DesktopState>().close_confirmed.load()) return;
  event.prevent_close();
  app.emit("app:close-requested", nullptr);
  auto sleep = timing.sleep ? timing.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  try {
    // The thread outlives this call, so it gets copies of sleep and of the two times in timing. It
    // only waits; the decision itself is posted to the main thread.
    std::thread([&app, sleep, delay = timing.delay, ping = timing.ping_timeout] {
      sleep(delay);
      app.post_to_main([&app, ping] { close_watchdog_fired(app, ping); });
    }).detach();
  } catch (const std::system_error&) {
    // The close was already held back. Without a watchdog a hung page could keep the window open
    // for good, so the program ends instead.
    fatal("failed to spawn thread");
  }
}

// --- commands -----------------------------------------------------------------

namespace {

constexpr Runs kMain{Runs::Where::Main, {}};
constexpr Runs kPool{Runs::Where::Pool, {}};
constexpr Runs kDeferred{Runs::Where::Deferred, {}};
// Commands that give the same name share one thread and queue, so they run in the order they were
// sent; different names do not wait for each other.
constexpr Runs worker(std::string_view name) { return {Runs::Where::Worker, name}; }

// The identifier in a link's open answer: the bare id, or the connId of a record.
std::optional<std::string> opened_id(const Json& answer) {
  if (answer.is_string()) return answer.get<std::string>();
  if (answer.is_object() && answer.contains("connId") && answer["connId"].is_string())
    return answer["connId"].get<std::string>();
  return std::nullopt;
}

// A link that opened after its page's process had ended (the open was on its way) is nobody's:
// it is closed at once, like the page's other links.
Result<Json> for_page(Call& c, Result<Json> opened, const std::function<void(const std::string&)>& close) {
  if (opened && c.page.ended())
    if (auto id = opened_id(*opened)) close(*id);
  return opened;
}

// for_page for the TCP connect, which answers from its own thread.
class PageLinkReply : public fw::Reply {
 public:
  // Keeps the page and the state rather than the Call, which is a local of dispatch and gone by
  // the time a late answer arrives. Both must outlive the connect.
  PageLinkReply(Call& c, fw::ReplyPtr reply) : page_(c.page), state_(c.state), reply_(std::move(reply)) {}
  void resolve(Json value) override {
    if (page_.ended())
      if (auto id = opened_id(value)) net_close(state_, *id, no_reply());
    reply_->resolve(std::move(value));
  }
  void reject(std::string error) override { reply_->reject(std::move(error)); }

 private:
  fw::PageEvents& page_;
  DesktopState& state_;
  fw::ReplyPtr reply_;
};

// The saves in progress, for the program's whole run.
SaveStreams& save_streams() {
  // Never deleted: the workers' threads are detached and may still use it while the program's
  // static objects are being destroyed.
  static auto* streams = new SaveStreams();
  return *streams;
}

UpdateContext update_context(Call& c) {
  // The lambda captures the application, not c: the Call ends with its command, while the
  // context's folder function may be kept longer.
  fw::AppHandle& app = c.app;
  return UpdateContext{app, [&app] { return app.app_cache_folder(); }, c.state.update_runtime};
}

// An entry holds a name, where it runs and its body; deferred entries leave the body empty and
// give a fourth member that answers through the reply itself. In a body, a missing or malformed
// argument returns at PELLAN_TRY before the real call is made, and dispatch turns that error into
// a rejection.
std::vector<Command> build_commands() {
  using std::string;
  return {
      {"serial_list", kPool, [](Call&) { return serial_list(); }},
      {"serial_open", kPool,
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(path, c.args.required<string>("path"));
         PELLAN_TRY(opts, c.args.optional<SerialOpenOptions>("opts"));
         return for_page(c, serial_open(c.page, c.state, path, opts),
                         [&c](const string& id) { serial_close(c.state, id, no_reply()); });
       }},
      {"serial_write", kDeferred, {},
       [](Call& c, fw::ReplyPtr reply) {
         // Deferred commands start inside dispatch, so two writes are handed over in the order
         // they came; on the pool, with its four threads, the second could overtake the first.
         PELLAN_TRY_REPLY(id, c.args.required<string>("portId"), reply);
         PELLAN_TRY_REPLY(data, c.args.required<Bytes>("data"), reply);
         serial_write(c.state, id, data, reply);
       }},
      {"serial_close", kDeferred, {},
       [](Call& c, fw::ReplyPtr reply) {
         PELLAN_TRY_REPLY(id, c.args.required<string>("portId"), reply);
         serial_close(c.state, id, reply);
       }},
      {"serial_close_all", kDeferred, {}, [](Call& c, fw::ReplyPtr reply) { serial_close_all(c.state, reply); }},
      {"tcp_connect", kDeferred, {},
       [](Call& c, fw::ReplyPtr reply) {
         PELLAN_TRY_REPLY(host, c.args.required<string>("host"), reply);
         PELLAN_TRY_REPLY(port, c.args.required<std::uint16_t>("port"), reply);
         tcp_connect(c.page, c.state, host, port, std::make_shared<PageLinkReply>(c, std::move(reply)));
       }},
      {"udp_bind", kMain,
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(local_port, c.args.required<std::uint16_t>("localPort"));
         PELLAN_TRY(remote_host, c.args.required<string>("remoteHost"));
         PELLAN_TRY(remote_port, c.args.required<std::uint16_t>("remotePort"));
         return for_page(c, udp_bind(c.page, c.state, local_port, remote_host, remote_port),
                         [&c](const string& id) { net_close(c.state, id, no_reply()); });
       }},
      {"net_write", kDeferred, {},
       [](Call& c, fw::ReplyPtr reply) {
         PELLAN_TRY_REPLY(id, c.args.required<string>("connId"), reply);
         PELLAN_TRY_REPLY(data, c.args.required<Bytes>("data"), reply);
         net_write(c.state, id, data, reply);
       }},
      {"net_close", kDeferred, {},
       [](Call& c, fw::ReplyPtr reply) {
         PELLAN_TRY_REPLY(id, c.args.required<string>("connId"), reply);
         net_close(c.state, id, reply);
       }},
      {"ble_connect", kPool,
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(preferred, c.args.optional<string>("preferredDeviceId"));
         return for_page(c, ble_connect(c.page, c.state, preferred), [&c](const string& id) { ble_close(c.state, id); });
       }},
      {"ble_select_device", kMain,
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(id, c.args.required<string>("deviceId"));
         ble_select_device(c.state, id);
         return Json(nullptr);
       }},
      {"ble_cancel_select", kMain,
       [](Call& c) -> Result<Json> {
         ble_cancel_select(c.state);
         return Json(nullptr);
       }},
      // Taken in the order the page sent them, then written off the main thread by the link's writer.
      {"ble_write", kDeferred, {},
       [](Call& c, fw::ReplyPtr reply) {
         PELLAN_TRY_REPLY(id, c.args.required<string>("connId"), reply);
         PELLAN_TRY_REPLY(data, c.args.required<Bytes>("data"), reply);
         ble_write(c.state, id, data, reply);
       }},
      {"ble_close", kPool,
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(id, c.args.required<string>("connId"));
         ble_close(c.state, id);
         return Json(nullptr);
       }},
      // One worker for the three: a GGA or close waits for the connect before it.
      {"ntrip_connect", worker("ntrip"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(config, c.args.required<NtripConfig>("config"));
         // Nobody is left to hear how the close went, so its result is dropped.
         return for_page(c, ntrip_connect(c.page, c.state, config), [&c](const string& id) { (void)ntrip_close(c.state, id); });
       }},
      {"ntrip_send_gga", worker("ntrip"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(id, c.args.required<string>("connId"));
         PELLAN_TRY(lat, c.args.required<double>("lat"));
         PELLAN_TRY(lng, c.args.required<double>("lng"));
         PELLAN_TRY(alt, c.args.required<double>("alt"));
         return ntrip_send_gga(c.state, id, lat, lng, alt);
       }},
      {"ntrip_close", worker("ntrip"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(id, c.args.required<string>("connId"));
         return ntrip_close(c.state, id);
       }},
      {"ridnet_start", kMain,
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(config, c.args.optional<RidNetworkConfig>("config"));
         return ridnet_start(c.page, c.state, config);
       }},
      {"ridnet_stop", kMain, [](Call& c) -> Result<Json> { return ridnet_stop(c.state); }},
      {"ridnet_status", kMain, [](Call& c) -> Result<Json> { return ridnet_status(c.state); }},
      // A start after a stop waits for the old scanner's last event wait: off the main thread.
      {"ridble_start", worker("ridble"), [](Call& c) -> Result<Json> { return ridble_start(c.page, c.state); }},
      {"ridble_stop", worker("ridble"), [](Call& c) -> Result<Json> { return ridble_stop(c.state); }},
      {"ridble_status", worker("ridble"), [](Call& c) -> Result<Json> { return ridble_status(c.state); }},
      {"tlog_start", worker("tlog"),
       [](Call& c) -> Result<Json> {
         // All tlog commands share one worker, so an append never runs beside a stop, a rename or
         // a delete, and each sees what the ones before it did.
         PELLAN_TRY(data_dir, c.app.app_data_folder());
         return tlog_start(data_dir, c.state.tlog_runtime);
       }},
      {"tlog_append", worker("tlog"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(data, c.args.required<Bytes>("data"));
         return tlog_append(c.state.tlog_runtime, data);
       }},
      {"tlog_stop", worker("tlog"), [](Call& c) -> Result<Json> { return tlog_stop(c.state.tlog_runtime); }},
      {"tlog_list", worker("tlog"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(data_dir, c.app.app_data_folder());
         return tlog_list(data_dir);
       }},
      {"tlog_read_file", worker("tlog"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(path, c.args.required<string>("path"));
         PELLAN_TRY(data_dir, c.app.app_data_folder());
         PELLAN_TRY(bytes, tlog_read_file(data_dir, path));
         // A log may be hundreds of megabytes: it goes to the page as bytes, not as a JSON array.
         return Json::binary(std::move(bytes));
       }},
      {"tlog_rename", worker("tlog"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(path, c.args.required<string>("path"));
         PELLAN_TRY(new_name, c.args.required<string>("newName"));
         PELLAN_TRY(data_dir, c.app.app_data_folder());
         return tlog_rename(data_dir, path, new_name);
       }},
      {"tlog_delete", worker("tlog"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(path, c.args.required<string>("path"));
         PELLAN_TRY(data_dir, c.app.app_data_folder());
         return tlog_delete(data_dir, path);
       }},
      {"tlog_show_folder", worker("tlog"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(data_dir, c.app.app_data_folder());
         return tlog_show_folder(data_dir, spawn_program());
       }},
      // Its own worker, one download at a time, so that a stalled download never holds up Stop.
      {"sitl_download", worker("sitl-download"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(vehicle_type, c.args.required<string>("vehicleType"));
         PELLAN_TRY(channel, c.args.optional<string>("channel"));
         return sitl_download(c.app, c.state, vehicle_type, channel);
       }},
      {"sitl_check_firmware", worker("sitl"), [](Call& c) { return sitl_check_firmware(c.app); }},
      {"sitl_start", worker("sitl"),
       [](Call& c) -> Result<Json> {
         // Start, stop, input and status share the worker named sitl: a stop sent during a start
         // waits until that start has returned.
         PELLAN_TRY(options, c.args.required<SitlStartOptions>("options"));
         return sitl_start(c.app, c.state, options);
       }},
      {"sitl_stop", worker("sitl"), [](Call& c) { return sitl_stop(c.app, c.state); }},
      {"sitl_stdin", worker("sitl"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(text, c.args.required<string>("text"));
         return sitl_stdin(c.state, text);
       }},
      {"sitl_status", worker("sitl"), [](Call& c) -> Result<Json> { return sitl_status(c.state); }},
      {"sitl_models", worker("sitl"), [](Call&) -> Result<Json> { return sitl_models(); }},
      {"sitl_platform", worker("sitl"), [](Call&) -> Result<Json> { return sitl_platform(); }},
      {"sitl_forwarder_status", worker("sitl"), [](Call& c) -> Result<Json> { return sitl_forwarder_status(c.state); }},
      {"updates_check", kMain,
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(options, c.args.optional<UpdatesCheckOptions>("options"));
         return updates_check(update_context(c), options);
       }},
      // Waits for the opener, so off the main thread; the launcher's worker keeps opens in order.
      {"updates_install_downloaded", worker("launcher"),
       [](Call& c) -> Result<Json> {
         fw::AppHandle& app = c.app;
         return updates_install_downloaded(update_context(c), spawn_program(),
                                           [&app] { app.post_to_main([&app] { app.exit(0); }); });
       }},
      {"open_external", worker("launcher"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(url, c.args.required<string>("url"));
         return open_external(url, spawn_program());
       }},
      {"open_file", worker("dialogs"),
       [](Call& c) -> Result<Json> {
         // One worker serves the dialog commands, so a second dialog opens only once the first
         // command has returned.
         PELLAN_TRY(opts, c.args.optional<OpenFileOptions>("opts"));
         return open_file(opts, desktop_file_dialog());
       }},
      {"save_file", worker("dialogs"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(data, c.args.required<Bytes>("data"));
         PELLAN_TRY(opts, c.args.optional<SaveFileOptions>("opts"));
         return save_file(data, opts, desktop_file_dialog());
       }},
      // A file written piece by piece. The dialog waits on the dialogs' worker; writes and the close
      // keep the page's order on their own, so a dialog left open holds up no save.
      {"save_file_open", worker("dialogs"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(opts, c.args.optional<SaveFileOptions>("opts"));
         // Only an object answer carries a handle; an error or another answer leaves nothing to
         // discard. end_page may miss this save, since the handle need not exist yet when it
         // collects the page's handles.
         auto opened = save_streams().open(opts, desktop_file_dialog());
         // The page that asked is gone: nobody will write or close this one.
         if (opened && opened->is_object() && c.page.ended())
           save_streams().discard({(*opened)["handle"].get<string>()});
         return opened;
       }},
      {"save_file_write", worker("save-stream"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(handle, c.args.required<string>("handle"));
         PELLAN_TRY(offset, c.args.required<std::uint64_t>("offset"));
         PELLAN_TRY(data, c.args.required<Bytes>("data"));
         return save_streams().write(handle, offset, data);
       }},
      {"save_file_close", worker("save-stream"),
       [](Call& c) -> Result<Json> {
         PELLAN_TRY(handle, c.args.required<string>("handle"));
         PELLAN_TRY(keep, c.args.optional<bool>("keep"));
         return save_streams().close(handle, keep.value_or(true));
       }},
      {"restart_app", kMain, [](Call& c) -> Result<Json> { return restart_app(c.app); }},
      {"confirm_close", kMain, [](Call& c) -> Result<Json> { return confirm_close(c.app, c.state); }},
      {"runtime_info", kMain, [](Call&) -> Result<Json> { return runtime_info(); }},
  };
}

// Four blocking commands can run side by side; a fifth waits for a free thread.
fw::TaskPool& pool() {
  static auto* p = new fw::TaskPool("pellan-async", 4);
  return *p;
}

// Creates a worker at its name's first use. The lock covers lookup and creation, so two threads
// asking for a new name get the same worker. The returned reference stays good after unlocking:
// the map holds pointers, so growing moves no worker, and no entry is removed.
fw::OrderedWorker& area_worker(std::string_view name) {
  static std::mutex mutex;
  static auto* workers = new std::unordered_map<std::string, std::unique_ptr<fw::OrderedWorker>>();
  std::lock_guard lock(mutex);
  auto& w = (*workers)[std::string(name)];
  // Thread names are cut to 15 characters, so the save-stream worker shows up as pellan-save-str.
  if (!w) w = std::make_unique<fw::OrderedWorker>("pellan-" + std::string(name));
  return *w;
}

}  // namespace

// Sends a closing task to the area it names, or to the pool when it names none, so that a close
// lines up behind work already queued in that area. The save handles are collected here, at
// posting time; a save the next page opens later is not among them and survives the discard.
void end_page(fw::AppHandle& app) {
  auto& state = app.state<DesktopState>();
  end_page_links(state, [](std::string_view area, std::function<void()> task) {
    if (area.empty()) pool().post(std::move(task));
    else area_worker(area).post(std::move(task));
  });
  // The page's unfinished saves, after the writes already queued: the chosen files stay as they were.
  area_worker("save-stream").post([handles = save_streams().handles()] { save_streams().discard(handles); });
}

// Built once, at the first call, and never changed, so the pointers find_command gives out stay
// good while a queued body waits its turn.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = build_commands();
  return table;
}

const Command* find_command(std::string_view name) {
  for (const auto& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

// True means that the command was taken, not that it succeeded: success and failure go through the
// reply. An unknown name gives false and leaves the reply unanswered.
bool dispatch(fw::AppHandle& app, fw::Invoke& call) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  // Fetched now rather than in the body, so that a command that waited in a queue still belongs to
  // the page that sent it.
  fw::PageEvents& page = app.page_events();
  if (command->runs.where == Runs::Where::Deferred) {
    Call c{app, app.state<DesktopState>(), fw::Args(call), page};
    command->deferred(c, call.reply);
    return true;
  }
  // The call moves into the body, since a queued body can run after dispatch has returned; the
  // caller's call must not be read from here on. The body builds its own Call and Args from what
  // it captured.
  auto body = [&app, &page, command, call = std::move(call)]() {
    Call c{app, app.state<DesktopState>(), fw::Args(call), page};
    // An exception becomes an ordinary error answer. On a worker it would otherwise leave the
    // thread function, which catches nothing, and std::terminate would end the program.
    Result<Json> r = [&]() -> Result<Json> {
      try {
        return command->body(c);
      } catch (const std::exception& e) {
        return fw::err(std::string("internal error: ") + e.what());
      }
    }();
    if (r) call.reply->resolve(std::move(*r));
    else call.reply->reject(r.error());
  };
  switch (command->runs.where) {
    case Runs::Where::Main: body(); break;
    case Runs::Where::Pool: pool().post(std::move(body)); break;
    case Runs::Where::Worker: area_worker(command->runs.worker).post(std::move(body)); break;
    case Runs::Where::Deferred: break;
  }
  return true;
}

// --- start-up -----------------------------------------------------------------

namespace {

// A link the user clicked has nobody waiting for the answer.
class IgnoredReply : public fw::Reply {
 public:
  void resolve(Json) override {}
  void reject(std::string) override {}
};

// Shared by build_context and its thread without a lock: the thread alone writes context and
// failure, and they are read only after the join. failure matters only when context is empty.
struct ContextJob {
  std::function<fw::Context()> make;
  std::optional<fw::Context> context;
  std::string failure;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // Fifteen characters, the longest thread name Linux accepts.
  pthread_setname_np(pthread_self(), "context-builder");
  try {
    job->context = job->make();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

// The context is large; it is built on a thread with a roomy stack.
fw::Context build_context(std::function<fw::Context()> make) {
  // The job can live on this stack because pthread_join below waits until the thread is done with
  // it.
  ContextJob job{std::move(make), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context_thread, &job) != 0) fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  // The thread has finished, so context is final. Status 101 tells this failure from the status 1
  // that run uses when the build fails.
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n", job.failure.c_str());
    std::exit(101);
  }
  return std::move(*job.context);
}

// Blocks until the event loop ends, then shuts down step by step and returns the loop's status.
// Arguments other than --automation are ignored.
int run(int argc, char** argv) {
  fw::AppOptions options;
  // The only switch: lets WebDriver drive the window in the end-to-end tests.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") options.automation = true;

  fw::Builder builder;
  builder.options(options);
  // Shared with the builder and kept here as well, because sitl_shutdown needs the state after the
  // loop has ended.
  auto state = std::make_shared<DesktopState>();
  builder.manage(state);
  builder.manage(std::make_shared<PageRestarts>());
  builder.setup([](fw::AppHandle& app) {
    if (auto* w = app.window("main")) fit_to_screen(*w);
  });
  builder.invoke_handler(dispatch);
  // A clicked link takes the same path as the page's own open_external command, so it queues on
  // the launcher's worker behind opens already asked for.
  builder.external_links([](fw::AppHandle& app, const std::string& url) {
    fw::Invoke call;
    call.command = "open_external";
    call.args = Json{{"url", url}};
    call.reply = std::make_shared<IgnoredReply>();
    dispatch(app, call);
  });
  auto app = builder.build(build_context(fw::generate_context));
  if (!app) {
    std::fprintf(stderr, "error while building the application: %s\n", app.error().c_str());
    std::exit(1);
  }
  int status = app.value()->run([](fw::AppHandle& a, fw::RunEvent& e) { handle_run_event(a, e); });
  // An update run still downloading reports to the application: end it before the application goes.
  updates_shutdown();
  // No simulator outlives the program to hold its ports; the page is gone, so nobody hears of it.
  struct NoEvents : fw::EventSink {
    void emit(std::string_view, Json) override {}
  } no_events;
  sitl_shutdown(no_events, *state);
  // The discard that end_page queues runs on a detached worker that nobody waits for, so whatever
  // is still open is discarded here directly.
  save_streams().discard(save_streams().handles());
  return status;
}

}  // namespace pellan
