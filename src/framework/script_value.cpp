/*
 * Turns a JSON value into script text in one recursive walk that appends to a single output
 * string. script_value starts the walk; at each node write asks is_byte_array first, so the
 * compact form is found at whatever depth a byte array sits. append_bytes_value picks digits or
 * base64 by length, and append_base64 does the encoding.
 */
#include "framework/script_value.h"

namespace fw {
namespace {

using Json = nlohmann::ordered_json;

// The type test comes before get, which throws on a string or an object. An unsigned number above
// the int64 range comes out negative and so fails the range test too.
bool is_byte_array(const Json& v) {
  if (!v.is_array() || v.size() < kMinBase64Bytes) return false;
  for (const auto& e : v)
    if (!(e.is_number_unsigned() || e.is_number_integer()) || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)
      return false;
  return true;
}

void write(const Json& v, std::string& out) {
  if (is_byte_array(v)) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(v.size());
    for (const auto& e : v) bytes.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
    append_bytes_value(bytes.data(), bytes.size(), out);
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
      // Invalid UTF-8 in a key becomes U+FFFD; the default handler would throw.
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

void append_base64(const std::uint8_t* bytes, std::size_t n, std::string& out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t at = out.size();
  // A started group of three takes four characters: 34 bytes make 12 groups and 48 characters.
  out.resize(at + (n + 2) / 3 * 4);
  char* o = out.data() + at;
  std::size_t i = 0;
  for (; i + 2 < n; i += 3) {
    unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // One or two bytes are left: 77 alone gives the sextets 19 and 16, so TQ and two padding signs.
  if (i < n) {
    unsigned v = bytes[i] << 16 | (i + 1 < n ? bytes[i + 1] << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

void append_bytes_value(const std::uint8_t* bytes, std::size_t n, std::string& out) {
  if (n < kMinBase64Bytes) {
    out += '[';
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ',';
      out += std::to_string(bytes[i]);
    }
    out += ']';
    return;
  }
  out += "__pellanBytes(\"";
  append_base64(bytes, n, out);
  out += "\")";
}

std::string script_value(const Json& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace fw
