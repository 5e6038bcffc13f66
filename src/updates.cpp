/*
 * Finds, downloads and opens program updates. updates_check starts a detached thread that takes a
 * process-wide lock, fetches the manifest, compares versions and, for a newer one, either reuses a
 * cached installer or downloads it through InstallerSink, which hashes while writing. Progress and
 * outcome are sent as app:update events, since the caller gets its answer before the work is done.
 * The installer's path is kept in ctx.runtime and in a JSON record in the updates folder, and
 * updates_install_downloaded reads the first and falls back to the second. updates_shutdown raises
 * the flag that requests use as their cancel signal, then waits for the threads for a limited
 * time.
 */
#include "updates.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "framework/bridge.h"
#include "framework/text.h"

#ifndef PELLAN_UPDATE_TEMPLATE
// Used unless the build defines its own template. manifest_address fills in the placeholders.
#define PELLAN_UPDATE_TEMPLATE "https://updates.orvane.com/updates/pellan-desktop/{{target}}-{{arch}}/latest.json"
#endif

namespace pellan {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "linux";
#if defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
// Every build that is not for 64-bit ARM takes this value.
constexpr const char* kArch = "x86_64";
#endif
// safe_file_name refuses every name that begins with this, so a download can replace neither the
// record nor the .part file it is written through.
constexpr const char* kRecordName = "installer-state.json";

using fw::lower;
using fw::trim;

// Removes every leading v, so vv1.2 gives 1.2. A capital V stays.
std::string without_leading_v(std::string_view s) {
  while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  return std::string(s);
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. The text to look for must not be empty.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // The high bits of the lead byte give the length: E2 >> 4 is 14, so three bytes. A continuation
  // byte such as 82 fits no pattern and gives 0.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) >> 6) != 2) return 0;
  // Keeps the payload bits of the lead byte, then adds six bits from each following byte. For E2
  // 82 AC this goes from 2 to 82 to 20AC in hex.
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (b(i + k) & 0x3f);
  // Refuses values written with more bytes than they need, such as C0 80 for 0, values above
  // 10FFFF, and surrogates such as ED A0 80, which decodes to D800.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
      (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_length(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

// Replaces each byte that starts no valid sequence with U+FFFD and goes on at the next byte, so a
// cut-off E2 82 gives two marks. Paths pass through here because dumping a Json string that is not
// valid UTF-8 throws.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_length(s, i);
    if (n) out.append(s.substr(i, n)), i += n;
    else out.append("\xEF\xBF\xBD"), ++i;
  }
  return out;
}

std::string errno_text(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// "line 3 column 7" of a byte offset, counted as the JSON reader of the manifest counts.
std::string position_of(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') ++line, column = 0;
    else ++column;
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// JSON text to a record with the dispatcher's texts, refusing keys given twice.
template <class T>
Result<T> read_json(const std::string& text) {
  try {
    Json syntax_only = Json::parse(text);  // for the reader's own text on bad syntax
    (void)syntax_only;
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    // The library's message starts with a tag in square brackets, which is cut off so that only
    // the readable part remains.
    if (auto at = what.find("] "); at != std::string::npos) what.erase(0, at + 2);
    return fw::err(what);
  }
  // Filled by parse_args and handed to the decoder through the context, because a finished Json
  // object no longer shows that a key was given twice.
  std::set<std::string> duplicates;
  auto parsed = fw::parse_args(text, duplicates);
  if (!parsed) return fw::err(parsed.error());
  auto decoded = fw::Decoder<T>::decode(*parsed, fw::DecodeContext{"", &duplicates});
  if (!decoded) {
    // Decoding works on the finished object and has no offset of its own, so the error is placed
    // at the end of the text, with trailing white space left out.
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return fw::err(decoded.error() + " at " + position_of(text, end == std::string::npos ? 0 : end + 1));
  }
  return decoded;
}

// A file name that is safe to join to the updates folder: one plain segment, never the record
// nor its temporary file.
bool safe_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.starts_with(kRecordName)) return false;
  // Control characters and both kinds of slash are refused. Other bytes from 80 upwards pass here
  // and are judged by the UTF-8 check below.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return valid_utf8(name);
}

// A recorded path is used only when it names a file directly inside the updates folder.
std::optional<fs::path> inside_updates(const UpdateContext& ctx, const std::string& recorded) {
  auto dir = update_dir(ctx);
  if (!dir) return std::nullopt;
  // Normalised before the parent is compared, so that a recorded updates/../x counts as lying
  // outside. This works on the text alone and does not follow links; callers that go on to use the
  // file check it with plain_file.
  fs::path path = fs::path(recorded).lexically_normal();
  std::string name = path.filename().string();
  if (!path.is_absolute() || path.parent_path() != dir->lexically_normal()) return std::nullopt;
  // A name ending in .download belongs to an unfinished download and is not accepted as an
  // installer.
  if (!safe_file_name(name) || name.ends_with(".download")) return std::nullopt;
  return path;
}

bool plain_file(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a regular file gives false, and so does a
  // missing file.
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Only the expected side is trimmed and lowered, so digest must be in the lower-case form that
// Sha256::hex produces.
bool matches(const std::string& digest, const std::string& expected) { return lower(trim(expected)) == digest; }

void emit(const UpdateContext& ctx, std::string_view event, Json payload) { ctx.events.emit(event, std::move(payload)); }

Json nullable(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// Serves for one digest: hex() finalises the context, so it is called once, after the last
// update().
struct Sha256 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  Sha256() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void update(const std::uint8_t* data, std::size_t size) { EVP_DigestUpdate(ctx.get(), data, size); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: A7 becomes a7. The 32 bytes of SHA-256 make 64
    // characters.
    for (unsigned i = 0; i < length; ++i) out += digits[digest[i] >> 4], out += digits[digest[i] & 15];
    return out;
  }
};

// Owns one descriptor, with -1 for none. Callers that need to know whether the data was accepted
// call close() themselves, because the destructor drops its result.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    // Reset even when close fails, since Linux has released the number by then and a second close
    // could hit a file opened in the meantime.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// Repeats until everything is written, because write may accept only part of the data or be
// interrupted by a signal before it starts.
fw::Status write_all(int fd, const std::uint8_t* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fw::err(errno_text("Could not write", path, errno));
    data += n, size -= static_cast<std::size_t>(n);
  }
  return fw::ok();
}

// Streams the body into the download file in blocks of kDownloadBlock, hashing each block as it is
// written, and reports progress after every block. A writer thread takes full blocks from a small
// fixed ring, so that hashing and writing overlap the network instead of stalling it.
class InstallerSink : public fw::HttpSink {
 public:
  // One block is being filled while up to three wait for the writer, so memory stays at four
  // blocks however large the installer is.
  static constexpr std::size_t kRing = 4;

  InstallerSink(const UpdateContext& ctx, fs::path file, std::optional<std::uint64_t> size)
      : ctx_(ctx), file_(std::move(file)), size_(size) {
    // The full capacity is reserved once, and clear() keeps it, so no block has to grow during the
    // download.
    for (auto& block : ring_) block.reserve(kDownloadBlock);
  }
  // Needed when a download is given up before finish(): destroying a std::thread that is still
  // joinable ends the program.
  ~InstallerSink() override { stop_writer(); }

  fw::Status head(const fw::HttpHead& head) override {
    // Refused before the file is opened, so an error page is not written out as an installer.
    if (head.status < 200 || head.status > 299)
      return fw::err("Update download failed: HTTP " + fw::status_text(head.status));
    // The manifest's size goes before the one in the response header. The total is used for the
    // progress figures only.
    total_ = size_ ? size_ : head.content_length;
    fd_ = std::make_unique<FileDescriptor>(::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd_->get() < 0) return fw::err(errno_text("Could not create", file_, errno));
    // Started last, because the writer reads fd_ and total_ without the lock, and neither changes
    // while it runs.
    writer_ = std::thread([this] { write_blocks(); });
    return fw::ok();
  }

  fw::Status data(const std::uint8_t* bytes, std::size_t size) override {
    while (size > 0) {
      auto& block = ring_[filling_ % kRing];
      // The current block has room here, since a full one is handed over at once. If it lacks 10
      // bytes and 25 arrive, 10 complete it and the other 15 start the next block.
      std::size_t take = std::min(size, kDownloadBlock - block.size());
      block.insert(block.end(), bytes, bytes + take);
      bytes += take, size -= take;
      if (block.size() == kDownloadBlock)
        if (auto s = hand_over(); !s) return s;
    }
    return fw::ok();
  }

  // The last partial block, then the file closed; the digest of all that was written.
  Result<std::string> finish() {
    // fd_ is set by head(), so it is still empty when no response head ever arrived.
    if (!fd_) return fw::err("Update download failed: no answer");
    if (!ring_[filling_ % kRing].empty())
      if (auto s = hand_over(); !s) return fw::err(s.error());
    // Joins the writer after it has written what was handed over. From here on failure_ and hash_
    // belong to this thread and need no lock.
    stop_writer();
    // hand_over waits for a free block and not for its own block to be written, so an error in the
    // last blocks first shows here.
    if (failure_) return fw::err(*failure_);
    if (fd_->close() != 0) return fw::err(errno_text("Could not write", file_, errno));
    return hash_.hex();
  }

 private:
  // Gives the block being filled to the writer and waits for a free one.
  fw::Status hand_over() {
    std::unique_lock lock(mutex_);
    ++filling_;
    wake_.notify_all();
    // With 4 blocks handed over and none written the difference is 4 and the caller waits. Once
    // one is written it is 3, and slot 4 % 4 = 0 is free again. A failure also ends the wait,
    // since the writer will then free no more blocks.
    wake_.wait(lock, [&] { return failure_ || filling_ - written_ < kRing; });
    if (failure_) return fw::err(*failure_);
    return fw::ok();
  }

  void write_blocks() {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return done_ || written_ < filling_; });
        // Reached when stopping was asked for and all blocks handed over are written, so stopping
        // loses none of them.
        if (written_ == filling_) return;
        index = written_ % kRing;
      }
      // Used without the lock: until written_ moves on, hand_over keeps the filling side out of
      // this slot.
      auto& block = ring_[index];
      auto s = write_all(fd_->get(), block.data(), block.size(), file_);
      if (s) {
        // Hashed only after the whole block was written, so the digest covers exactly what went to
        // the file.
        hash_.update(block.data(), block.size());
        received_ += block.size();
        std::uint64_t total = total_.value_or(0);
        // An unknown or zero total gives null and avoids dividing by zero. If 150 bytes arrive
        // where 120 were announced, the quotient is 125 and is capped at 100.
        Json percent = total == 0 ? Json(nullptr) : Json(std::min<std::uint64_t>(100, received_ * 100 / total));
        emit(ctx_, "app:update-progress", Json{{"percent", percent}, {"received", received_}, {"total", total}});
      }
      // Has to come before written_ is raised, because from then on the other side may fill this
      // slot.
      block.clear();
      std::lock_guard lock(mutex_);
      if (!s) {
        // The writer ends here for good. failure_ stays set, so each later hand_over and finish()
        // report the same error.
        failure_ = s.error();
        wake_.notify_all();
        return;
      }
      ++written_;
      wake_.notify_all();
    }
  }

  void stop_writer() {
    // Makes a second call harmless, as when the destructor follows finish(), and covers a writer
    // that was never started.
    if (!writer_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      wake_.notify_all();
    }
    writer_.join();
  }

  // Held by reference, so the context must outlive the sink.
  const UpdateContext& ctx_;
  fs::path file_;
  std::optional<std::uint64_t> size_, total_;
  std::unique_ptr<FileDescriptor> fd_;
  std::array<std::vector<std::uint8_t>, kRing> ring_;
  Sha256 hash_;
  std::uint64_t received_ = 0;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t filling_ = 0, written_ = 0;  // blocks handed over, blocks written
  bool done_ = false;
  // Set by the writer under mutex_. It is read under the lock while the writer runs and without it
  // after the join.
  std::optional<std::string> failure_;
};

