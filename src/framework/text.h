// Text rules the modules share, the same for every module and independent of the locale.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// A to Z become a to z; every other byte stays.
std::string lower(std::string_view text);
// Without the blanks " \t\n\v\f\r" at either end.
std::string trim(std::string_view text);
// Whether the UTF-8 text holds a control character: C0, DEL or C1 (U+0080 to U+009F).
bool has_control(std::string_view text);
// The system's text for an errno value.
std::string os_error(int code);

}  // namespace fw
