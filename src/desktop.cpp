/*
 * Gives the application its desktop side: picking files, loading and saving them, opening web
 * addresses, restarting, and winding down a page's links. A file dialog goes to the desktop portal
 * over D-Bus first and to a dialog program only when no portal can be reached. Both kinds of save
 * write to a temporary file beside the target and rename it into place: one in a single call, the
 * other through numbered handles that are opened, written at offsets and then closed. The handle
 * table has its own lock and each stream another, and the two are not held together. Failures come
 * back as error results, while a dialog cancelled by the user counts as a success.
 */
#include "desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <random>
#include <string_view>
#include <system_error>

#include "ble.h"
#include "framework/text.h"
#include "network.h"
#include "ntrip.h"
#include "rid_ble.h"
#include "rid_network.h"
#include "serial.h"
#include "tlog.h"

// The environment of this process, which both spawn calls hand on to the child.
extern char** environ;

namespace pellan {

namespace fs = std::filesystem;

namespace {

using DialogResult = Result<std::optional<fs::path>>;

using fw::os_error;
using fw::trim;

Json null_answer() { return Json(nullptr); }

// Runs a callable when the scope ends, so every return path after its declaration gets the
// cleanup. Several of them run in reverse order of declaration, together with the destructors of
// the other locals.
template <class F>
struct Defer {
  F fn;
  ~Defer() { fn(); }
};
template <class F>
Defer(F) -> Defer<F>;

// --- processes ------------------------------------------------------------------

struct Finished {
  int status = 0;  // exit status, or 128 + signal number
  std::string out;
};

enum class Output { Discard, Capture };

// Spawn attributes shared by every child: a clean signal mask and SIGPIPE at
// its default, whatever the calling thread or the rest of the program set.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  SpawnAttributes() {
    posix_spawnattr_init(&attr);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    // The mask and the default set take effect only with these flags. An ignored SIGPIPE would
    // otherwise survive the exec, and a child writing to a closed pipe would get an error instead
    // of being ended.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

int wait_for_exit(pid_t pid) {
  int raw = 0;
  // A signal handled by this thread interrupts the wait without the child having ended, so it is
  // taken up again.
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGTERM, signal 15, gives 143, the number a shell would report. That keeps it
  // apart from a normal exit with a small status.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return WEXITSTATUS(raw);
}

// Starts argv[0] (searched on PATH, no shell) with stdin and stderr on
// /dev/null and waits for it. posix_spawnp reports a failed exec as its own
// error, so a missing program is a start error and never an exit status.
Result<Finished> run_and_wait(const std::vector<std::string>& argv, Output output) {
  if (argv.empty()) return fw::err("cannot start a program without a name");
  // The value -1 marks an end that was never opened. The later checks rely on it to skip closing
  // and reading when the output is discarded.
  int pipe_fds[2] = {-1, -1};
  // Close-on-exec keeps both ends out of children started at the same time by other threads. The
  // copy that dup2 puts on descriptor 1 does not carry the flag, so the intended child keeps it.
  if (output == Output::Capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return fw::err("cannot start " + argv[0] + ": " + os_error(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output == Output::Capture)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // The pointers lead into the strings of argv, which must stay unchanged until the spawn returns.
  // The list ends with the null pointer that exec expects.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  // The error is the return value and not errno, which is why rc goes into the message below.
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes.attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end before reading. While it held one, the read loop would
  // never see the end of the output.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    return fw::err("cannot start " + argv[0] + ": " + os_error(rc));
  }

  Finished done;
  // The output is drained before the wait. A child that writes more than the pipe holds would
  // block on its write, and waiting for its exit first would then never finish.
  if (pipe_fds[0] >= 0) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
      if (n > 0) done.out.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    ::close(pipe_fds[0]);
  }
  done.status = wait_for_exit(pid);
  return done;
}

// Joins with single spaces and no quoting, which is enough for an error message but not for a
// command line: {"gio", "open"} gives "gio open".
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// --- text -----------------------------------------------------------------------

// Valid UTF-8 is kept; every maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view s) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    // The narrowed ranges shut out overlong forms after E0 and F0, surrogates after ED, and values
    // above U+10FFFF after F4. Lead bytes C0, C1 and F5 upwards match no case and keep len at 0.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    if (len == 0) {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j < i + len && j < s.size(); ++j) {
      auto b = static_cast<unsigned char>(s[j]);
      bool second = j == i + 1;
      if (b < (second ? lo : 0x80) || b > (second ? hi : 0xBF)) break;
    }
    // The bytes E2 82 41 stop at 41, so E2 82 becomes one U+FFFD and the scan goes on at 41, which
    // is kept as "A". For ED A0 80 the second byte already fails, and each of the three bytes gets
    // its own replacement.
    if (j == i + len) out.append(s.substr(i, len));
    else out += replacement;
    i = j;
  }
  return out;
}