Json ready_payload(const std::string& version, const std::optional<std::string>& notes, const fs::path& path,
                   const UpdatePlatform& entry, bool mandatory) {
  return Json{{"runtimeVersion", version}, {"version", version}, {"notes", nullable(notes)},
              {"installerPath", utf8_lossy(path.native())}, {"installerUrl", entry.url},
              {"installMode", "installer"}, {"mandatory", mandatory}};
}

// Keeps the result for updates_install_downloaded, which looks here before it reads the record on
// disk.
void remember(const UpdateContext& ctx, const fs::path& path, const std::string& version) {
  std::lock_guard lock(ctx.runtime.mutex);
  ctx.runtime.value.installer_path = path;
  ctx.runtime.value.installer_version = version;
}

fw::Status installer_stage(const UpdateContext& ctx, const std::string& version, const UpdatePlatform& entry,
                           const std::optional<std::string>& notes, bool mandatory) {
  // A cached installer goes straight to the ready event, with no downloading or progress events
  // before it.
  if (auto cached = try_use_cached(ctx, version, entry)) {
    emit(ctx, "app:update-ready", ready_payload(version, notes, *cached, entry, mandatory));
    remember(ctx, *cached, version);
    return fw::ok();
  }
  // A record of another version is obsolete, so its file goes first and the record after it, as
  // the record is what names the file. A recorded path outside the updates folder is left alone.
  if (auto record = load_cached_installer(ctx); record && record->version != version) {
    if (auto old = inside_updates(ctx, record->installer_path)) remove_quietly(*old);
    clear_cached_installer(ctx);
  }
  emit(ctx, "app:update-downloading",
       Json{{"runtimeVersion", version}, {"version", version}, {"notes", nullable(notes)},
            {"size", entry.size ? Json(*entry.size) : Json(nullptr)}});
  // download_update sends the ready event itself, so only the path remains to be remembered here.
  auto path = download_update(ctx, version, entry, notes, mandatory);
  if (!path) return fw::err(path.error());
  remember(ctx, *path, version);
  return fw::ok();
}

