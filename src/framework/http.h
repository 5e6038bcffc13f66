// The one HTTP client of the back end (libcurl): GET into a sink, http and https only for the
// request and every redirect, never from https down to http, proxies and roots from the
// environment, and time-outs on a clock the caller may replace.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/folders.h"
#include "framework/result.h"

namespace fw {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::chrono::milliseconds kHttpConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kHttpStallTimeout{30000};
inline constexpr int kHttpMaxRedirects = 10;

struct HttpOptions {
  std::chrono::milliseconds connect_timeout = kHttpConnectTimeout;
  // No byte for this long fails the request; a slow but moving body never does.
  std::chrono::milliseconds stall_timeout = kHttpStallTimeout;
  // The whole request, where the caller wants one (small answers such as a manifest).
  std::optional<std::chrono::milliseconds> total_limit;
  // Refuse plain http for the request and every redirect (the host is then always verified).
  bool https_only = false;
  SteadyClock clock;  // empty: std::chrono::steady_clock
  // Set by the owner to end the request early (the program closing); looked at about once a second.
  const std::atomic<bool>* cancel = nullptr;
  GetEnv env;         // proxies and SSL_CERT_FILE; empty: the process environment
};

// The final response, after redirects.
struct HttpHead {
  long status = 0;
  std::string reason;  // the status code's standard phrase, empty when unknown
  std::optional<std::uint64_t> content_length;
  std::string url;  // the address that answered
};

// "404 Not Found", or "599" for a code without a standard phrase.
std::string status_text(long status);

class HttpSink {
 public:
  virtual ~HttpSink() = default;
  // Once, before any body byte of the final response; an error ends the request with its text.
  virtual Status head(const HttpHead& head) = 0;
  // Body bytes as they arrive; an error ends the request with its text.
  virtual Status data(const std::uint8_t* bytes, std::size_t size) = 0;
};

using HttpGetFn = std::function<Result<HttpHead>(const std::string& url, HttpSink& sink, const HttpOptions& options)>;

// A blocking GET. Fails with a text on a refused address, a transport failure, a time-out or a
// sink's error; any status reaches the sink's head().
Result<HttpHead> http_get(const std::string& url, HttpSink& sink, const HttpOptions& options = {});

// The whole body as text, at most max_bytes; a status of 400 or above fails with
// "HTTP status 404 Not Found for <url>".
Result<std::string> http_get_text(const std::string& url, const HttpOptions& options, std::size_t max_bytes,
                                  const HttpGetFn& get = http_get);

// Watches the time since the last byte and since the start; a test drives it with its own clock.
class TransferWatch {
 public:
  explicit TransferWatch(const HttpOptions& options);
  void bytes_arrived();
  // The failure text once a limit is passed.
  std::optional<std::string> check();

 private:
  SteadyClock clock_;
  std::chrono::milliseconds stall_;
  std::optional<std::chrono::milliseconds> total_;
  std::chrono::steady_clock::time_point started_, last_byte_;
};

}  // namespace fw
