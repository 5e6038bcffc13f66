/*
 * Fetches over HTTP with one libcurl easy handle per call, blocking until the end. http_get runs
 * one perform per hop: it checks the address, sets the proxy for its scheme and lets libcurl call
 * on_body and on_progress, which share one Transfer. on_body hands the head and then the bytes to
 * the sink; on_progress ends the transfer on a cancel or a time limit. A callback stores its error
 * text in the Transfer before it aborts, and http_get returns that text. http_get_text puts a
 * size-limited text sink on top.
 */
#include "framework/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "framework/text.h"

namespace fw {

namespace {

void global_init() {
  // curl_global_init has to finish before any handle is used; call_once makes threads that arrive
  // together wait for the first.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A variable set to an empty text counts as unset, so an empty http_proxy still lets HTTP_PROXY or
// all_proxy apply.
std::optional<std::string> nonempty(const GetEnv& env, const char* name) {
  auto v = env(name);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

// Either spelling: libcurl alone reads only the lower-case http_proxy.
std::optional<std::string> either_case(const GetEnv& env, const char* lower, const char* upper) {
  if (auto v = nonempty(env, lower)) return v;
  return nonempty(env, upper);
}

// The scheme of an absolute address in lower case; nothing when the text is no address.
std::optional<std::string> scheme_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // The flag lets schemes unknown to libcurl parse too, so http_get can refuse them by name
  // instead of calling the address invalid.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string out = lower(scheme);
  curl_free(scheme);
  return out;
}

// State of one http_get, shared by its callbacks through the user pointer. The watch and failure
// last over all hops, while redirecting and head.url are set afresh for each.
struct Transfer {
  HttpSink& sink;
  TransferWatch watch;
  CURL* curl = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  bool head_sent = false;
  bool redirecting = false;
  HttpHead head;
  std::optional<std::string> failure;  // ours, which outranks libcurl's text
};

// 300 and 304 are left out, so they reach the sink as final answers.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// With libcurl's own following switched off, this is the absolute address it would have gone to.
// The text belongs to the handle, so it is copied out. A redirect status without a Location gives
// nothing and counts as the final answer.
std::optional<std::string> redirect_target(CURL* curl) {
  char* target = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) return std::nullopt;
  return std::string(target);
}

Status send_head(Transfer& t) {
  t.head_sent = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.head.status);
  // status_text gives "404 Not Found"; cutting the 3 digits and then the space leaves "Not Found".
  // For 599 nothing is left after the digits, so the erase is skipped.
  t.head.reason = status_text(t.head.status).substr(std::to_string(t.head.status).size());
  if (!t.head.reason.empty()) t.head.reason.erase(0, 1);
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    t.head.content_length = static_cast<std::uint64_t>(length);
  return t.sink.head(t.head);
}

// libcurl passes 1 as the second argument, so the third is the byte count. Returning anything but
// that count makes it abort the transfer.
std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.watch.bytes_arrived();
  if (!t.head_sent) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // The body of a redirect we are about to follow is nobody's business.
    if (is_redirect(status) && redirect_target(t.curl)) {
      t.redirecting = true;
      return size;
    }
    if (auto s = send_head(t); !s) {
      t.failure = s.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (t.redirecting) return size;
  if (auto s = t.sink.data(reinterpret_cast<const std::uint8_t*>(data), size); !s) {
    t.failure = s.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancel && t.cancel->load()) {
    t.failure = "The transfer was cancelled";
    return 1;
  }
  if (auto late = t.watch.check()) {
    t.failure = *late;
    return 1;
  }
  return 0;
}

// Set again on each hop because a redirect may change the scheme. The lower-case name wins, and
// all_proxy counts only when the scheme's own variable gives nothing. libcurl copies both texts,
// so temporaries will do.
void use_proxy_for(CURL* curl, const std::string& scheme, const GetEnv& env) {
  auto proxy = scheme == "https" ? either_case(env, "https_proxy", "HTTPS_PROXY")
                                 : either_case(env, "http_proxy", "HTTP_PROXY");
  if (!proxy) proxy = either_case(env, "all_proxy", "ALL_PROXY");
  // An empty proxy also keeps libcurl from reading the environment behind our back.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.value_or("").c_str());
  auto bypass = either_case(env, "no_proxy", "NO_PROXY");
  // Likewise an empty list: left unset, libcurl would read no_proxy from the process itself.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, bypass.value_or("").c_str());
}

std::string curl_failure(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) text += ": " + std::string(detail);
  return text;
}

}  // namespace

