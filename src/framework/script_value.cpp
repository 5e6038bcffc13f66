#include "framework/script_value.h"

namespace fw {
namespace {

using Json = nlohmann::ordered_json;

bool is_byte_array(const Json& v) {
  if (!v.is_array() || v.size() < kMinBase64Bytes) return false;
  for (const auto& e : v)
    if (!(e.is_number_unsigned() || e.is_number_integer()) || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)
      return false;
  return true;
}

void append_base64(const Json& bytes, std::string& out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t n = bytes.size(), i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned>(bytes[k].get<std::int64_t>()); };
  for (; i + 2 < n; i += 3) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < n) {
    unsigned v = at(i) << 16 | (i + 1 < n ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

void write(const Json& v, std::string& out) {
  if (is_byte_array(v)) {
    out += "__pellanBytes(\"";
    append_base64(v, out);
    out += "\")";
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      write(e, out);
    }
    out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, e] : v.items()) {
      if (!first) out += ',';
      first = false;
      out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ':';
      write(e, out);
    }
    out += '}';
  } else {
    out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string script_value(const Json& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace fw
