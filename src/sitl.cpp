/*
 * Downloads, starts, feeds and stops a simulator program as a child process, and turns its console
 * and its end into events. A start silences the run before it, kills that process, spawns the new
 * one with piped streams, and hands the output pipes to two detached readers and the process to a
 * detached watcher. Those threads reach the application through a shared SitlReports, which drops
 * what an outdated run says and goes quiet at shutdown. Where locks nest, the forwarder turn comes
 * first, then the runtime mutex, then the lock inside SitlReports; new code must keep that order.
 */
#include "sitl.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "framework/text.h"
#include "framework/unique_fd.h"

extern char** environ;

#ifndef PELLAN_SITL_MIRROR
// The default a build can override; at run time the variable named by kSitlMirrorVariable replaces
// it, see sitl_mirror_base.
#define PELLAN_SITL_MIRROR "https://downloads.orvane.com/sitl-mirror"
#endif

namespace pellan {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fw::UniqueFd;

namespace {

#if defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "x86_64";
#endif
// The mirror has builds for Linux on x86-64 only.
#if defined(__linux__) && defined(__x86_64__)
constexpr const char* kPlatformFolder = "SITL_x86_64_linux_gnu";
#else
// Null makes sitl_download refuse and sitl_platform report no support. sitl_start does not look at
// it, so a program already in the folder can still be started.
constexpr const char* kPlatformFolder = nullptr;
#endif

// File names that sit directly in the simulator folder. Working folders are made beside them under
// the model's name, which is why sitl_check_options refuses a model that equals one of these.
constexpr const char* kPrograms[] = {"ArduCopter", "ArduPlane", "ArduRover"};
constexpr std::size_t kReadBlock = 8192;
// A console line longer than this is sent as several, so a simulator that never ends a line
// cannot grow the reader without bound.
constexpr std::size_t kMaxLine = 65536;
constexpr const char* kClosing = "The program is closing";

using fw::has_control;
using fw::lower;
using fw::os_error;

// Bad UTF-8 becomes U+FFFD, as the other modules do for texts on their way to the page.
std::string lossy(std::string_view text) {
  // Pure ASCII is valid UTF-8 already, so the common case skips the JSON round trip below.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  // Dumping with the replace handler swaps each bad sequence for U+FFFD, and parsing the result
  // takes the quotes and escapes off again.
  return Json::parse(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}
std::string path_text(const fs::path& path) { return lossy(path.native()); }
// Valid text comes through lossy unchanged, so any difference means that something had to be
// replaced.
bool valid_utf8(std::string_view text) { return lossy(text) == text; }

// True for empty text too. unicode_space_at gives the byte length of the space at a position, or 0
// if there is none, so a space of several bytes is stepped over whole.
bool blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = unicode_space_at(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

// Splits at runs of Unicode space and yields no empty words. Quotes have no meaning here: an
// argument written as "a b" becomes two words, each keeping its quote mark.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = unicode_space_at(s, i)) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // gathered.
      word.clear();
      i += n;
    } else {
      word += s[i++];
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A write to a pipe whose reader is gone raises SIGPIPE on the writing thread; held back here
// and taken off again, so it is an EPIPE error and never ends the program.
ssize_t write_without_sigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipe_signal, previous, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigpending(&pending);
  // A SIGPIPE that was already waiting belongs to someone else. Pending signals of one kind do not
  // queue, so taking one off after the write would swallow that earlier one.
  bool was_pending = sigismember(&pending, SIGPIPE);
  ssize_t n = ::write(fd, data, size);
  int error = errno;
  if (n < 0 && error == EPIPE && !was_pending) {
    // A zero timeout makes this a check and not a wait: it collects the signal the failed write
    // raised and returns at once if there is none. It must happen before the old mask is restored,
    // or the signal would be delivered then.
    timespec none{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The calls since the write may have changed errno, and SitlInput::write_all chooses between
  // retry, wait and failure by it.
  errno = error;
  return n;
}

// For the download file, a blocking descriptor: a short write goes on from where it stopped, and
// an interrupted one is repeated.
fw::Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fw::err(os_error(errno));
    data += n, size -= static_cast<std::size_t>(n);
  }
  return fw::ok();
}

}  // namespace

// --- the runtime's parts -------------------------------------------------------

// The simulator process, leader of its own process group. The kill and the watcher's poll go
// through its lock, so a process whose end was collected is never signalled (its id may be
// another's by then).
class SitlProcess {
 public:
  explicit SitlProcess(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }

  // The whole group, so that helpers the simulator started do not keep its console open.
  void kill() {
    std::lock_guard lock(mutex_);
    // A negative id addresses the process group. spawn_simulator makes the child the leader of a
    // new group, so the group's id equals pid_.
    if (!collected_) ::kill(-pid_, SIGKILL);
  }

