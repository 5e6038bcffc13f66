/*
 * Exercises the command dispatcher, the window fitting, the close handshake and start-up against
 * in-process fakes, with no real window or page. Most command tests go through call(), which
 * builds an invoke, hands it to dispatch and blocks on a CapturedReply, so a body may answer from
 * another thread. FakeApp hands out its own DesktopState, records emitted events and queues
 * main-thread work until a test pumps it; the handshake tests therefore raise the event first and
 * pump the watchdog's work afterwards. Dialogs, buses and the download mirror are steered by
 * environment variables, which have to be in place before the command is sent.
 */
#include "lib.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>

#include "desktop.h"

namespace pellan {
namespace {

// --- fakes --------------------------------------------------------------------

class FakeWindow : public fw::Window {
 public:
  // Empty stands for a query that succeeds but finds no monitor, which is a different case from
  // monitor_fails, where the query itself returns an error.
  std::optional<fw::Monitor> monitor;
  bool monitor_fails = false;
  // The size the window was created with; the tests without a monitor expect exactly these numbers
  // to survive.
  double width = 1280, height = 800;
  int centred = 0, close_requests = 0;
  const std::string& label() const override { return label_; }
  fw::Result<std::optional<fw::Monitor>> primary_monitor() override {
    if (monitor_fails) return fw::err("no display");
    return monitor;
  }
  fw::Status set_size(double w, double h) override {
    width = w;
    height = h;
    return fw::ok();
  }
  fw::Status center() override {
    ++centred;
    return fw::ok();
  }
  // Only counts. No CloseRequested event follows, so a test can tell how often a close was asked
  // for without running the handshake again.
  fw::Status request_close() override {
    ++close_requests;
    return fw::ok();
  }
  fw::Status minimize() override { return fw::ok(); }
  fw::Status toggle_maximize() override { return fw::ok(); }
  fw::Status start_dragging() override { return fw::ok(); }
  bool is_maximized() override { return false; }

 private:
  std::string label_ = "main";
};

// Main-thread work posted from other threads runs when the test pumps it.
class FakeApp : public fw::AppHandle {
 public:
  FakeWindow main_window;
  std::vector<std::pair<std::string, Json>> events;
  bool listens = false;
  std::optional<bool> ping_answer;  // nothing: the page never answers
  int pings = 0;

  // Locked because links and receivers report events from their own threads.
  void emit(std::string_view event, Json payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), std::move(payload));
  }
  // The lock is dropped before the notify, so a pump_one that wakes up can take the mutex at once.
  void post_to_main(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(fn));
    }
    wake_.notify_all();
  }
  fw::Window* window(std::string_view label) override { return label == "main" ? &main_window : nullptr; }
  // Records the code instead of ending the process, which would take the test run with it.
  void exit(int code) override { exit_code = code; }
  fw::Result<std::filesystem::path> app_data_folder() override { return std::filesystem::path("/tmp"); }
  fw::Result<std::filesystem::path> app_cache_folder() override { return std::filesystem::path("/tmp"); }
  bool page_listens(std::string_view event) override { return listens && event == "app:close-requested"; }
  // Answers at once on the calling thread and ignores the timeout. A page that never answers is
  // played by an empty ping_answer, which reaches done as false, just as an explicit false does.
  void ping_page(std::chrono::milliseconds, std::function<void(bool)> done) override {
    ++pings;
    done(ping_answer.value_or(false));
  }

  // Runs the next piece of main-thread work, waiting for it to be posted.
  void pump_one() {
    // The work is moved out under the lock but run after it is released: it may call emit or
    // post_to_main, which lock the same non-recursive mutex and would deadlock otherwise.
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      // The five seconds turn work that never arrives into a failure instead of a hang. A failed
      // ASSERT returns from pump_one only, so the calling test carries on with its next line.
      ASSERT_TRUE(wake_.wait_for(lock, std::chrono::seconds(5), [&] { return !posted_.empty(); }));
      fn = std::move(posted_.front());
      // Taken from the front, so posted work runs in the order it was posted.
      posted_.erase(posted_.begin());
    }
    fn();
  }

  std::optional<int> exit_code;

 protected:
  std::shared_ptr<void> managed(std::type_index type) override {
    // The state is a member of this object, so the shared pointer gets a deleter that does
    // nothing. It keeps nothing alive: whoever holds it must let go before the FakeApp ends.
    if (type == typeid(DesktopState)) return std::shared_ptr<void>(&state_, [](void*) {});
    return nullptr;
  }

 private:
  // Guards events and posted_ against the threads that emit and post; wake_ is waited on with it.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> posted_;

 public:
  // Last, so receiver threads it stops at its end still have the events to tell.
  DesktopState state_;
};

