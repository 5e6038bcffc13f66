/*
 * Checks the Bluetooth links at three levels: profile matching and piece sizes as plain functions,
 * the central's event stream against a mock BlueZ, and whole links from ble_connect to ble_close.
 * For the links, a fixture runs the connect call on a thread of its own while the test thread
 * plays the page: it waits for the picker to open, adds a device to the mock and answers the
 * choice. Results come back three ways: through the call's future or a reply, through the events
 * recorded in the sink, and through the mock's record of writes and connection state. Tests that
 * need the bus are skipped when the mock cannot run.
 */
#include "ble.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "../tests/native/mock_bluez.h"
#include "../tests/native/recording.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;
using bluez::Characteristic;
using mock::MockBlueZ;
using mock::WaitableReply;
using mock::mock_missing;
using mock::outcome;

// Bounds the waits for events and replies. A whole connect call gets twice this, so a stuck call
// fails its test instead of hanging the run.
constexpr auto kDeadline = 10s;

// Sets four hex digits into the Bluetooth base UUID: "ffe0" gives
// "0000ffe0-0000-1000-8000-00805f9b34fb". The digits must be lower case, because UUIDs are
// compared as text.
std::string uuid16(const char* s) { return std::string("0000") + s + "-0000-1000-8000-00805f9b34fb"; }
// n must be a single digit, or the first group would grow past eight: nordic(2) starts with
// "6e400002".
std::string nordic(int n) { return "6e40000" + std::to_string(n) + "-b5a3-f393-e0a9-e50e24dcca9e"; }

// --- without the bus ------------------------------------------------------------

const std::vector<std::string> kWrite{"write-without-response", "write"};
const std::vector<std::string> kNotify{"notify"};
// Carries the flags of both roles, so the flags alone cannot settle which role the characteristic
// takes.
const std::vector<std::string> kBoth{"read", "write-without-response", "write", "notify"};

// The path is built from the service's path and the UUID, so the same UUID under "/s1" and "/s2"
// makes two different characteristics. No MTU is set, as matching does not look at it here.
Characteristic ch(const std::string& service, const std::string& service_uuid, const std::string& uuid,
                  std::vector<std::string> flags) {
  return {service + "/" + uuid, uuid, service, service_uuid, std::move(flags), std::nullopt};
}

TEST(BleProfiles, MatchByServiceThenRolesByFlags) {
  const std::string cc = uuid16("ffe0"), nus = nordic(1);
  struct Case {
    const char* what;
    std::vector<Characteristic> chars;
    const char* profile;  // nullptr: no match
    // The UUIDs expected in each role. They are equal when one characteristic serves both ways.
    std::string write, notify;
  };
  // The order and paths inside the cases matter. Where CC2541 and Nordic are both present, Nordic
  // is listed first, so taking the first service found would give the wrong profile. In the case
  // with a characteristic in another service, both entries have the same service UUID and differ
  // only in the path, so characteristics have to be grouped by service instance, not by UUID.
  const std::vector<Case> cases{
      {"CC2541: one characteristic both ways", {ch("/s1", cc, uuid16("ffe1"), kBoth)}, "CC2541 based",
       uuid16("ffe1"), uuid16("ffe1")},
      {"Nordic as real modules have it", {ch("/s1", nus, nordic(2), kWrite), ch("/s1", nus, nordic(3), kNotify)},
       "Nordic Semiconductor NRF", nordic(2), nordic(3)},
      {"Nordic as the table has it", {ch("/s1", nus, nordic(3), kWrite), ch("/s1", nus, nordic(2), kNotify)},
       "Nordic Semiconductor NRF", nordic(3), nordic(2)},
      {"Nordic, one of them both ways: the table's roles",
       {ch("/s1", nus, nordic(3), kBoth), ch("/s1", nus, nordic(2), kNotify)}, "Nordic Semiconductor NRF",
       nordic(3), nordic(2)},
      {"SpeedyBee Type 2",
       {ch("/s1", uuid16("abf0"), uuid16("abf1"), kWrite), ch("/s1", uuid16("abf0"), uuid16("abf2"), kNotify)},
       "SpeedyBee Type 2", uuid16("abf1"), uuid16("abf2")},
      {"SpeedyBee Type 1",
       {ch("/s1", uuid16("1000"), uuid16("1001"), kWrite), ch("/s1", uuid16("1000"), uuid16("1002"), kNotify)},
       "SpeedyBee Type 1", uuid16("1001"), uuid16("1002")},
      {"CC2541 and Nordic: table order decides",
       {ch("/s1", nus, nordic(2), kWrite), ch("/s1", nus, nordic(3), kNotify), ch("/s2", cc, uuid16("ffe1"), kBoth)},
       "CC2541 based", uuid16("ffe1"), uuid16("ffe1")},
      {"a characteristic in another service does not count",
       {ch("/s1", nus, nordic(2), kWrite), ch("/s2", nus, nordic(3), kNotify)}, nullptr, "", ""},
      {"the right characteristic under an unknown service",
       {ch("/s1", uuid16("ffff"), uuid16("ffe1"), kBoth)}, nullptr, "", ""},
      {"unknown service", {ch("/s1", uuid16("ffff"), uuid16("fff1"), kWrite), ch("/s1", uuid16("ffff"), uuid16("fff2"), kNotify)},
       nullptr, "", ""},
  };
  for (const auto& c : cases) {
    auto m = match_profile(c.chars);
    if (!c.profile) {
      EXPECT_FALSE(m) << c.what;
      continue;
    }
    // Has to be an ASSERT: the lines below dereference the match.
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->profile->name, c.profile) << c.what;
    EXPECT_EQ(m->write.uuid, c.write) << c.what;
    EXPECT_EQ(m->notify.uuid, c.notify) << c.what;
  }
}