  struct Poll {
    enum class State { Running, Ended, Failed } state = State::Running;
    int status = 0;
    int error = 0;
  };
  // With wait set, this blocks while holding the lock, and kill() would then block as well; so
  // kill first, as the abandon path in sitl_start does. Without it the call returns at once, with
  // Running while the process lives.
  Poll poll(bool wait = false) {
    std::lock_guard lock(mutex_);
    Poll out;
    // The end is handed out once. A later call gets ECHILD without asking the system, where the id
    // may already stand for another process.
    if (collected_) return {Poll::State::Failed, 0, ECHILD};
    pid_t r;
    do r = ::waitpid(pid_, &out.status, wait ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r < 0) return {Poll::State::Failed, 0, errno};
    if (r == 0) return out;
    collected_ = true;
    out.state = Poll::State::Ended;
    return out;
  }

 private:
  std::mutex mutex_;
  const pid_t pid_;
  bool collected_ = false;
};

// The write end of the simulator's input (non-blocking; the waits are ours).
class SitlInput {
 public:
  explicit SitlInput(UniqueFd fd) : fd_(std::move(fd)) {}

  fw::Status write_all(std::string_view bytes, std::chrono::milliseconds timeout) {
    // Held for the whole text, so two commands sent at once cannot mix their bytes. The deadline
    // is taken after the lock, so time spent queueing behind another writer does not count against
    // the timeout.
    std::lock_guard lock(mutex_);
    auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
      ssize_t n = write_without_sigpipe(fd_.get(), bytes.data(), bytes.size());
      if (n >= 0) {
        // A pipe may take a part of the text. The rest goes round again under the same deadline,
        // so a failure can follow after some bytes were delivered.
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fw::err(os_error(errno));
      // Rounded up, since 0.4 ms left would otherwise become 0 and end the wait before the
      // deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return fw::err("The simulator is not reading its input");
      pollfd p{fd_.get(), POLLOUT, 0};
      // What poll reports is not examined: after room, a timeout or a closed reader the loop
      // writes again, and that write, or the check of the time left, gives the answer.
      if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return fw::err(os_error(errno));
    }
    return fw::ok();
  }

 private:
  std::mutex mutex_;
  UniqueFd fd_;
};

// Where the threads of the simulator runs report. Only the latest started run speaks, so a
// replaced run's watcher neither stops the new run's forwarder nor reports the new run as ended;
// after quit nobody speaks, so no thread reaches the application once it is gone.
class SitlReports {
 public:
  SitlReports(fw::EventSink& events, DesktopState& state) : events_(&events), state_(&state) {}

  // Under the runtime lock: the number of a new run; every run before it falls silent.
  std::uint64_t new_run() {
    // Numbers begin at 1, as latest_ starts at 0 and is raised first. Taking the same lock as
    // if_latest means that a report already under way is finished before the older run falls
    // silent.
    std::lock_guard lock(mutex_);
    return ++latest_;
  }
  bool is_latest(std::uint64_t run) {
    std::lock_guard lock(mutex_);
    return events_ && run == latest_;
  }
  // fn runs under the report lock, so a new run cannot begin half-way through it.
  void if_latest(std::uint64_t run, const std::function<void(fw::EventSink&, DesktopState&)>& fn) {
    // The mutex is not recursive, so fn must not call back into this object.
    std::lock_guard lock(mutex_);
    if (events_ && run == latest_) fn(*events_, *state_);
  }
  // Download progress belongs to no run.
  void emit(std::string_view event, Json payload) {
    std::lock_guard lock(mutex_);
    if (events_) events_->emit(event, std::move(payload));
  }
  // A start from its stop to its forwarder start, and a watcher at the end of its run, take turns.
  std::mutex& forwarder_turn() { return forwarder_turn_; }

  void close() {
    // Once this returns, no report is in progress and none can begin, because they run under the
    // same lock and test events_ first. Raising latest_ outdates the current run too, and closed_
    // doubles as the cancel flag of running downloads.
    std::lock_guard lock(mutex_);
    ++latest_;
    events_ = nullptr;
    state_ = nullptr;
    closed_ = true;
  }
  bool closed() const { return closed_.load(); }
  const std::atomic<bool>* cancel_flag() const { return &closed_; }