// --- files ----------------------------------------------------------------------

Result<Bytes> read_whole_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fw::err(os_error(errno));
  Defer closer{[fd] { ::close(fd); }};
  Bytes data;
  std::uint8_t buf[65536];
  for (;;) {
    // Reads until the end instead of trusting a size taken beforehand, so a file that grows or
    // reports no size is still read. An empty file gives empty data, and a directory opens but
    // fails here.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) data.insert(data.end(), buf, buf + n);
    else if (n == 0) return data;
    else if (errno != EINTR) return fw::err(os_error(errno));
  }
}

// A link is written through, so the file it names gets the content and the
// link itself stays.
Result<fs::path> resolve_links(fs::path path) {
  // The limit ends a circle of links, such as a to b and back to a, with ELOOP instead of looping
  // forever.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A path that does not exist is not a link either and is returned as it is. So a new file name
    // passes, and a dangling link leads to the place where its target will be created.
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    auto target = fs::read_symlink(path, ec);
    if (ec) return fw::err(ec.message());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return fw::err(os_error(ELOOP));
}

std::string random_suffix() {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}()};
  // The array holds 62 characters and a closing NUL, 63 in all, and the bounds are inclusive. The
  // last index is therefore 61, and the NUL is never picked.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
  std::string s(6, ' ');
  for (auto& ch : s) ch = alphabet[pick(gen)];
  return s;
}

// 0, or the errno of the failed write.
int write_all_at(int fd, const Bytes& data, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    // pwrite may take only part of the data, so each round continues after the bytes already
    // written. It does not use the descriptor's file position, which lets callers write blocks in
    // any order.
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) return errno;
  }
  return 0;
}

// A new file beside the one it is to replace, which keeps the old content whole until the new
// one is on disk.
struct TempFile {
  int fd = -1;
  fs::path path;
};

// The temporary has to share the target's folder, because a rename replaces a file in one step
// only within one file system. On success the caller owns the open descriptor and the file, and
// must end with put_in_place or throw_away.
Result<TempFile> temp_beside(const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  struct stat old {};
  bool exists = ::stat(target.c_str(), &old) == 0;

  // Created with 0666 so the umask and the folder's default ACL apply as for
  // any new file; the name is cut so the temporary stays within NAME_MAX.
  std::string stem = "." + target.filename().string().substr(0, 200) + ".";
  TempFile temp;
  for (int attempt = 0; temp.fd < 0; ++attempt) {
    // For report.txt the name has the form .report.txt.Ab3xYz. At most 200 bytes of the old name,
    // two dots and six random characters make 208 bytes, below the usual limit of 255.
    temp.path = folder / (stem + random_suffix());
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL refuses a name that is already there, and only that case is tried again with a new
    // suffix. Other errors, such as a folder without write permission, end the loop at once.
    if (temp.fd < 0 && (errno != EEXIST || attempt >= 100)) return fw::err(os_error(errno));
  }
  // An existing target passes its permission bits on to the replacement, since the rename would
  // otherwise leave the file with the mode of a new one.
  if (exists && ::fchmod(temp.fd, old.st_mode & 07777) != 0) {
    // The code is saved first because close and unlink may change errno.
    int code = errno;
    ::close(temp.fd);
    ::unlink(temp.path.c_str());
    return fw::err(os_error(code));
  }
  return temp;
}