TEST(BleProfiles, PiecesOfTheChunkSizeCappedByTheMtu) {
  struct Case {
    std::size_t total, profile_chunk;
    std::optional<std::uint16_t> mtu;
    std::vector<std::size_t> pieces;
  };
  // An MTU of 23 leaves 20 bytes after the 3 of the ATT header, less than the profile's 182, so 45
  // bytes go as 20, 20 and 5. An MTU of 247 leaves 244, so the 182 stands. An empty write has no
  // pieces at all, not one of size 0.
  const std::vector<Case> cases{
      {45, 20, std::nullopt, {20, 20, 5}},
      {400, 182, std::nullopt, {182, 182, 36}},
      {0, 182, std::nullopt, {}},
      {45, 182, 23, {20, 20, 5}},
      {400, 182, 247, {182, 182, 36}},  // a roomy MTU leaves the profile's size
  };
  for (const auto& c : cases)
    EXPECT_EQ(piece_sizes(c.total, write_chunk(c.profile_chunk, c.mtu)), c.pieces) << c.total << "/" << c.profile_chunk;
}

// --- the mock BlueZ ---------------------------------------------------------------

// The link's events and the picker's reports, on top of the plain recording.
class BleSink : public mock::RecordingSink {
 public:
  BleSink() : RecordingSink(kDeadline) {}
  // The name is compared first for a reason: the picker's reports are arrays, and value() throws
  // on anything but an object.
  std::optional<Json> wait_link(const std::string& name, const std::string& id) {
    return wait([&](const std::string& n, const Json& p) { return n == name && p.value("connId", "") == id; });
  }
  // A report carries just the device that was seen. The size check also keeps the picker's empty
  // opening report from being indexed.
  std::optional<Json> wait_reported(const std::string& device) {
    return wait([&](const std::string& n, const Json& p) {
      return n == "ble:devices-updated" && p.size() == 1 && p[0]["deviceId"] == device;
    });
  }
};

// A clock that moves on by step at every reading.
bluez::Clock stepping_clock(std::chrono::milliseconds step) {
  // The time and its mutex are shared because BleTiming, and the clock in it, is copied on its way
  // to the call. All copies then advance the same time.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  auto mutex = std::make_shared<std::mutex>();
  return [=] {
    std::lock_guard lock(*mutex);
    // Advances before it returns, so the first reading is already one step past the start.
    return *now += step;
  };
}

// A clock that gives the offsets from a fixed start, one per reading, then keeps the last.
bluez::Clock clock_of(std::vector<std::chrono::milliseconds> offsets, std::shared_ptr<std::atomic<int>> readings) {
  // The offsets must not be empty, since size() - 1 would wrap around. The counter belongs to the
  // caller, who can read afterwards how often the clock was asked.
  auto start = std::chrono::steady_clock::now();
  return [=] {
    // fetch_add gives the count before this reading, so the first reading takes offset 0. With {0
    // ms, 16 s}, the second and all later readings give 16 s.
    int i = readings->fetch_add(1);
    return start + offsets[std::min<std::size_t>(i, offsets.size() - 1)];
  };
}