// Holds one answer for one reader. A second resolve or reject, or a second get, throws
// std::future_error, because a promise takes one value and gives out one future.
class CapturedReply : public fw::Reply {
 public:
  void resolve(Json value) override { promise_.set_value({true, value}); }
  void reject(std::string error) override { promise_.set_value({false, Json(error)}); }
  std::pair<bool, Json> get() {
    auto f = promise_.get_future();
    // A reply that never comes reads as a refusal with the text "no answer", so tests that expect
    // a failure have to rule out that text to know that the command itself answered.
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return {false, Json("no answer")};
    return f.get();
  }

 private:
  std::promise<std::pair<bool, Json>> promise_;
};

// Sends one command and waits for its answer: true with the value, or false with the error text.
// "not handled" is this helper's own marker for dispatch returning false. Nothing is pumped here,
// so a command whose answer depended on work posted to the FakeApp's main thread would come back
// as "no answer".
std::pair<bool, Json> call(FakeApp& app, const std::string& command, Json args,
                           std::set<std::string> duplicates = {}) {
  // Shared, because a body on a worker may still hold the reply after dispatch has returned, or
  // after get has given up waiting.
  auto reply = std::make_shared<CapturedReply>();
  fw::Invoke invoke;
  invoke.command = command;
  invoke.args = std::move(args);
  invoke.duplicate_keys = std::move(duplicates);
  invoke.reply = reply;
  if (!dispatch(app, invoke)) return {false, Json("not handled")};
  return reply->get();
}

// --- the command table --------------------------------------------------------

TEST(Dispatcher, KnowsExactlyTheFiftyOneCommands) {
  const std::set<std::string> expected{
      "serial_list", "serial_open", "serial_write", "serial_close", "serial_close_all", "tcp_connect", "udp_bind",
      "net_write", "net_close", "ble_connect", "ble_select_device", "ble_cancel_select", "ble_write", "ble_close",
      "ntrip_connect", "ntrip_send_gga", "ntrip_close", "ridnet_start", "ridnet_stop", "ridnet_status",
      "ridble_start", "ridble_stop", "ridble_status", "tlog_start", "tlog_append", "tlog_stop", "tlog_list",
      "tlog_read_file", "tlog_rename", "tlog_delete", "tlog_show_folder", "sitl_download", "sitl_check_firmware",
      "sitl_start", "sitl_stop", "sitl_stdin", "sitl_status", "sitl_models", "sitl_platform",
      "sitl_forwarder_status", "updates_check", "updates_install_downloaded", "open_external", "open_file",
      "save_file", "save_file_open", "save_file_write", "save_file_close", "restart_app", "confirm_close",
      "runtime_info"};
  std::set<std::string> actual;
  for (const auto& c : commands()) actual.insert(std::string(c.name));
  EXPECT_EQ(actual, expected);
  // The set above swallows repeats, so a name listed twice would still compare equal; the plain
  // count catches it.
  EXPECT_EQ(commands().size(), 51u);

  // the five that the Overview puts on the asynchronous runtime; ble_write is taken in the page's
  // order on the main thread and written off it by its link's writer
  for (const char* name : {"serial_list", "serial_open", "ble_connect", "ble_close"})
    EXPECT_EQ(find_command(name)->runs.where, Runs::Where::Pool) << name;
  EXPECT_EQ(find_command("ble_write")->runs.where, Runs::Where::Deferred);
}

// Every command the page client (web/services/desktopAPI.js) invokes is in the table, and the other way round.
TEST(Dispatcher, NamesTheSameCommandsAsThePageClient) {
  // The macro has to expand to a string literal, since it is joined to the path by literal
  // concatenation.
  std::ifstream file(PELLAN_SOURCE_DIR "/web/services/desktopAPI.js");
  ASSERT_TRUE(file) << "cannot read " PELLAN_SOURCE_DIR "/web/services/desktopAPI.js";
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto from = text.find("COMMANDS = [");
  ASSERT_NE(from, std::string::npos) << "desktopAPI.js has no COMMANDS list";
  auto to = text.find("EVENTS = [", from);
  // Cuts out the text from COMMANDS up to EVENTS, or to the end of the file when no EVENTS list
  // follows: with from at 100 and to at 900 it takes 800 characters. Line comments are then
  // removed, so a row that is commented out does not count as invoked.
  std::string list = std::regex_replace(text.substr(from, to == std::string::npos ? to : to - from),
                                        std::regex("//[^\n]*"), "");
  // A row is [member, command, [argument keys], defaults?]: the second of two names before a list.
  const std::regex row(R"(\[\s*['"`]\w+['"`]\s*,\s*['"`](\w+)['"`]\s*,\s*\[)");
  std::set<std::string> page, table;
  // Capture 1 is the second name of a row, so ['a', 'b_c', []] yields b_c. The iterator keeps
  // pointers to both the text and the regex, which is why list and row are named variables that
  // outlive the loop.
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end; ++it) page.insert((*it)[1]);
  for (const auto& c : commands()) table.insert(std::string(c.name));

  // Lists the names found in one set but not in the other, each with a space before it; an empty
  // string means there are none. Running it both ways makes a failure name the commands that
  // differ and the side that lacks them.
  auto only_in = [](const std::set<std::string>& one, const std::set<std::string>& other) {
    std::string names;
    for (const auto& name : one)
      if (!other.count(name)) names += " " + name;
    return names;
  };
  EXPECT_EQ(only_in(page, table), "") << "invoked by desktopAPI.js but missing from the command table";
  EXPECT_EQ(only_in(table, page), "") << "in the command table but never invoked by desktopAPI.js";
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  FakeApp app;
  EXPECT_EQ(call(app, "nope", Json::object()).second, "not handled");
  EXPECT_EQ(call(app, "Runtime_Info", Json::object()).second, "not handled");  // case-sensitive
}