// Syncs and closes the temporary and renames it over the target; on failure it is removed.
fw::Status put_in_place(const TempFile& temp, const fs::path& target) {
  // The code arrives by value, so errno is read before the cleanup can overwrite it.
  auto fail = [&](int code, bool close_fd) -> fw::Status {
    if (close_fd) ::close(temp.fd);
    ::unlink(temp.path.c_str());
    return fw::err(os_error(code));
  };
  // The data must reach the disk before the rename. In the other order a crash could leave the
  // target's name on a file with missing content.
  if (::fsync(temp.fd) != 0) return fail(errno, true);
  // After a failed close the descriptor counts as released and is not closed again, since its
  // number may already belong to a file opened by another thread.
  if (::close(temp.fd) != 0) return fail(errno, false);
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return fail(errno, false);

  // The content is in place; a folder that cannot be synced (some file
  // systems refuse) is no reason to report the save as failed.
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Syncing the folder makes the rename itself last through a crash, as the new name is part of
  // the folder and not of the file.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return fw::ok();
}

void throw_away(const TempFile& temp) {
  ::close(temp.fd);
  ::unlink(temp.path.c_str());
}

// Writes beside the target and renames over it, so the old content stays
// whole until the new one is on disk.
fw::Status replace_file(const fs::path& target, const Bytes& data) {
  auto temp = temp_beside(target);
  if (!temp) return fw::err(temp.error());
  if (int code = write_all_at(temp->fd, data, 0)) {
    throw_away(*temp);
    return fw::err(os_error(code));
  }
  return put_in_place(*temp, target);
}

// What the save dialog chose, and the file that gets the content: the one its links lead to.
struct SaveTarget {
  fs::path chosen;
  fs::path file;
};

// Nothing when the dialog was cancelled.
Result<std::optional<SaveTarget>> choose_save_target(const std::optional<SaveFileOptions>& opts,
                                                     const FileDialog& dialog) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  if (opts) request.proposed_name = opts->default_path;
  auto chosen = dialog(request);
  if (!chosen) return fw::err(chosen.error());
  if (!*chosen) return std::optional<SaveTarget>{};
  // Links are followed before the temporary is made, so it lands in the folder of the real file. A
  // rename over the link would replace the link itself.
  auto file = resolve_links(**chosen);
  if (!file) return fw::err(file.error());
  return std::optional<SaveTarget>(SaveTarget{**chosen, *file});
}

// --- file dialogs -------------------------------------------------------------

constexpr const char* kPortalBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// A main context of our own, the thread default while it lives, so that the
// bus's signals reach this thread and no other loop.
class ThreadContext {
 public:
  // GDBus delivers signals to the context that is the thread default when the subscription is
  // made. The object must therefore exist before the connection and outlive it.
  ThreadContext() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~ThreadContext() {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  GMainContext* get() const { return ctx_; }

 private:
  GMainContext* ctx_;
};

// Carries the dialog's answer from the callbacks to the waiting loop. The callbacks run inside
// that loop on the same thread, so no lock is needed. The first result stays and later ones are
// dropped.
struct PortalWait {
  std::optional<DialogResult> result;
  void finish(DialogResult r) {
    if (!result) result = std::move(r);
  }
};

void on_portal_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer data) {
  auto* wait = static_cast<PortalWait*>(data);
  // A signal with other parameters is ignored and the wait goes on, because g_variant_get needs
  // the exact type.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 0;
  GVariant* results = nullptr;
  g_variant_get(params, "(u@a{sv})", &response, &results);
  // The "^a&s" lookup below allocates only the array, while its strings belong to results. So
  // results is released last, and g_free is enough for uris.
  Defer free_results{[results] { g_variant_unref(results); }};
  const gchar** uris = nullptr;
  // 1 is a cancel by the user, 2 a dialog ended some other way.
  if (response != 0 || !g_variant_lookup(results, "uris", "^a&s", &uris) || !uris || !uris[0]) {
    g_free(uris);
    wait->finish(std::optional<fs::path>{});
    return;
  }
  GError* error = nullptr;
  gchar* file = g_filename_from_uri(uris[0], nullptr, &error);
  g_free(uris);
  if (!file) {
    wait->finish(fw::err(error->message));
    g_error_free(error);
    return;
  }
  wait->finish(std::optional<fs::path>(fs::path(file)));
  g_free(file);
}

