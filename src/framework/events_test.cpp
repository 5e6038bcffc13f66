#include "framework/events.h"

#include "framework/app.h"

#include <gtest/gtest.h>

#include <numeric>

namespace fw {
namespace {

const auto kAll = [](std::string_view) { return true; };

std::vector<std::uint8_t> count_up(std::size_t n, std::uint8_t from = 0) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

bool data(EventQueue& q, const char* event, const char* id, const std::vector<std::uint8_t>& bytes) {
  return q.push_data(event, event[0] == 's' ? "portId" : "connId", id, bytes.data(), bytes.size());
}

std::string take(EventQueue& q, bool& more) { return q.take_batch(kAll, more); }

TEST(EventQueue, JoinsALinksPendingDataInOrderAndKeepsOtherEventsInPlace) {
  EventQueue q;
  EXPECT_TRUE(data(q, "serial:data", "1", {1, 2}));  // the first push schedules a flush
  EXPECT_FALSE(data(q, "net:data", "7", {9}));
  EXPECT_FALSE(data(q, "serial:data", "1", {3}));
  EXPECT_FALSE(data(q, "serial:data", "2", {4}));
  EXPECT_FALSE(q.push("serial:closed", R"({"portId":"1"})"));
  data(q, "serial:data", "1", {5});  // after its closed event: an event of its own
  bool more = true;
  EXPECT_EQ(take(q, more),
            R"(window.__pellanDeliver&&window.__pellanDeliver([["serial:data",{"portId":"1","data":[1,2,3]}],)"
            R"(["net:data",{"connId":"7","data":[9]}],["serial:data",{"portId":"2","data":[4]}],)"
            R"(["serial:closed",{"portId":"1"}],["serial:data",{"portId":"1","data":[5]}]]))");
  EXPECT_FALSE(more);
  EXPECT_FALSE(q.batch_done());
  EXPECT_EQ(q.pending_bytes(), 0u);
}

TEST(EventQueue, JoinedDataStopsGrowingAtItsSize) {
  EventQueue q;
  auto half = count_up(kMaxJoinedBytes / 2);
  for (int i = 0; i < 3; ++i) data(q, "net:data", "1", half);
  bool more = false;
  std::string batch = take(q, more);
  // Two events: the third block did not fit the first.
  std::size_t events = 0;
  for (auto at = batch.find("net:data"); at != std::string::npos; at = batch.find("net:data", at + 1)) ++events;
  EXPECT_EQ(events, 2u);
}

TEST(EventQueue, AtMostTwoBatchesAreOutAndLaterDataWaitsForThem) {
  EventQueue q;
  bool again = true;
  data(q, "net:data", "1", count_up(40));
  std::string first = take(q, again);
  EXPECT_NE(first.find("__pellanBytes(\""), std::string::npos);  // 32 bytes and more travel as base64
  EXPECT_FALSE(again);
  // One batch out: the next small read goes at once.
  EXPECT_TRUE(data(q, "net:data", "1", {41}));
  EXPECT_NE(take(q, again), "");
  // Two out: taken data is not joined again, and what comes now waits for the page.
  EXPECT_FALSE(data(q, "net:data", "1", {42}));
  EXPECT_FALSE(data(q, "net:data", "1", {43}));
  EXPECT_EQ(take(q, again), "");
  EXPECT_TRUE(q.batch_done());
  EXPECT_EQ(take(q, again), R"(window.__pellanDeliver&&window.__pellanDeliver([["net:data",{"connId":"1","data":[42,43]}]]))");
  EXPECT_FALSE(q.batch_done());
  EXPECT_FALSE(q.batch_done());
}

TEST(EventQueue, ABatchStopsAtItsBudgetAndSkipsEventsNobodyHears) {
  EventQueue q;
  for (int i = 0; i < 3; ++i) q.push("a", std::string(600, '1'));
  q.push("b", "2");
  bool more = false;
  std::string batch = q.take_batch([](std::string_view e) { return e == "a"; }, more, 1000);
  EXPECT_EQ(batch.size(), std::string(R"(window.__pellanDeliver&&window.__pellanDeliver([["a",]]))").size() + 1200 + 7);
  EXPECT_TRUE(more);
  q.batch_done();
  batch = q.take_batch([](std::string_view e) { return e == "a"; }, more, 1000);
  EXPECT_NE(batch.find("\"a\""), std::string::npos);
  EXPECT_EQ(batch.find("\"b\""), std::string::npos);
  EXPECT_FALSE(more);
}

TEST(EventQueue, ALinkFarBehindReportsOneOverrunAndStaysBounded) {
  const std::size_t cap = 1000;
  EventQueue q(cap);
  auto block = count_up(100);
  for (int i = 0; i < 50; ++i) data(q, "serial:data", "3", block);
  data(q, "serial:data", "4", block);  // another link is not held back
  EXPECT_EQ(q.pending_bytes() > cap, true);  // the error event's text counts too
  EXPECT_LT(q.pending_bytes(), 2 * cap + 200);
  bool more = false;
  std::string batch = take(q, more);
  EXPECT_FALSE(more);
  const std::string overrun = R"(["serial:error",{"portId":"3","message":")" + overrun_message(cap) + "\"}]";
  auto at = batch.find(overrun);
  ASSERT_NE(at, std::string::npos) << batch;
  EXPECT_EQ(batch.find("serial:error", at + overrun.size()), std::string::npos);  // once
  EXPECT_NE(batch.find(R"("portId":"4")"), std::string::npos);
  // Once its backlog is delivered, the link's data flows again.
  q.batch_done();
  data(q, "serial:data", "3", {7});
  EXPECT_EQ(take(q, more), R"(window.__pellanDeliver&&window.__pellanDeliver([["serial:data",{"portId":"3","data":[7]}]]))");
}

TEST(EventQueue, ANewPageGetsNothingOfTheOldOnes) {
  EventQueue q;
  data(q, "serial:data", "1", {1});
  q.push("x", "1");
  q.clear();
  bool more = true;
  EXPECT_EQ(take(q, more), "");
  EXPECT_FALSE(more);
  EXPECT_EQ(q.pending_bytes(), 0u);
  EXPECT_TRUE(data(q, "serial:data", "1", {2}));
}

// A page's sink: its links' events, data and others, go on until the page ends, then nowhere.
TEST(PageSink, PassesEventsOnUntilThePageEnds) {
  struct Heard : EventSink {
    std::vector<std::string> events;
    void emit(std::string_view event, Json) override { events.emplace_back(event); }
  } app;
  PageSink page(app);
  const std::uint8_t byte = 7;
  page.emit("net:closed", Json::object());
  page.emit_data("net:data", "connId", "1", &byte, 1);
  EXPECT_FALSE(page.ended());
  page.end();
  page.emit("net:closed", Json::object());
  page.emit_data("serial:data", "portId", "2", &byte, 1);
  EXPECT_TRUE(page.ended());
  EXPECT_EQ(app.events, (std::vector<std::string>{"net:closed", "net:data"}));
}

}  // namespace
}  // namespace fw
