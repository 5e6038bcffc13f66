/*
 * Opens a link to an NTRIP caster, streams its corrections to the page as events and sends GGA
 * positions back. ntrip_connect runs the stages in order: check the config, dial, optionally
 * handshake TLS, send the request, read the reply, then hand the stream to a detached read_caster
 * thread. Bytes that arrived behind the header go through the same BodyDecoder as later reads,
 * which moves into that thread with its state, so the body is decoded as one sequence. The reader
 * and ntrip_send_gga share one ReadWrite and take its lock for their reads and writes. The running
 * flag, looked at between reads, is how a link is told to stop.
 */
#include "ntrip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/connect.h"
#include "framework/text.h"
#include "framework/unique_fd.h"

namespace pellan {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a read that does not wait found.
struct ReadOutcome {
  // Wait is not an error: the caller polls for the events named and calls read_now again. Closed
  // is an orderly end, while Failed carries a text for the user.
  enum class Kind { Data, Wait, Closed, Failed } kind = Kind::Wait;
  std::size_t size = 0;      // Data
  short events = POLLIN;     // Wait: what to poll the socket for before reading again
  std::string error;         // Failed

  static ReadOutcome data(std::size_t n) { return {Kind::Data, n, 0, {}}; }
  static ReadOutcome wait(short events = POLLIN) { return {Kind::Wait, 0, events, {}}; }
  static ReadOutcome closed() { return {Kind::Closed, 0, 0, {}}; }
  static ReadOutcome failed(std::string text) { return {Kind::Failed, 0, 0, std::move(text)}; }
};

// The caster stream, plain or TLS. Reads never wait (the caller polls the socket outside the
// lock, so a GGA write is not held up by an idle read); writes wait up to their deadline.
class ReadWrite {
 public:
  // Takes ownership of the socket, which closes when the last holder of the stream lets go.
  explicit ReadWrite(fw::UniqueFd fd) : fd_(std::move(fd)) {}
  virtual ~ReadWrite() = default;
  ReadWrite(const ReadWrite&) = delete;
  ReadWrite& operator=(const ReadWrite&) = delete;

  // Lets callers poll without the lock; the descriptor stays the same for the life of the stream.
  int fd() const { return fd_.get(); }
  // Must return at once, because the reader calls it with the lock held. Data has a size of at
  // least 1, so a caller never has to tell an empty read from a closed stream.
  virtual ReadOutcome read_now(std::uint8_t* buffer, std::size_t size) = 0;
  // Success means that all of the data was handed over. The deadline is a point in time, so
  // several short waits inside one write share a single budget.
  virtual fw::Status write_all(std::string_view data, Clock::time_point deadline) = 0;

  // Held by the reader for one read and by a GGA for one write.
  std::mutex lock;

