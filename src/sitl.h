// ArduPilot software-in-the-loop simulator and its link forwarder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib.h"

namespace pellan {

struct SitlUdpTarget {
  std::string host;
  std::uint16_t port = 0;
};

struct SitlStartOptions {
  std::optional<std::string> vehicle_type, model;
  std::optional<double> home_lat, home_lng, home_alt, home_heading, speedup;
  std::optional<std::uint16_t> instance;
  std::optional<std::uint8_t> sysid;
  std::optional<bool> wipe;
  std::optional<std::string> extra_args, serial6_port;
  std::optional<std::uint32_t> serial6_baud;
  std::optional<bool> forward_tcp_enabled;
  std::optional<std::uint16_t> forward_tcp_port;
  std::optional<bool> forward_udp_enabled;
  std::optional<std::uint16_t> forward_udp_port;
  std::optional<std::vector<SitlUdpTarget>> forward_udp_targets;
};

}  // namespace pellan

template <>
struct pellan::Decoder<pellan::SitlUdpTarget> {
  static fw::Result<SitlUdpTarget> decode(const Json& v, const DecodeContext& c) {
    SitlUdpTarget o;
    RecordReader r(v, "SitlUdpTarget", 2, c);
    r.required("host", o.host);
    r.required("port", o.port);
    if (r.failure()) return fw::err(*r.failure());
    return o;
  }
};

template <>
struct pellan::Decoder<pellan::SitlStartOptions> {
  static fw::Result<SitlStartOptions> decode(const Json& v, const DecodeContext& c) {
    SitlStartOptions o;
    RecordReader r(v, "SitlStartOptions", 18, c);
    r.optional("vehicleType", o.vehicle_type);
    r.optional("model", o.model);
    r.optional("homeLat", o.home_lat);
    r.optional("homeLng", o.home_lng);
    r.optional("homeAlt", o.home_alt);
    r.optional("homeHeading", o.home_heading);
    r.optional("speedup", o.speedup);
    r.optional("instance", o.instance);
    r.optional("sysid", o.sysid);
    r.optional("wipe", o.wipe);
    r.optional("extraArgs", o.extra_args);
    r.optional("serial6Port", o.serial6_port);
    r.optional("serial6Baud", o.serial6_baud);
    r.optional("forwardTcpEnabled", o.forward_tcp_enabled);
    r.optional("forwardTcpPort", o.forward_tcp_port);
    r.optional("forwardUdpEnabled", o.forward_udp_enabled);
    r.optional("forwardUdpPort", o.forward_udp_port);
    r.optional("forwardUdpTargets", o.forward_udp_targets);
    if (r.failure()) return fw::err(*r.failure());
    return o;
  }
};
