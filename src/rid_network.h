// Remote ID receiver for UDP broadcasts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/decode.h"
#include "state.h"

namespace pellan {

inline constexpr std::uint16_t kRidNetworkDefaultPort = 5555;

struct RidNetworkConfig {
  std::optional<std::uint16_t> port;  // absent: 5555
  std::optional<std::string> multicast;
};

// Binds 0.0.0.0 on the port (joining the group when it is an IPv4 address) and starts the
// receiver thread; a receiver already running is stopped and waited for first, so its port
// is free again and its "ridnet:closed" comes before the new one starts.
Result<Json> ridnet_start(fw::EventSink& events, DesktopState& state, const std::optional<RidNetworkConfig>& config);
// Answers once the receiver thread has ended.
Json ridnet_stop(DesktopState& state);
Json ridnet_status(DesktopState& state);

}  // namespace pellan

template <>
struct fw::Decoder<pellan::RidNetworkConfig> {
  static Result<pellan::RidNetworkConfig> decode(const Json& v, const DecodeContext& c) {
    pellan::RidNetworkConfig o;
    RecordReader r(v, "RidNetworkConfig", 2, c);
    r.optional("port", o.port);
    r.optional("multicast", o.multicast);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};