// One lock for the whole process, whatever context a check runs with, so two checks cannot write
// the same download file at once.
std::mutex& run_lock() {
  static std::mutex lock;
  return lock;
}

// The update threads still running; the program waits for them as it closes.
struct UpdateThreads {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
  // Atomic because running requests poll it through ctx.cancel without taking the mutex.
  std::atomic<bool> closing{false};
};
UpdateThreads& update_threads() {
  static auto* threads = new UpdateThreads();  // never destroyed: a late thread may still look at it
  return *threads;
}

}  // namespace

// --- versions, platforms, the manifest ----------------------------------------

VersionVector parse_version(std::string_view text) {
  std::string rest = without_leading_v(trim(text));
  // Components that the text does not have stay 0, so 1.2 equals 1.2.0.
  VersionVector out{0, 0, 0};
  std::size_t index = 0, start = 0;
  // Runs one step past the last character so that the end of the text closes the final component
  // as a separator would. Scanning stops after three components, so in 1.2.3-beta the suffix is
  // not looked at.
  for (std::size_t i = 0; i <= rest.size() && index < 3; ++i) {
    if (i < rest.size() && rest[i] != '.' && rest[i] != '-' && rest[i] != '+') continue;
    std::uint64_t n = 0;
    std::size_t k = start;
    for (; k < i && rest[k] >= '0' && rest[k] <= '9'; ++k) {
      n = n * 10 + static_cast<std::uint64_t>(rest[k] - '0');
      // Leaves as soon as the value passes 32 bits, long before the 64-bit n could wrap round.
      if (n > 0xffffffffull) break;
    }
    bool digits = k > start;
    bool fits = n <= 0xffffffffull;
    // Digits count up to the first other character, so 12rc gives 12. A component without leading
    // digits, or one above 4294967295, becomes 0.
    out[index++] = digits && fits ? static_cast<std::uint32_t>(n) : 0;
    start = i + 1;
  }
  return out;
}