// Ends the wait when the connection goes away, as no response could arrive any more and the loop
// would block forever.
void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  static_cast<PortalWait*>(data)->finish(fw::err("the session bus closed while the file dialog was open"));
}

// The portal is simply not there: no such service, or one without a file chooser.
bool portal_missing(const GError* e) {
  // Codes are unique only within their domain, so the domain is checked first. A match sends the
  // request on to the dialog programs, while any other error is shown to the caller.
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
      return true;
    default:
      return false;
  }
}

guint subscribe_response(GDBusConnection* bus, const std::string& request_path, PortalWait* wait) {
  return g_dbus_connection_signal_subscribe(bus, kPortalBus, kRequest, "Response", request_path.c_str(), nullptr,
                                            G_DBUS_SIGNAL_FLAGS_NONE, on_portal_response, wait, nullptr);
}

// Nothing when there is no session bus or no portal on it.
std::optional<DialogResult> portal_dialog(const FileDialogRequest& request) {
  // Declared first and so destroyed last, after the connection below has been released.
  ThreadContext context;
  GError* error = nullptr;
  // A private connection: its signals arrive in our context, and closing it
  // after the dialog touches nobody else's use of the session bus.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_error_free(error);
    return std::nullopt;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_error_free(error);
    return std::nullopt;
  }
  PortalWait wait;
  gulong closed_handler = g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), &wait);
  guint subscription = 0;
  // Declared after wait, so the handlers are gone before the object they point to. The "closed"
  // handler is disconnected before the connection is closed, which keeps our own close from being
  // reported as a lost bus.
  Defer release{[&] {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_signal_handler_disconnect(bus, closed_handler);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }};

  // The portal answers on a request object named by our bus name and token;
  // listening there before the call means an early answer is not missed.
  static std::atomic<unsigned> counter{0};
  // The counter gives each dialog of this process its own token, even when several threads ask at
  // once.
  std::string token = "pellan" + std::to_string(++counter);
  std::string sender = g_dbus_connection_get_unique_name(bus);
  // The unique name :1.42 becomes 1_42, because an object path allows neither colon nor dot. With
  // the first token the path ends in /request/1_42/pellan1.
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (auto& ch : sender)
    if (ch == '.') ch = '_';
  std::string request_path = std::string(kPortalObject) + "/request/" + sender + "/" + token;
  subscription = subscribe_response(bus, request_path, &wait);

  bool save = request.mode == FileDialogRequest::Mode::Save;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (save && request.proposed_name)
    g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(request.proposed_name->c_str()));
  std::string title = request.title.value_or("");
  // The reply brings only the handle of the request, not the user's choice, so the call does not
  // last as long as the dialog is open. The choice comes later as the Response signal.
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortalBus, kPortalObject, kFileChooser,
                                                save ? "SaveFile" : "OpenFile",
                                                g_variant_new("(ssa{sv})", "", title.c_str(), &options),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    bool missing = portal_missing(error);
    // Removes the D-Bus error name from the front of the message, leaving the readable part. The
    // domain and code were examined before this.
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    if (missing) return std::nullopt;
    return DialogResult(fw::err(text));
  }
  const gchar* handle = nullptr;
  // The handle is borrowed from reply, which therefore may be released only after the comparison
  // and the new subscription.
  g_variant_get(reply, "(&o)", &handle);
  // Portals before version 0.9 chose the request path themselves.
  if (request_path != handle) {
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription = subscribe_response(bus, handle, &wait);
  }
  g_variant_unref(reply);

  while (!wait.result) g_main_context_iteration(context.get(), TRUE);
  // The result is moved out before release runs and the connection closes.
  return std::move(*wait.result);
}