std::string status_text(long status) {
  static const std::pair<long, const char*> phrases[] = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {410, "Gone"}, {416, "Range Not Satisfiable"},
      {429, "Too Many Requests"}, {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (auto& [code, phrase] : phrases)
    if (code == status) return std::to_string(status) + " " + phrase;
  return std::to_string(status);
}

// The members are set in declaration order: clock_ comes first because started_ already calls it,
// and one reading serves for both times.
TransferWatch::TransferWatch(const HttpOptions& options)
    : clock_(options.clock ? options.clock : [] { return std::chrono::steady_clock::now(); }),
      stall_(options.stall_timeout),
      total_(options.total_limit),
      started_(clock_()),
      last_byte_(started_) {}

void TransferWatch::bytes_arrived() { last_byte_ = clock_(); }

// The whole limit is tested first, so it wins when both have passed. Reaching a limit exactly
// counts as passing it. The text shows whole seconds, cut down: 1500 ms reads as 1 s.
std::optional<std::string> TransferWatch::check() {
  auto now = clock_();
  if (total_ && now - started_ >= *total_)
    return "Request timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*total_).count()) +
           " s";
  if (now - last_byte_ >= stall_)
    return "No data received for " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stall_).count()) +
           " s; the transfer stalled";
  return std::nullopt;
}

Result<HttpHead> http_get(const std::string& url, HttpSink& sink, const HttpOptions& options) {
  global_init();
  GetEnv env = options.env ? options.env : process_env();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return err("The HTTP client could not be created");
  CURL* curl = handle.get();
  Transfer t{sink, TransferWatch(options), curl, options.cancel, false, false, {}, std::nullopt};
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, one hop at a time, each one checked
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Without this libcurl never calls on_progress, and neither cancel nor the time limits would
  // work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  if (auto roots = nonempty(env, "SSL_CERT_FILE")) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, roots->c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }

  std::string current = url;
  bool was_https = false;
  for (int hop = 0;; ++hop) {
    auto scheme = scheme_of(current);
    if (!scheme) return err("Not a valid address: " + current);
    if (hop == 0 && *scheme != "http" && *scheme != "https")
      return err("Only http and https addresses can be fetched, not " + *scheme + ": " + current);
    if (hop > 0 && *scheme != "http" && *scheme != "https")
      return err("Redirect to a " + *scheme + " address refused: " + current);
    if (was_https && *scheme == "http") return err("Redirect from https to http refused: " + current);
    if (options.https_only && *scheme != "https")
      return err(std::string(hop == 0 ? "Only https is accepted here: " : "Redirect to http refused: ") + current);
    was_https = was_https || *scheme == "https";

    curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
    use_proxy_for(curl, *scheme, env);
    t.redirecting = false;
    t.head.url = current;
    // Cleared so that curl_failure cannot show the detail of an earlier hop.
    detail[0] = '\0';
    CURLcode code = curl_easy_perform(curl);
    // Checked before the code: a callback that aborts leaves libcurl only a general error, while
    // failure holds the real reason.
    if (t.failure) return err(*t.failure);
    if (code != CURLE_OK) return err(curl_failure(code, detail));

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    auto target = is_redirect(status) ? redirect_target(curl) : std::nullopt;
    if (!target) {
      // An answer without a body never reaches on_body, so its head is delivered here.
      if (!t.head_sent)
        if (auto s = send_head(t); !s) return err(s.error());
      return t.head;
    }
    // Hop 0 is the request itself. With the limit at 10, the tenth redirect arrives at hop 9 and
    // is followed (10 > 10 is false); an eleventh arrives at hop 10 and fails.
    if (hop + 1 > kHttpMaxRedirects) return err("Too many redirects (more than " + std::to_string(kHttpMaxRedirects) + ")");
    current = *target;
  }
}

Result<std::string> http_get_text(const std::string& url, const HttpOptions& options, std::size_t max_bytes,
                                  const HttpGetFn& get) {
  struct TextSink : HttpSink {
    std::string text;
    std::size_t max;
    std::string url;
    Status head(const HttpHead& h) override {
      if (h.status >= 400) return err("HTTP status " + status_text(h.status) + " for " + url);
      return ok();
    }
    Status data(const std::uint8_t* bytes, std::size_t size) override {
      // Checked before appending, so text never grows past max; a body of exactly max bytes
      // passes.
      if (text.size() + size > max) return err("The answer from " + url + " is larger than " + std::to_string(max) + " bytes");
      text.append(reinterpret_cast<const char*>(bytes), size);
      return ok();
    }
  } sink;
  sink.max = max_bytes;
  sink.url = url;
  auto head = get(url, sink, options);
  if (!head) return err(head.error());
  return std::move(sink.text);
}

}  // namespace fw