std::string platform_key() { return std::string(kTarget) + "-" + kArch; }

std::optional<UpdatePlatform> choose_platform(const UpdateManifest& manifest, const std::string& key) {
  // The names for each platform are listed in order of preference. For linux-x86_64 a plain linux
  // entry is taken only when neither of the two more specific names is in the manifest.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> aliases = {
      {"linux-x86_64", {"linux-x86_64", "linux-x64", "linux"}},
      {"linux-aarch64", {"linux-aarch64", "linux-arm64", "linux-arm"}},
      {"darwin-x86_64", {"darwin-x86_64", "darwin-x64", "macos-x64"}},
      {"darwin-aarch64", {"darwin-aarch64", "darwin-arm64", "macos-arm64"}},
      {"windows-x86_64", {"windows-x86_64", "windows-x64", "win32-x64"}},
      {"android-aarch64", {"android-aarch64", "android-arm64", "android"}},
  };
  if (manifest.platforms && !manifest.platforms->empty()) {
    for (auto& [platform, names] : aliases) {
      if (platform != key) continue;
      for (auto& name : names)
        for (auto& [entry_key, entry] : *manifest.platforms)
          if (entry_key == name) return entry;
    }
  }
  // Also reached when platforms are listed but none fits. This entry carries no hash, so
  // download_update will insist on https for it.
  if (manifest.installer_url) return UpdatePlatform{*manifest.installer_url, std::nullopt, std::nullopt, std::nullopt};
  return std::nullopt;
}