// The full refusal for an absent key; the command's name appears twice. For tcp_connect and host
// it reads: invalid args `host` for command `tcp_connect`: command tcp_connect missing required
// key host.
std::string missing(const std::string& cmd, const std::string& key) {
  return "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd + " missing required key " + key;
}
// The same prefix as missing(), followed by the decoder's own reason. The opening words "invalid
// args" are what the decoding test uses to tell a decode refusal from one by the command's body.
std::string bad(const std::string& cmd, const std::string& key, const std::string& inner) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + inner;
}

// One environment variable for the length of a test.
struct ScopedEnv {
  // The old value is copied before setenv, which may invalidate the pointer from getenv. setenv
  // copies the new value, so that need not outlive the call, but name is kept as a bare pointer
  // and must last as long as this object.
  ScopedEnv(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) saved = old;
    setenv(name, value, 1);
  }
  // A variable that was not set before is removed rather than left empty. These tests declare the
  // object ahead of their app, so the app is destroyed first and its commands keep the test's
  // value to the end.
  ~ScopedEnv() { saved ? (void)setenv(name, saved->c_str(), 1) : (void)unsetenv(name); }
  const char* name;
  std::optional<std::string> saved;
};

struct DecodeCase {
  std::string command;
  Json args;
  std::string rejection;  // empty: decoding passes (the body may still refuse)
  // Paths of keys that occurred twice in the sent text. A parsed object holds each key once, so
  // repeats have to travel beside the arguments.
  std::set<std::string> duplicates = {};
};