// A dialog program on PATH, tried in order; a missing one is skipped.
std::vector<std::vector<std::string>> fallback_dialogs(const FileDialogRequest& request) {
  bool save = request.mode == FileDialogRequest::Mode::Save;
  std::vector<std::string> zenity = {"zenity", "--file-selection"};
  if (save) zenity.insert(zenity.end(), {"--save", "--confirm-overwrite"});
  if (request.title) zenity.push_back("--title=" + *request.title);
  if (request.proposed_name) zenity.push_back("--filename=" + *request.proposed_name);

  std::vector<std::string> kdialog = {"kdialog"};
  if (request.title) kdialog.insert(kdialog.end(), {"--title", *request.title});
  kdialog.push_back(save ? "--getsavefilename" : "--getopenfilename");
  // kdialog takes the proposed name as a plain argument, which has to follow the option that
  // selects the kind of dialog.
  if (request.proposed_name) kdialog.push_back(*request.proposed_name);
  return {zenity, kdialog};
}

DialogResult program_dialog(const FileDialogRequest& request) {
  for (const auto& argv : fallback_dialogs(request)) {
    auto run = run_and_wait(argv, Output::Capture);
    // Only a failure to start leads to the next program. Once a dialog has run, its outcome is
    // final, so the user does not get a second one after a cancel or an error.
    if (!run) continue;
    // Exit 1 is the user's cancel.
    if (run->status == 1) return std::optional<fs::path>{};
    if (run->status != 0) return fw::err(argv[0] + " exited with status " + std::to_string(run->status));
    std::string path = run->out;
    // Removes just the newline the program adds. A file name may itself end in a newline, and that
    // one is kept.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return std::optional<fs::path>{};
    return std::optional<fs::path>(fs::path(path));
  }
  return fw::err("No file dialog available: install xdg-desktop-portal or zenity");
}

}  // namespace

// --- public -------------------------------------------------------------------

FileDialog desktop_file_dialog() {
  return [](const FileDialogRequest& request) -> DialogResult {
    // An empty optional means that no portal was there. An error or a cancel from the portal is
    // already an answer and is passed on without trying a program.
    if (auto answer = portal_dialog(request)) return std::move(*answer);
    return program_dialog(request);
  };
}

// The runner blocks until the program has ended. A status other than 0 is still a value here, and
// the caller decides what it means.
ProgramRunner spawn_program() {
  return [](const std::vector<std::string>& argv) -> Result<int> {
    auto run = run_and_wait(argv, Output::Discard);
    if (!run) return fw::err(run.error());
    return run->status;
  };
}

// Tries the launchers in order until one starts. With {"gio", "open"} the target becomes the third
// argument. A launcher that ran and failed ends the search, and none_found is returned only if the
// list is empty, since each start error replaces it.
Result<Json> run_first_launcher(const std::vector<std::vector<std::string>>& launchers, const std::string& target,
                                const ProgramRunner& run, std::string none_found) {
  std::string last_error = std::move(none_found);
  for (const auto& launcher : launchers) {
    auto argv = launcher;
    argv.push_back(target);
    auto status = run(argv);
    if (!status) {
      last_error = status.error();
      continue;
    }
    if (*status != 0) return fw::err(joined(launcher) + " exited with status " + std::to_string(*status));
    return null_answer();
  }
  return fw::err(last_error);
}

Result<Json> open_external(const std::string& url, const ProgramRunner& run) {
  std::string address = trim(url);
  if (!address.starts_with("http://") && !address.starts_with("https://"))
    return fw::err("Only HTTP(S) URLs can be opened");
  // The freedesktop opener first, then GLib's, then Debian's browser
  // alternatives for desktops without either.
  static const std::vector<std::vector<std::string>> launchers = {
      {"xdg-open"}, {"gio", "open"}, {"sensible-browser"}, {"x-www-browser"}};
  return run_first_launcher(launchers, address, run, "no URL opener found");
}