std::string manifest_address(const fw::GetEnv& env) {
  std::string address = PELLAN_UPDATE_TEMPLATE;
  // A variable that is blank or not valid UTF-8 counts as unset. A custom address gets the same
  // placeholders filled in as the built-in one.
  if (auto custom = env(kUpdatesUrlVariable); custom && valid_utf8(*custom) && !trim(*custom).empty())
    address = *custom;
  replace_all(address, "{{target}}", kTarget);
  replace_all(address, "{{arch}}", kArch);
  replace_all(address, "{{current_version}}", kProgramVersion);
  return address;
}

Result<UpdateManifest> parse_manifest(const std::string& text) { return read_json<UpdateManifest>(text); }

std::string installer_file_name(const std::string& url, const std::string& version) {
  // Drops the query, then keeps what follows the last slash: a/b/App-2.AppImage?x=1 gives
  // App-2.AppImage. A name without a dot, or one that safe_file_name refuses, is replaced by one
  // built from the version.
  std::string cut = url.substr(0, url.find('?'));
  std::string name = cut.substr(cut.rfind('/') == std::string::npos ? 0 : cut.rfind('/') + 1);
  if (name.find('.') != std::string::npos && safe_file_name(name)) return name;
  // The version comes from the manifest too: only plain characters reach the file name.
  std::string plain;
  // Anything else becomes an underscore, so 1.2 beta/3 turns into 1.2_beta_3 and no slash can get
  // in. isalnum needs the cast because negative values are undefined for it.
  for (char c : version)
    plain += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == '_') ? c : '_';
  return "orvane-pellan-" + plain + ".AppImage";
}

