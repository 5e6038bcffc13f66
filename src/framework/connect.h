// A TCP connection to a host name within a time-out, trying each address it resolves to.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "framework/result.h"
#include "framework/unique_fd.h"

namespace fw {

enum class ConnectBudget {
  Shared,      // one time-out for all the addresses together
  PerAddress,  // each address its own time-out
};

// A non-blocking socket connected to the first address, in the resolver's order, that takes the
// connection; otherwise the resolver's text or the system's text for the last address's failure.
Result<UniqueFd> connect_tcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                             ConnectBudget budget);

}  // namespace fw