Result<Json> open_file(const std::optional<OpenFileOptions>& opts, const FileDialog& dialog) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  if (opts) request.title = opts->title;
  auto chosen = dialog(request);
  if (!chosen) return fw::err(chosen.error());
  // A cancel has the same keys as a loaded file, so the receiver can test "canceled" without
  // checking which fields exist.
  if (!*chosen) return Json{{"canceled", true}, {"path", nullptr}, {"name", nullptr}, {"data", nullptr}};

  const fs::path& path = **chosen;
  auto data = read_whole_file(path);
  if (!data) return fw::err(data.error());
  Json name = nullptr;
  // File names are bytes and need not be UTF-8, which JSON text requires. The strings may differ
  // from the real name, so the file is read through the original path and not through them.
  if (auto file_name = path.filename(); !file_name.empty()) name = utf8_lossy(file_name.native());
  return Json{{"canceled", false}, {"path", utf8_lossy(path.native())}, {"name", name}, {"data", *data}};
}

Result<Json> save_file(const Bytes& data, const std::optional<SaveFileOptions>& opts, const FileDialog& dialog) {
  auto target = choose_save_target(opts, dialog);
  if (!target) return fw::err(target.error());
  // A cancelled dialog gives the same null as a finished save, and nothing has been written.
  if (!*target) return null_answer();
  if (auto saved = replace_file((*target)->file, data); !saved) return fw::err(saved.error());
  return null_answer();
}

// --- streamed saves -------------------------------------------------------------

struct SaveStreams::Stream {
  std::mutex mutex;  // one write or the close at a time
  TempFile temp;
  fs::path target;
  // Set under the mutex once the descriptor is to be closed. A write that was waiting for the
  // mutex then stops, instead of using a number that may by now belong to another file.
  bool ended = false;
};

// Saves still open are thrown away: their temporaries are removed and their targets keep the old
// content.
SaveStreams::~SaveStreams() { discard(handles()); }

Result<Json> SaveStreams::open(const std::optional<SaveFileOptions>& opts, const FileDialog& dialog) {
  auto target = choose_save_target(opts, dialog);
  if (!target) return fw::err(target.error());
  if (!*target) return null_answer();
  auto temp = temp_beside((*target)->file);
  if (!temp) return fw::err(temp.error());
  auto stream = std::make_shared<Stream>();
  stream->temp = *temp;
  stream->target = (*target)->file;
  // The table is locked only now, so an open dialog does not hold up writes to other saves.
  std::lock_guard lock(mutex_);
  // Numbers only count up and are not reused, so an old handle cannot reach a newer save.
  std::string handle = std::to_string(++next_id_);
  streams_[handle] = stream;
  // The path reported is the one the user chose, even if it is a link and the content goes to the
  // file behind it.
  return Json{{"handle", handle}, {"path", utf8_lossy((*target)->chosen.native())}};
}

Result<Json> SaveStreams::write(const std::string& handle, std::uint64_t offset, const Bytes& data) {
  if (data.size() > kSaveBlockMax)
    return fw::err("a save takes at most " + std::to_string(kSaveBlockMax) + " bytes a write, not " +
                   std::to_string(data.size()));
  // Written as a subtraction because offset plus size could wrap around. With a 64-bit off_t, one
  // byte at offset 2^63-1 is refused, since its end would pass the largest offset.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - data.size())
    return fw::err(os_error(EFBIG));
  std::shared_ptr<Stream> stream;
  {
    // The table lock covers only the lookup. A slow write then holds just its own stream, and
    // other saves go on.
    std::lock_guard lock(mutex_);
    auto it = streams_.find(handle);
    if (it != streams_.end()) stream = it->second;
  }
  if (!stream) return fw::err("no open save under handle " + handle);
  std::lock_guard lock(stream->mutex);
  if (stream->ended) return fw::err("no open save under handle " + handle);
  if (int code = write_all_at(stream->temp.fd, data, offset)) return fw::err(os_error(code));
  return null_answer();
}

// Finding and removing happen under one lock, so of two closes for the same handle only one gets
// the stream and the other gets null.
std::shared_ptr<SaveStreams::Stream> SaveStreams::take(const std::string& handle) {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(handle);
  if (it == streams_.end()) return nullptr;
  auto stream = it->second;
  streams_.erase(it);
  return stream;
}

