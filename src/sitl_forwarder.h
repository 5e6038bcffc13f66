// The simulator's link forwarder: one connection to the simulator's TCP port shared with any
// number of TCP clients on a listening port and UDP peers on one local port.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "state.h"

namespace pellan {

struct ForwarderSettings {
  std::uint16_t sim_port = 5760;  // 5760 + 10 x instance
  bool tcp_on = false;
  std::uint16_t tcp_port = 5762;
  bool udp_on = false;
  std::uint16_t udp_port = 14550;
  std::vector<Json> udp_targets;  // raw elements; the element rule picks the usable ones
};

// Starts the forwarder's threads. The value is the list of warnings (a side that did not come
// up while the other did); the error is "Forwarder failed to start: ..." when no side came up.
Result<std::vector<std::string>> start_forwarder(fw::EventSink& events, DesktopState& state,
                                                 const ForwarderSettings& settings);
// Stops whatever runs; nothing visible when nothing runs.
void stop_forwarder(fw::EventSink& events, DesktopState& state);
// "sitl:output" with "[Forwarder] " + message + "\n".
void forwarder_log(fw::EventSink& events, const std::string& message);
// The SitlForwarderStatus record of the current state.
Json build_forwarder_status(DesktopState& state);

// --- timing -------------------------------------------------------------------

inline constexpr std::chrono::milliseconds kForwarderAcceptPoll{100};
inline constexpr std::chrono::milliseconds kForwarderReadTimeout{250};
inline constexpr std::chrono::milliseconds kForwarderRetryDelay{2000};
inline constexpr std::chrono::milliseconds kForwarderSendTimeout{2000};
inline constexpr std::chrono::milliseconds kForwarderReleaseWait{1000};
inline constexpr std::size_t kForwarderPendingLimit = std::size_t{1} << 20;

struct ForwarderTiming {
  std::chrono::milliseconds accept_poll = kForwarderAcceptPoll;    // the listener's idle wake-up
  std::chrono::milliseconds read_timeout = kForwarderReadTimeout;  // every reader's idle wake-up
  std::chrono::milliseconds retry_delay = kForwarderRetryDelay;    // between attempts to reach the simulator
  // A TCP client whose queued bytes made no progress this long, or grew past the limit, is dropped.
  std::chrono::milliseconds send_timeout = kForwarderSendTimeout;
  std::size_t pending_limit = kForwarderPendingLimit;
  // How long a stop waits for the old listener and UDP socket to close, so a restart can bind them.
  std::chrono::milliseconds release_wait = kForwarderReleaseWait;
};

// A port of 0 lets the system choose; the status then shows the chosen port.
Result<std::vector<std::string>> start_forwarder(fw::EventSink& events, DesktopState& state,
                                                 const ForwarderSettings& settings, const ForwarderTiming& timing);

// "sitl:forwarder-status" with the current status.
void emit_forwarder_status(fw::EventSink& events, DesktopState& state);

// Forwarder threads that have not ended yet, of every forwarder started so far.
std::size_t forwarder_threads_running();
// Waits at most limit for every forwarder thread to end; true when none runs any more.
bool wait_forwarder_threads(std::chrono::milliseconds limit);

// --- UDP targets ----------------------------------------------------------------

// The length in bytes of the Unicode white-space character at text[at]; 0 when there is none.
std::size_t unicode_space_at(std::string_view text, std::size_t at);

struct ForwarderTarget {
  std::string host;  // without its surrounding white space
  std::uint16_t port = 0;
  bool operator==(const ForwarderTarget&) const = default;
};
// The host and port one element of forwardUdpTargets names; nothing when the element is skipped.
std::optional<ForwarderTarget> forwarder_target(const Json& element);

// --- MAVLink frames ---------------------------------------------------------------

// A reader's buffer that hands on whole MAVLink frames (v1, v2, signed v2) and bytes outside
// frames as they are, and keeps an incomplete frame at its front for the next read.
class MavlinkFrameSplitter {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Where the next read goes: the room after the incomplete frame kept from earlier reads.
  std::span<std::uint8_t> space();
  // n bytes were read into space(): the complete part from the buffer's start. The fresh bytes
  // stay where they were read until the next space().
  std::span<const std::uint8_t> take(std::size_t n);
  // Forgets a kept incomplete frame (its stream has ended).
  void clear() { kept_ = whole_ = end_ = 0; }

 private:
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t kept_ = 0;   // incomplete frame at the front before the read
  std::size_t whole_ = 0;  // complete part after take()
  std::size_t end_ = 0;    // filled part after take()
};

}  // namespace pellan