// Each test gets its own mock and its own DesktopState, so link identifiers start again at "1" in
// every test.
class BleLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also skips the test body, but TearDown still runs, with no mock and both lists
    // empty.
    if (auto why = mock_missing()) GTEST_SKIP() << "the mock BlueZ needs python3-dbusmock: " << *why;
    mock_ = std::make_unique<MockBlueZ>();
  }
  // The order counts: links are closed and a waiting choice is cancelled first, then the calls get
  // time to end, and only then does the mock go, since a running call may still be talking to its
  // bus.
  void TearDown() override {
    // Links still open end with the bus; their threads emit into the sink, which outlives them.
    for (auto& id : opened_) ble_close(state_, id);
    // A call a failed test left waiting must not outlive the state it uses.
    ble_cancel_select(state_);
    for (auto& call : pending_) call.wait_for(kDeadline * 2);
    mock_.reset();
  }

  // ble_connect on a thread of its own, as the page's call runs on the pool.
  std::shared_future<Result<Json>> start(std::optional<std::string> preferred, BleTiming timing = {}) {
    // The task is shared with the detached thread because the local pointer is gone once start
    // returns. The lambda uses the fixture through this, which is why TearDown waits for each
    // call.
    auto task = std::make_shared<std::packaged_task<Result<Json>()>>(
        [this, preferred, timing] { return ble_connect(sink_, state_, preferred, timing); });
    std::shared_future<Result<Json>> f = task->get_future().share();
    std::thread([task] { (*task)(); }).detach();
    // Kept even if the test never calls finish. The future is shared so that both the test and
    // TearDown can wait on it.
    pending_.push_back(f);
    return f;
  }
  // A bare get() would block for good on a call that never ends, so the wait is bounded and a
  // timeout becomes an ordinary error.
  static Result<Json> finish(const std::shared_future<Result<Json>>& f) {
    if (f.wait_for(kDeadline * 2) != std::future_status::ready) return fw::err("the connect call did not end");
    return f.get();
  }
  // Waits until the picker is open and the adapter scans, so a device added now is reported.
  void wait_scanning(std::size_t pickers = 1) {
    // ASSERT needs a function returning void and leaves only this helper, not the test that called
    // it.
    ASSERT_TRUE(sink_.wait([](const std::string& n, const Json& p) { return n == "ble:devices-updated" && p.empty(); },
                           pickers));
    // The empty report comes before any Bluetooth work, so it does not prove that the scan runs.
    // The mock is therefore polled too, 500 times at 10 ms, about 5 s at most.
    for (int i = 0; i < 500 && !mock_->discovering(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(mock_->discovering());
  }
  // Picker mode from the first report to the choice; the call's answer.
  Result<Json> connect_picked(Json knobs, std::string* path = nullptr, BleTiming timing = {}) {
    // The steps must stay in this order: the device is added once the scan runs, and chosen once
    // it was reported, because a choice the scan never reported is refused.
    auto call = start(std::nullopt, timing);
    wait_scanning();
    std::string device = mock_->device(std::move(knobs));
    // Set before anything can fail, so tests of failing connects can still ask the mock about the
    // device.
    if (path) *path = device;
    if (!sink_.wait_reported(device)) return fw::err("never reported");
    ble_select_device(state_, device);
    auto r = finish(call);
    // Only links that came up are recorded, so the list's size is also the number of links this
    // helper has opened.
    if (r) opened_.push_back((*r)["connId"]);
    return r;
  }
  // Turns the queued write into a blocking one: ble_write answers through the reply, and this
  // waits for that answer.
  Result<Json> write(const std::string& id, const Bytes& data) {
    auto reply = std::make_shared<WaitableReply>(kDeadline);
    ble_write(state_, id, data, reply);
    return reply->wait();
  }

  std::unique_ptr<MockBlueZ> mock_;
  DesktopState state_;
  BleSink& sink_ = *new BleSink();  // link threads may outlive the test by a wait
  std::vector<std::shared_future<Result<Json>>> pending_;
  // TearDown closes these again even when the test already did; a second close does nothing.
  std::vector<std::string> opened_;
};

// --- connecting ---------------------------------------------------------------------

TEST_F(BleLink, EachProfileWritesAndListensOnItsOwnCharacteristics) {
  mock_->adapter();
  struct Case {
    const char* profile;
    std::string name, write_uuid;
  };
  // "nordic" and "nordic-table" give the same profile name but write on different characteristics,
  // since the roles follow the flags. The last device offers two known services, and the table's
  // order picks CC2541.
  const std::vector<Case> cases{
      {"cc2541", "CC2541 based", uuid16("ffe1")},
      {"nordic", "Nordic Semiconductor NRF", nordic(2)},
      {"nordic-table", "Nordic Semiconductor NRF", nordic(3)},
      {"speedybee2", "SpeedyBee Type 2", uuid16("abf1")},
      {"speedybee1", "SpeedyBee Type 1", uuid16("1001")},
      {"cc2541+nordic", "CC2541 based", uuid16("ffe1")},
  };
  for (const auto& c : cases) {
    std::string device;
    // With an empty name the link takes the profile's name, so one expected string checks both the
    // match and the fallback.
    auto r = connect_picked({{"name", ""}, {"profile", c.profile}}, &device);
    ASSERT_TRUE(r) << c.profile << ": " << r.error();
    // connect_picked has already added this link to opened_, so its size is the expected
    // identifier: "1" for the first case, "2" for the second.
    EXPECT_EQ(r->dump(), Json({{"connId", std::to_string(opened_.size())}, {"deviceId", device}, {"deviceName", c.name}}).dump())
        << c.profile;
    std::string id = (*r)["connId"];
    ASSERT_TRUE(write(id, {1, 2, 3})) << c.profile;
    auto writes = mock_->writes(device);
    ASSERT_EQ(writes.size(), 1u) << c.profile;
    EXPECT_EQ(writes[0]["uuid"], c.write_uuid) << c.profile;
    // Can be sent at once: the connect call answers only after the subscription has stood or
    // failed.
    mock_->cmd({{"cmd", "notify"}, {"path", device}, {"data", {7, 8}}});
    auto data = sink_.wait_link("ble:data", id);
    ASSERT_TRUE(data) << c.profile;
    EXPECT_EQ((*data)["data"], Json({7, 8})) << c.profile;
  }
}

TEST_F(BleLink, FailuresAfterConnectingLeaveTheDeviceDisconnected) {
  mock_->adapter();
  struct Case {
    Json knobs;
    std::string error;  // a prefix of the call's text
    BleTiming timing;
  };
  BleTiming hurried;
  // Every reading is 10 s later than the last, so the third is already 20 s past the first. The 20
  // s limit for resolving services runs out without a real wait of that length.
  hurried.now = stepping_clock(10s);
  const std::vector<Case> cases{
      {{{"profile", "unknown"}}, "Unsupported device (service UUID mismatch)", {}},
      {{{"profile", "none"}}, "Unsupported device (service UUID mismatch)", {}},
      {{{"profile", "nordic"}, {"connectError", "org.bluez.Error.Failed: le-connection-abort-by-local"}},
       "le-connection-abort-by-local", {}},
      {{{"profile", "nordic"}, {"resolveDelayMs", -1}},
       "Bluetooth device connected but did not list its services within 20 s", hurried},
  };
  for (const auto& c : cases) {
    std::string device;
    auto r = connect_picked(c.knobs, &device, c.timing);
    ASSERT_FALSE(r) << c.knobs.dump();
    // rfind with position 0 can only match at the start, which makes it a prefix test.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    // The device has to be let go even when the failure comes after the connection stood, as with
    // an unknown profile.
    EXPECT_EQ(mock_->state(device)["connected"], false) << c.knobs.dump();
    EXPECT_EQ(mock_->state(device)["discovering"], false) << c.knobs.dump();
  }
  EXPECT_TRUE(state_.ble_connections.links.empty());
  EXPECT_EQ(state_.next_ble_id.load(), 0u) << "failed connects take no identifier";
}

TEST_F(BleLink, WithoutAWorkingAdapterThePickerOpensAndTheCallSaysWhy) {
  struct Case {
    std::optional<bool> adapter_powered;  // none: no adapter at all
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "No Bluetooth adapter found"},
                                         {false, "Bluetooth adapter hci0 is powered off: turn Bluetooth on and try again"}}) {
    if (c.adapter_powered) mock_->adapter(*c.adapter_powered);
    // The sink keeps the events of the earlier case, so only growth is checked. Exactly one new
    // event, the empty report, shows that the picker opens before the adapter is looked at.
    std::size_t before = sink_.all().size();
    EXPECT_EQ(outcome(finish(start(std::nullopt))), "error: " + c.error);
    auto events = sink_.all();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().first, "ble:devices-updated");
    EXPECT_EQ(events.back().second, Json::array());
  }
}

