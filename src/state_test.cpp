/*
 * Checks a fresh DesktopState with null streams: id counting, closing links through LinkTable, and
 * starting values.
 */
#include "state.h"

#include <gtest/gtest.h>

namespace pellan {
namespace {

TEST(DesktopState, IdentifiersCountPerModuleAndAreNeverReused) {
  DesktopState s;
  EXPECT_EQ(next_id(s.next_serial_id), "1");
  EXPECT_EQ(next_id(s.next_net_id), "1");  // modules overlap
  EXPECT_EQ(next_id(s.next_ntrip_id), "1");
  EXPECT_EQ(next_id(s.next_net_id), "2");  // TCP and UDP share one counter

  // Closing erases the table entry but leaves the counter at 1, so the next id is "2".
  s.serial_connections.insert("1", {nullptr, new_running_flag()});
  s.serial_connections.close("1");
  EXPECT_EQ(next_id(s.next_serial_id), "2");
}

TEST(DesktopState, ClosingClearsTheRunningFlagAndTwiceIsHarmless) {
  DesktopState s;
  auto flag = new_running_flag();
  s.net_connections.insert("7", {nullptr, nullptr, flag});
  EXPECT_TRUE(s.net_connections.close("7").has_value());
  // The record held a copy of the shared pointer, so the store in close shows here.
  EXPECT_FALSE(flag->load());
  EXPECT_FALSE(s.net_connections.close("7").has_value());
  EXPECT_FALSE(s.net_connections.find("7").has_value());
}

TEST(DesktopState, StartsEmpty) {
  DesktopState s;
  EXPECT_FALSE(s.close_confirmed.load());
  // This running is a shared pointer: false means no flag exists yet, not a cleared one.
  EXPECT_FALSE(s.rid_network_runtime.value.running);
  EXPECT_FALSE(s.rid_ble_runtime.value.running);
  EXPECT_FALSE(s.tlog_runtime.value.active_path);
  EXPECT_FALSE(s.update_runtime.value.installer_path);
  EXPECT_TRUE(s.serial_connections.links.empty());
}

}  // namespace
}  // namespace pellan