  bool begin_download() {
    // Tested under the lock that close() takes, so a download is either counted before the
    // closing, and waited for, or refused.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++downloads_;
    return true;
  }
  void end_download() {
    std::lock_guard lock(mutex_);
    --downloads_;
    idle_.notify_all();
  }
  void wait_for_downloads(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    // Gives up after the given time even if a download is still counted; the downloads hold the
    // reports by shared pointer.
    idle_.wait_for(lock, within, [&] { return downloads_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::mutex forwarder_turn_;
  std::condition_variable idle_;
  fw::EventSink* events_;
  DesktopState* state_;
  std::uint64_t latest_ = 0;
  int downloads_ = 0;
  // Atomic because the transfer reads it through cancel_flag() and sitl_start through closed(),
  // both without the lock.
  std::atomic<bool> closed_{false};
};

namespace {

// The reports of this state; the runtime lock is held.
std::shared_ptr<SitlReports> reports_of(SitlRuntime& runtime, fw::EventSink& events, DesktopState& state) {
  // Made on first use and then kept, so the run numbers, the download count and the closed state
  // are common to all commands.
  if (!runtime.reports) runtime.reports = std::make_shared<SitlReports>(events, state);
  return runtime.reports;
}

// Takes the process and its input out of the runtime and kills the process; the runtime lock is
// held. The watcher keeps its own reference and reports the end.
void take_and_kill(SitlRuntime& runtime) {
  // The move leaves runtime.child null, so sitl_status says "not running" straight away, though
  // the watcher has yet to collect the process.
  if (auto child = std::move(runtime.child)) child->kill();
  // Drops the runtime's reference; a sitl_stdin in the middle of a write holds its own, and the
  // pipe closes when the last one goes.
  runtime.input.reset();
}

// --- the console and the watcher ----------------------------------------------

void emit_line(SitlReports& reports, std::uint64_t run, std::string_view line) {
  // Converted a whole line at a time, so a character whose bytes arrive in two reads is joined
  // before it is checked. The conversion is done before the report lock is taken.
  Json text(lossy(line) + "\n");
  reports.if_latest(run, [&](fw::EventSink& events, DesktopState&) { events.emit("sitl:output", std::move(text)); });
}

// Reads one output pipe to its end, a line per event; it drains the pipe whether or not anyone
// still listens, so the simulator never blocks on it.
void read_console(std::shared_ptr<SitlReports> reports, std::uint64_t run, UniqueFd pipe) {
  char buffer[kReadBlock];
  // Carries an unfinished line from one read to the next. At the top of the inner loop it is
  // shorter than kMaxLine, so there is room for at least one more byte.
  std::string line;
  for (;;) {
    ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      auto end = chunk.find('\n');
      // Up to the newline, the end of the chunk or the line limit, whichever is nearest. For
      // "a\r\nb" the first pass takes "a\r", drops the \r and the newline and sends "a"; the
      // second takes "b", which stays in line until more arrives.
      std::size_t take = std::min(end == std::string_view::npos ? chunk.size() : end, kMaxLine - line.size());
      line.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
      if (!chunk.empty() && chunk.front() == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        chunk.remove_prefix(1);
      } else if (line.size() < kMaxLine) {
        // The chunk is used up with neither a newline nor a full line, so nothing is sent yet.
        continue;
      }
      emit_line(*reports, run, line);
      line.clear();
    }
  }
  // The last output before the pipe closed may lack a newline; it is sent all the same.
  if (!line.empty()) emit_line(*reports, run, line);
}

void watch_process(std::shared_ptr<SitlReports> reports, std::uint64_t run, std::shared_ptr<SitlProcess> process) {
  for (;;) {
    // Asks and sleeps instead of waiting in the system call: a blocking poll would hold the
    // process lock for the whole run and keep kill() out.
    auto polled = process->poll();
    if (polled.state == SitlProcess::Poll::State::Running) {
      std::this_thread::sleep_for(kSitlWatchInterval);
      continue;
    }
    if (polled.state == SitlProcess::Poll::State::Failed) {
      std::string text = os_error(polled.error);
      reports->if_latest(run, [&](fw::EventSink& events, DesktopState&) { events.emit("sitl:error", Json(text)); });
      return;
    }
    // The exit code, or null when a signal ended the process, as the SIGKILL from
    // SitlProcess::kill() does.
    Json code = WIFEXITED(polled.status) ? Json(WEXITSTATUS(polled.status)) : Json(nullptr);
    // Taken before the report lock. If the simulator dies while sitl_start is still at work, this
    // waits until the forwarder is up and then stops it, so no forwarder is left behind for a dead
    // run.
    std::lock_guard turn(reports->forwarder_turn());
    reports->if_latest(run, [&](fw::EventSink& events, DesktopState& state) {
      stop_forwarder(events, state);
      events.emit("sitl:stopped", Json{{"code", code}, {"signal", nullptr}});
    });
    return;
  }
}

// --- the process ---------------------------------------------------------------

struct Spawned {
  pid_t pid = -1;
  UniqueFd input, output, error;
};

// Both ends close themselves, so a failure half-way through spawn_simulator leaks no descriptor.
struct Pipe {
  UniqueFd read, write;
};

Result<Pipe> new_pipe() {
  int fds[2];
  // Close-on-exec from the start, so another process launched by a different thread at this moment
  // does not inherit an end and hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fw::err(os_error(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The simulator in its working folder with its environment and piped standard streams, in a
// process group of its own; every other descriptor of ours is closed in it.
Result<Spawned> spawn_simulator(const std::vector<std::string>& argv, const fs::path& folder,
                                const std::vector<std::string>& env) {
  const std::string failed = "Failed to start simulator: ";
  auto in = new_pipe(), out = new_pipe(), err = new_pipe();
  for (auto* p : {&in, &out, &err})
    if (!*p) return fw::err(failed + p->error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added. The copies to 0, 1 and 2 must come before the
  // closing from 3 up, since that closes the pipe ends they copy from.
  posix_spawn_file_actions_adddup2(&actions, in->read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // A clean signal mask and SIGPIPE at its default, whatever this thread or the program set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe_signal;
  sigemptyset(&none);
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setpgroup(&attr, 0);
  // Each attribute set above takes effect only if its flag is given here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args, envp;
  // The pointers refer into argv and env, which must stay unchanged until posix_spawn returns.
  // Both arrays end with a null pointer, as the call requires.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  // Takes args[0] as a path and does no PATH search.
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) return fw::err(failed + os_error(rc));

  // Our end of the input never blocks the command; sitl_stdin waits with a bound instead.
  ::fcntl(in->write.get(), F_SETFL, ::fcntl(in->write.get(), F_GETFL) | O_NONBLOCK);
  // The child's ends stay behind in the local pipes and close on return. If our copies of the
  // output write ends stayed open, read_console would never see the end of the output.
  return Spawned{pid, std::move(in->write), std::move(out->read), std::move(err->read)};
}

}  // namespace

// --- the start options -----------------------------------------------------------

std::string number_text(double value) {
  // Negative zero equals 0 as well, so it gives "0" and not "-0".
  if (value == 0) return "0";
  char buffer[512];
  // The shortest digits that read back as the same number, without an exponent and whatever the
  // locale: 584.0 gives "584" and 0.00001 gives "0.00001". The buffer has room for any finite
  // double, the largest having 309 digits.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// A model that is given wins and is used as written, untrimmed. If it is missing or blank the
// vehicle type decides; "copter" and unknown types give "+". The result also names the working
// folder.
std::string sitl_model(const SitlStartOptions& o) {
  if (o.model && !blank(*o.model)) return *o.model;
  std::string vehicle = o.vehicle_type.value_or("copter");
  if (vehicle == "plane" || vehicle == "rover" || vehicle == "heli") return vehicle;
  return "+";
}

// Returns the reason for a refusal, or nothing if the options will do. The model becomes a folder
// name, so one that would lead out of the simulator folder, mean that folder itself, or collide
// with a program or its partial download is refused.
std::optional<std::string> sitl_check_options(const SitlStartOptions& o) {
  std::string model = sitl_model(o);
  bool refused = model == "." || model == ".." || model.find('/') != std::string::npos || has_control(model);
  for (std::string program : kPrograms) refused = refused || model == program || model == program + ".download";
  if (refused) return "Invalid simulator model: " + model;
  if (o.instance.value_or(0) > kSitlMaxInstance)
    return "Simulator instance must be 0 to " + std::to_string(kSitlMaxInstance);
  return std::nullopt;
}

// With no options set this gives -M+, -O-35.3633515,149.1652412,584,0, -s1, --serial0 and tcp:0.
// Instance and sysid are left out when they are 0. The extra arguments come last, split by
// words().
std::vector<std::string> sitl_command_line(const SitlStartOptions& o) {
  std::vector<std::string> args = {
      "-M" + sitl_model(o),
      "-O" + number_text(o.home_lat.value_or(-35.3633515)) + "," + number_text(o.home_lng.value_or(149.1652412)) +
          "," + number_text(o.home_alt.value_or(584)) + "," + number_text(o.home_heading.value_or(0)),
      "-s" + number_text(o.speedup.value_or(1)),
      "--serial0",
      "tcp:0",
  };
  if (o.instance.value_or(0) != 0) args.insert(args.end(), {"--instance", std::to_string(*o.instance)});
  if (o.sysid.value_or(0) != 0) args.insert(args.end(), {"--sysid", std::to_string(*o.sysid)});
  if (o.serial6_port && !blank(*o.serial6_port))
    args.insert(args.end(),
                {"--serial6", "uart:" + *o.serial6_port + ":" + std::to_string(o.serial6_baud.value_or(115200))});
  if (o.wipe.value_or(false)) args.push_back("--wipe");
  if (o.extra_args)
    for (auto& word : words(*o.extra_args)) args.push_back(std::move(word));
  return args;
}

fs::path sitl_working_folder(const fs::path& sitl_folder, const SitlStartOptions& o) {
  return sitl_folder / sitl_model(o);
}

// Drops each HOME and PATH entry and appends one of each, so no name is left with two values. With
// /d/sitl as the simulator folder, model plane and an inherited PATH of /usr/bin, the new PATH is
// /d/sitl:/d/sitl/plane:/usr/bin.
std::vector<std::string> sitl_environment(const std::vector<std::string>& inherited, const fs::path& sitl_folder,
                                          const fs::path& working_folder) {
  std::vector<std::string> out;
  std::optional<std::string> own_path;
  for (const auto& entry : inherited) {
    if (entry.starts_with("PATH=")) {
      // If PATH occurs more than once, the first entry counts.
      if (!own_path) own_path = entry.substr(5);
    } else if (!entry.starts_with("HOME=")) {
      out.push_back(entry);
    }
  }
  if (own_path && !valid_utf8(*own_path)) own_path.reset();
  out.push_back("HOME=" + path_text(working_folder));
  out.push_back("PATH=" + path_text(sitl_folder) + ":" + path_text(working_folder) + ":" + own_path.value_or(""));
  return out;
}

std::optional<ForwarderSettings> sitl_forwarder_settings(const SitlStartOptions& o) {
  ForwarderSettings s;
  s.tcp_on = o.forward_tcp_enabled.value_or(false);
  s.udp_on = o.forward_udp_enabled.value_or(false);
  if (!s.tcp_on && !s.udp_on) return std::nullopt;
  // Ten ports per instance: instance 2 gives 5780. The result fits 16 bits up to instance 5977
  // (65530), a bound to remember if kSitlMaxInstance is raised.
  s.sim_port = static_cast<std::uint16_t>(5760 + 10 * static_cast<std::uint32_t>(o.instance.value_or(0)));
  s.tcp_port = o.forward_tcp_port.value_or(5762);
  s.udp_port = o.forward_udp_port.value_or(14550);
  s.udp_targets = o.forward_udp_targets.value_or(std::vector<Json>{});
  return s;
}

// --- the folder and the mirror -----------------------------------------------------

Result<fs::path> sitl_dir(fw::AppHandle& app) {
  auto data = app.app_data_folder();
  if (!data) return fw::err(data.error());
  fs::path dir = *data / "sitl";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fw::err(ec.message());
  return dir;
}

// Any other type, "heli" included, maps to ArduCopter, so copter and heli share one program file.
std::string sitl_program_name(const std::string& vehicle_type) {
  if (vehicle_type == "plane") return "ArduPlane";
  if (vehicle_type == "rover") return "ArduRover";
  return "ArduCopter";
}

Result<fs::path> exe_path(fw::AppHandle& app, const std::string& vehicle_type) {
  auto dir = sitl_dir(app);
  if (!dir) return fw::err(dir.error());
  return *dir / sitl_program_name(vehicle_type);
}

// A regular file, possibly reached through a link, with at least one execute bit set.
bool sitl_installed(const fs::path& program) {
  struct stat st;
  return ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

Result<std::string> sitl_mirror_base(const fw::GetEnv& env) {
  std::string base = PELLAN_SITL_MIRROR;
  if (auto custom = env(kSitlMirrorVariable); custom && !blank(*custom)) base = *custom;
  // The scheme may be in any letter case. The address is not trimmed, so a leading space fails
  // here.
  if (!lower(base.substr(0, 8)).starts_with("https://"))
    return fw::err("The simulator mirror must be an https address, not " + lossy(base));
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// For "copter" without a channel this gives base/Copter/latest/SITL_x86_64_linux_gnu/arducopter. A
// channel other than "stable" means "latest".
std::string sitl_download_url(const std::string& base, const std::string& vehicle_type,
                              const std::optional<std::string>& channel) {
  std::string program = sitl_program_name(vehicle_type);
  std::string folder = program.substr(4);  // "Copter", "Plane", "Rover"
  std::string chosen = channel == "stable" ? "stable" : "latest";
  return base + "/" + folder + "/" + chosen + "/" + (kPlatformFolder ? kPlatformFolder : "") + "/" + lower(program);
}

bool is_x86_64_elf(const std::uint8_t* data, std::size_t size) {
  // Must come first: the reads below go up to the end of this header.
  if (size < sizeof(Elf64_Ehdr)) return false;
  // Puts the value together byte by byte, so neither the buffer's alignment nor the host's byte
  // order matters.
  auto le16 = [&](std::size_t at) { return static_cast<unsigned>(data[at] | (data[at + 1] << 8)); };
  unsigned type = le16(offsetof(Elf64_Ehdr, e_type)), machine = le16(offsetof(Elf64_Ehdr, e_machine));
  // ET_DYN is accepted next to ET_EXEC because position-independent executables carry that type.
  return std::memcmp(data, ELFMAG, SELFMAG) == 0 && data[EI_CLASS] == ELFCLASS64 && data[EI_DATA] == ELFDATA2LSB &&
         machine == EM_X86_64 && (type == ET_EXEC || type == ET_DYN);
}

// --- the download ---------------------------------------------------------------------

namespace {

// The body into the program's ".download" file, one progress event per 64 KiB block; the
// checks decide before anything is installed.
class ProgramSink : public fw::HttpSink {
 public:
  ProgramSink(SitlReports& reports, std::string vehicle_type, fs::path partial)
      : reports_(reports), vehicle_type_(std::move(vehicle_type)), partial_(std::move(partial)) {}

  fw::Status head(const fw::HttpHead& head) override {
    if (head.status < 200 || head.status > 299) return fw::err("Download failed: HTTP " + fw::status_text(head.status));
    announced_ = head.content_length;
    // A new file, private until it has passed the checks: a leftover in its place (a link to
    // elsewhere, say) goes first and is never written through.
    remove_quietly(partial_);
    file_.reset(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file_) return fw::err(os_error(errno));
    block_.reserve(kSitlDownloadBlock);
    return fw::ok();
  }

  fw::Status data(const std::uint8_t* bytes, std::size_t size) override {
    // Counted on arrival, ahead of received_, which counts what was written to the file. An
    // overlong answer is thus refused before the excess is buffered.
    arrived_ += size;
    if (announced_ && arrived_ > *announced_)
      return fw::err("Download longer than announced: received " + std::to_string(arrived_) + " of " +
                     std::to_string(*announced_) + " bytes");
    // Collects the first sizeof(Elf64_Ehdr) bytes over as many calls as it takes, so finish() can
    // check them without reading the file back.
    if (header_.size() < sizeof(Elf64_Ehdr))
      header_.insert(header_.end(), bytes, bytes + std::min(size, sizeof(Elf64_Ehdr) - header_.size()));
    while (size > 0) {
      std::size_t take = std::min(size, kSitlDownloadBlock - block_.size());
      block_.insert(block_.end(), bytes, bytes + take);
      bytes += take, size -= take;
      if (block_.size() == kSitlDownloadBlock)
        if (auto s = flush(); !s) return s;
    }
    return fw::ok();
  }

  // After the transfer: the count of bytes in the file, executable and closed.
  Result<std::uint64_t> finish() {
    // No open file means that head() did not accept an answer.
    if (!file_) return fw::err("Download failed: no answer");
    if (!block_.empty())
      if (auto s = flush(); !s) return fw::err(s.error());
    // Together with the test in data(), an announced length must be met exactly. Without one, the
    // header check is what remains.
    if (announced_ && received_ < *announced_)
      return fw::err("Download incomplete: received " + std::to_string(received_) + " of " +
                     std::to_string(*announced_) + " bytes");
    if (!is_x86_64_elf(header_.data(), header_.size()))
      return fw::err("The downloaded file is not a simulator program for this platform");
    // Set on the open file, so the umask that applies at creation has no say in the final mode.
    if (::fchmod(file_.get(), 0755) != 0) return fw::err(os_error(errno));
    // Some file systems report a failed write as late as the close, so its result counts as well.
    if (int error = file_.close()) return fw::err(os_error(error));
    return received_;
  }

 private:
  fw::Status flush() {
    if (auto s = write_all(file_.get(), block_.data(), block_.size()); !s) return s;
    received_ += block_.size();
    block_.clear();
    std::uint64_t total = announced_.value_or(0);
    // Rounded down: 65536 of 1000000 bytes gives 6. Without an announced length both percent and
    // total are sent as 0.
    std::uint64_t percent = total == 0 ? 0 : std::min<std::uint64_t>(100, received_ * 100 / total);
    reports_.emit("sitl:download-progress", Json{{"percent", percent}, {"received", received_}, {"status", "downloading"},
                                                 {"total", total}, {"vehicleType", vehicle_type_}});
    return fw::ok();
  }

  SitlReports& reports_;
  std::string vehicle_type_;
  fs::path partial_;
  UniqueFd file_;
  std::optional<std::uint64_t> announced_;
  std::uint64_t arrived_ = 0, received_ = 0;
  std::vector<std::uint8_t> block_, header_;
};

}  // namespace

Result<Json> sitl_download(fw::AppHandle& app, DesktopState& state, const std::string& vehicle_type,
                           const std::optional<std::string>& channel, const SitlDownloadOptions& options) {
  if (!kPlatformFolder) return fw::err("No pre-built simulator available for this platform");
  auto base = sitl_mirror_base(options.env);
  if (!base) return fw::err(base.error());
  auto program = exe_path(app, vehicle_type);
  if (!program) return fw::err(program.error());

  std::shared_ptr<SitlReports> reports;
  {
    std::lock_guard lock(state.sitl_runtime.mutex);
    reports = reports_of(state.sitl_runtime.value, app, state);
  }
  if (!reports->begin_download()) return fw::err(kClosing);
  // Gives the count back on every way out. It is declared before the sink, so the sink and its
  // file are gone before a waiting shutdown is told.
  struct Done {
    SitlReports& reports;
    ~Done() { reports.end_download(); }
  } done{*reports};

  fw::HttpOptions http;
  http.connect_timeout = fw::kHttpConnectTimeout;
  http.stall_timeout = options.stall_timeout;
  http.https_only = true;
  http.env = options.env;
  http.clock = options.clock;
  http.cancel = reports->cancel_flag();

  fs::path partial = *program;
  partial += ".download";
  ProgramSink sink(*reports, vehicle_type, partial);
  // The partial file is removed on every failure from here on; the program installed earlier stays
  // as it was.
  auto fail = [&](const std::string& text) -> Result<Json> {
    remove_quietly(partial);
    return fw::err(text);
  };
  auto head = options.get(sitl_download_url(*base, vehicle_type, channel), sink, http);
  if (!head) return fail(head.error());
  auto bytes = sink.finish();
  if (!bytes) return fail(bytes.error());
  std::error_code ec;
  // Both names are in the same folder, so the rename replaces the program in one step. A start
  // finds either the old or the new file, and a simulator already running keeps the old one.
  fs::rename(partial, *program, ec);
  if (ec) return fail(ec.message());
  reports->emit("sitl:download-progress", Json{{"status", "done"}, {"vehicleType", vehicle_type}});
  return Json{{"success", true}, {"path", path_text(*program)}, {"bytes", *bytes}};
}

// --- the commands ---------------------------------------------------------------------

Result<Json> sitl_start(fw::AppHandle& app, DesktopState& state, const SitlStartOptions& options) {
  if (auto refused = sitl_check_options(options)) return fw::err(*refused);
  auto& runtime = state.sitl_runtime;
  std::shared_ptr<SitlReports> reports;
  std::uint64_t run = 0;
  {
    // Silencing the old run and killing it share one lock section, so its watcher cannot report
    // that end as a stop. This comes ahead of the checks on the program, so a start that fails on
    // a missing file has still ended the earlier simulator.
    std::lock_guard lock(runtime.mutex);
    reports = reports_of(runtime.value, app, state);
    if (reports->closed()) return fw::err(kClosing);
    run = reports->new_run();
    take_and_kill(runtime.value);
  }
  // Held to the forwarder's start: this run's watcher cannot stop a forwarder that is not started yet.
  std::lock_guard turn(reports->forwarder_turn());
  // The replaced run's watcher is silent by now and will not stop its forwarder, so it is done
  // here.
  stop_forwarder(app, state);

  auto program = exe_path(app, options.vehicle_type.value_or("copter"));
  if (!program) return fw::err(program.error());
  if (!sitl_installed(*program))
    return fw::err("Simulator binary not found: " + path_text(*program) + ". Please download first.");
  fs::path working = sitl_working_folder(program->parent_path(), options);
  std::error_code ec;
  fs::create_directories(working, ec);
  if (ec) return fw::err(ec.message());
  std::vector<std::string> inherited;
  for (char** entry = environ; *entry; ++entry) inherited.emplace_back(*entry);

  std::vector<std::string> argv = {program->string()};
  for (auto& arg : sitl_command_line(options)) argv.push_back(std::move(arg));
  auto spawned = spawn_simulator(argv, working, sitl_environment(inherited, program->parent_path(), working));
  if (!spawned) return fw::err(spawned.error());
  pid_t pid = spawned->pid;
  auto process = std::make_shared<SitlProcess>(pid);
  auto input = std::make_shared<SitlInput>(std::move(spawned->input));
  // For a failed thread start, when no watcher exists to collect the process: kill it, then wait
  // for its end so that no zombie remains. Readers that did start finish by themselves when the
  // pipes close.
  auto abandon = [&](const std::string& text) -> Result<Json> {
    process->kill();
    process->poll(true);
    return fw::err(text);
  };
  try {
    std::thread(read_console, reports, run, std::move(spawned->output)).detach();
    std::thread(read_console, reports, run, std::move(spawned->error)).detach();
    std::thread(watch_process, reports, run, process).detach();
  } catch (const std::system_error& e) {
    return abandon(std::string("Failed to start simulator: ") + e.what());
  }
  {
    std::lock_guard lock(runtime.mutex);
    // The program began to quit meanwhile: its shutdown did not see this process.
    if (reports->closed()) {
      process->kill();
      return fw::err(kClosing);
    }
    runtime.value.child = process;
    runtime.value.input = input;
  }

  // A newer start may have taken a run number while this one held the turn; the forwarder is then
  // left for that start.
  if (auto settings = sitl_forwarder_settings(options); settings && reports->is_latest(run)) {
    auto started = start_forwarder(app, state, *settings);
    if (!started) {
      // A forwarder that fails is logged and does not fail the start, as the simulator itself is
      // running.
      forwarder_log(app, "Failed to start: " + started.error());
    } else {
      for (const auto& warning : *started) forwarder_log(app, "WARNING: " + warning);
    }
  }
  return Json{{"pid", static_cast<std::uint32_t>(pid)}};
}

// Succeeds with nothing running as well. No new run number is taken, so the watcher still speaks
// and sends "sitl:stopped" when it has collected the process.
Result<Json> sitl_stop(fw::EventSink& events, DesktopState& state) {
  {
    std::lock_guard lock(state.sitl_runtime.mutex);
    take_and_kill(state.sitl_runtime.value);
  }
  stop_forwarder(events, state);
  return Json(nullptr);
}

Result<Json> sitl_stdin(DesktopState& state, const std::string& text, std::chrono::milliseconds timeout) {
  std::shared_ptr<SitlInput> input;
  {
    std::lock_guard lock(state.sitl_runtime.mutex);
    // The reference is copied and the lock released before the write, which may wait for the whole
    // timeout; a stop or a status query is not held up by it.
    input = state.sitl_runtime.value.input;
  }
  if (!input) return fw::err("No running simulator to send input to");
  // Input goes in as complete lines: "mode" is sent as "mode\n", a text that already ends in a
  // newline is left alone, and an empty text sends a bare newline.
  bool ended = !text.empty() && text.back() == '\n';
  if (auto s = input->write_all(ended ? text : text + "\n", timeout); !s) return fw::err(s.error());
  return Json(nullptr);
}

Json sitl_status(DesktopState& state) {
  std::lock_guard lock(state.sitl_runtime.mutex);
  const auto& child = state.sitl_runtime.value.child;
  if (!child) return Json{{"running", false}, {"count", 0}, {"pids", Json::array()}};
  return Json{{"running", true}, {"count", 1}, {"pids", Json::array({static_cast<std::uint32_t>(child->pid())})}};
}

Json sitl_forwarder_status(DesktopState& state) { return build_forwarder_status(state); }

Json sitl_platform() {
  return Json{{"os", "linux"}, {"arch", kArch},
              {"sitlPlatform", kPlatformFolder ? Json(kPlatformFolder) : Json(nullptr)},
              {"isSupported", kPlatformFolder != nullptr}};
}

// sitl_check_options does not test against this list, so a model missing here can still be
// started.
Json sitl_models() {
  return Json::array({"+", "quad", "copter", "x", "hexa", "octa", "tri", "y6", "heli", "heli-dual", "heli-compound",
                      "singlecopter", "coaxcopter", "plane", "quadplane", "firefly", "rover", "tracker", "balloon",
                      "calibration"});
}

Result<Json> sitl_check_firmware(fw::AppHandle& app) {
  Json out = Json::object();
  for (const char* vehicle : {"copter", "heli", "plane", "rover"}) {
    auto program = exe_path(app, vehicle);
    if (!program) return fw::err(program.error());
    out[vehicle] = sitl_installed(*program);
  }
  return out;
}

void sitl_shutdown(fw::EventSink& events, DesktopState& state, std::chrono::milliseconds within) {
  auto& runtime = state.sitl_runtime;
  std::shared_ptr<SitlReports> reports;
  {
    std::lock_guard lock(runtime.mutex);
    reports = reports_of(runtime.value, events, state);
  }
  {
    // A start half-way through finishes first, so its process is among those ended here.
    std::lock_guard turn(reports->forwarder_turn());
    std::lock_guard lock(runtime.mutex);
    // Closed before the kill, so the watcher finds the reports silent and sends no "sitl:stopped"
    // to an application that is going away. It also raises the cancel flag for the downloads.
    reports->close();
    take_and_kill(runtime.value);
  }
  stop_forwarder(events, state);
  // The forwarder's threads hold the application to emit into: let them end before it goes.
  wait_forwarder_threads(within);
  // The limit applies to each of the two waits, so together they can take up to twice the given
  // time.
  reports->wait_for_downloads(within);
}

}  // namespace pellan
