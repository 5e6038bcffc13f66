/*
 * Resolves a host name and tries its addresses one after another until one accepts. connect_tcp
 * sets the deadlines and keeps the last failure, while connect_until starts one non-blocking
 * connect and waits for its outcome with poll.
 */
#include "framework/connect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "framework/text.h"

namespace fw {

namespace {

using Clock = std::chrono::steady_clock;

// 0 or the errno of the attempt; gives up at the deadline with ETIMEDOUT.
int connect_until(int fd, const addrinfo& address, Clock::time_point deadline) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  // An interrupted connect goes on in the background like one in progress, so both are waited for
  // instead of started again.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  for (;;) {
    // Worked out anew after each interruption, so signals don't lengthen the wait. Rounded up,
    // since 0.4 ms cut to 0 would count as expired.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable means finished, not connected; SO_ERROR holds the outcome, 0 for success.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

Result<UniqueFd> connect_tcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                             ConnectBudget budget) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) return err(rc == EAI_SYSTEM ? os_error(errno) : std::string(::gai_strerror(rc)));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);

  bool shared = budget == ConnectBudget::Shared;
  auto shared_deadline = Clock::now() + timeout;
  int last_error = ETIMEDOUT;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      last_error = errno;
      continue;
    }
    // With three silent addresses and 2 s, Shared gives up after 2 s and PerAddress after 6 s.
    last_error = connect_until(fd.get(), *a, shared ? shared_deadline : Clock::now() + timeout);
    if (last_error == 0) return fd;
    if (shared && Clock::now() >= shared_deadline) break;
  }
  return err(os_error(last_error));
}

}  // namespace fw
