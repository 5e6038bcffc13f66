// Remote ID receiver for UDP broadcasts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib.h"

namespace pellan {

struct RidNetworkConfig {
  std::optional<std::uint16_t> port;  // absent: 5555
  std::optional<std::string> multicast;
};

}  // namespace pellan

template <>
struct pellan::Decoder<pellan::RidNetworkConfig> {
  static fw::Result<RidNetworkConfig> decode(const Json& v, const DecodeContext& c) {
    RidNetworkConfig o;
    RecordReader r(v, "RidNetworkConfig", 2, c);
    r.optional("port", o.port);
    r.optional("multicast", o.multicast);
    if (r.failure()) return fw::err(*r.failure());
    return o;
  }
};
