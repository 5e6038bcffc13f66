/*
 * Byte-wise string helpers: UTF-8 sequences pass through lower and trim unchanged, because both
 * touch ASCII only, while has_control looks at two bytes to find a C1 control.
 */
#include "framework/text.h"

#include <system_error>

namespace fw {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  auto first = text.find_first_not_of(blanks);
  // Without this test a text of blanks would make substr throw.
  if (first == std::string_view::npos) return {};
  // The length counts both ends: with first at 1 and the last non-blank at 3, it is 3.
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F: 0xC2 and a second byte up to 0x9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

std::string os_error(int code) { return std::system_category().message(code); }

}  // namespace fw
