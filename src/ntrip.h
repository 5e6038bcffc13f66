// NTRIP client links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib.h"

namespace pellan {

struct NtripConfig {
  std::string host;
  std::optional<std::uint16_t> port;  // absent: 2101
  std::optional<std::string> mountpoint, username, password;
  std::optional<bool> ntrip_v1, use_tls;
};

}  // namespace pellan

template <>
struct pellan::Decoder<pellan::NtripConfig> {
  static fw::Result<NtripConfig> decode(const Json& v, const DecodeContext& c) {
    NtripConfig o;
    RecordReader r(v, "NtripConfig", 7, c);
    r.required("host", o.host);
    r.optional("port", o.port);
    r.optional("mountpoint", o.mountpoint);
    r.optional("username", o.username);
    r.optional("password", o.password);
    r.optional("ntripV1", o.ntrip_v1);
    r.optional("useTls", o.use_tls);
    if (r.failure()) return fw::err(*r.failure());
    return o;
  }
};