// A plain TEST, not the fixture, because the fixture's mock would put BlueZ on the bus.
TEST(BleBus, WithoutBlueZTheTextSaysToStartIt) {
  if (auto why = mock_missing()) GTEST_SKIP() << "the mock BlueZ needs python3-dbusmock: " << *why;
  // A bus where nobody owns org.bluez: a daemon of the mock's config, without the mock.
  char folder[] = "/tmp/pellan-ble-test-XXXXXX";
  // mkdtemp writes the final name into the array, so it cannot be a string literal.
  ASSERT_TRUE(::mkdtemp(folder));
  std::string address = std::string("unix:path=") + folder + "/bus";
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the daemon. The copy that dup2 makes on
  // descriptor 1 does not inherit the flag and stays open for the printed address.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  // If exec fails, the child must leave by _exit; returning would run the rest of the tests a
  // second time in the child.
  if (pid == 0) {
    ::dup2(out[1], 1);
    std::string config = (mock::kRoot / "tests/peers/ble/bus.conf").string();
    ::execlp("dbus-daemon", "dbus-daemon", "--config-file", config.c_str(), "--address", address.c_str(), "--nofork",
             "--print-address=1", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  char line[512] = {};
  pollfd p{out[0], POLLIN, 0};
  // The daemon prints its address once it is up, so the first output both gives the address and
  // shows it is time to connect. The wait is 10 s at most.
  ASSERT_GT(::poll(&p, 1, 10000), 0);
  ASSERT_GT(::read(out[0], line, sizeof line - 1), 0);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", std::string(line, std::strcspn(line, "\n")).c_str(), 1);
  // The result is only stored here and checked after the daemon is stopped and the folder removed,
  // so a failed check leaves neither behind.
  auto central = bluez::Central::open();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(central);
  EXPECT_EQ(central.error(), "Bluetooth service not running: start bluetoothd (BlueZ) and try again");
}

// The scanner half on its own, as a Remote ID receiver uses it.
TEST_F(BleLink, TheCentralsEventsNameTheDeviceAndItsAdvertisedData) {
  mock_->adapter();
  auto central = bluez::Central::open();
  ASSERT_TRUE(central) << central.error();
  auto& c = **central;
  // The scan starts before the device exists, so its appearance arrives as DeviceDiscovered.
  ASSERT_TRUE(c.start_discovery());
  std::string device = mock_->device({{"name", "RID-1"}, {"profile", "none"}, {"rssi", -70}});
  mock_->cmd({{"cmd", "advertise"},
              {"path", device},
              {"rssi", -65},
              {"serviceData", {{"0000fffa-0000-1000-8000-00805f9b34fb", {0x0d, 0x01, 0xff}}}},
              {"manufacturerData", {{"1234", {0xaa, 0x00}}}}});
  std::vector<bluez::Event::Kind> kinds;
  // At most 40 turns of up to 250 ms each, about 10 s. Events for other paths, such as the
  // adapter's, use up a turn but are not collected.
  for (int turns = 0; kinds.size() < 4 && turns < 40; ++turns)
    if (auto e = c.next_event(250ms); e && e->path == device) kinds.push_back(e->kind);
  using K = bluez::Event::Kind;
  // One advertisement with three changes gives three events in a fixed order: service data,
  // manufacturer data, then the update for the RSSI.
  EXPECT_EQ(kinds, (std::vector<K>{K::DeviceDiscovered, K::ServiceData, K::ManufacturerData, K::DeviceUpdated}));
  auto info = c.device(device);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "RID-1");
  // The advertisement's -65 has replaced the -70 the device was added with.
  EXPECT_EQ(info->rssi, -65);
  EXPECT_EQ(info->service_data,
            (std::vector<std::pair<std::string, Bytes>>{{"0000fffa-0000-1000-8000-00805f9b34fb", {0x0d, 0x01, 0xff}}}));
  EXPECT_EQ(info->manufacturer_data, (std::vector<std::pair<std::uint16_t, Bytes>>{{1234, {0xaa, 0x00}}}));
  c.stop_discovery();
  EXPECT_FALSE(mock_->discovering());
}

// --- picker and preferred modes ---------------------------------------------------------

TEST_F(BleLink, ThePickerOpensEmptyThenReportsEachDeviceAsItIsSeen) {
  mock_->adapter();
  auto call = start(std::nullopt);
  wait_scanning();
  EXPECT_EQ(sink_.all().front().first, "ble:devices-updated") << "the picker opens before any Bluetooth work";
  std::string named = mock_->device({{"name", "FC-1"}, {"rssi", -60}});
  std::string unnamed = mock_->device({{"name", ""}});
  auto first = sink_.wait_reported(named);
  auto second = sink_.wait_reported(unnamed);
  ASSERT_TRUE(first && second);
  // Whole texts are compared, so an extra or missing field in the picker's entry fails too.
  EXPECT_EQ(first->dump(), Json::array({{{"deviceId", named},
                                         {"deviceName", "FC-1"},
                                         {"address", "AA:BB:CC:DD:EE:01"},
                                         {"rssi", -60},
                                         {"serviceUuids", {nordic(1)}}}})
                               .dump());
  // The picker shows an unnamed device as "". The profile's name can stand in only after
  // connecting, as the end of this test shows.
  EXPECT_EQ((*second)[0]["deviceName"], "");
  EXPECT_EQ((*second)[0]["rssi"], nullptr);
  // Seen again: reported again.
  mock_->cmd({{"cmd", "advertise"}, {"path", named}, {"rssi", -50}});
  // Only the new report can have -50, since the first one had -60.
  ASSERT_TRUE(sink_.wait([&](const std::string& n, const Json& p) {
    return n == "ble:devices-updated" && p.size() == 1 && p[0]["rssi"] == -50;
  }));
  ble_select_device(state_, unnamed);
  auto r = finish(call);
  ASSERT_TRUE(r) << r.error();
  opened_.push_back((*r)["connId"]);
  EXPECT_EQ((*r)["deviceName"], "Nordic Semiconductor NRF");
  EXPECT_FALSE(mock_->discovering()) << "the scan stops once a device is chosen";
}

TEST_F(BleLink, CancelStopsTheScanAndNothingIsPending) {
  mock_->adapter();
  auto call = start(std::string("   "));  // only white space: the picker
  wait_scanning();
  ble_cancel_select(state_);
  EXPECT_EQ(outcome(finish(call)), "error: User cancelled Bluetooth device selection");
  EXPECT_FALSE(mock_->discovering());
  // No pending choice: both answer nothing and change nothing.
  ble_select_device(state_, "/org/bluez/hci0/dev_X");
  ble_cancel_select(state_);
  // Answering when nothing is pending must not leave a choice behind for the next connect to pick
  // up.
  EXPECT_FALSE(state_.ble_selection.value.has_value());
}

TEST_F(BleLink, ASecondConnectEndsTheFirstAndKeepsItsOwnPicker) {
  mock_->adapter();
  auto first = start(std::nullopt);
  wait_scanning();
  // An empty identifier counts as none, so this opens a picker as well. It ends the first call
  // with a text of its own, different from the one for a user's cancel.
  auto second = start(std::string(""));
  EXPECT_EQ(outcome(finish(first)), "error: Bluetooth device selection cancelled");
  // The mock's adapter stops scanning for everyone when the first call stops its scan; BlueZ would
  // go on for the second. The mock announces new devices either way.
  ASSERT_TRUE(
      sink_.wait([](const std::string& n, const Json& p) { return n == "ble:devices-updated" && p.empty(); }, 2));
  // The first call's end must not have taken the second's choice away.
  std::string device = mock_->device({{"name", "FC-2"}});
  ASSERT_TRUE(sink_.wait_reported(device));
  ble_select_device(state_, device);
  auto r = finish(second);
  ASSERT_TRUE(r) << r.error();
  opened_.push_back((*r)["connId"]);
  EXPECT_EQ((*r)["deviceName"], "FC-2");
}

TEST_F(BleLink, AChoiceThisScanNeverReportedIsNoLongerAvailable) {
  mock_->adapter();
  auto call = start(std::nullopt);
  wait_scanning();
  // The path is well formed, but no report of this scan named it, so the call must fail rather
  // than try to connect.
  ble_select_device(state_, "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_99");
  EXPECT_EQ(outcome(finish(call)), "error: Selected Bluetooth device is no longer available");
  EXPECT_FALSE(mock_->discovering());
}

TEST_F(BleLink, PreferredModeLooksForTheExactIdentifierForFifteenSeconds) {
  mock_->adapter();
  std::string wanted = mock_->device({{"name", "FC-P"}});
  // It advertises all along, so a near miss would match.
  std::atomic<bool> stop{false};
  std::thread advertise([&] {
    for (int i = 0; !stop; ++i) {
      // The RSSI runs from -40 to -49 and round again, so one advertisement always differs from
      // the next.
      mock_->cmd({{"cmd", "advertise"}, {"path", wanted}, {"rssi", -40 - i % 10}});
      std::this_thread::sleep_for(50ms);
    }
  });
  struct Case {
    std::string preferred;
    std::vector<std::chrono::milliseconds> clock;
    int readings;  // of the clock when the search gave up
  };
  // The first reading starts the limit. At 15000 ms the search goes on, at 15001 ms it gives up,
  // which makes three readings; a jump to 16 s ends it at the second. The trailing space in the
  // first case shows that an identifier is compared as given, not trimmed.
  const std::vector<Case> cases{
      {wanted + " ", {0ms, 15000ms, 15001ms}, 3},  // 15.000 s is not yet too late
      {"/org/bluez/hci0/dev_AA_BB_CC_DD_EE_77", {0ms, 16s}, 2},
  };
  for (const auto& c : cases) {
    auto readings = std::make_shared<std::atomic<int>>(0);
    BleTiming timing;
    timing.now = clock_of(c.clock, readings);
    EXPECT_EQ(outcome(finish(start(c.preferred, timing))), "error: Preferred Bluetooth device not found") << c.preferred;
    EXPECT_EQ(readings->load(), c.readings) << c.preferred;
    EXPECT_FALSE(mock_->discovering());
  }
  auto r = finish(start(wanted));
  // The thread must be stopped and joined before the ASSERT below can return, because destroying a
  // joinable std::thread ends the program.
  stop = true;
  advertise.join();
  ASSERT_TRUE(r) << r.error();
  opened_.push_back((*r)["connId"]);
  EXPECT_EQ((*r)["deviceId"], wanted);
  EXPECT_EQ((*r)["deviceName"], "FC-P");
  EXPECT_EQ(sink_.count("ble:devices-updated"), 0u) << "preferred mode reports nothing to the picker";
}

// --- writing ------------------------------------------------------------------------------

std::vector<std::size_t> sizes(const Json& writes) {
  std::vector<std::size_t> out;
  for (const auto& w : writes) out.push_back(w["data"].size());
  return out;
}

TEST_F(BleLink, WritesGoInPiecesOfTheLinksSizeWithTheTypeTheFlagsAllow) {
  mock_->adapter();
  struct Case {
    Json knobs;
    std::size_t total;
    std::vector<std::size_t> pieces;
    // BlueZ's write type: "command" goes without a response, "request" waits for one.
    std::string type;
  };
  // The CC2541 profile writes 20 bytes at a time and Nordic 182, unless an MTU of 23 cuts that to
  // 20. Without the write-without-response flag the pieces go as requests, so 200 bytes become
  // requests of 182 and 18. The empty write still answers with success and sends nothing.
  const std::vector<Case> cases{
      {{{"profile", "cc2541"}}, 45, {20, 20, 5}, "command"},
      {{{"profile", "nordic"}}, 400, {182, 182, 36}, "command"},
      {{{"profile", "nordic"}}, 0, {}, ""},
      {{{"profile", "nordic"}, {"mtu", 23}}, 45, {20, 20, 5}, "command"},
      {{{"profile", "speedybee2"}, {"writeWithoutResponse", false}}, 200, {182, 18}, "request"},
  };
  for (const auto& c : cases) {
    std::string device;
    auto r = connect_picked(c.knobs, &device);
    ASSERT_TRUE(r) << c.knobs.dump() << ": " << r.error();
    Bytes data(c.total);
    // The values count up and wrap at 256, so the three pieces of 400 bytes start with 0, 182 and
    // 108, and a lost or swapped piece shows in the joined data.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(outcome(write((*r)["connId"], data)), "null") << c.knobs.dump();
    auto writes = mock_->writes(device);
    EXPECT_EQ(sizes(writes), c.pieces) << c.knobs.dump();
    Bytes joined;
    for (const auto& w : writes) {
      EXPECT_EQ(w["type"], c.type) << c.knobs.dump();
      for (const auto& b : w["data"]) joined.push_back(b.get<std::uint8_t>());
    }
    EXPECT_EQ(joined, data) << c.knobs.dump();
  }
}

TEST_F(BleLink, OverlappingWritesArriveWholeInTheOrderSent) {
  mock_->adapter();
  std::string device;
  auto r = connect_picked({{"profile", "cc2541"}}, &device);
  ASSERT_TRUE(r) << r.error();
  std::string id = (*r)["connId"];
  // Many pieces each, sent together as the page's pool calls would be.
  std::vector<std::shared_ptr<WaitableReply>> replies;
  // Each block is 200 bytes of one value, ten pieces of 20. All four are queued before any reply
  // is awaited, so a piece of one block inside another would show as a mixed run.
  for (std::uint8_t block = 1; block <= 4; ++block) {
    replies.push_back(std::make_shared<WaitableReply>(kDeadline));
    ble_write(state_, id, Bytes(200, block), replies.back());
  }
  for (auto& reply : replies) EXPECT_EQ(outcome(reply->wait()), "null");
  Bytes joined;
  for (const auto& w : mock_->writes(device))
    for (const auto& b : w["data"]) joined.push_back(b.get<std::uint8_t>());
  Bytes expected;
  for (std::uint8_t block = 1; block <= 4; ++block) expected.insert(expected.end(), 200, block);
  EXPECT_EQ(joined, expected);
}

TEST_F(BleLink, WriteFailuresNameTheLinkOrPassTheDevicesRefusalOn) {
  mock_->adapter();
  EXPECT_EQ(outcome(write("9", {1})), "error: Bluetooth connection 9 not found");
  // The knob holds a D-Bus error name and its message; only the message reaches the caller.
  auto r = connect_picked({{"profile", "nordic"}, {"writeError", "org.bluez.Error.Failed: Operation failed with ATT error: 0x03"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(outcome(write((*r)["connId"], Bytes(400, 1))), "error: Operation failed with ATT error: 0x03");
}

// --- the link thread ------------------------------------------------------------------------

TEST_F(BleLink, NotificationsArriveAsTheyCameThenClosedFollowsTheClose) {
  mock_->adapter();
  std::string device;
  auto r = connect_picked({{"profile", "nordic"}}, &device);
  ASSERT_TRUE(r) << r.error();
  std::string id = (*r)["connId"];
  // Covers bytes that are not text, an empty notification, which must still arrive as an event,
  // and a long one whose size marks the end of the series.
  const std::vector<Bytes> sent{{0, 255, 10, 13}, {}, Bytes(182, 0x7e)};
  for (const auto& data : sent) mock_->cmd({{"cmd", "notify"}, {"path", device}, {"data", data}});
  ASSERT_TRUE(sink_.wait([&](const std::string& n, const Json& p) {
    return n == "ble:data" && p["connId"] == id && p["data"].size() == 182;
  }));
  std::vector<std::string> expected;
  for (const auto& data : sent) expected.push_back("ble:data " + Json({{"connId", id}, {"data", data}}).dump());
  EXPECT_EQ(sink_.of(id), expected);

  ble_close(state_, id);
  ble_close(state_, id);  // again: nothing
  ble_close(state_, "77");
  // Waited for, because the link's own thread sends the closed event, not ble_close itself.
  ASSERT_TRUE(sink_.wait_link("ble:closed", id));
  expected.push_back("ble:closed " + Json({{"connId", id}}).dump());
  EXPECT_EQ(sink_.of(id), expected);
  EXPECT_EQ(mock_->state(device)["connected"], false);
  EXPECT_TRUE(state_.ble_connections.links.empty());
}

TEST_F(BleLink, AFloodOfNotificationsArrivesCompleteAndInOrder) {
  mock_->adapter();
  std::string device;
  auto r = connect_picked({{"profile", "nordic"}}, &device);
  ASSERT_TRUE(r) << r.error();
  std::string id = (*r)["connId"];
  const int count = 3000;
  auto sent = mock_->cmd({{"cmd", "flood"}, {"path", device}, {"count", count}, {"size", 20}});
  ASSERT_EQ(sent["count"], count);
  // Waits for as many data events as were sent before looking at their order.
  ASSERT_TRUE(sink_.wait([&](const std::string& n, const Json& p) { return n == "ble:data" && p["connId"] == id; },
                         count));
  int expected = 0;
  for (const auto& line : sink_.of(id)) {
    // A recorded line is the event's name, a space and the JSON, so the payload starts after the
    // first space.
    auto data = Json::parse(line.substr(line.find(' ') + 1))["data"];
    ASSERT_EQ(data.size(), 20u);
    // The first four bytes hold the sequence number, highest byte first: 0, 0, 11, 183 is 11 * 256
    // + 183 = 2999, the last one. A lost, doubled or swapped notification fails at the first place
    // it shows.
    int sequence = (data[0].get<int>() << 24) | (data[1].get<int>() << 16) | (data[2].get<int>() << 8) | data[3].get<int>();
    ASSERT_EQ(sequence, expected++);
  }
  EXPECT_EQ(expected, count);
}

TEST_F(BleLink, AStreamThatEndsClosesTheLinkButKeepsItsRecord) {
  mock_->adapter();
  std::string device;
  auto r = connect_picked({{"profile", "speedybee1"}}, &device);
  ASSERT_TRUE(r) << r.error();
  std::string id = (*r)["connId"];
  mock_->cmd({{"cmd", "disconnect"}, {"path", device}});
  ASSERT_TRUE(sink_.wait_link("ble:closed", id));
  EXPECT_EQ(sink_.of(id), std::vector<std::string>{"ble:closed " + Json({{"connId", id}}).dump()});
  EXPECT_TRUE(state_.ble_connections.find(id)) << "the record stays until ble_close";
  // The text differs from that for an unknown identifier: the record is found, but its device has
  // gone.
  EXPECT_EQ(outcome(write(id, {1})), "error: Not connected");
}

TEST_F(BleLink, ASubscriptionThatFailsGivesAnErrorAndNothingElse) {
  mock_->adapter();
  auto r = connect_picked({{"profile", "nordic"}, {"startNotifyError", "org.bluez.Error.NotPermitted: Notify not permitted"}});
  // The connect succeeds although the subscription failed. The link gets its identifier, and the
  // reason comes as a ble:error event instead.
  ASSERT_TRUE(r) << r.error();
  std::string id = (*r)["connId"];
  // The call answers once the subscription has stood or failed: its error is already out.
  EXPECT_EQ(sink_.of(id),
            std::vector<std::string>{"ble:error " + Json({{"connId", id}, {"message", "Notify not permitted"}}).dump()});
  ble_close(state_, id);
  // A later link's closed event has come through the same sink: still nothing more for this one.
  auto next = connect_picked({{"profile", "nordic"}});
  ASSERT_TRUE(next) << next.error();
  ble_close(state_, (*next)["connId"]);
  ASSERT_TRUE(sink_.wait_link("ble:closed", (*next)["connId"]));
  // The one line is the earlier error, so closing a link that never subscribed sends no
  // ble:closed.
  EXPECT_EQ(sink_.of(id).size(), 1u);
}

}  // namespace
}  // namespace pellan
