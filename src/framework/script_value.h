// Event payloads as the page's delivery script carries them: JSON text, except
// that byte arrays (link data) travel as base64 strings that the page's
// __pellanBytes turns back into arrays of numbers. The page parses a quarter
// of the text it would for the numbers written out, and the listeners see the
// same values.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace fw {

// Arrays of at least this many integers 0..255 are sent as base64.
inline constexpr std::size_t kMinBase64Bytes = 32;

std::string script_value(const nlohmann::ordered_json& value);

void append_base64(const std::uint8_t* bytes, std::size_t n, std::string& out);

// Appends the script value of a byte array to out: base64 from kMinBase64Bytes on, numbers below.
void append_bytes_value(const std::uint8_t* bytes, std::size_t n, std::string& out);

}  // namespace fw
