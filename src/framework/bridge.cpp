#include "framework/bridge.h"

#include <utility>

namespace fw {

Result<Invoke> decode_call(std::string_view message, const std::string& token) {
  std::string_view lines[3];
  for (auto& line : lines) {
    auto end = message.find('\n');
    if (end == std::string_view::npos) return err(kRefusedSender);
    line = message.substr(0, end);
    message.remove_prefix(end + 1);
  }
  auto [sender, command, bytes_text] = lines;
  // Only the bridge script of the program's own top frame holds the token; frames and
  // pages of any other origin can post to the handler but never name it.
  if (token.empty() || sender != token) return err(kRefusedSender);
  if (command.empty()) return err("the message names no command");
  Invoke call;
  call.command = command;
  if (bytes_text == "bytes") {
    if (!message.empty()) return err("a bytes payload comes without arguments");
    call.bytes_payload = true;
    call.args = nullptr;
    return call;
  }
  if (!message.empty()) {
    auto parsed = parse_args(std::string(message), call.duplicate_keys);
    if (!parsed) return err(parsed.error());
    call.args = std::move(*parsed);
  }
  if (bytes_text.empty()) return call;
  // Each goes into the arguments as binary, which the byte decoders read like an array of numbers.
  Json fields = Json::parse(bytes_text, nullptr, false);
  if (!fields.is_object() || !call.args.is_object()) return err("the message's byte arrays are not an object");
  for (auto& [key, text] : fields.items()) {
    auto bytes = text.is_string() ? decode_base64(text.get_ref<const std::string&>()) : std::nullopt;
    if (!bytes) return err("the message's byte array `" + key + "` is not base64");
    if (call.args.contains(key)) call.duplicate_keys.insert("/" + key);
    call.args[key] = Json::binary(std::move(*bytes));
  }
  return call;
}
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) {
      bool padding = i + k >= text.size() - pad;
      v[k] = padding ? 0 : value(text[i + k]);
      if (v[k] < 0) return std::nullopt;
    }
    unsigned n = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (i + 2 < text.size() - pad) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (i + 3 < text.size() - pad) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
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