fs::path download_path_for(const fs::path& installer) {
  fs::path out = installer;
  // Replaces the last extension: App-1.2.AppImage becomes App-1.2.download. Both lie in the same
  // folder, so the later rename stays within one file system.
  return out.replace_extension("download");
}

Result<std::string> sha256_hex(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fw::err(errno_text("Could not open", file, errno));
  Sha256 hash;
  std::vector<std::uint8_t> block(kDownloadBlock);
  for (;;) {
    ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fw::err(errno_text("Could not read", file, errno));
    // Zero bytes mean the end of the file. An empty file therefore gives the digest of no data and
    // not an error.
    if (n == 0) break;
    hash.update(block.data(), static_cast<std::size_t>(n));
  }
  return hash.hex();
}

// --- the installer record -----------------------------------------------------

Result<fs::path> update_dir(const UpdateContext& ctx) {
  auto cache = ctx.cache_folder();
  if (!cache) return fw::err(cache.error());
  fs::path dir = *cache / "updates";
  std::error_code ec;
  // An existing folder is not an error, so every caller can ask for the path without checking
  // first.
  fs::create_directories(dir, ec);
  if (ec) return fw::err("Could not create " + dir.string() + ": " + ec.message());
  return dir;
}

// A missing, unreadable or malformed record all give nothing, which callers treat as having no
// installer, so a damaged record leads to a new download and not to a failed update.
std::optional<CachedInstaller> load_cached_installer(const UpdateContext& ctx) {
  auto dir = update_dir(ctx);
  if (!dir) return std::nullopt;
  std::ifstream in(*dir / kRecordName, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto record = read_json<CachedInstaller>(text.str());
  if (!record) return std::nullopt;
  return *record;
}

fw::Status save_cached_installer(const UpdateContext& ctx, const CachedInstaller& record) {
  auto dir = update_dir(ctx);
  if (!dir) return fw::err(dir.error());
  // The strings must be valid UTF-8 or dump throws, which is why download_update passes the path
  // through utf8_lossy.
  std::string text = Json{{"version", record.version}, {"installerPath", record.installer_path},
                          {"sha256", nullable(record.sha256)}}
                         .dump(2);
  // Written beside and renamed, so a reader never sees half a record.
  fs::path file = *dir / kRecordName, part = *dir / (std::string(kRecordName) + ".part");
  {
    FileDescriptor fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return fw::err(errno_text("Could not create", part, errno));
    if (auto s = write_all(fd.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), part); !s) {
      remove_quietly(part);
      return s;
    }
    // Closed and checked before the rename, so a write error that shows only on closing leaves the
    // previous record in place.
    if (fd.close() != 0) return fw::err(errno_text("Could not write", part, errno));
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) {
    remove_quietly(part);
    return fw::err("Could not write " + file.string() + ": " + ec.message());
  }
  return fw::ok();
}

void clear_cached_installer(const UpdateContext& ctx) {
  // Builds the path from the cache folder directly, because update_dir would create the folder
  // just to delete from it.
  auto cache = ctx.cache_folder();
  if (cache) remove_quietly(*cache / "updates" / kRecordName);
}

// --- the installer stage --------------------------------------------------------

std::optional<fs::path> try_use_cached(const UpdateContext& ctx, const std::string& version,
                                       const UpdatePlatform& entry) {
  auto record = load_cached_installer(ctx);
  // Each empty result from here on means the same to the caller: download again.
  if (!record || record->version != version) return std::nullopt;
  auto path = inside_updates(ctx, record->installer_path);
  if (!path || !plain_file(*path)) return std::nullopt;
  // A file is reused only while it still hashes to what the manifest or the record says.
  std::string expected = entry.sha256 && !trim(*entry.sha256).empty() ? *entry.sha256 : record->sha256.value_or("");
  // With no hash from either side there is nothing to compare, and the file is not reused.
  if (trim(expected).empty()) return std::nullopt;
  auto digest = sha256_hex(*path);
  if (!digest || !matches(*digest, expected)) return std::nullopt;
  return path;
}

