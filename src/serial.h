// Serial links.
#pragma once

#include <cstdint>
#include <optional>

#include "lib.h"

namespace pellan {

struct SerialOpenOptions {
  std::optional<std::uint32_t> baud_rate;  // absent: 115200
};

}  // namespace pellan

template <>
struct pellan::Decoder<pellan::SerialOpenOptions> {
  static fw::Result<SerialOpenOptions> decode(const Json& v, const DecodeContext& c) {
    SerialOpenOptions o;
    RecordReader r(v, "SerialOpenOptions", 1, c);
    r.optional("baudRate", o.baud_rate);
    if (r.failure()) return fw::err(*r.failure());
    return o;
  }
};
