/*
 * Checks both directions of the page bridge: decode_call and decode_base64 turn a page's message
 * into a command with arguments, and CallReply carries the answer back. The decoding tests build
 * their input with message() and compare refusal texts exactly, so a reworded error in the decoder
 * fails here. The reply tests replace the main thread with a hand-run queue, so an answer shows up
 * in `delivered` once main.run() has worked off the posted tasks. Every reply in one test shares a
 * PageGeneration, and moving that on stands for a reload.
 */
#include "framework/bridge.h"

#include <gtest/gtest.h>

#include <deque>

namespace fw {
namespace {

// 32 characters long. The refusal cases cut or rotate it: substr(1) + "0" keeps the length and
// changes the content, while substr(0, 16) is a true prefix.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Four parts split by line breaks, with the arguments last. An empty `bytes` still leaves its own
// line, so message(kToken, "runtime_info") has three line breaks before its "{}".
std::string message(const std::string& token, const std::string& command, const std::string& args = "{}",
                    const std::string& bytes = "") {
  return token + "\n" + command + "\n" + bytes + "\n" + args;
}

TEST(Bridge, RefusesMessagesThatAreNotTheProgramsOwn) {
  // `what` labels the failing case in the test output, and `error` is the whole expected text.
  // "too few lines" carries the right token but only two line breaks, and is refused with the same
  // text as a wrong token.
  struct Case {
    const char* what;
    std::string m;
    std::string error;
  } cases[] = {
      {"nothing", "", kRefusedSender},
      {"too few lines", kToken + "\nruntime_info\n", kRefusedSender},
      {"no token", message("", "runtime_info"), kRefusedSender},
      {"a wrong token", message(kToken.substr(1) + "0", "runtime_info"), kRefusedSender},
      {"the token's prefix", message(kToken.substr(0, 16), "runtime_info"), kRefusedSender},
      {"the token with more", message(kToken + " ", "runtime_info"), kRefusedSender},
      {"no command", message(kToken, ""), "the message names no command"},
      {"malformed JSON", message(kToken, "tcp_connect", R"({"host":)"), "the command's arguments are not valid JSON"},
      {"trailing text", message(kToken, "tcp_connect", R"({} x)"), "the command's arguments are not valid JSON"},
      {"a bytes payload with arguments", message(kToken, "tlog_append", "{}", "bytes"),
       "a bytes payload comes without arguments"},
      {"byte arrays that are no object", message(kToken, "net_write", "{}", "[1]"),
       "the message's byte arrays are not an object"},
      {"byte arrays that are no JSON", message(kToken, "net_write", "{}", "{"), "the message's byte arrays are not an object"},
      {"byte arrays beside arguments that are no object", message(kToken, "net_write", "[]", R"({"data":"AAEC"})"),
       "the message's byte arrays are not an object"},
      {"a byte array that is no base64", message(kToken, "net_write", "{}", R"({"data":"A!=="})"),
       "the message's byte array `data` is not base64"},
      {"a byte array that is a number", message(kToken, "net_write", "{}", R"({"data":1})"),
       "the message's byte array `data` is not base64"},
      {"arguments nested past 64 levels", message(kToken, "sitl_start", std::string(65, '[') + std::string(65, ']')),
       "the command's arguments are nested too deeply"},
  };
  for (const auto& c : cases) {
    auto call = decode_call(c.m, kToken);
    // ASSERT rather than EXPECT, because the next line reads error(), which only a refused call
    // has.
    ASSERT_FALSE(call) << c.what;
    EXPECT_EQ(call.error(), c.error) << c.what;
  }
  // A program without a token accepts nothing, not even a message without one.
  EXPECT_FALSE(decode_call(message("", "runtime_info"), ""));
}

TEST(Bridge, DecodesArgumentsAndNotesKeysGivenTwice) {
  // `host` comes twice at the top level and `x` twice inside `opts`. The call still decodes, and
  // the repeats are reported as JSON pointers, so a nested key is told apart from one of the same
  // name elsewhere.
  auto call = decode_call(message(kToken, "tcp_connect", R"({"host":"a","port":1,"opts":{"x":1,"x":2},"host":"b"})"),
                          kToken);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "tcp_connect");
  EXPECT_FALSE(call->bytes_payload);
  EXPECT_EQ(call->args["port"], 1);
  EXPECT_EQ(call->duplicate_keys, (std::set<std::string>{"/host", "/opts/x"}));

  // Arguments are JSON text: a line break inside a string is written as \n.
  auto text = decode_call(message(kToken, "sitl_stdin", R"({"text":"a\nb"})"), kToken);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->args["text"], "a\nb");

  // The byte arrays' line is a JSON object of base64 texts whose keys are merged into the
  // arguments. "AAEC/w==" gives 0, 1, 2 from its first group and 255 from "/w==", and arrives as a
  // binary value, not as a string.
  auto with_bytes = decode_call(message(kToken, "net_write", R"({"connId":"1"})", R"({"data":"AAEC/w=="})"), kToken);
  ASSERT_TRUE(with_bytes);
  EXPECT_EQ(with_bytes->args["connId"], "1");
  ASSERT_TRUE(with_bytes->args["data"].is_binary());
  EXPECT_EQ(with_bytes->args["data"].get_binary(), (std::vector<std::uint8_t>{0, 1, 2, 255}));

  // With an empty arguments line the third line is the payload itself, and args stays null. The
  // same bytes beside "{}" are refused in the test above.
  auto bytes = decode_call(message(kToken, "tlog_append", "", "bytes"), kToken);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->bytes_payload);
  EXPECT_TRUE(bytes->args.is_null());

  // 64 levels are still read.
  auto deep = decode_call(message(kToken, "sitl_start", std::string(64, '[') + std::string(64, ']')), kToken);
  ASSERT_TRUE(deep);

  // With both the bytes and the arguments empty, the call counts as one with no arguments: an
  // empty object, not the null of a bytes payload.
  auto empty = decode_call(message(kToken, "runtime_info", ""), kToken);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->args, Json::object());
}

TEST(Bridge, ReadsBase64) {
  // nullopt stands for a refusal, which differs from the empty vector that the empty text decodes
  // to. "+/+/" covers the two non-alphanumeric digits: 62, 63, 62, 63 in six-bit groups make fb ff
  // bf.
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
  // The returned function keeps a pointer to this Main, so the Main must outlive each reply that
  // was given it.
  CallReply::Post post() {
    return [this](std::function<void()> fn) { tasks.push_back(std::move(fn)); };
  }
  void run() {
    while (!tasks.empty()) {
      // Taken out and popped before it runs, so a task may post further ones; the loop runs those
      // too before it returns.
      auto fn = std::move(tasks.front());
      tasks.pop_front();
      fn();
    }
  }
};

TEST(Bridge, AnswersReachOnlyThePageThatAsked) {
  // Declared ahead of the replies and so destroyed after them, since they hold the function that
  // posts to it.
  Main main;
  auto pages = std::make_shared<PageGeneration>();
  std::vector<Answer> delivered;
  auto reply_for_this_page = [&] {
    return std::make_shared<CallReply>(pages, main.post(), [&](Answer a) { delivered.push_back(std::move(a)); });
  };

  auto early = reply_for_this_page();
  // Created before the reload and answered after it: a reply belongs to the page that was current
  // when it was made.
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
  // The temporary reply is gone at the end of this statement, before the queue runs. Its answer
  // must survive that, and its destruction must not add a rejection: the two replies here give
  // exactly two answers.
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
