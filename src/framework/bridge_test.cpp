#include "framework/bridge.h"

#include <gtest/gtest.h>

#include <deque>

namespace fw {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

BridgeMessage message(std::optional<std::string> token, std::optional<std::string> command,
                      BridgeMessage::Args args = BridgeMessage::Args::Text, std::string text = "{}",
                      std::optional<std::string> bytes = "") {
  return BridgeMessage{true, 4, std::move(token), std::move(command), args, std::move(text), std::move(bytes)};
}

TEST(Bridge, RefusesMessagesThatAreNotTheProgramsOwn) {
  BridgeMessage not_a_list;
  BridgeMessage too_short = message(kToken, "runtime_info");
  too_short.length = 3;
  struct Case {
    const char* what;
    BridgeMessage m;
    std::string error;
  } cases[] = {
      {"not a list", not_a_list, kRefusedSender},
      {"a list of another length", too_short, kRefusedSender},
      {"no token", message(std::nullopt, "runtime_info"), kRefusedSender},
      {"an empty token", message("", "runtime_info"), kRefusedSender},
      {"a wrong token", message(kToken.substr(1) + "0", "runtime_info"), kRefusedSender},
      {"the token's prefix", message(kToken.substr(0, 16), "runtime_info"), kRefusedSender},
      {"no command", message(kToken, std::nullopt), "the message names no command"},
      {"an empty command", message(kToken, ""), "the message names no command"},
      {"arguments of another kind", message(kToken, "runtime_info", BridgeMessage::Args::Other),
       "the command's arguments are neither JSON text nor bytes"},
      {"no arguments", message(kToken, "runtime_info", BridgeMessage::Args::Absent),
       "the command's arguments are neither JSON text nor bytes"},
      {"malformed JSON", message(kToken, "tcp_connect", BridgeMessage::Args::Text, R"({"host":)"),
       "the command's arguments are not valid JSON"},
      {"trailing text", message(kToken, "tcp_connect", BridgeMessage::Args::Text, R"({} x)"),
       "the command's arguments are not valid JSON"},
      {"byte arrays that are no text", message(kToken, "net_write", BridgeMessage::Args::Text, "{}", std::nullopt),
       "the message's byte arrays are not text"},
      {"byte arrays that are no object", message(kToken, "net_write", BridgeMessage::Args::Text, "{}", "[1]"),
       "the message's byte arrays are not an object"},
      {"byte arrays beside arguments that are no object",
       message(kToken, "net_write", BridgeMessage::Args::Text, "[]", R"({"data":"AAEC"})"),
       "the message's byte arrays are not an object"},
      {"a byte array that is no base64", message(kToken, "net_write", BridgeMessage::Args::Text, "{}", R"({"data":"A!=="})"),
       "the message's byte array `data` is not base64"},
      {"a byte array that is a number", message(kToken, "net_write", BridgeMessage::Args::Text, "{}", R"({"data":1})"),
       "the message's byte array `data` is not base64"},
  };
  for (const auto& c : cases) {
    auto call = decode_call(c.m, kToken);
    ASSERT_FALSE(call) << c.what;
    EXPECT_EQ(call.error(), c.error) << c.what;
  }
  // A program without a token accepts nothing, not even a message without one.
  EXPECT_FALSE(decode_call(message("", "runtime_info"), ""));
}

TEST(Bridge, DecodesArgumentsAndNotesKeysGivenTwice) {
  auto call = decode_call(message(kToken, "tcp_connect", BridgeMessage::Args::Text,
                                  R"({"host":"a","port":1,"opts":{"x":1,"x":2},"host":"b"})"),
                          kToken);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "tcp_connect");
  EXPECT_FALSE(call->bytes_payload);
  EXPECT_EQ(call->args["port"], 1);
  EXPECT_EQ(call->duplicate_keys, (std::set<std::string>{"/host", "/opts/x"}));

  auto with_bytes = decode_call(
      message(kToken, "net_write", BridgeMessage::Args::Text, R"({"connId":"1"})", R"({"data":"AAEC/w=="})"), kToken);
  ASSERT_TRUE(with_bytes);
  EXPECT_EQ(with_bytes->args["connId"], "1");
  ASSERT_TRUE(with_bytes->args["data"].is_binary());
  EXPECT_EQ(with_bytes->args["data"].get_binary(), (std::vector<std::uint8_t>{0, 1, 2, 255}));

  auto bytes = decode_call(message(kToken, "tlog_append", BridgeMessage::Args::Bytes, ""), kToken);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->bytes_payload);
  EXPECT_TRUE(bytes->args.is_null());

  auto empty = decode_call(message(kToken, "runtime_info", BridgeMessage::Args::Text, ""), kToken);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->args, Json::object());
}

TEST(Bridge, ReadsBase64) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::uint8_t>> bytes;
  } cases[] = {
      {"", std::vector<std::uint8_t>{}},
      {"AA==", std::vector<std::uint8_t>{0}},
      {"AAE=", std::vector<std::uint8_t>{0, 1}},
      {"AAEC", std::vector<std::uint8_t>{0, 1, 2}},
      {"+/+/", std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}},
      {"AAE", std::nullopt},     // not whole groups
      {"A===", std::nullopt},    // three pads
      {"AA=A", std::nullopt},    // a pad inside
      {"AA\nA", std::nullopt},  // a line break
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

// The main thread as a queue the test runs by hand.
struct Main {
  std::deque<std::function<void()>> tasks;
  CallReply::Post post() {
    return [this](std::function<void()> fn) { tasks.push_back(std::move(fn)); };
  }
  void run() {
    while (!tasks.empty()) {
      auto fn = std::move(tasks.front());
      tasks.pop_front();
      fn();
    }
  }
};

TEST(Bridge, AnswersReachOnlyThePageThatAsked) {
  Main main;
  auto pages = std::make_shared<PageGeneration>();
  std::vector<Answer> delivered;
  auto reply_for_this_page = [&] {
    return std::make_shared<CallReply>(pages, main.post(), [&](Answer a) { delivered.push_back(std::move(a)); });
  };

  auto early = reply_for_this_page();
  auto late = reply_for_this_page();
  early->resolve(Json{{"ok", true}});
  main.run();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(delivered[0].resolved);
  EXPECT_EQ(delivered[0].json, R"({"ok":true})");

  // A reload: the old page's call still running answers nobody, not even the new page.
  pages->next();
  late->reject("Device disconnected");
  main.run();
  EXPECT_EQ(delivered.size(), 1u);

  auto fresh = reply_for_this_page();
  fresh->reject("Device disconnected");
  fresh->resolve(nullptr);  // a second answer is ignored
  main.run();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_FALSE(delivered[1].resolved);
  EXPECT_EQ(delivered[1].json, R"("Device disconnected")");
}

TEST(Bridge, BytesGoAsBytesAndAnUnansweredCallIsRejected) {
  Main main;
  auto pages = std::make_shared<PageGeneration>();
  std::vector<Answer> delivered;
  auto deliver = [&](Answer a) { delivered.push_back(std::move(a)); };
  std::make_shared<CallReply>(pages, main.post(), deliver)->resolve(Json::binary({1, 2, 3}));
  { auto dropped = std::make_shared<CallReply>(pages, main.post(), deliver); }
  main.run();
  ASSERT_EQ(delivered.size(), 2u);
  ASSERT_TRUE(delivered[0].bytes);
  EXPECT_EQ(*delivered[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(delivered[1].resolved);
  EXPECT_EQ(delivered[1].json, R"("the command ended without an answer")");
}

}  // namespace
}  // namespace fw
