#include "rid_ble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../tests/native/mock_bluez.h"
#include "../tests/native/recording.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;
using mock::MockBlueZ;

constexpr auto kDeadline = 10s;
const std::string kFffa = kRemoteIdServiceUuid;
const std::string kBattery = "0000180f-0000-1000-8000-00805f9b34fb";

// The scanner's advertisements, on top of the plain recording.
class RidSink : public mock::RecordingSink {
 public:
  RidSink() : RecordingSink(kDeadline) {}
  // The first advertisement of the device whose 0xFFFA service data has that message counter.
  std::optional<Json> wait_counter(const std::string& path, int counter) {
    return wait("ridble:data", [&](const Json& p) {
      if (p["id"] != path) return false;
      for (auto& entry : p["serviceData"])
        if (entry["uuid"] == kFffa && entry["data"].size() > 1 && entry["data"][1] == counter) return true;
      return false;
    });
  }
};

Json status(bool running, const char* state) { return Json{{"running", running}, {"state", state}}; }

class RidBle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = mock::mock_missing()) GTEST_SKIP() << "the mock BlueZ needs python3-dbusmock: " << *why;
    mock_ = std::make_unique<MockBlueZ>();
  }
  void TearDown() override {
    // The scanner ends before the bus and the sink it uses.
    ridble_stop(state_);
    state_.rid_ble_runtime.value.thread.reset();
    mock_.reset();
  }
  // The scan is on once the adapter discovers; devices added after that are reported.
  void wait_discovering() {
    for (auto until = std::chrono::steady_clock::now() + kDeadline; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
      if (mock_->discovering()) return;
    FAIL() << "the scan did not start";
  }

  // The status once a scan that ended by itself has let go of its mark.
  Json wait_stopped() {
    for (auto until = std::chrono::steady_clock::now() + kDeadline;
         ridble_status(state_)["running"] == true && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(10ms);
    return ridble_status(state_);
  }

  std::unique_ptr<MockBlueZ> mock_;
  RidSink sink_;
  DesktopState state_;
};

TEST_F(RidBle, StartTwiceRunsOneScanner) {
  mock_->adapter();
  EXPECT_EQ(ridble_start(sink_, state_), status(true, "starting"));
  auto* scanner = state_.rid_ble_runtime.value.thread.get();
  EXPECT_EQ(ridble_start(sink_, state_), status(true, "running"));
  EXPECT_EQ(state_.rid_ble_runtime.value.thread.get(), scanner);
  EXPECT_EQ(ridble_status(state_), status(true, "running"));
  wait_discovering();

  EXPECT_EQ(ridble_stop(state_), status(false, "stopped"));
  EXPECT_EQ(ridble_status(state_), status(false, "stopped"));
  EXPECT_EQ(ridble_start(sink_, state_), status(true, "starting")) << "after a stop a new scan starts";
  EXPECT_EQ(sink_.count("ridble:error"), 0u);
}

// The scan ends by itself without an adapter; it must not keep claiming to run.
TEST_F(RidBle, WithoutAnAdapterTheErrorComesAndTheNextStartScansAfresh) {
  EXPECT_EQ(ridble_start(sink_, state_), status(true, "starting"));
  EXPECT_EQ(sink_.wait("ridble:error"), Json("No Bluetooth adapter found"));
  EXPECT_EQ(wait_stopped(), status(false, "stopped"));

  mock_->adapter();
  EXPECT_EQ(ridble_start(sink_, state_), status(true, "starting"));
  wait_discovering();
  auto path = mock_->device({{"profile", "none"}, {"serviceData", {{kFffa, {0x0D, 1}}}}});
  EXPECT_TRUE(sink_.wait_counter(path, 1));
  EXPECT_EQ(sink_.count("ridble:error"), 1u);
}

// bluetoothd restarting ends the bus connection's events: the scan ends and says so.
TEST_F(RidBle, ABlueZThatGoesEndsTheScan) {
  mock_->adapter();
  ridble_start(sink_, state_);
  wait_discovering();
  mock_.reset();
  auto error = sink_.wait("ridble:error");
  ASSERT_TRUE(error);
  EXPECT_NE(error->get<std::string>().find("start the scan again"), std::string::npos) << *error;
  EXPECT_EQ(wait_stopped(), status(false, "stopped"));
}

TEST_F(RidBle, ReportsRemoteIdAdvertisementsWithAllTheirData) {
  mock_->adapter();
  ridble_start(sink_, state_);
  wait_discovering();
  struct Case {
    const char* what;
    Json device;  // the mock's device knobs
    bool reported;
    std::function<void(const Json&)> check = {};
  };
  const Case cases[] = {
      // First: the scanner takes devices in order, so it has been judged once the others are in.
      {"other service data only", {{"serviceData", {{kBattery, {0x0D, 1}}}}}, false},
      {"0xFFFA beside another service-data entry",
       {{"serviceData", {{kFffa, {0x0D, 1, 0x02}}, {kBattery, {0x55}}}}, {"rssi", -70}},
       true,
       [](const Json& p) {
         auto entries = p["serviceData"];
         std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a["uuid"] < b["uuid"]; });
         EXPECT_EQ(entries, Json::parse(R"([{"uuid":"0000180f-0000-1000-8000-00805f9b34fb","data":[85]},)"
                                        R"({"uuid":"0000fffa-0000-1000-8000-00805f9b34fb","data":[13,1,2]}])"));
         EXPECT_EQ(p["rssi"], -70);
         EXPECT_EQ(p["manufacturerData"], nullptr);
       }},
      {"manufacturer data of company 0x1234",
       {{"serviceData", {{kFffa, {0x0D, 1}}}}, {"manufacturerData", {{"4660", {1, 2}}}}, {"name", "RID-7"}},
       true,
       [](const Json& p) {
         EXPECT_EQ(p["manufacturerData"], Json::array({0x34, 0x12, 1, 2}));
         EXPECT_EQ(p["localName"], "RID-7");
       }},
      // What broadcasters do: the service list a discovery filter matches does not name 0xFFFA.
      {"0xFFFA only in the service data",
       {{"serviceData", {{kFffa, {0x0D, 1}}}}},
       true,
       [](const Json& p) {
         EXPECT_EQ(p["serviceUuids"], Json::array());
         EXPECT_EQ(p["localName"], nullptr);
         EXPECT_EQ(p["rssi"], nullptr);
       }},
      {"0xFFFA only in the service list", {{"uuids", {kFffa}}}, true,
       [](const Json& p) { EXPECT_EQ(p["serviceUuids"], Json::array({kFffa})); }},
  };
  std::vector<std::pair<const Case*, std::string>> devices;
  for (const auto& c : cases) {
    Json knobs = c.device;
    knobs["profile"] = "none";
    devices.emplace_back(&c, mock_->device(knobs));
  }
  for (const auto& [c, path] : devices) {
    SCOPED_TRACE(c->what);
    if (!c->reported) continue;
    auto p = sink_.wait("ridble:data", [&](const Json& p) { return p["id"] == path; });
    ASSERT_TRUE(p);
    std::string address = path.substr(path.rfind("dev_") + 4);
    std::replace(address.begin(), address.end(), '_', ':');
    EXPECT_EQ((*p)["address"], address);
    c->check(*p);
  }
  for (const auto& [c, path] : devices)
    if (!c->reported) {
      EXPECT_FALSE(sink_.seen("ridble:data", [&](const Json& p) { return p["id"] == path; })) << c->what;
    }
}

// Each renewed advertisement is reported, not only a device's first.
TEST_F(RidBle, ReportsEveryRenewedAdvertisement) {
  mock_->adapter();
  ridble_start(sink_, state_);
  wait_discovering();
  auto path = mock_->device({{"profile", "none"}, {"serviceData", {{kFffa, {0x0D, 1}}}}});
  ASSERT_TRUE(sink_.wait_counter(path, 1));
  for (int counter = 2; counter <= 4; ++counter) {
    mock_->cmd({{"cmd", "advertise"}, {"path", path}, {"serviceData", {{kFffa, {0x0D, counter}}}}});
    EXPECT_TRUE(sink_.wait_counter(path, counter)) << counter;
  }
}

}  // namespace
}  // namespace pellan
