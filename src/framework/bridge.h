// The page bridge without the web view: what a command message from the page
// must look like, and the answer channel that reaches only the page that asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace fw {

// One message from the page is one string of four lines:
//   token, command, the arguments' byte arrays, the arguments
// with the byte arrays as JSON text of an object of base64 strings by key (or empty, or
// "bytes" for a bytes payload in place of arguments), and the arguments as JSON text.
// Byte arrays travel apart because a number written out costs the page and the back end
// four times its base64. JSON text holds no line break of its own.
inline constexpr const char* kRefusedSender = "commands are accepted only from the program's own page";

// The call the message asks for (its reply still unset), or the rejection text.
Result<Invoke> decode_call(std::string_view message, const std::string& token);

// Base64 to bytes; nothing for text that is not base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Parses argument text, noting every object key given twice as a JSON pointer ("/config/host").
Result<Json> parse_args(const std::string& text, std::set<std::string>& duplicates);

// What goes back to the page: JSON text that resolves or rejects the call, or bytes that resolve it.
struct Answer {
  bool resolved = true;
  std::string json;
  std::optional<std::vector<std::uint8_t>> bytes;
};

// Which page is showing: raised when a page starts loading or its process ends, so that
// answers to calls of a page that is gone reach nobody.
class PageGeneration {
 public:
  std::uint64_t current() const { return value_.load(); }
  void next() { ++value_; }

 private:
  std::atomic<std::uint64_t> value_{1};
};

// Answers one call, from any thread: post runs the delivery on the main thread, where
// deliver hands the answer to the web view only while the calling page is still the one
// showing. An unanswered call is rejected when the last reference goes.
class CallReply : public Reply {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Deliver = std::function<void(Answer)>;
  CallReply(std::shared_ptr<const PageGeneration> pages, Post post, Deliver deliver);
  ~CallReply() override;
  void resolve(Json value) override;
  void reject(std::string error) override;

 private:
  void answer(Answer a);

  std::shared_ptr<const PageGeneration> pages_;
  std::uint64_t page_;
  Post post_;
  Deliver deliver_;
  std::atomic<bool> answered_{false};
};

}  // namespace fw