Result<Json> SaveStreams::close(const std::string& handle, bool keep) {
  auto stream = take(handle);
  if (!stream) return fw::err("no open save under handle " + handle);
  // Waits for a write in progress, so the file is not renamed or removed in the middle of a block.
  std::lock_guard lock(stream->mutex);
  stream->ended = true;
  if (!keep) {
    throw_away(stream->temp);
    return null_answer();
  }
  // The handle is used up even when this fails. The temporary is then gone too, and the save has
  // to begin again with open.
  if (auto placed = put_in_place(stream->temp, stream->target); !placed) return fw::err(placed.error());
  return null_answer();
}

std::vector<std::string> SaveStreams::handles() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [handle, stream] : streams_) out.push_back(handle);
  return out;
}

void SaveStreams::discard(const std::vector<std::string>& handles) {
  // A handle that was closed in the meantime gives an error, which is ignored. The caller must not
  // hold the table lock, because close takes it.
  for (const auto& handle : handles) (void)close(handle, false);
}

Result<Json> restart_app(fw::AppHandle& app) {
  std::error_code ec;
  // The link names the running program's file, whatever name or folder it was started from.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fw::err(ec.message());
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  SpawnAttributes attributes;
  pid_t pid = 0;
  // The new process starts before this one exits, so a failed start leaves the application
  // running. It gets the program path as its only argument, and nothing waits for it.
  if (int rc = posix_spawn(&pid, exe.c_str(), nullptr, &attributes.attr, argv, environ); rc != 0)
    return fw::err(os_error(rc));
  app.exit(0);
  return null_answer();
}

Json runtime_info() {
  return Json{{"runtimeVersion", "1.0.56"}, {"bootstrapVersion", nullptr}, {"loadedFrom", "webkitgtk"}};
}

Result<Json> confirm_close(fw::AppHandle& app, DesktopState& state) {
  // Set before the window is asked to close, so that code reading the flag during the close
  // already finds it true.
  state.close_confirmed.exchange(true);
  fw::Window* window = app.window("main");
  if (!window) {
    app.exit(0);
    return null_answer();
  }
  if (auto closed = window->request_close(); !closed) return fw::err(closed.error());
  return null_answer();
}

// --- a page whose web process ended ---------------------------------------------

namespace {

// Takes the place of a reply when no caller waits for the outcome. Results and errors are both
// dropped.
class NoReply : public fw::Reply {
 public:
  void resolve(Json) override {}
  void reject(std::string) override {}
};

// Copies the ids and releases the lock, so the table can change while the caller closes the links
// one by one.
template <class Record>
std::vector<std::string> open_ids(LinkTable<Record>& table) {
  std::lock_guard lock(table.mutex);
  std::vector<std::string> ids;
  for (const auto& [id, record] : table.links) ids.push_back(id);
  return ids;
}

}  // namespace

fw::ReplyPtr no_reply() { return std::make_shared<NoReply>(); }

// Ends the links a page has left behind. Those closed directly run on the calling thread, the rest
// through post. The posted jobs refer to state, which must outlive them, and take each id by value
// because the loop's copy is gone by then.
void end_page_links(DesktopState& state, const AreaPost& post) {
  serial_close_all(state, no_reply());
  for (const auto& id : open_ids(state.net_connections)) net_close(state, id, no_reply());
  // Disconnecting a device is a round trip to the Bluetooth stack: not on the main thread.
  for (const auto& id : open_ids(state.ble_connections))
    post("", [&state, id] { ble_close(state, id); });
  for (const auto& id : open_ids(state.ntrip_connections)) (void)ntrip_close(state, id);
  (void)ridnet_stop(state);
  post("ridble", [&state] { (void)ridble_stop(state); });
  post("tlog", [&state] { (void)tlog_stop(state.tlog_runtime); });
}

Json PageRestarts::page_ended() {
  auto now = now_();
  // True for the first end, or when the calm time has passed since the previous one. A page that
  // keeps failing soon after each restart is thus not told to reconnect again.
  bool reconnect = !last_restart_ || now - *last_restart_ >= kPageRestartCalm;
  // Updated even when the answer is false, so the calm time counts from the latest end. With ends
  // at 0, 0.6 and 1.2 calm times the answers are true, false and false, as the last gap is only
  // 0.6.
  last_restart_ = now;
  return Json{{"reconnect", reconnect}};
}

}  // namespace pellan
