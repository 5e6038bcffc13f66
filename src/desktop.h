// Desktop services: web links in the user's browser, native open and save
// dialogs with whole-file reads and writes, files saved piece by piece, restart,
// runtime information and the page's confirmation that the main window may close.
#pragma once

#include <filesystem>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/decode.h"
#include "state.h"

namespace pellan {

struct OpenFileOptions {
  std::optional<std::string> title;
};

struct SaveFileOptions {
  std::optional<std::string> default_path;  // the file name the dialog proposes
};

// What a native file dialog was asked for.
struct FileDialogRequest {
  enum class Mode { Open, Save } mode = Mode::Open;
  std::optional<std::string> title;
  std::optional<std::string> proposed_name;
};

// Shows a dialog and waits for it: the chosen path, nothing when cancelled.
// Runs off the main thread.
using FileDialog = std::function<Result<std::optional<std::filesystem::path>>(const FileDialogRequest&)>;

// Starts one program with arguments (no shell) and waits for it: its exit
// status, or an error when it could not be started.
using ProgramRunner = std::function<Result<int>(const std::vector<std::string>& argv)>;

// The real desktop: XDG desktop portal over the session bus, with a fallback
// dialog program found on PATH.
FileDialog desktop_file_dialog();
ProgramRunner spawn_program();

// Starts each launcher (a program and its leading arguments) with target appended, until one
// starts: its exit status decides; the last start error, or none_found, when none did.
Result<Json> run_first_launcher(const std::vector<std::vector<std::string>>& launchers, const std::string& target,
                                const ProgramRunner& run, std::string none_found);
Result<Json> open_external(const std::string& url, const ProgramRunner& run);
Result<Json> open_file(const std::optional<OpenFileOptions>& opts, const FileDialog& dialog);
Result<Json> save_file(const Bytes& data, const std::optional<SaveFileOptions>& opts, const FileDialog& dialog);

// The largest piece one streamed write takes: a file of any size comes in pieces of this.
inline constexpr std::size_t kSaveBlockMax = std::size_t{1} << 20;

// Files the page writes piece by piece (a downloaded log, a large export). Each is opened
// through the save dialog and written beside the chosen file, at offsets; its close moves the
// content over the chosen file or throws it away. The page names a save only by its handle,
// so a handle writes nothing but the file the user chose.
class SaveStreams {
 public:
  SaveStreams() = default;
  SaveStreams(const SaveStreams&) = delete;
  SaveStreams& operator=(const SaveStreams&) = delete;
  ~SaveStreams();  // throws away what is still open

  // The save dialog first: {"handle", "path"} of the chosen file, or null when cancelled.
  Result<Json> open(const std::optional<SaveFileOptions>& opts, const FileDialog& dialog);
  // At most kSaveBlockMax bytes at offset; a gap before it reads as zeros.
  Result<Json> write(const std::string& handle, std::uint64_t offset, const Bytes& data);
  // keep: the written content replaces the chosen file; otherwise the chosen file stays as it was.
  Result<Json> close(const std::string& handle, bool keep);

  std::vector<std::string> handles();
  // Throws the named saves away (their page is gone); handles no longer open are skipped.
  void discard(const std::vector<std::string>& handles);

  struct Stream;

 private:
  std::shared_ptr<Stream> take(const std::string& handle);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Stream>> streams_;
  std::uint64_t next_id_ = 0;
};

Result<Json> restart_app(fw::AppHandle& app);
Json runtime_info();
Result<Json> confirm_close(fw::AppHandle& app, DesktopState& state);

// --- a page whose web process ended ---------------------------------------------

// A reply nobody waits for: a close asked on behalf of a page that is gone.
fw::ReplyPtr no_reply();

// Runs a task after what the named area's commands have queued ("tlog", "ridble"); the empty
// name is the shared pool, where nothing waits on anything else.
using AreaPost = std::function<void(std::string_view area, std::function<void()> task)>;

// Ends what the page owned: its serial, TCP, UDP, Bluetooth LE and NTRIP links, the Remote ID
// receivers and the recording (after the appends already on their way, so the log is whole).
// What the back end owns for itself stays: the simulator and its forwarder, downloads, updates.
void end_page_links(DesktopState& state, const AreaPost& post);

// A page that comes back within this long of the last restart is not given its link again: a
// page that dies of what it does with the link would otherwise die again and again.
inline constexpr std::chrono::seconds kPageRestartCalm{30};

// The page restarts of the window and what the next page is to do about them.
class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PageRestarts(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}
  // The page's process ended and the entry page is loading again: what the new page is told,
  // {"reconnect": whether it takes up the link that was up}.
  Json page_ended();

 private:
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> last_restart_;
};

}  // namespace pellan

template <>
struct fw::Decoder<pellan::OpenFileOptions> {
  static Result<pellan::OpenFileOptions> decode(const Json& v, const DecodeContext& c) {
    pellan::OpenFileOptions o;
    RecordReader r(v, "OpenFileOptions", 1, c);
    r.optional("title", o.title);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};

template <>
struct fw::Decoder<pellan::SaveFileOptions> {
  static Result<pellan::SaveFileOptions> decode(const Json& v, const DecodeContext& c) {
    pellan::SaveFileOptions o;
    RecordReader r(v, "SaveFileOptions", 1, c);
    r.optional("defaultPath", o.default_path);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};
