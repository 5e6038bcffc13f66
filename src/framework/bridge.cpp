#include "framework/bridge.h"

#include <utility>

namespace fw {

Result<Invoke> decode_call(const BridgeMessage& m, const std::string& token) {
  // Only the bridge script of the program's own top frame holds the token; frames and
  // pages of any other origin can post to the handler but never name it.
  if (!m.is_list || m.length != 3 || !m.token || token.empty() || *m.token != token) return err(kRefusedSender);
  if (!m.command || m.command->empty()) return err("the message names no command");
  Invoke call;
  call.command = *m.command;
  switch (m.args) {
    case BridgeMessage::Args::Bytes:
      call.bytes_payload = true;
      call.args = nullptr;
      break;
    case BridgeMessage::Args::Text:
      if (!m.args_text.empty()) {
        auto parsed = parse_args(m.args_text, call.duplicate_keys);
        if (!parsed) return err(parsed.error());
        call.args = std::move(*parsed);
      }
      break;
    default:
      return err("the command's arguments are neither JSON text nor bytes");
  }
  return call;
}

// Parses the page's argument text and notes every object key given twice.
Result<Json> parse_args(const std::string& text, std::set<std::string>& duplicates) {
  std::vector<std::pair<std::string, std::set<std::string>>> objects;  // pointer, keys seen
  std::vector<std::string> path;  // pointer of the value being parsed
  std::vector<bool> in_array;
  std::vector<std::size_t> array_index;
  std::string pending_key;
  auto value_pointer = [&]() -> std::string {
    if (in_array.empty()) return "";
    if (in_array.back()) return path.back() + "/" + std::to_string(array_index.back());
    return path.back() + "/" + pending_key;
  };
  auto parser_cb = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        std::string me = value_pointer();
        path.push_back(me);
        in_array.push_back(event == Json::parse_event_t::array_start);
        array_index.push_back(0);
        if (event == Json::parse_event_t::object_start) objects.push_back({me, {}});
        break;
      }
      case Json::parse_event_t::key: {
        pending_key = parsed.get<std::string>();
        auto& keys = objects.back().second;
        if (!keys.insert(pending_key).second) duplicates.insert(objects.back().first + "/" + pending_key);
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (event == Json::parse_event_t::object_end) objects.pop_back();
        path.pop_back();
        in_array.pop_back();
        array_index.pop_back();
        [[fallthrough]];
      case Json::parse_event_t::value:
        if (!in_array.empty() && in_array.back()) ++array_index.back();
        break;
    }
    (void)depth;
    return true;
  };
  Json parsed = Json::parse(text, parser_cb, false);
  if (parsed.is_discarded()) return err("the command's arguments are not valid JSON");
  return parsed;
}

CallReply::CallReply(std::shared_ptr<const PageGeneration> pages, Post post, Deliver deliver)
    : pages_(std::move(pages)), page_(pages_->current()), post_(std::move(post)), deliver_(std::move(deliver)) {}

CallReply::~CallReply() {
  // Unanswered: the page must not wait for ever.
  if (!answered_.load()) answer(Answer{false, Json("the command ended without an answer").dump(), std::nullopt});
}

void CallReply::resolve(Json value) {
  if (value.is_binary()) return answer(Answer{true, {}, std::move(value.get_binary())});
  answer(Answer{true, value.dump(-1, ' ', false, Json::error_handler_t::replace), std::nullopt});
}

void CallReply::reject(std::string error) {
  answer(Answer{false, Json(error).dump(-1, ' ', false, Json::error_handler_t::replace), std::nullopt});
}

// The answer text is made on the answering thread; the main thread only checks the page and hands it over.
void CallReply::answer(Answer a) {
  if (answered_.exchange(true)) return;
  post_([pages = pages_, page = page_, deliver = std::move(deliver_), a = std::move(a)]() mutable {
    if (pages->current() == page) deliver(std::move(a));
  });
}

}  // namespace fw
