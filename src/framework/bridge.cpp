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

namespace {

// Our arguments nest a few levels; deeper text is refused before its bookkeeping grows.
constexpr std::size_t kMaxArgsDepth = 64;
// Keys given twice are noted by pointer; past this many bytes of pointers the text is refused.
constexpr std::size_t kMaxDuplicatePointerBytes = std::size_t{1} << 20;

}  // namespace

// Parses the page's argument text and notes every object key given twice. A key's pointer is
// made only when it is given twice, so long keys and many values cost no copying per value.
Result<Json> parse_args(const std::string& text, std::set<std::string>& duplicates) {
  struct Open {
    bool array = false;
    std::size_t index = 0;  // an array's element being read
    std::string key;        // an object's member being read
    std::set<std::string> keys;
  };
  std::vector<Open> open;
  std::size_t pointer_bytes = 0;
  const char* refusal = nullptr;
  auto pointer_to = [&](const std::string& key) {
    std::string pointer;
    for (std::size_t i = 0; i + 1 < open.size(); ++i)
      pointer += "/" + (open[i].array ? std::to_string(open[i].index) : open[i].key);
    return pointer + "/" + key;
  };
  auto parser_cb = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
    if (refusal) return false;  // the rest is only read to its end, and dropped
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (open.size() == kMaxArgsDepth) {
          refusal = "the command's arguments are nested too deeply";
          return false;
        }
        open.emplace_back().array = event == Json::parse_event_t::array_start;
        break;
      case Json::parse_event_t::key: {
        Open& object = open.back();
        object.key = parsed.get<std::string>();
        if (object.keys.insert(object.key).second) break;
        std::string pointer = pointer_to(object.key);
        pointer_bytes += pointer.size();
        if (pointer_bytes > kMaxDuplicatePointerBytes) {
          refusal = "the command's arguments give too many keys twice";
          return false;
        }
        duplicates.insert(std::move(pointer));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        open.pop_back();
        [[fallthrough]];
      case Json::parse_event_t::value:
        if (!open.empty() && open.back().array) ++open.back().index;
        break;
    }
    return true;
  };
  Json parsed = Json::parse(text, parser_cb, false);
  if (refusal) return err(refusal);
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