 protected:
  fw::UniqueFd fd_;
};

namespace {

using fw::UniqueFd;

// Used both for dialling and in the Host header, so the two agree when the config names no port.
constexpr std::uint16_t kDefaultPort = 2101;
// A read of this size may run past the header into the stream; read_reply keeps those bytes in
// received and ntrip_connect feeds them to the body decoder.
constexpr std::size_t kHeaderReadSize = 2048;
constexpr std::size_t kBodyReadSize = 4096;

constexpr const char* kHostRequired = "NTRIP host is required";
constexpr const char* kHostControl = "NTRIP host must not contain control characters";
constexpr const char* kMountpointRefused = "NTRIP mountpoint must not contain spaces or control characters";
// A prefix, completed with the cause. It also serves a read that fails while the reply is awaited,
// not just the dial itself.
constexpr const char* kConnectFailed = "NTRIP connect failed: ";
constexpr const char* kReplyTimeout = "NTRIP connection timeout";
constexpr const char* kClosedBeforeResponse = "NTRIP connection closed before response";
constexpr const char* kHeaderTooLarge = "NTRIP response header too large";
constexpr const char* kSourcetable = "Got SOURCETABLE - bad mountpoint";
constexpr const char* kBadResponse = "Bad NTRIP response: ";
// Reported by read_caster, whether the bad chunk came with the header or in a later read.
constexpr const char* kChunkedError = "NTRIP chunked encoding error";
// The text for a TLS handshake that runs out of its time budget.
constexpr const char* kHandshakeInterrupted = "the handshake process was interrupted";
// Carries its own line end, as the authorization line does, so ntrip_request can join the pieces
// without adding separators.
constexpr const char* kUserAgent = "User-Agent: NTRIP ArduPilotPellan/1.0\r\n";

using fw::has_control;
using fw::lower;
using fw::os_error;
using fw::trim;

// For states the program cannot go on from: a missing BIO method or a reader thread that cannot
// start.
[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// Invalid UTF-8 from the caster becomes U+FFFD, so the text survives the way to the page.
std::string lossy(std::string_view text) {
  return Json::parse(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

std::string base64(std::string_view text) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes.
  // Five bytes give 4 * 2 + 1 = 9, and the resize to the returned length of 8 drops the NUL.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Clears text that held credentials before its memory goes back.
void wipe(std::string& text) {
  // OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimised
  // away. It has to run before clear(), which sets the size to zero.
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Decides how start_tls checks the certificate. An in6_addr has 16 bytes, room enough for the 4 of
// an IPv4 address, so one buffer serves both calls.
bool is_ip_literal(const std::string& host) {
  in6_addr address;
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Waits for the socket at most that long; a signal or a time-out both just return.
void wait_socket(int fd, short events, milliseconds wait) {
  // The result is ignored on purpose: callers try the socket again and look at their deadline or
  // running flag, so an early return costs one extra round. A negative wait is raised to 0, since
  // poll takes a negative time-out as forever.
  pollfd p{fd, events, 0};
  ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(0, wait.count())));
}

milliseconds left_until(Clock::time_point deadline) {
  // Rounded up, so 0.4 ms left becomes 1 ms. Rounding down would give 0 while time remains and end
  // the wait early; this way zero or less means that the deadline has passed.
  return std::chrono::ceil<milliseconds>(deadline - Clock::now());
}

// --- plain TCP ------------------------------------------------------------------

class PlainStream : public ReadWrite {
 public:
  using ReadWrite::ReadWrite;

  ReadOutcome read_now(std::uint8_t* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = ::recv(fd(), buffer, size, MSG_DONTWAIT);
      // The order matters: errno is meaningful only when recv returns a negative value, and 0 is
      // the peer's orderly close. An interrupted call is simply repeated.
      if (n > 0) return ReadOutcome::data(static_cast<std::size_t>(n));
      if (n == 0) return ReadOutcome::closed();
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome::wait();
      return ReadOutcome::failed(os_error(errno));
    }
  }

  // MSG_NOSIGNAL: a caster that has gone fails the write instead of ending the program.
  fw::Status write_all(std::string_view data, Clock::time_point deadline) override {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // The kernel may take just part of the data, so each round sends from the first byte not yet
      // accepted. The deadline is looked at when the socket is full, not between sends that make
      // progress.
      ssize_t n = ::send(fd(), data.data() + sent, data.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        sent += static_cast<std::size_t>(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        auto left = left_until(deadline);
        if (left.count() <= 0) return fw::err(os_error(ETIMEDOUT));
        wait_socket(fd(), POLLOUT, left);
      } else if (errno != EINTR) {
        return fw::err(os_error(errno));
      }
    }
    return fw::ok();
  }
};

// --- TLS ------------------------------------------------------------------------

// OpenSSL's own socket layer writes with write(2), which raises SIGPIPE on a closed
// connection; this one sends with MSG_NOSIGNAL and never blocks.
int bio_write(BIO* bio, const char* data, int size) {
  // The BIO's data pointer holds the descriptor number itself, put there by start_tls; it is not
  // an address and must not be dereferenced.
  int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
  // Retry flags left from an earlier call would make OpenSSL take a real failure for a socket that
  // is merely busy.
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t n = ::send(fd, data, static_cast<std::size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    // This flag is what turns the -1 into SSL_ERROR_WANT_WRITE, on which the callers poll. Without
    // it a full send buffer would count as a fatal error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return -1;
  }
}

// The receiving twin of bio_write: a -1 with the retry flag becomes SSL_ERROR_WANT_READ, and a 0
// passes on the peer's close.
int bio_read(BIO* bio, char* data, int size) {
  int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  for (;;) {
    ssize_t n = ::recv(fd, data, static_cast<std::size_t>(size), MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

// Nothing is buffered at this level, so a flush has nothing to do and reports success. OpenSSL
// flushes during the handshake and could not get past it on a 0.
long bio_ctrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  return 1;
}

// Builds the method table once, on first use, and keeps it for the life of the program, since BIOs
// point to it. Initialising a function-local static is thread-safe, so two connects at once are
// fine.
BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "pellan socket");
    if (!m) fatal("out of memory");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

// The first queued OpenSSL error as its reason, with the certificate check's verdict when that
// is what failed; the queue is emptied.
std::string tls_error(SSL* ssl, int saved_errno = 0) {
  // Takes the oldest entry, which is normally the root cause. With no entry the saved errno is
  // used, and with neither a fixed text.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string text;
  if (code) {
    const char* reason = ERR_reason_error_string(code);
    if (reason) {
      text = reason;
    } else {
      char buffer[256];
      ERR_error_string_n(code, buffer, sizeof buffer);
      text = buffer;
    }
  } else if (saved_errno) {
    text = os_error(saved_errno);
  } else {
    text = "unexpected end of the TLS stream";
  }
  if (ssl) {
    // Callers pass ssl only for the handshake. The text then reads like "certificate verify
    // failed: unable to get local issuer certificate"; during later reads and writes the verdict
    // would add nothing.
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) text += std::string(": ") + X509_verify_cert_error_string(verify);
  }
  return text;
}

// Owns the SSL object, and through it the BIO, next to the socket held by the base class. Once an
// operation fails for good, failed_ stays set: reads then report Closed and writes report EPIPE
// without touching OpenSSL again.
class TlsStream : public ReadWrite {
 public:
  TlsStream(UniqueFd fd, SSL* ssl) : ReadWrite(std::move(fd)), ssl_(ssl) {}
  ~TlsStream() override {
    // A close_notify if the socket takes it at once; after a fatal error OpenSSL forbids it.
    if (!failed_) {
      // Runs while the socket is still open, because the base class closes it after this body. The
      // second clear, after SSL_free, drops whatever the shutdown queued, so it cannot show up in
      // another connection on this thread.
      ERR_clear_error();
      SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
    ERR_clear_error();
  }

  SSL* ssl() const { return ssl_; }

  // 1 when the handshake is done, 0 when it must wait for the socket (events set), -1 on failure.
  int handshake_step(short& events, std::string& error) {
    // SSL_get_error also looks at this thread's error queue, so a stale entry could turn a plain
    // "wait" into a failure. The reads and writes clear it for the same reason.
    ERR_clear_error();
    int rc = SSL_connect(ssl_);
    if (rc == 1) return 1;
    // Saved at once, since the calls that follow may change errno before tls_error uses it.
    int saved = errno;
    switch (SSL_get_error(ssl_, rc)) {
      case SSL_ERROR_WANT_READ: events = POLLIN; return 0;
      case SSL_ERROR_WANT_WRITE: events = POLLOUT; return 0;
      default:
        failed_ = true;
        error = tls_error(ssl_, saved);
        return -1;
    }
  }

  ReadOutcome read_now(std::uint8_t* buffer, std::size_t size) override {
    if (failed_) return ReadOutcome::closed();
    ERR_clear_error();
    // SSL_read takes an int, so the size is capped well below its limit. One call may leave
    // decrypted bytes inside OpenSSL that poll cannot see; callers therefore read until Wait
    // before they poll.
    int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
    if (n > 0) return ReadOutcome::data(static_cast<std::size_t>(n));
    int saved = errno;
    switch (SSL_get_error(ssl_, n)) {
      // Part of a record so far: nothing to hand on yet, and no error.
      case SSL_ERROR_WANT_READ: return ReadOutcome::wait(POLLIN);
      // TLS may have to send before it can go on reading, for instance during a key exchange, so a
      // read can end up waiting for POLLOUT.
      case SSL_ERROR_WANT_WRITE: return ReadOutcome::wait(POLLOUT);
      case SSL_ERROR_ZERO_RETURN: return ReadOutcome::closed();
      default:
        failed_ = true;
        return ReadOutcome::failed(tls_error(nullptr, saved));
    }
  }

  fw::Status write_all(std::string_view data, Clock::time_point deadline) override {
    // OpenSSL leaves the result of a zero-length SSL_write undefined.
    if (data.empty()) return fw::ok();
    if (failed_) return fw::err(os_error(EPIPE));
    for (;;) {
      ERR_clear_error();
      // Without partial writes, success means all of it; a retry passes the same bytes.
      int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      if (n > 0) return fw::ok();
      int saved = errno;
      short events = 0;
      switch (SSL_get_error(ssl_, n)) {
        case SSL_ERROR_WANT_READ: events = POLLIN; break;
        case SSL_ERROR_WANT_WRITE: events = POLLOUT; break;
        default: failed_ = true; return fw::err(tls_error(nullptr, saved));
      }
      auto left = left_until(deadline);
      // Checked after an attempt, so even a deadline already passed allows one try.
      if (left.count() <= 0) return fw::err(os_error(ETIMEDOUT));
      wait_socket(fd(), events, left);
    }
  }

 private:
  SSL* ssl_;
  bool failed_ = false;
};

// Trust from OpenSSL's default paths (SSL_CERT_FILE and SSL_CERT_DIR apply); the certificate must
// name the host, by name (also sent as SNI) or by address.
Result<std::shared_ptr<ReadWrite>> start_tls(UniqueFd fd, const std::string& host, milliseconds budget) {
  // A budget of its own, counted from here: the time spent on the TCP connection is not taken off
  // it.
  auto deadline = Clock::now() + budget;
  ERR_clear_error();
  // The SSL object keeps its own reference to the context, so the context may be released when
  // this function returns while the stream lives on.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return fw::err(tls_error(nullptr));
  // For a client this makes a certificate that fails the check end the handshake, rather than just
  // being noted in the verify result.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(context.get()) != 1) return fw::err(tls_error(nullptr));
  // Casters often just close the socket; that ends the stream like a plain close.
  SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL* ssl = SSL_new(context.get());
  if (!ssl) return fw::err(tls_error(nullptr));
  BIO* bio = BIO_new(socket_method());
  if (!bio) {
    SSL_free(ssl);
    return fw::err(tls_error(nullptr));
  }
  // The BIO borrows the descriptor and has no destroy callback; closing stays with the UniqueFd.
  // The number must be read before fd is moved into the stream below.
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd.get())));
  // With the same BIO for both directions SSL_set_bio takes over one reference, so SSL_free
  // releases the BIO and it must not be freed here.
  SSL_set_bio(ssl, bio, bio);
  // From here on the stream owns ssl and socket, so the returns below need no clean-up of their
  // own. Before this line ssl has to be freed by hand.
  auto stream = std::make_shared<TlsStream>(std::move(fd), ssl);

  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // A wildcard must fill a whole label: "*.example.com" can match, "caster*.example.com" cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named = true;
  // Both branches have to run before the handshake, which is where the certificate is compared. An
  // address is matched against the certificate's IP entries and is not sent as SNI, which carries
  // only names.
  if (is_ip_literal(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  } else {
    named = SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
  }
  if (!named) return fw::err(tls_error(nullptr));

  // Step, then wait for the direction OpenSSL asked for. The deadline is looked at only when a
  // step is unfinished, so a handshake that completes late still counts.
  for (;;) {
    short events = 0;
    std::string error;
    int step = stream->handshake_step(events, error);
    if (step == 1) return std::shared_ptr<ReadWrite>(stream);
    if (step < 0) return fw::err(error);
    auto left = left_until(deadline);
    if (left.count() <= 0) return fw::err(kHandshakeInterrupted);
    wait_socket(stream->fd(), events, left);
  }
}

// --- the stream after the header -------------------------------------------------------

// The reply body as the caster framed it: the blank line an ICY line may have behind it is
// dropped, and chunks are decoded.
class BodyDecoder {
 public:
  BodyDecoder(bool skip_blank_line, bool chunked)
      : skip_(skip_blank_line ? Skip::Start : Skip::Done), chunked_(chunked) {}

  // out receives the stream's bytes in these bytes.
  ChunkedDecoder::State feed(const std::uint8_t* data, std::size_t size, Bytes& out) {
    out.clear();
    // Needs at most two bytes, but they may come in separate reads, so the progress is kept in
    // skip_. "\r\n" and "\n" are dropped; a first byte of any other kind leaves the loop
    // unconsumed and goes out with the rest.
    while (skip_ != Skip::Done && size > 0 && state_ == ChunkedDecoder::State::Body) {
      std::uint8_t c = *data;
      if (skip_ == Skip::Start) {
        skip_ = c == '\r' ? Skip::SawCr : Skip::Done;
        if (c != '\r' && c != '\n') break;
      } else {
        skip_ = Skip::Done;
        if (c != '\n') {
          // A lone CR was the stream's first byte after all.
          const std::uint8_t cr = '\r';
          // The CR was held back, perhaps since an earlier read, so it is passed on first to keep
          // the order. The current byte is not consumed here and follows in the call after the
          // loop.
          pass(&cr, 1, out);
          break;
        }
      }
      ++data;
      --size;
    }
    if (size > 0 && state_ == ChunkedDecoder::State::Body) pass(data, size, out);
    return state_;
  }

 private:
  // Appends to out without clearing it, since feed may call it twice for one read: once for a
  // held-back CR and once for the rest.
  void pass(const std::uint8_t* data, std::size_t size, Bytes& out) {
    if (chunked_) state_ = chunks_.feed(data, size, out);
    else out.insert(out.end(), data, data + size);
  }

  enum class Skip { Start, SawCr, Done } skip_;
  bool chunked_;
  ChunkedDecoder chunks_;
  ChunkedDecoder::State state_ = ChunkedDecoder::State::Body;
};

void read_caster(fw::EventSink& events, std::shared_ptr<ReadWrite> stream, RunningFlag running, std::string id,
                 BodyDecoder body, ChunkedDecoder::State state, milliseconds wait) {
  std::uint8_t buffer[kBodyReadSize];
  Bytes decoded;
  std::optional<std::string> error;
  // The state comes from the bytes behind the header. If they already held the end or an error,
  // the loop is skipped and only the closing events go out.
  if (state == ChunkedDecoder::State::Error) error = kChunkedError;
  while (state == ChunkedDecoder::State::Body && running->load()) {
    ReadOutcome read;
    {
      // Held for a single read that does not wait; the poll below runs without it, so a GGA can be
      // written while the caster is silent.
      std::lock_guard lock(stream->lock);
      read = stream->read_now(buffer, sizeof buffer);
    }
    if (read.kind == ReadOutcome::Kind::Wait) {
      // Bounds how long a cleared running flag goes unnoticed on an idle link. The loop then reads
      // again whether or not the poll found something.
      wait_socket(stream->fd(), read.events, wait);
      continue;
    }
    if (read.kind == ReadOutcome::Kind::Failed) {
      error = read.error;
      break;
    }
    if (read.kind == ReadOutcome::Kind::Closed) break;
    state = body.feed(buffer, read.size, decoded);
    // Comes before the error check, so good chunks ahead of a bad one in the same read still reach
    // the page. A read with only chunk framing emits nothing.
    if (!decoded.empty()) events.emit_data("ntrip:data", "connId", id, decoded.data(), decoded.size());
    if (state == ChunkedDecoder::State::Error) error = kChunkedError;
  }
  if (error) events.emit("ntrip:error", Json{{"connId", id}, {"message", *error}});
  // Gives up the reader's share before the page hears of the end; the socket closes once no other
  // holder is left. An error event, if any, comes ahead of ntrip:closed, which is sent on every
  // way out of the loop.
  stream.reset();
  events.emit("ntrip:closed", Json{{"connId", id}});
}

// Reads until the reply says yes or no, within the reply time-out from now.
Result<NtripReply> read_reply(ReadWrite& stream, std::string& received, const NtripTiming& timing) {
  // A clock that can be replaced rules only this wait; the connect, handshake and write deadlines
  // use the steady clock directly.
  auto now = timing.now ? timing.now : [] { return Clock::now(); };
  auto deadline = now() + timing.reply_timeout;
  std::uint8_t block[kHeaderReadSize];
  for (;;) {
    ReadOutcome read = stream.read_now(block, sizeof block);
    switch (read.kind) {
      case ReadOutcome::Kind::Data: {
        received.append(reinterpret_cast<const char*>(block), read.size);
        // Parses everything received so far from the start each time. The repetition is bounded,
        // because the parser refuses a header that reaches kNtripHeaderLimit without being
        // complete.
        NtripReply reply = ntrip_parse_reply(received);
        if (reply.kind == NtripReply::Kind::Accepted) return reply;
        if (reply.kind == NtripReply::Kind::Refused) return fw::err(reply.error);
        // A caster that trickles its header is held to the same limit as a silent one.
        if (now() >= deadline) return fw::err(kReplyTimeout);
        break;
      }
      case ReadOutcome::Kind::Closed: return fw::err(kClosedBeforeResponse);
      case ReadOutcome::Kind::Failed: return fw::err(kConnectFailed + read.error);
      case ReadOutcome::Kind::Wait: {
        auto left = std::chrono::ceil<milliseconds>(deadline - now());
        if (left.count() <= 0) return fw::err(kReplyTimeout);
        // Capped by read_wait as well, so the clock is looked at again at least that often.
        wait_socket(stream.fd(), read.events, std::min(left, timing.read_wait));
        break;
      }
    }
  }
}

std::string gga_coordinate(double value, int degree_digits) {
  // Rounded to the field's last digit first, so 59.99995 minutes carry into the degrees.
  long long units = std::llround(std::fabs(value) * 600000.0);
  char out[32];
  // One degree is 600000 units: 60 minutes of 10000 each. 48.1173 becomes 28870380 units, that is
  // 48 degrees with 70380 left, or 7 minutes and 0380, written "4807.0380" with two degree digits.
  // The sign is dropped here; ntrip_gga expresses it as N, S, E or W.
  std::snprintf(out, sizeof out, "%0*lld%02lld.%04lld", degree_digits, units / 600000, units % 600000 / 10000,
                units % 10000);
  return out;
}

// Gives the text behind the first colon, so later colons stay in the value; a line without one
// gives an empty value. The trailing CR is stripped because the fields are split at LF alone.
std::string_view header_value(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  line.remove_prefix(colon + 1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

// --- the protocol -------------------------------------------------------------------

std::optional<std::string> ntrip_check_config(const NtripConfig& config) {
  // Checks the trimmed host, the same form that ntrip_connect dials and ntrip_request writes.
  std::string host = trim(config.host);
  if (host.empty()) return kHostRequired;
  if (has_control(host)) return kHostControl;
  const std::string& mountpoint = config.mountpoint.value_or("");
  // The mountpoint goes into the request line unescaped: a space would end the path early and a
  // line break would start a new header line. An absent or empty mountpoint passes.
  if (has_control(mountpoint) || mountpoint.find(' ') != std::string::npos) return kMountpointRefused;
  return std::nullopt;
}

std::string ntrip_request(const NtripConfig& config) {
  std::string host = trim(config.host);
  std::uint16_t port = config.port.value_or(kDefaultPort);
  std::string mountpoint = config.mountpoint.value_or("");
  // "MOUNT" and "/MOUNT" both give "/MOUNT", and an empty mountpoint gives "/".
  std::string path = !mountpoint.empty() && mountpoint.front() == '/' ? mountpoint : "/" + mountpoint;
  std::string authorization;
  // Without a username no Authorization line is sent, even if a password is set. A username alone
  // is sent as "name:" with an empty password.
  if (!config.username.value_or("").empty()) {
    std::string credentials = *config.username + ":" + config.password.value_or("");
    std::string encoded = base64(credentials);
    authorization = "Authorization: Basic " + encoded + "\r\n";
    wipe(credentials);
    wipe(encoded);
  }
  std::string request;
  if (config.ntrip_v1.value_or(false)) {
    request = "GET " + path + " HTTP/1.0\r\n" + kUserAgent + authorization + "Connection: close\r\n\r\n";
  } else {
    // An address with colons (IPv6) is bracketed, or the port could not be told from it.
    std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    request = "GET " + path + " HTTP/1.1\r\nHost: " + authority + ":" + std::to_string(port) +
              "\r\nNtrip-Version: Ntrip/2.0\r\n" + kUserAgent + authorization + "Connection: close\r\n\r\n";
  }
  wipe(authorization);
  // The returned text still holds the encoded credentials; ntrip_connect wipes it once the write
  // has ended, whether or not it succeeded.
  return request;
}

std::string ntrip_gga(double lat, double lng, double alt, std::chrono::system_clock::time_point now) {
  // Cut to whole milliseconds once, so that the seconds and the fraction come from the same count.
  // 12:35:19.042 UTC becomes "123519.042".
  auto since_epoch = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(since_epoch / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char time_field[16], altitude[64];
  std::snprintf(time_field, sizeof time_field, "%02d%02d%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(since_epoch % 1000));
  std::snprintf(altitude, sizeof altitude, "%.2f", alt);
  // Latitude has two degree digits and longitude three, so 11.5 east is "01130.0000,E". Zero
  // counts as N and E.
  std::string body = std::string("GPGGA,") + time_field + "," + gga_coordinate(lat, 2) + "," + (lat >= 0 ? "N" : "S") +
                     "," + gga_coordinate(lng, 3) + "," + (lng >= 0 ? "E" : "W") + ",1,10,1," + altitude +
                     ",M,0,M,0.0,0";
  unsigned checksum = 0;
  // The checksum is the XOR of the characters between "$" and "*", neither of them included, which
  // is why the "$" is added only at the end.
  for (char c : body) checksum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
  return "$" + body + tail;
}

// Keeps no state: it judges all bytes from the start of the reply, and the caller repeats it with
// more bytes while the kind is Incomplete.
NtripReply ntrip_parse_reply(std::string_view received) {
  auto refuse = [](std::string error) {
    NtripReply out;
    out.kind = NtripReply::Kind::Refused;
    out.error = std::move(error);
    return out;
  };
  auto line_end = received.find('\n');
  // A line end beyond the limit counts as none. More bytes are asked for only while fewer than the
  // limit have come, so a caster that sends no line end cannot make the buffer grow for ever.
  if (line_end == std::string_view::npos || line_end + 1 > kNtripHeaderLimit) {
    if (received.size() >= kNtripHeaderLimit) return refuse(kHeaderTooLarge);
    return {};
  }
  std::string_view line = received.substr(0, line_end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Has to come before the status check, because "SOURCETABLE 200 OK" would otherwise be refused
  // with the less helpful text for a bad response.
  if (line.find("SOURCETABLE") != std::string_view::npos) return refuse(kSourcetable);

  // "<protocol> <code> <reason>": only a 200 of the three protocols casters speak.
  auto space = line.find(' ');
  std::string_view protocol = line.substr(0, space);
  std::string_view code = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  // Leaves the second word: "HTTP/1.1 401 Unauthorized" gives "401", which is refused with the
  // whole line in the message. A line without a space gives an empty code and is refused too.
  code = code.substr(0, code.find(' '));
  bool icy = protocol == "ICY";
  if ((!icy && protocol != "HTTP/1.0" && protocol != "HTTP/1.1") || code != "200")
    return refuse(kBadResponse + lossy(line));

  NtripReply accepted;
  accepted.kind = NtripReply::Kind::Accepted;
  if (icy) {
    // An NTRIP 1 caster may send nothing more until it has a GGA.
    accepted.icy = true;
    // The stream starts right behind the status line. A blank line there may not have arrived yet,
    // so it is left to BodyDecoder, which can wait for it across reads.
    accepted.body_start = line_end + 1;
    return accepted;
  }
  auto end = received.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (received.size() >= kNtripHeaderLimit) return refuse(kHeaderTooLarge);
    return {};
  }
  if (end + 4 > kNtripHeaderLimit) return refuse(kHeaderTooLarge);
  // Without header fields the blank line overlaps the status line's own end. In "HTTP/1.1 200
  // OK\r\n\r\n" end is 15 and line_end is 16, so the length would wrap around; the test gives an
  // empty view instead.
  std::string_view fields = end > line_end ? received.substr(line_end + 1, end - line_end - 1) : std::string_view();
  while (!fields.empty()) {
    auto next = fields.find('\n');
    std::string_view field = fields.substr(0, next);
    fields = next == std::string_view::npos ? std::string_view() : fields.substr(next + 1);
    std::string name = lower(field.substr(0, field.find(':')));
    std::string value = lower(header_value(field));
    if (name == "content-type") {
      // Parameters behind a semicolon are cut off, so "gnss/sourcetable; charset=utf-8" is still
      // recognised. A caster may answer 200 with a source table when it does not know the
      // mountpoint.
      std::string type = trim(value.substr(0, value.find(';')));
      if (type == "gnss/sourcetable") return refuse(kSourcetable);
    } else if (name == "transfer-encoding") {
      auto comma = value.rfind(',');
      // Only the last coding listed counts, since chunked is applied last: "gzip, chunked" is
      // chunked.
      accepted.chunked = trim(comma == std::string::npos ? value : value.substr(comma + 1)) == "chunked";
    }
  }
  // The 4 covers the blank line's "\r\n\r\n", so this is at most received.size(), which the
  // subtraction in ntrip_connect relies on.
  accepted.body_start = end + 4;
  return accepted;
}

// A state machine taking one framing byte at a time, with its place kept in members, so a chunk
// may be split anywhere between reads. "5\r\nhello\r\n0\r\n" appends "hello" and returns End.
ChunkedDecoder::State ChunkedDecoder::feed(const std::uint8_t* data, std::size_t size, Bytes& out) {
  auto hex = [](std::uint8_t c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  auto fail = [&] {
    // Makes the error last: later calls return Error whatever they are given. Data appended
    // earlier in the same call stays in out.
    step_ = Step::Failed;
    return State::Error;
  };
  while (i < size) {
    std::uint8_t c = data[i];
    switch (step_) {
      case Step::Size:
        if (int digit = hex(c); digit >= 0) {
          // Fifteen hex digits are 60 bits, so size_ cannot overflow its 64. Leading zeros count
          // towards the limit as well.
          if (++digits_ > 15) return fail();
          size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
        } else if (digits_ == 0) {
          // A size line needs at least one digit; an empty one is an error, not a chunk of size
          // zero.
          return fail();
        } else if (c == ' ' || c == '\t') {
          step_ = Step::SizeSpace;
        } else if (c == ';') {
          step_ = Step::Extension;
        } else if (c == '\r') {
          step_ = Step::SizeLf;
        } else {
          return fail();
        }
        ++i;
        break;
      case Step::SizeSpace:
        if (c == ';') step_ = Step::Extension;
        else if (c == '\r') step_ = Step::SizeLf;
        else if (c != ' ' && c != '\t') return fail();
        ++i;
        break;
      case Step::Extension:
        // Extensions are skipped unread up to the CR; an LF without a CR before it is an error.
        if (c == '\r') step_ = Step::SizeLf;
        else if (c == '\n') return fail();
        ++i;
        break;
      case Step::SizeLf:
        if (c != '\n') return fail();
        ++i;
        if (size_ == 0) {
          // The last chunk: the body is complete, whatever trailer follows.
          step_ = Step::Done;
          return State::End;
        }
        step_ = Step::Data;
        break;
      case Step::Data: {
        // Takes what this read holds of the chunk. With size_ at 10 and 4 bytes left, 4 are copied
        // and the next call goes on with 6. This step is entered only with size_ above zero, so
        // each round moves forward.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size_, size - i));
        out.insert(out.end(), data + i, data + i + n);
        i += n;
        size_ -= n;
        if (size_ == 0) step_ = Step::DataCr;
        break;
      }
      case Step::DataCr:
        if (c != '\r') return fail();
        step_ = Step::DataLf;
        ++i;
        break;
      case Step::DataLf:
        if (c != '\n') return fail();
        step_ = Step::Size;
        // Only the digit count needs a reset, as size_ has just been counted down to zero by the
        // data step.
        digits_ = 0;
        ++i;
        break;
      case Step::Done: return State::End;
      case Step::Failed: return State::Error;
    }
  }
  // Reached in these two states only when size is 0; the answer then stays the same as for a call
  // with bytes.
  if (step_ == Step::Done) return State::End;
  if (step_ == Step::Failed) return State::Error;
  return State::Body;
}

// --- commands -----------------------------------------------------------------------

Result<Json> ntrip_connect(fw::EventSink& events, DesktopState& state, const NtripConfig& config,
                           const NtripTiming& timing) {
  if (auto refusal = ntrip_check_config(config)) return fw::err(*refusal);
  std::string host = trim(config.host);
  std::uint16_t port = config.port.value_or(kDefaultPort);

  // The budget applies to each resolved address, so a host with several of them may take a
  // multiple of connect_timeout.
  auto fd = fw::connect_tcp(host, port, timing.connect_timeout, fw::ConnectBudget::PerAddress);
  if (!fd) return fw::err(kConnectFailed + fd.error());
  // Corrections are small and late ones are worthless: nothing waits to be joined with more.
  int on = 1;
  ::setsockopt(fd->get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  std::shared_ptr<ReadWrite> stream;
  // Port 443 means TLS even when use_tls is false; on other ports it has to be asked for.
  if (port == 443 || config.use_tls.value_or(false)) {
    auto tls = start_tls(std::move(*fd), host, timing.connect_timeout);
    if (!tls) return fw::err(tls.error());
    stream = std::move(*tls);
  } else {
    stream = std::make_shared<PlainStream>(std::move(*fd));
  }

  std::string request = ntrip_request(config);
  // No lock is needed up to the reply, since no other thread knows the stream yet.
  auto sent = stream->write_all(request, Clock::now() + kNtripWriteTimeout);
  wipe(request);
  if (!sent) return fw::err(sent.error());

  std::string received;
  auto reply = read_reply(*stream, received, timing);
  if (!reply) return fw::err(reply.error());

  // Drawn only after the caster has accepted, so a failed attempt uses up no id.
  std::string id = next_id(state.next_ntrip_id);
  BodyDecoder body(reply->icy, reply->chunked);
  Bytes leftover;
  auto body_state = body.feed(reinterpret_cast<const std::uint8_t*>(received.data()) + reply->body_start,
                              received.size() - reply->body_start, leftover);
  // Emitted before the reader thread starts; otherwise newer bytes could reach the page ahead of
  // these.
  if (!leftover.empty()) events.emit_data("ntrip:data", "connId", id, leftover.data(), leftover.size());

  RunningFlag running = new_running_flag();
  try {
    // The thread is detached and holds events by reference, so the sink must outlive it. Stream,
    // flag and id are passed as copies, and the decoder moves over with its position in the body.
    std::thread(read_caster, std::ref(events), stream, running, id, std::move(body), body_state, timing.read_wait)
        .detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
  state.ntrip_connections.insert(id, NtripConnection{std::move(stream), std::move(running)});
  return Json(id);
}

Result<Json> ntrip_send_gga(DesktopState& state, const std::string& conn_id, double lat, double lng, double alt) {
  auto link = state.ntrip_connections.find(conn_id);
  if (!link || !link->stream) return fw::err("NTRIP connection " + conn_id + " not found");
  std::string sentence = ntrip_gga(lat, lng, alt, std::chrono::system_clock::now());
  // Held through the whole write, waits included, so the reader cannot use the stream in the
  // middle of a sentence. The write's deadline is counted from after the lock is taken.
  std::lock_guard lock(link->stream->lock);
  auto written = link->stream->write_all(sentence, Clock::now() + kNtripWriteTimeout);
  if (!written) return fw::err(written.error());
  return Json(nullptr);
}

Result<Json> ntrip_close(DesktopState& state, const std::string& conn_id) {
  state.ntrip_connections.close(conn_id);
  // The page learns of the end from the ntrip:closed event that read_caster sends, not from this
  // result.
  return Json(nullptr);
}

}  // namespace pellan