TEST(Dispatcher, DecodesArgumentsWithTheRejectionTexts) {
  // Bodies run after a decode that passed: the Bluetooth one must not find this machine's own BlueZ.
  const char* system_bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::optional<std::string> saved = system_bus ? std::optional<std::string>(system_bus) : std::nullopt;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pellan-test-bus", 1);
  struct Restore {
    std::optional<std::string> value;
    ~Restore() { value ? (void)setenv("DBUS_SYSTEM_BUS_ADDRESS", value->c_str(), 1) : (void)unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
  } restore{saved};
  // The simulator download refuses a plain-http mirror before it looks for anything.
  ScopedEnv mirror("PELLAN_SITL_MIRROR_URL", "http://127.0.0.1:9/sitl-mirror");
  // Braces that hold only name and value pairs become an object, other braces an array: {{"host",
  // "a"}} is a map, {1, 256} a sequence. The refused numbers lie just or well outside their type:
  // 256 and 300 exceed the 255 of a u8, 70000 and 99999 the 65535 of a u16, and -1 any unsigned
  // type. The duplicate path /config2/host must not count against config although it begins with
  // the same letters, while /config/port must.
  const DecodeCase cases[] = {
      // missing keys, in row order: the first failure decides
      {"serial_write", {{"portId", "1"}}, missing("serial_write", "data")},
      {"tcp_connect", Json::object(), missing("tcp_connect", "host")},
      {"tcp_connect", {{"port", 80}}, missing("tcp_connect", "host")},
      {"udp_bind", {{"localPort", 1}, {"remotePort", 2}}, missing("udp_bind", "remoteHost")},
      {"ntrip_send_gga", {{"connId", "1"}, {"lat", 1.5}, {"lng", 2}}, missing("ntrip_send_gga", "alt")},
      {"sitl_start", Json::object(), missing("sitl_start", "options")},
      {"tlog_rename", {{"path", "/a"}}, missing("tlog_rename", "newName")},
      // widths and types
      {"tcp_connect", {{"host", "h"}, {"port", 70000}}, bad("tcp_connect", "port", "invalid value: integer `70000`, expected u16")},
      {"tcp_connect", {{"host", "h"}, {"port", -1}}, bad("tcp_connect", "port", "invalid value: integer `-1`, expected u16")},
      {"tcp_connect", {{"host", "h"}, {"port", "80"}}, bad("tcp_connect", "port", "invalid type: string \"80\", expected u16")},
      {"tcp_connect", {{"host", "h"}, {"port", 1.5}}, bad("tcp_connect", "port", "invalid type: floating point `1.5`, expected u16")},
      {"tcp_connect", {{"host", 5}, {"port", 1}}, bad("tcp_connect", "host", "invalid type: integer `5`, expected a string")},
      {"tcp_connect", {{"host", nullptr}, {"port", 1}}, bad("tcp_connect", "host", "invalid type: null, expected a string")},
      {"serial_write", {{"portId", "1"}, {"data", {1, 256}}}, bad("serial_write", "data", "invalid value: integer `256`, expected u8")},
      {"serial_write", {{"portId", "1"}, {"data", "abc"}}, bad("serial_write", "data", "invalid type: string \"abc\", expected a sequence")},
      {"ntrip_send_gga", {{"connId", "1"}, {"lat", true}, {"lng", 2}, {"alt", 3}}, bad("ntrip_send_gga", "lat", "invalid type: boolean `true`, expected f64")},
      // records
      {"ntrip_connect", {{"config", {{"port", 2101}}}}, bad("ntrip_connect", "config", "missing field `host`")},
      {"ntrip_connect", {{"config", {{"host", "h"}}}}, "", {"/config2/host"}},
      {"ntrip_connect", {{"config", {{"host", "h"}, {"port", 1}}}}, bad("ntrip_connect", "config", "duplicate field `port`"), {"/config/port"}},
      {"ntrip_connect", {{"config", "h"}}, bad("ntrip_connect", "config", "invalid type: string \"h\", expected struct NtripConfig")},
      {"ntrip_connect", {{"config", {{"host", "h"}, {"port", 99999}}}}, bad("ntrip_connect", "config", "invalid value: integer `99999`, expected u16")},
      {"ntrip_connect", {{"config", Json::array({"h", 2101})}}, ""},  // a record as an array of its fields
      {"updates_check", {{"options", 5}}, bad("updates_check", "options", "invalid type: integer `5`, expected struct UpdatesCheckOptions")},
      {"sitl_start", {{"options", {{"sysid", 300}}}}, bad("sitl_start", "options", "invalid value: integer `300`, expected u8")},
      // target elements are looked at when the forwarder starts; the model keeps the body off the disk
      {"sitl_start", {{"options", {{"forwardUdpTargets", {{{"host", "a"}}, 5, nullptr}}, {"model", ".."}}}}, ""},
      {"sitl_start", {{"options", {{"forwardUdpTargets", {{"host", "a"}}}}}}, bad("sitl_start", "options", "invalid type: map, expected a sequence")},
      {"serial_open", {{"path", "/dev/x"}, {"opts", {{"baudRate", -5}}}}, bad("serial_open", "opts", "invalid value: integer `-5`, expected u32")},
      {"serial_open", {{"path", "/dev/x"}, {"opts", {{"parity", "mark"}}}}, bad("serial_open", "opts", "unknown variant `mark`, expected one of `none`, `even`, `odd`")},
      {"open_file", {{"opts", {{"title", 1}}}}, bad("open_file", "opts", "invalid type: integer `1`, expected a string")},
      {"save_file_write", {{"handle", "1"}, {"data", Json::binary({1})}}, missing("save_file_write", "offset")},
      {"save_file_write", {{"handle", "1"}, {"offset", -1}, {"data", Json::binary({1})}}, bad("save_file_write", "offset", "invalid value: integer `-1`, expected u64")},
      {"save_file_close", {{"keep", false}}, missing("save_file_close", "handle")},
      {"save_file_close", {{"handle", "1"}, {"keep", "no"}}, bad("save_file_close", "keep", "invalid type: string \"no\", expected a boolean")},
      // optional arguments: absent and null are the same; unknown keys are ignored
      {"serial_open", {{"path", "/dev/x"}, {"opts", nullptr}, {"extra", 1}}, ""},
      {"ble_connect", Json::object(), ""},
      {"ridnet_start", {{"config", nullptr}}, ""},
      {"sitl_download", {{"vehicleType", "copter"}}, ""},
      {"runtime_info", {{"unknown", true}}, ""},
  };
  for (const auto& c : cases) {
    // A new app for each row, so that nothing a body opened or started carries over into the next
    // one.
    FakeApp app;
    auto [ok, value] = call(app, c.command, c.args, c.duplicates);
    if (c.rejection.empty()) {
      // Decoding passed: the answer is a result or the body's own refusal.
      if (!ok) {
        ASSERT_TRUE(value.is_string()) << c.command;
        // With a start of 0, rfind can match only at the very beginning, so npos means the text
        // does not open with the decoder's prefix; the same words further on would not count.
        EXPECT_EQ(value.get<std::string>().rfind("invalid args", 0), std::string::npos)
            << c.command << ": " << value.get<std::string>();
      }
    } else {
      EXPECT_FALSE(ok) << c.command;
      EXPECT_EQ(value, c.rejection) << c.command;
    }
  }
}

// Byte arrays reach the dispatcher as binary from the bridge: the same values and refusals as the numbers.
TEST(Dispatcher, ReadsBinaryLikeTheArrayOfNumbersItStandsFor) {
  FakeApp app;
  // Whole answers are compared, flag and text together. The test opens no port 9, so what counts
  // is that both forms of the data are treated alike, not that a write succeeds.
  EXPECT_EQ(call(app, "serial_write", {{"portId", "9"}, {"data", Json::binary({1, 2})}}),
            call(app, "serial_write", {{"portId", "9"}, {"data", {1, 2}}}));
}

TEST(Dispatcher, ABytesPayloadNamesTheFirstKey) {
  FakeApp app;
  // Put together by hand because call() cannot set bytes_payload. Such a payload carries no named
  // keys, so the refusal falls on the first key the command asks for, here data.
  auto reply = std::make_shared<CapturedReply>();
  fw::Invoke invoke;
  invoke.command = "tlog_append";
  invoke.args = nullptr;
  invoke.bytes_payload = true;
  invoke.reply = reply;
  ASSERT_TRUE(dispatch(app, invoke));
  EXPECT_EQ(reply->get().second,
            bad("tlog_append", "data",
                "command tlog_append expected a value for key data but the IPC call used a bytes payload"));
}

// A save streamed through the commands as the page sends it: the dialog (a stand-in zenity that
// picks a file in a folder of the test's own), writes carrying binary at their offsets, the close.
class SaveStreamCommands : public testing::Test {
 protected:
  static std::filesystem::path make_folder() {
    // mkdtemp writes the final name over the X characters in place, so it needs a writable buffer
    // of our own rather than a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "pellan-save.XXXXXX").string();
    std::filesystem::path dir = ::mkdtemp(pattern.data());
    std::filesystem::create_directory(dir / "bin");
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before anything can run it. It prints the chosen path and a line feed on standard
    // output, as zenity does when a file is picked.
    std::ofstream(dir / "bin" / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << (dir / "chosen.bin").string() << "'\n";
    std::filesystem::permissions(dir / "bin" / "zenity", std::filesystem::perms::owner_all);
    return dir;
  }
  ~SaveStreamCommands() override { std::filesystem::remove_all(dir); }

  // Checks with EXPECT because ASSERT can only return from a function without a result. The page
  // suggests log.bin but the dialog picks chosen.bin, and the answer has to carry the dialog's
  // choice.
  std::string open() {
    auto [ok, answer] = call(app, "save_file_open", {{"opts", {{"defaultPath", "log.bin"}}}});
    EXPECT_TRUE(ok) << answer;
    EXPECT_EQ(answer["path"], (dir / "chosen.bin").string());
    return answer.value("handle", std::string());
  }
  std::pair<bool, Json> write(const std::string& handle, std::uint64_t offset, std::vector<std::uint8_t> data) {
    return call(app, "save_file_write", {{"handle", handle}, {"offset", offset}, {"data", Json::binary(std::move(data))}});
  }
  // Lists every name directly in the test's folder, so a partly written file left beside the
  // target shows up as well.
  std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  std::string content() {
    std::ifstream in(dir / "chosen.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The order of these members matters: the folder exists before the strings built from it, the
  // strings before the variables that take their c_str, and the environment before the app.
  // Destruction runs the other way round.
  std::filesystem::path dir = make_folder();
  std::string bin = (dir / "bin").string(), bus_address = "unix:path=" + (dir / "no-bus").string();
  ScopedEnv path{"PATH", bin.c_str()};
  // Names a socket that nobody creates, which keeps the commands off the session bus of the
  // machine running the tests.
  ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", bus_address.c_str()};
  FakeApp app;
  // What a write or close that went well answers: success with null.
  const std::pair<bool, Json> done{true, Json(nullptr)};
};

TEST_F(SaveStreamCommands, WritesTheChosenFileAtTheOffsetsAndKeepsItOnClose) {
  std::string handle = open();
  // Out of order and with a gap, as a download that re-requested a missing piece writes.
  EXPECT_EQ(write(handle, 6, {7, 8}), done);
  EXPECT_EQ(write(handle, 0, {'a', 'b', 'c'}), done);
  // An empty write is accepted and changes nothing; the content check below still finds eight
  // bytes.
  EXPECT_EQ(write(handle, 3, {}), done);
  // Nothing under the chosen name until the close keeps it.
  EXPECT_FALSE(entries().count("chosen.bin"));
  // No keep argument is sent, and the file must appear all the same: leaving it out means keep.
  EXPECT_EQ(call(app, "save_file_close", {{"handle", handle}}), done);
  // Bytes 0 to 2 come from the second write, 3 to 5 are the gap read back as zeros, and 6 and 7
  // come from the first write. The explicit length 8 is needed because a string built from the
  // bare literal would end at the first zero, after abc.
  EXPECT_EQ(content(), std::string("abc\0\0\0\x07\x08", 8));
  EXPECT_EQ(entries(), (std::set<std::string>{"bin", "chosen.bin"}));

  // The handle is spent: no write or close reaches any file through it.
  auto gone = std::make_pair(false, Json("no open save under handle " + handle));
  EXPECT_EQ(write(handle, 0, {1}), gone);
  EXPECT_EQ(call(app, "save_file_close", {{"handle", handle}, {"keep", true}}), gone);
  EXPECT_EQ(content(), std::string("abc\0\0\0\x07\x08", 8));
}

TEST_F(SaveStreamCommands, ThrowingAwayLeavesTheChosenFileAsItWas) {
  std::ofstream(dir / "chosen.bin") << "old";
  std::string handle = open();
  EXPECT_EQ(write(handle, 0, {1, 2, 3, 4, 5}), done);
  // A block above the limit is refused and the save stays open.
  auto big = write(handle, 0, std::vector<std::uint8_t>(kSaveBlockMax + 1, 9));
  // One byte over the limit: 1048576 + 1 = 1048577, and the text names both numbers.
  EXPECT_EQ(big, std::make_pair(false, Json("a save takes at most 1048576 bytes a write, not 1048577")));
  // Exactly the limit is accepted. The block covers bytes 1048576 to 2097151, which shows that the
  // limit applies to a single write and not to the offset or the size of the file.
  EXPECT_EQ(write(handle, kSaveBlockMax, std::vector<std::uint8_t>(kSaveBlockMax, 9)), done);
  EXPECT_EQ(call(app, "save_file_close", {{"handle", handle}, {"keep", false}}), done);
  EXPECT_EQ(content(), "old");
  // The discarded data leaves no file of its own behind; the only new-looking entry, chosen.bin,
  // is the one written before the save was opened.
  EXPECT_EQ(entries(), (std::set<std::string>{"bin", "chosen.bin"}));
}

TEST_F(SaveStreamCommands, APageThatEndsThrowsItsOpenSavesAway) {
  std::string handle = open();
  EXPECT_EQ(write(handle, 0, {1, 2, 3}), done);
  // The clean-up runs on ordered workers rather than here, so this test rests on the close that
  // follows being handled after it and finding the handle already gone.
  end_page(app);
  EXPECT_EQ(call(app, "save_file_close", {{"handle", handle}}),
            std::make_pair(false, Json("no open save under handle " + handle)));
  EXPECT_EQ(entries(), std::set<std::string>{"bin"});
}

TEST(Dispatcher, ACancelledSaveDialogOpensNothing) {
  auto dir = std::filesystem::temp_directory_path() / ("pellan-cancel-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "zenity") << "#!/bin/sh\nexit 1\n";
  std::filesystem::permissions(dir / "zenity", std::filesystem::perms::owner_all);
  std::string bus_address = "unix:path=" + (dir / "no-bus").string();
  ScopedEnv path("PATH", dir.c_str());
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str());
  FakeApp app;
  // The script prints nothing and exits with 1, as zenity does on Cancel. That is an ordinary
  // outcome for the page, so the answer is a success with null, not an error.
  EXPECT_EQ(call(app, "save_file_open", Json::object()), std::make_pair(true, Json(nullptr)));
  std::filesystem::remove_all(dir);
}

// Its data folder in a folder of the test's own.
class TempDataApp : public FakeApp {
 public:
  // The process id keeps test runs side by side apart. Two of these apps alive in one process
  // would share the folder, and the first to end would delete it for both.
  TempDataApp()
      : root_(std::filesystem::temp_directory_path() / ("pellan-lib-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(root_);
  }
  ~TempDataApp() override { std::filesystem::remove_all(root_); }
  fw::Result<std::filesystem::path> app_data_folder() override { return root_; }

 private:
  std::filesystem::path root_;
};

// A mirror that takes the connection and never answers holds its download; Stop and the status
// still answer meanwhile.
TEST(Dispatcher, AHangingSimulatorDownloadDoesNotHoldUpTheOtherSimulatorCommands) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which asks the system for any free one; getsockname below reads back
  // which one it gave.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
  // Has to be https, as a plain-http mirror is refused before any connection is made. The port is
  // stored in network byte order, hence ntohs.
  std::string mirror_url = "https://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/sitl-mirror";
  ScopedEnv mirror("PELLAN_SITL_MIRROR_URL", mirror_url.c_str());
  // Turns off any proxy set in the environment, which would otherwise receive the connection in
  // place of the listener.
  ScopedEnv direct("no_proxy", "*");

  TempDataApp app;
  // call() would block until the download answered, so this command is dispatched with a reply of
  // its own that is read only at the end.
  auto download = std::make_shared<CapturedReply>();
  fw::Invoke invoke;
  invoke.command = "sitl_download";
  invoke.args = {{"vehicleType", "copter"}};
  invoke.reply = download;
  ASSERT_TRUE(dispatch(app, invoke));
  // Returns once the download has connected, so the commands below are certain to run while it is
  // under way. The https handshake then waits for bytes that never come.
  int held = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);  // the download's connection, never answered
  ASSERT_GE(held, 0);

  // Had this queued up behind the download, call() would give up after five seconds with "no
  // answer" and the comparison would fail.
  EXPECT_EQ(call(app, "sitl_stop", Json::object()), std::make_pair(true, Json(nullptr)));
  EXPECT_EQ(call(app, "sitl_status", Json::object()),
            std::make_pair(true, Json{{"running", false}, {"count", 0}, {"pids", Json::array()}}));
  // Closing both sockets ends the connection the download is waiting on and leaves nothing for a
  // new attempt to connect to, so it fails instead of waiting on.
  close(held);
  close(listener);
  auto [ok, error] = download->get();
  EXPECT_FALSE(ok);
  // Proves that the failure came from the download itself and not from get() running out of time.
  EXPECT_NE(error, "no answer");
}

TEST(Dispatcher, RuntimeInfoAndConfirmClose) {
  FakeApp app;
  auto [ok, info] = call(app, "runtime_info", Json::object());
  ASSERT_TRUE(ok);
  EXPECT_EQ(info["runtimeVersion"], "1.0.56");
  EXPECT_TRUE(info["bootstrapVersion"].is_null());
  EXPECT_TRUE(info["loadedFrom"].is_string());

  auto [closed, value] = call(app, "confirm_close", Json::object());
  EXPECT_TRUE(closed);
  EXPECT_TRUE(value.is_null());
  // The flag has to be set as well as the close requested: without it the handshake would hold
  // that close again and ask the page once more.
  EXPECT_TRUE(app.state_.close_confirmed.load());
  EXPECT_EQ(app.main_window.close_requests, 1);
}

// --- window fitting -----------------------------------------------------------

TEST(FitToScreen, SizesTheWindowToTheMonitor) {
  // The sizes are physical pixels and are divided by the scale first. 3840 by 2160 at scale 2 is
  // 1920 by 1080, giving 0.7 * 1920 = 1344 and 0.85 * 1080 = 918. At scale 1.5 it is 2560 by 1440,
  // giving 1792 by 1224, which is cut to 1700 by 1200. 1366 by 768 gives 956.2 by 652.8, raised to
  // 1024 by 700.
  struct Case {
    int w, h;
    double scale, width, height;
  } cases[] = {
      {1920, 1080, 1, 1344, 918},  {1600, 900, 1, 1120, 765},    {1366, 768, 1, 1024, 700},
      {2560, 1440, 1, 1700, 1200}, {3840, 2160, 2, 1344, 918},   {3840, 2160, 1.5, 1700, 1200},
      {2560, 1600, 2, 1024, 700},  {1024, 600, 1, 1024, 700},  // wider than the monitor: still 1024
  };
  for (const auto& c : cases) {
    FakeWindow w;
    w.monitor = fw::Monitor{c.w, c.h, c.scale};
    fit_to_screen(w);
    // Compared with a few units of rounding allowed, since 0.7 and 0.85 have no exact binary form.
    EXPECT_DOUBLE_EQ(w.width, c.width) << c.w << "x" << c.h << "@" << c.scale;
    EXPECT_DOUBLE_EQ(w.height, c.height) << c.w << "x" << c.h << "@" << c.scale;
    EXPECT_EQ(w.centred, 1);
  }
}

TEST(FitToScreen, KeepsTheCreatedSizeWithoutAMonitor) {
  // One window reports no monitor, the other an error. Both must be left wholly alone: neither
  // resized nor centred.
  FakeWindow none, failing;
  failing.monitor_fails = true;
  for (FakeWindow* w : {&none, &failing}) {
    fit_to_screen(*w);
    EXPECT_EQ(w->width, 1280);
    EXPECT_EQ(w->height, 800);
    EXPECT_EQ(w->centred, 0);
  }
}

TEST(FitSize, KeepsFractions) {
  // 0.7 * 1500 = 1050 and 0.85 * 1000 = 850 both lie inside the limits, so neither bound takes
  // part in the result.
  auto s = fit_size({1500, 1000, 1});
  EXPECT_DOUBLE_EQ(s.width, 1050);
  EXPECT_DOUBLE_EQ(s.height, 850);
}

// --- close handshake ----------------------------------------------------------

fw::RunEvent close_request(const std::string& window = "main") {
  // prevented starts out false, so finding it true afterwards can only be the handler's doing.
  return {fw::RunEvent::Kind::CloseRequested, window, false, {}};
}

// The sleep returns at once, so the 4000 ms are passed along but never spent. The watchdog still
// hands its decision to the main thread, which is why the tests have to pump.
CloseHandshakeTiming no_wait() { return {std::chrono::milliseconds(4000), std::chrono::milliseconds(1000), [](auto) {}}; }

TEST(CloseHandshake, HoldsTheCloseAndTellsThePage) {
  FakeApp app;
  auto e = close_request();
  handle_run_event(app, e, no_wait());
  EXPECT_TRUE(e.prevented);
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "app:close-requested");
  EXPECT_TRUE(app.events[0].second.is_null());
  // Also waits for the watchdog to post its work while app still exists.
  app.pump_one();  // the watchdog fires
}

TEST(CloseHandshake, LetsOtherWindowsAndConfirmedClosesThrough) {
  FakeApp app;
  auto other = close_request("settings");
  handle_run_event(app, other);
  EXPECT_FALSE(other.prevented);
  app.state_.close_confirmed = true;
  auto main = close_request();
  handle_run_event(app, main);
  EXPECT_FALSE(main.prevented);
  // A close that is let through is not announced to the page either.
  EXPECT_TRUE(app.events.empty());
}

TEST(CloseHandshake, WatchdogDecidesByWhetherThePageListensAndAnswers) {
  // Where nobody listens, the window closes even though the page would answer a ping; a page that
  // listens still has to answer to keep the decision. closes counts the requests made by the
  // watchdog alone.
  struct Case {
    const char* what;
    bool listens;
    std::optional<bool> answers;
    bool confirmed_meanwhile;
    int closes;
  } cases[] = {
      {"nobody listens", false, true, false, 1},
      {"the page is hung", true, std::nullopt, false, 1},
      {"the page listens and answers: it decides (Cancel keeps running)", true, true, false, 0},
      {"confirmed before the delay ran out", false, true, true, 0},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.listens = c.listens;
    app.ping_answer = c.answers;
    auto e = close_request();
    handle_run_event(app, e, no_wait());
    // Set after the close was held but before the posted work runs, so the watchdog has to read
    // the flag when it decides, not when it was started.
    if (c.confirmed_meanwhile) app.state_.close_confirmed = true;
    app.pump_one();
    EXPECT_EQ(app.main_window.close_requests, c.closes) << c.what;
    // When the watchdog closes the window it must set the flag too, or its own request would be
    // held like the first one. When the page keeps the decision, the flag stays false and a later
    // close is held again.
    EXPECT_EQ(app.state_.close_confirmed.load(), c.closes > 0 || c.confirmed_meanwhile) << c.what;
  }
}

TEST(CloseHandshake, TwoRequestsGiveTwoEventsButOneClose) {
  FakeApp app;
  for (int i = 0; i < 2; ++i) {
    auto e = close_request();
    handle_run_event(app, e, no_wait());
  }
  // Each request started its own watchdog, so there are two pieces of work to run. The first sets
  // the flag and asks for the close; the second finds the flag set and does nothing.
  app.pump_one();
  app.pump_one();
  EXPECT_EQ(app.events.size(), 2u);
  EXPECT_EQ(app.main_window.close_requests, 1);
}

// --- start-up -----------------------------------------------------------------

TEST(StartUp, AFailingContextEndsWithStatus101) {
  // EXPECT_EXIT runs the statement in a child process, so ending with status 101 does not end the
  // tests, and matches the pattern against what the child wrote to standard error.
  EXPECT_EXIT(build_context([]() -> fw::Context { throw std::runtime_error("boom"); }),
              testing::ExitedWithCode(101), "failed during its creation: boom");
}

TEST(StartUp, BuildsTheContextOnABigStack) {
  auto c = build_context([] {
    // 6 MiB fits the 8 MiB stack with room for the frames around it. volatile keeps the array and
    // its writes from being optimised away, and touching both ends reaches the full depth, so a
    // stack that is too small would crash here.
    volatile char big[6 * 1024 * 1024];  // more than a default thread stack
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    fw::Context ctx;
    ctx.identifier = "id";
    return ctx;
  });
  EXPECT_EQ(c.identifier, "id");
}

}  // namespace
}  // namespace pellan