Result<fs::path> download_update(const UpdateContext& ctx, const std::string& version, const UpdatePlatform& entry,
                                 const std::optional<std::string>& notes, bool mandatory) {
  auto dir = update_dir(ctx);
  if (!dir) return fw::err(dir.error());
  fs::path installer = *dir / installer_file_name(entry.url, version);
  fs::path partial = download_path_for(installer);
  // A hash of nothing but white space counts as none.
  bool hashed = entry.sha256 && !trim(*entry.sha256).empty();

  fw::HttpOptions options;
  options.connect_timeout = fw::kHttpConnectTimeout;
  options.stall_timeout = fw::kHttpStallTimeout;
  // Without a hash to check, only a verified https host vouches for the file.
  options.https_only = !hashed;
  options.env = ctx.env;
  options.clock = ctx.clock;
  options.cancel = ctx.cancel;

  InstallerSink sink(ctx, partial, entry.size);
  auto fail = [&](const std::string& text) -> Result<fs::path> {
    // The sink may still have this file open. On Linux the name can be removed all the same, and
    // the writer goes on with its descriptor until the sink is destroyed.
    remove_quietly(partial);
    return fw::err(text);
  };
  auto head = ctx.get(entry.url, sink, options);
  if (!head) return fail(head.error());
  // Must come between the request and the rename: it writes the last partial block, joins the
  // writer and closes the file.
  auto digest = sink.finish();
  if (!digest) return fail(digest.error());
  if (hashed && !matches(*digest, *entry.sha256)) return fail("Update checksum verification failed");

  std::error_code ec;
  // The final name appears only after the digest was accepted, so an interrupted or mismatched
  // download stays under the .download name.
  fs::rename(partial, installer, ec);
  if (ec) return fail("Could not move the installer to " + installer.string() + ": " + ec.message());

  // Not fatal: the installer is in place and installer_stage still remembers it in memory. Without
  // the record a later run of the program cannot find the file again and has to download it anew.
  if (auto saved = save_cached_installer(ctx, CachedInstaller{version, utf8_lossy(installer.native()), *digest}); !saved)
    std::fprintf(stderr, "[updater] failed to persist installer state: %s\n", saved.error().c_str());
  emit(ctx, "app:update-ready", ready_payload(version, notes, installer, entry, mandatory));
  return installer;
}

// --- the check ------------------------------------------------------------------

fw::Status check_and_download(const UpdateContext& ctx, const std::string& current_version, bool silent,
                              bool* announced) {
  // Unlike the download, the manifest request has a limit on its total time as well as on its
  // size.
  fw::HttpOptions options;
  options.connect_timeout = kManifestConnectTimeout;
  options.total_limit = kManifestTimeLimit;
  options.env = ctx.env;
  options.clock = ctx.clock;
  options.cancel = ctx.cancel;
  auto text = fw::http_get_text(manifest_address(ctx.env), options, kManifestMaxBytes, ctx.get);
  if (!text) return fw::err(text.error());
  auto manifest = parse_manifest(*text);
  if (!manifest) return fw::err(manifest.error());

  // An equal or older manifest version counts as no update. Components compare as numbers, so
  // 1.9.0 is below 1.10.0.
  if (!(parse_version(current_version) < parse_version(manifest->version))) {
    emit(ctx, "app:update-none", Json{{"version", current_version}, {"silent", silent}});
    return fw::ok();
  }
  // Looked up only for a newer version, so a manifest without this platform is no error while the
  // program is up to date.
  auto entry = choose_platform(*manifest);
  if (!entry) return fw::err("No update artifact for " + platform_key());
  std::string version = without_leading_v(manifest->version);
  bool mandatory = manifest->mandatory.value_or(false);
  emit(ctx, "app:update-available",
       Json{{"runtimeVersion", version}, {"version", version}, {"notes", nullable(manifest->notes)},
            {"pubDate", nullable(manifest->pub_date)}, {"mandatory", mandatory}, {"installerUrl", entry->url},
            {"silent", silent}});
  // Set once the event is out, so that a later failure is reported even in a silent check. The
  // pointer may be null.
  if (announced) *announced = true;
  return installer_stage(ctx, version, *entry, manifest->notes, mandatory);
}

