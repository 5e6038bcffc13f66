// NTRIP client links: one caster stream per link over TCP or TLS, its bytes
// to the page as they come, GGA positions back to the caster.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/decode.h"
#include "state.h"

namespace pellan {

struct NtripConfig {
  std::string host;
  std::optional<std::uint16_t> port;  // absent: 2101
  std::optional<std::string> mountpoint, username, password;
  std::optional<bool> ntrip_v1, use_tls;
};

// Each resolved address gets this long to accept the connection, and the TLS handshake as long again.
inline constexpr std::chrono::milliseconds kNtripConnectTimeout{10000};
// The whole reply header must be in within this long of the request.
inline constexpr std::chrono::milliseconds kNtripReplyTimeout{15000};
// The longest a read waits before the reader looks at its running flag again.
inline constexpr std::chrono::milliseconds kNtripReadWait{500};
inline constexpr std::chrono::milliseconds kNtripWriteTimeout{10000};
// A caster's reply header, its blank line included, fits in this many bytes.
inline constexpr std::size_t kNtripHeaderLimit = 16 * 1024;

struct NtripTiming {
  std::chrono::milliseconds connect_timeout = kNtripConnectTimeout;
  std::chrono::milliseconds reply_timeout = kNtripReplyTimeout;
  std::chrono::milliseconds read_wait = kNtripReadWait;
  // The clock of the reply wait; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// Connects, sends the request, checks the reply; the result is the new connId. The bytes that
// came with the reply header are emitted before it returns.
Result<Json> ntrip_connect(fw::EventSink& events, DesktopState& state, const NtripConfig& config,
                           const NtripTiming& timing = {});
Result<Json> ntrip_send_gga(DesktopState& state, const std::string& conn_id, double lat, double lng, double alt);
// Clears the link's running flag; its reader ends within one read wait. An unknown id is no error.
Result<Json> ntrip_close(DesktopState& state, const std::string& conn_id);

// --- the protocol, without a socket ---------------------------------------------

// The request head for a config whose host and mountpoint passed ntrip_check_config.
std::string ntrip_request(const NtripConfig& config);
// The refusal text for a config that must not reach the wire, if any.
std::optional<std::string> ntrip_check_config(const NtripConfig& config);
// "$GPGGA,...*hh\r\n" for a position at a moment.
std::string ntrip_gga(double lat, double lng, double alt, std::chrono::system_clock::time_point now);

// What the bytes so far say about the caster's answer.
struct NtripReply {
  enum class Kind { Incomplete, Accepted, Refused } kind = Kind::Incomplete;
  std::string error;          // Refused: the text for the user
  std::size_t body_start = 0;  // Accepted: where the stream starts in the bytes
  bool chunked = false;        // Accepted: the body is in chunked transfer coding
  bool icy = false;            // Accepted: an ICY line, which one blank line may follow
};
NtripReply ntrip_parse_reply(std::string_view received);

// The body of a chunked reply, decoded across reads.
class ChunkedDecoder {
 public:
  enum class State { Body, End, Error };
  // Appends the data of the chunks within these bytes to out; after End or Error the rest is ignored.
  State feed(const std::uint8_t* data, std::size_t size, Bytes& out);

 private:
  enum class Step { Size, SizeSpace, Extension, SizeLf, Data, DataCr, DataLf, Done, Failed };
  Step step_ = Step::Size;
  std::uint64_t size_ = 0;
  int digits_ = 0;
};

}  // namespace pellan

template <>
struct fw::Decoder<pellan::NtripConfig> {
  static Result<pellan::NtripConfig> decode(const Json& v, const DecodeContext& c) {
    pellan::NtripConfig o;
    RecordReader r(v, "NtripConfig", 7, c);
    r.required("host", o.host);
    r.optional("port", o.port);
    r.optional("mountpoint", o.mountpoint);
    r.optional("username", o.username);
    r.optional("password", o.password);
    r.optional("ntripV1", o.ntrip_v1);
    r.optional("useTls", o.use_tls);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};