fw::Status run_serialised(const UpdateContext& ctx, const std::string& current_version, bool silent) {
  std::lock_guard lock(run_lock());
  // Asked after the lock is held, since the program may have begun to close while this check
  // waited for another one.
  if (ctx.cancel && ctx.cancel->load()) return fw::err("The program is closing");
  bool announced = false;
  auto result = check_and_download(ctx, current_version, silent, &announced);
  // A silent check that fails before an update was announced sends no event. After the
  // announcement the listener expects an outcome, so the error is sent.
  if (!result && (!silent || announced)) emit(ctx, "app:update-error", Json(result.error()));
  return result;
}

void updates_shutdown(std::chrono::milliseconds within) {
  auto& threads = update_threads();
  // Raised before waiting, because it both refuses new checks and cancels the requests of those
  // still running.
  threads.closing = true;
  std::unique_lock lock(threads.mutex);
  // Returns early once no thread is left. Threads that take longer than the limit are not stopped,
  // only no longer waited for.
  threads.idle.wait_for(lock, within, [&] { return threads.running == 0; });
}

Result<Json> updates_check(UpdateContext ctx, const std::optional<UpdatesCheckOptions>& options) {
  std::string current = options && options->current_version ? *options->current_version : kProgramVersion;
  // A check is silent unless the options say otherwise.
  bool silent = options && options->silent ? *options->silent : true;
  auto& threads = update_threads();
  if (threads.closing) return fw::err("The program is closing");
  // Points into the state that is never destroyed, so a detached thread can read it however late
  // it runs.
  ctx.cancel = &threads.closing;
  {
    std::lock_guard lock(threads.mutex);
    // Counted before the thread exists, so that a shutdown in between already waits for it.
    ++threads.running;
  }
  try {
    // The context and version are held by value, because the thread outlives this call and its
    // arguments.
    std::thread([ctx = std::move(ctx), current, silent, &threads] {
      run_serialised(ctx, current, silent);
      std::lock_guard lock(threads.mutex);
      --threads.running;
      threads.idle.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    std::lock_guard lock(threads.mutex);
    // No thread will lower the count in this case, and leaving it raised would make shutdown wait
    // its full time.
    --threads.running;
    return fw::err(std::string("The update check could not start: ") + e.what());
  }
  // Null says only that the check has started. What it finds arrives through the events.
  return Json(nullptr);
}

Result<Json> updates_install_downloaded(const UpdateContext& ctx, const ProgramRunner& run,
                                        const std::function<void()>& exit_program) {
  std::optional<fs::path> path;
  {
    // The path is copied under the lock and used after it, so the lock is not held while an
    // outside program starts.
    std::lock_guard lock(ctx.runtime.mutex);
    path = ctx.runtime.value.installer_path;
  }
  // After a restart nothing is in memory, so the record on disk is used, provided it names a
  // regular file directly inside the updates folder.
  if (!path)
    if (auto record = load_cached_installer(ctx))
      if (auto inside = inside_updates(ctx, record->installer_path); inside && plain_file(*inside)) path = inside;
  if (!path) return fw::err("No downloaded update installer");
  static const std::vector<std::vector<std::string>> launchers = {{"xdg-open"}, {"gio", "open"}};
  auto opened = run_first_launcher(launchers, path->string(), run, "no file opener found");
  // A failed launch is returned before exit_program is reached, so the program stays open and can
  // show the error.
  if (!opened) return opened;
  exit_program();
  return Json(nullptr);
}

}  // namespace pellan
