/*
 * Checks the desktop services against real files, child processes, a private message bus and
 * loopback sockets. Functions that take their dialog, launcher, window or clock as an argument get
 * a recording fake, so a test sets the answer, makes the call, and then compares the reply and
 * what the fake was asked. The dialog program and portal tests instead steer the real dialog
 * through PATH and DBUS_SESSION_BUS_ADDRESS, which are process-wide and put back by scope guards.
 * The page-end tests open links of several kinds, run the queued tasks by hand and then look at
 * the link tables, the peers and the log file. Fixtures rely on member order: a folder is declared
 * before whatever uses it, so it is removed last.
 */
#include "desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "ble.h"
#include "network.h"
#include "ntrip.h"
#include "rid_ble.h"
#include "rid_network.h"
#include "serial.h"
#include "sitl_forwarder.h"
#include "tlog.h"

// POSIX leaves this declaration to the program. The bus daemon is spawned with it, so it inherits
// the environment as it stands at that moment.
extern char** environ;

namespace pellan {
namespace {

namespace fs = std::filesystem;
using Mode = FileDialogRequest::Mode;

// --- helpers ------------------------------------------------------------------

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer of its own
    // rather than a literal. The name it makes is unique, which keeps parallel runs from sharing a
    // folder.
    std::string pattern = (fs::path(testing::TempDir()) / "desktop_test.XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The overload with an error code does not report a file it cannot remove by throwing, which
    // inside a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets or, given no value, unsets one environment variable until the end of the scope. The change
// is seen by the whole process and by the children it starts, so two guards for the same name must
// be nested and end in reverse order.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes. An unset variable leaves old_ empty, and the destructor
    // then unsets it again instead of setting it to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The stream is a temporary that closes at the end of the statement, so the content is written out
// by the time the function returns. An existing file is cut to zero length first and keeps its
// mode.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lists names only, without going into subfolders, and includes names that start with a dot.
// Comparing the whole set is what reveals a temporary file left behind by a save.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A dialog that answers as told and remembers what it was asked.
struct FakeDialog {
  using DialogAnswer = Result<std::optional<fs::path>>;
  // Until a test sets something else, the answer is a success without a path, which means the user
  // cancelled.
  DialogAnswer answer = std::optional<fs::path>{};
  std::vector<FileDialogRequest> requests;
  FileDialog fn() {
    // The function holds a pointer to this object, so the fake must outlive it. The answer is read
    // at call time, so it may still be changed after fn() was called.
    return [this](const FileDialogRequest& r) {
      requests.push_back(r);
      return answer;
    };
  }
};

// --- open_external ------------------------------------------------------------

struct RecordingRunner {
  std::vector<std::vector<std::string>> calls;
  // Gets the zero-based number of the call: the arguments are stored first and the index is then
  // size minus one, so the first launcher sees 0. By default each program starts and exits with 0.
  std::function<Result<int>(std::size_t call)> answer = [](std::size_t) { return Result<int>(0); };
  ProgramRunner fn() {
    return [this](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      return answer(calls.size() - 1);
    };
  }
};

TEST(OpenExternal, AcceptsOnlyTrimmedHttpAddresses) {
  struct Case {
    std::string url;
    std::optional<std::string> opened;  // nothing: refused
  };
  const Case cases[] = {
      {"  https://example.com/a?b=1  ", "https://example.com/a?b=1"},
      {"\thttp://x.org\n", "http://x.org"},
      {"http://", "http://"},
      {"https://", "https://"},
      {"ftp://example.com/file", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"HTTPS://example.com", std::nullopt},
      {"Http://example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"http:/example.com", std::nullopt},
      {"x https://example.com", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RecordingRunner runner;
    auto r = open_external(c.url, runner.fn());
    if (!c.opened) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Only HTTP(S) URLs can be opened");
      // A refused address must be turned away before a launcher is started, not merely reported as
      // an error afterwards.
      EXPECT_TRUE(runner.calls.empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), "null");
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].front(), "xdg-open");
    EXPECT_EQ(runner.calls[0].back(), *c.opened);
  }
}

TEST(OpenExternal, FirstLauncherThatStartsDecides) {
  const std::string url = "https://example.com";

  {
    SCOPED_TRACE("first cannot start: the next one is used");
    RecordingRunner runner;
    // Only a start error moves on to the next launcher. Here call 0 cannot start and call 1 exits
    // with 0, so exactly two calls are expected, both ending in the same address.
    runner.answer = [](std::size_t i) { return i == 0 ? Result<int>(fw::err("cannot start")) : Result<int>(0); };
    auto r = open_external(url, runner.fn());
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_NE(runner.calls[1].front(), runner.calls[0].front());
    EXPECT_EQ(runner.calls[1].back(), url);
  }
  {
    SCOPED_TRACE("non-zero exit: rejected, no other launcher tried");
    RecordingRunner runner;
    // Status 3 means the program did start, so its failure is final. Trying another launcher after
    // that could open the address twice.
    runner.answer = [](std::size_t) { return Result<int>(3); };
    auto r = open_external(url, runner.fn());
    ASSERT_FALSE(r);
    EXPECT_EQ(runner.calls.size(), 1u);
    EXPECT_NE(r.error().find("xdg-open"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find('3'), std::string::npos) << r.error();
  }
  {
    SCOPED_TRACE("none starts: the last start error");
    RecordingRunner runner;
    runner.answer = [](std::size_t i) { return Result<int>(fw::err("start error " + std::to_string(i))); };
    auto r = open_external(url, runner.fn());
    ASSERT_FALSE(r);
    ASSERT_GE(runner.calls.size(), 2u);
    // Each failing call has its own number in the error text. With n launchers the expected text
    // ends in n - 1, which proves that the last error is kept and not the first.
    EXPECT_EQ(r.error(), "start error " + std::to_string(runner.calls.size() - 1));
    for (const auto& argv : runner.calls) EXPECT_EQ(argv.back(), url);
  }
}

// --- spawn_program --------------------------------------------------------------

TEST(SpawnProgram, ReportsExitStatusOrStartError) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> status;  // nothing: a start error
  };
  // A program ended by a signal reports 128 plus the signal number, as shells do: SIGTERM is 15,
  // so 143 is expected. In the quoting case the word "sh" fills $0, which makes the text with the
  // semicolon $1. An exit status, even a non-zero one, is a success of the runner; only a failed
  // start is an error.
  const Case cases[] = {
      {{"/bin/true"}, 0},
      {{"/bin/false"}, 1},
      {{"true"}, 0},  // found on PATH
      {{"/bin/sh", "-c", "exit 7"}, 7},
      {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      // Arguments reach the program as they are, never through a shell.
      {{"/bin/sh", "-c", "test \"$1\" = 'a;b $(x)'", "sh", "a;b $(x)"}, 0},
      {{"/nonexistent/program"}, std::nullopt},
      {{"pellan-no-such-program"}, std::nullopt},
  };
  auto run = spawn_program();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.front());
    auto r = run(c.argv);
    if (c.status) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.status);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
      // The error has to name the program as well as the system's reason, since callers try
      // several programs and pass this text on.
      EXPECT_NE(r.error().find(c.argv.front()), std::string::npos) << r.error();
    }
  }
}

// --- open_file ----------------------------------------------------------------

TEST(OpenFile, CancelAnswersCanceledWithNulls) {
  FakeDialog dialog;
  auto r = open_file(OpenFileOptions{"Load mission"}, dialog.fn());
  ASSERT_TRUE(r) << r.error();
  // The reply is compared as text, so this fixes the order of the keys as well as their values.
  // All four keys are present after a cancel too.
  EXPECT_EQ(r->dump(), R"({"canceled":true,"path":null,"name":null,"data":null})");
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_EQ(dialog.requests[0].mode, Mode::Open);
  EXPECT_EQ(dialog.requests[0].title, "Load mission");
  EXPECT_FALSE(dialog.requests[0].proposed_name);
}

TEST(OpenFile, ReadsTheWholeChosenFile) {
  TempFolder dir;
  // The literal is split after \xff because a hex escape takes in as many hex digits as follow,
  // and a, b and c are hex digits. The explicit length 6 is needed because the first byte is zero
  // and would otherwise end the string at once.
  std::string content("\x00\x01\xff" "abc", 6);
  std::string big(200000, 'z');
  struct Case {
    std::string name, content, expected_json;
  };
  const Case cases[] = {
      {"plan.waypoints", content, R"("plan.waypoints","data":[0,1,255,97,98,99]})"},
      {"empty.bin", "", R"("empty.bin","data":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(dir / c.name, c.content);
    FakeDialog dialog;
    dialog.answer = std::optional<fs::path>(dir / c.name);
    auto r = open_file(std::nullopt, dialog.fn());
    ASSERT_TRUE(r) << r.error();
    // The path is pasted into the expected JSON without escaping, so the comparison holds only
    // while the temporary folder's path has no character that JSON escapes.
    EXPECT_EQ(r->dump(), R"({"canceled":false,"path":")" + (dir / c.name).string() + R"(","name":)" + c.expected_json);
    EXPECT_FALSE(dialog.requests.at(0).title);
  }
  write_text(dir / "big", big);
  FakeDialog dialog;
  dialog.answer = std::optional<fs::path>(dir / "big");
  auto r = open_file(std::nullopt, dialog.fn());
  ASSERT_TRUE(r) << r.error();
  // 200000 bytes in give 200000 array elements out, so a read that stopped after a first block
  // would show up here. Only the size is compared, not each element.
  EXPECT_EQ((*r)["data"].size(), big.size());
}

TEST(OpenFile, NonUtf8NamesUseReplacementCharacters) {
  TempFolder dir;
  struct Case {
    std::string raw, shown;
  };
  // The raw name is what the file system stores and what opens the file; the shown name is only
  // for the reply. A sequence cut short becomes one replacement character, while bytes that can
  // never be part of valid UTF-8 are replaced one by one: ED A0 80 gives three, C0 AF gives two.
  const Case cases[] = {
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"bad\xFF.txt", "bad\xEF\xBF\xBD.txt"},
      {"cut\xE2\x82" "x", "cut\xEF\xBF\xBDx"},                         // truncated sequence: one replacement
      {"sur\xED\xA0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"long\xC0\xAF", "long\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong slash
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    write_text(dir / c.raw, "x");
    FakeDialog dialog;
    dialog.answer = std::optional<fs::path>(dir / c.raw);
    auto r = open_file(std::nullopt, dialog.fn());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["name"], c.shown);
    EXPECT_EQ((*r)["path"], (dir / c.shown).string());
    // The reply travels to the page as JSON text, so it must be possible to write it out. Raw
    // bytes passed through from the name would leave invalid UTF-8 in it.
    EXPECT_NO_THROW(r->dump());
  }
}

TEST(OpenFile, RejectsWithTheSystemOrDialogError) {
  TempFolder dir;
  struct Case {
    FakeDialog::DialogAnswer answer;
    std::string error;
  };
  // Errors arrive as the bare system text, without path or prefix. A folder can be opened for
  // reading on Linux and fails only at the read, so the second case checks that read errors are
  // reported and not taken for an empty file.
  const Case cases[] = {
      {std::optional<fs::path>(dir / "missing.bin"), "No such file or directory"},
      {std::optional<fs::path>(dir.path()), "Is a directory"},
      {fw::err("portal broke"), "portal broke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeDialog dialog;
    dialog.answer = c.answer;
    auto r = open_file(std::nullopt, dialog.fn());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

// --- save_file ----------------------------------------------------------------

class SaveFile : public testing::Test {
 protected:
  Result<Json> save(const std::string& content, const fs::path& chosen,
                    std::optional<SaveFileOptions> opts = std::nullopt) {
    // Sets the dialog's answer anew on each call, so a test can save to several places through the
    // same fixture.
    dialog.answer = std::optional<fs::path>(chosen);
    return save_file(Bytes(content.begin(), content.end()), opts, dialog.fn());
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky. stat
    // follows symbolic links, so for a link this is the mode of its target. The zeroed struct
    // makes a missing file read as mode 0.
    return st.st_mode & 07777;
  }

  TempFolder dir;
  FakeDialog dialog;
};

TEST_F(SaveFile, CancelWritesNothing) {
  struct Case {
    std::optional<SaveFileOptions> opts;
    std::optional<std::string> proposed;
  };
  // No options at all and options without a name must look the same to the dialog: no proposed
  // name in either case.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {SaveFileOptions{}, std::nullopt},
      {SaveFileOptions{"mission.plan"}, "mission.plan"},
  };
  for (const auto& c : cases) {
    FakeDialog cancel;
    auto r = save_file(Bytes{1, 2, 3}, c.opts, cancel.fn());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), "null");
    ASSERT_EQ(cancel.requests.size(), 1u);
    EXPECT_EQ(cancel.requests[0].mode, Mode::Save);
    EXPECT_EQ(cancel.requests[0].proposed_name, c.proposed);
    EXPECT_FALSE(cancel.requests[0].title);
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(SaveFile, CreatesANewFileWithTheUmaskApplied) {
  // The umask belongs to the whole process, so it is put back right after the save, before an
  // ASSERT can leave the test early. A new file asks for 0666, and 0666 without the bits of 027 is
  // the 0640 expected below.
  mode_t old_mask = ::umask(027);
  auto r = save("new content", dir / "out.txt");
  ::umask(old_mask);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), "null");
  EXPECT_EQ(read_text(dir / "out.txt"), "new content");
  EXPECT_EQ(mode_of(dir / "out.txt"), 0640u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.txt"});
}

TEST_F(SaveFile, ReplacesAnExistingFileKeepingItsPermissions) {
  // The old content is longer than the new one, so writing over it without shortening the file
  // would leave a visible tail after "short".
  write_text(dir / "out.txt", "a much longer old content that must not linger");
  ::chmod((dir / "out.txt").c_str(), 0604);
  auto r = save("short", dir / "out.txt");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_text(dir / "out.txt"), "short");
  // A fresh file under the common umask 022 would be 0644. Seeing 0604 shows that the mode was
  // carried over from the replaced file.
  EXPECT_EQ(mode_of(dir / "out.txt"), 0604u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.txt"});
}

TEST_F(SaveFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  write_text(dir / "keep.txt", "old");
  fs::create_directory(dir / "folder");
  write_text(dir / "folder" / "inside", "x");
  struct Case {
    std::string what;
    fs::path chosen;
    std::string error;
    bool limit_file_size = false;
  };
  // The three cases fail at different stages: while writing, because the chosen name is a folder,
  // and because the parent folder does not exist. Each must leave the tree exactly as it was, and
  // the missing parent must not be created along the way.
  const Case cases[] = {
      // The write itself fails after a few bytes, even for root.
      {"write cut short", dir / "keep.txt", "File too large", true},
      {"target is a folder", dir / "folder", "Is a directory"},
      {"folder missing", dir / "missing" / "keep.txt", "No such file or directory"},
  };
  auto before = entries(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with EFBIG instead, whose text is "File too large".
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    if (c.limit_file_size) {
      rlimit small = old_limit;
      // Only the soft limit is lowered, so it can be raised again without privileges. Two bytes
      // fit and the rest is refused, which makes this a partial write and not one that fails from
      // the start. Limit and handler are restored before the assertions, as both apply to the
      // whole process.
      small.rlim_cur = 2;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    auto r = save("new content, longer than the limit", c.chosen);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(read_text(dir / "keep.txt"), "old");
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_EQ(entries(dir / "folder"), std::set<std::string>{"inside"});
  }
}

TEST_F(SaveFile, WritesThroughSymbolicLinks) {
  fs::create_directory(dir / "real");
  struct Case {
    std::string what;
    fs::path link_target;  // as stored in the link
    fs::path file;         // the file that must get the content
    bool target_exists;
  };
  // A relative target counts from the folder that holds the link, not from the working directory.
  // The dangling link points at a file that does not exist yet, and the save must create it there.
  const Case cases[] = {
      {"relative", "real/a.txt", dir / "real" / "a.txt", true},
      {"absolute", dir / "real" / "b.txt", dir / "real" / "b.txt", true},
      {"dangling", "real/c.txt", dir / "real" / "c.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.target_exists) write_text(c.file, "old");
    fs::path link = dir / ("link-" + c.what);
    fs::create_symlink(c.link_target, link);
    auto r = save("through the link", link);
    ASSERT_TRUE(r) << r.error();
    // Moving a finished file onto the link's own name would replace the link with a plain file.
    // The link has to survive unchanged, with its target text as stored, while the content lands
    // in the file behind it.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.link_target);
    EXPECT_EQ(read_text(c.file), "through the link");
  }
  EXPECT_EQ(entries(dir / "real"), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// --- streamed saves -------------------------------------------------------------

class SaveStream : public SaveFile {
 protected:
  std::string open_at(const fs::path& chosen) {
    dialog.answer = std::optional<fs::path>(chosen);
    auto r = streams.open(SaveFileOptions{"log.bin"}, dialog.fn());
    // ASSERT macros return from a void function and cannot be used here, so a failure is recorded
    // and an empty handle returned. The caller's next write with that handle then fails in turn.
    EXPECT_TRUE(r) << r.error();
    if (!r || !r->is_object()) return "";
    EXPECT_EQ((*r)["path"], chosen.string());
    return (*r)["handle"].get<std::string>();
  }
  static Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

  // Members of the derived fixture are destroyed before those of its base, so saves still open are
  // thrown away while the temporary folder still exists.
  SaveStreams streams;
};

TEST_F(SaveStream, ACancelOrAFailedDialogOpensNothing) {
  struct Case {
    FakeDialog::DialogAnswer answer;
    std::string result;  // the answer's JSON, or the error
  };
  // Cancel, dialog error and a folder that is not there end in three different replies, but none
  // may leave a handle or a file. The last case shows that the file is created at open, so a bad
  // folder is reported before the page sends any data.
  const Case cases[] = {
      {std::optional<fs::path>{}, "null"},
      {fw::err("portal broke"), "portal broke"},
      {std::optional<fs::path>(dir / "missing" / "log.bin"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    FakeDialog d;
    d.answer = c.answer;
    auto r = streams.open(SaveFileOptions{"00000012.bin"}, d.fn());
    EXPECT_EQ(r ? r->dump() : r.error(), c.result);
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_EQ(d.requests[0].mode, Mode::Save);
    EXPECT_EQ(d.requests[0].proposed_name, "00000012.bin");
  }
  EXPECT_TRUE(streams.handles().empty());
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(SaveStream, ReplacesTheFileBehindALinkKeepingItsPermissions) {
  write_text(dir / "real.bin", "a longer old content");
  ::chmod((dir / "real.bin").c_str(), 0604);
  fs::create_symlink("real.bin", dir / "link.bin");
  std::string handle = open_at(dir / "link.bin");
  // The second half is written first. Bytes 0 to 2 are a gap until the next write fills them,
  // which shows that the offset decides the position and not the order of the calls.
  ASSERT_TRUE(streams.write(handle, 3, bytes("def")));
  ASSERT_TRUE(streams.write(handle, 0, bytes("abc")));
  // Until the close the old content stays whole.
  EXPECT_EQ(read_text(dir / "real.bin"), "a longer old content");
  auto closed = streams.close(handle, true);
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(read_text(dir / "real.bin"), "abcdef");
  EXPECT_EQ(mode_of(dir / "real.bin"), 0604u);
  EXPECT_EQ(fs::read_symlink(dir / "link.bin"), "real.bin");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"link.bin", "real.bin"}));
}

TEST_F(SaveStream, AFailedWriteIsReportedAndTheSaveCanStillBeThrownAway) {
  write_text(dir / "keep.bin", "old");
  std::string handle = open_at(dir / "keep.bin");
  struct Case {
    std::string what;
    std::uint64_t offset;
    bool limit_file_size;
  };
  // The text is 19 bytes long. At 2^64 - 2 the end of the write wraps round to 17 in 64 bits, so a
  // check on the sum alone would let it pass. In the last case the start still fits into off_t,
  // two below its maximum, and only the end goes past it.
  const Case cases[] = {
      {"write cut short", 0, true},
      {"past the largest offset", std::numeric_limits<std::uint64_t>::max() - 1, false},
      {"just past the largest file offset", static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    if (c.limit_file_size) {
      rlimit small = old_limit;
      small.rlim_cur = 2;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    auto r = streams.write(handle, c.offset, bytes("more than two bytes"));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "File too large");
  }
  // A failed write does not close the handle. The page still has to end the save, and ending it
  // without keeping leaves the old file in place and removes the temporary.
  ASSERT_TRUE(streams.close(handle, false));
  EXPECT_EQ(read_text(dir / "keep.bin"), "old");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"keep.bin"});
}

TEST_F(SaveStream, EachHandleWritesOnlyItsOwnFile) {
  std::string first = open_at(dir / "first.bin");
  std::string second = open_at(dir / "second.bin");
  EXPECT_NE(first, second);
  ASSERT_TRUE(streams.write(first, 0, bytes("one")));
  ASSERT_TRUE(streams.write(second, 0, bytes("two")));
  // The unknown name in the list must neither fail the call nor affect other saves. The discarded
  // handle is dead from here on, while the second save goes on to its normal close.
  streams.discard({first, "no such handle"});
  auto gone = streams.write(first, 0, bytes("x"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "no open save under handle " + first);
  ASSERT_TRUE(streams.close(second, true));
  EXPECT_EQ(read_text(dir / "second.bin"), "two");
  // first.bin is absent as well as its temporary, because a chosen name that did not exist before
  // appears only through a close that keeps the content.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"second.bin"});
}

TEST_F(SaveStream, SavesStillOpenAtTheEndAreThrownAway) {
  {
    // A local object in its own block, so that its destructor runs before the folder is checked.
    // The fixture's own streams would end only after the test body.
    SaveStreams ending;
    dialog.answer = std::optional<fs::path>(dir / "log.bin");
    auto r = ending.open(std::nullopt, dialog.fn());
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(ending.write((*r)["handle"].get<std::string>(), 0, bytes("partial")));
    EXPECT_EQ(entries(dir.path()).size(), 1u);  // the temporary beside it
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

// --- file dialog programs -------------------------------------------------------

// Stand-in dialog programs first on PATH and no session bus at all.
class FallbackDialog : public testing::Test {
 protected:
  // The program records its arguments one a line and answers as told.
  void install(const std::string& program, const std::string& out, int status) {
    fs::path script = bin / program;
    // The interpreter is given by its full path because PATH holds nothing but this test's folder.
    // The answer is printed without an added newline, so out must bring its own, and it stands
    // between single quotes, so it must not contain one.
    write_text(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file(program).string() +
                           "'\nprintf '%s' '" + out + "'\nexit " + std::to_string(status) + "\n");
    ::chmod(script.c_str(), 0755);
  }
  fs::path args_file(const std::string& program) const { return dir / (program + ".args"); }

  TempFolder dir;
  // The initialisers build on one another in declaration order: the folder, then bin inside it,
  // then PATH pointing at bin. Reordering the members would use one before it exists. On the way
  // out the variables are restored before the folder is removed.
  fs::path bin = [this] {
    fs::create_directory(dir / "bin");
    return dir / "bin";
  }();
  ScopedEnv path{"PATH", bin.string()};
  // No socket exists at this address, so connecting to the bus fails and the dialog has to turn to
  // a program on PATH.
  ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()};
};

TEST_F(FallbackDialog, UsesZenityWithArgumentsAsTheyAre) {
  struct Case {
    FileDialogRequest request;
    std::vector<std::string> args;
  };
  // Quotes, the semicolon and $HOME must arrive inside a single argument exactly as given, which
  // shows that no shell takes the line apart. Without a title or a proposed name the matching
  // argument is left out, not passed empty.
  const Case cases[] = {
      {{Mode::Open, std::nullopt, std::nullopt}, {"--file-selection"}},
      {{Mode::Open, "Pick \"one\"; rm -rf $HOME", std::nullopt},
       {"--file-selection", "--title=Pick \"one\"; rm -rf $HOME"}},
      {{Mode::Save, std::nullopt, "log 1.tlog"},
       {"--file-selection", "--save", "--confirm-overwrite", "--filename=log 1.tlog"}},
  };
  install("zenity", "/home/pilot/chosen file.txt\n", 0);
  for (const auto& c : cases) {
    auto r = desktop_file_dialog()(c.request);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(*r);
    // The program ends its answer with a newline. That newline is cut off, while the space within
    // the name stays.
    EXPECT_EQ(**r, "/home/pilot/chosen file.txt");
    EXPECT_EQ(read_lines(args_file("zenity")), c.args);
  }
}

TEST_F(FallbackDialog, ExitStatusOneIsACancel) {
  // Status 1 is how these dialog programs report a cancel, so it must come back as a success
  // without a path. A status such as 5 in the next test is an error that names the program.
  install("zenity", "", 1);
  auto r = desktop_file_dialog()({Mode::Open, std::nullopt, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
}

TEST_F(FallbackDialog, OtherExitStatusIsAnError) {
  install("zenity", "", 5);
  auto r = desktop_file_dialog()({Mode::Open, std::nullopt, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "zenity exited with status 5");
}

TEST_F(FallbackDialog, KdialogWhenZenityIsMissing) {
  // Only kdialog is installed here, so starting zenity fails and the next program gets its turn
  // with its own argument style: title and proposed name are separate arguments.
  install("kdialog", "/tmp/saved.plan\n", 0);
  auto r = desktop_file_dialog()({Mode::Save, "Save plan", "mission.plan"});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, "/tmp/saved.plan");
  EXPECT_EQ(read_lines(args_file("kdialog")),
            (std::vector<std::string>{"--title", "Save plan", "--getsavefilename", "mission.plan"}));
}

TEST_F(FallbackDialog, NoProgramAtAll) {
  auto r = desktop_file_dialog()({Mode::Open, std::nullopt, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No file dialog available: install xdg-desktop-portal or zenity");
}

// --- desktop portal -------------------------------------------------------------

// A message bus of the test's own, without service activation.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& folder) {
    fs::path config = folder / "bus.conf";
    write_text(config,
               "<busconfig><type>session</type><listen>unix:path=" + (folder / "bus").string() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    // The daemon prints its address to standard output, and this pipe carries it back. The child
    // gets the write end as descriptor 1 and closes the read end. If the pipe cannot be made, the
    // address stays empty and the fixture's set-up reports that.
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // argv holds a pointer into this string, so it must stay alive and unchanged until the spawn
    // has returned.
    std::string config_arg = "--config-file=" + config.string();
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), config_arg.data(), const_cast<char*>("--nofork"),
                               const_cast<char*>("--print-address"), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent has closed its write end by now, so a daemon that dies early gives end of file
    // here instead of a read that blocks for good. Waiting for the line also waits until the bus
    // can take connections. After a failed spawn pid_ is 0 and nothing is read.
    std::string line;
    char ch;
    while (pid_ && ::read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(fds[0]);
    address_ = line;
  }
  ~PrivateBus() { stop(); }
  void stop() {
    // May be called twice: ask() stops the bus when it gives up, and the destructor does so again.
    // Clearing the id keeps the second call from signalling a process number that may by then
    // belong to another process.
    if (!pid_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
};

// Answers FileChooser calls on the bus: the Response signal first, then the
// method's reply, so a client that listens only after the reply misses it.
class FakePortal {
 public:
  struct Seen {
    std::string method, parent, title;
    std::optional<std::string> current_name;
  };

  FakePortal(const std::string& address, guint32 response, std::string uri)
      : response_(response), uri_(std::move(uri)) {
    std::promise<bool> ready;
    // The future is taken before the promise moves into the thread. The constructor then waits for
    // it, so once it returns the portal has either taken its name on the bus or failed, and ok()
    // can be read without a lock.
    auto started = ready.get_future();
    thread_ = std::thread([this, address, ready = std::move(ready)]() mutable { serve(address, ready); });
    ok_ = started.get();
  }
  ~FakePortal() {
    while (!loop_.load()) std::this_thread::yield();
    g_main_loop_quit(loop_.load());
    thread_.join();
  }
  bool ok() const { return ok_; }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void serve(const std::string& address, std::promise<bool>& ready) {
    // GDBus delivers the calls for a registered object to the main context that was the thread's
    // default at registration. The context is therefore pushed before connecting, so that on_call
    // runs in this thread's loop.
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    GMainLoop* loop = g_main_loop_new(ctx, FALSE);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    bool ok = conn && node;
    if (ok) {
      static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
      ok = g_dbus_connection_register_object(conn, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                             this, nullptr, nullptr) != 0;
    }
    if (ok) {
      // The object is registered before the name is claimed, so a client that finds the name on
      // the bus also finds the file chooser behind it.
      GVariant* owned = g_dbus_connection_call_sync(
          conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      ok = owned != nullptr;
      if (owned) g_variant_unref(owned);
    }
    // Stored before the constructor is released, so the destructor has a loop to quit.
    loop_ = loop;
    ready.set_value(ok);
    g_main_loop_run(loop);
    if (conn) {
      // Closing the connection gives the portal's name back to the bus. The tests create one
      // portal per case on the same bus, and each needs that name for itself.
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  static void on_call(GDBusConnection* conn, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const gchar *parent = nullptr, *title = nullptr;
    GVariant* options = nullptr;
    // The two strings are borrowed from params and need no freeing. The options come with a
    // reference of their own, which has to be released below.
    g_variant_get(params, "(&s&s@a{sv})", &parent, &title, &options);
    Seen seen{method, parent, title, std::nullopt};
    const gchar* text = nullptr;
    if (g_variant_lookup(options, "current_name", "&s", &text)) seen.current_name = text;
    const gchar* token = "none";
    g_variant_lookup(options, "handle_token", "&s", &token);
    // The request path is built from the caller's bus name without its leading colon and with dots
    // turned into underscores: a caller ":1.5" with token "t" gives ".../request/1_5/t". The
    // client works out the same path in advance, so it can listen before it makes the call.
    std::string caller = sender + 1;
    for (auto& ch : caller)
      if (ch == '.') ch = '_';
    std::string path = "/org/freedesktop/portal/desktop/request/" + caller + "/" + token;
    // The name and the token point into the options, so the options may be released only now that
    // both have been copied into seen and path.
    g_variant_unref(options);
    {
      // The call arrives on the portal's thread while the test reads the list from its own.
      std::lock_guard lock(self->mutex_);
      self->seen_.push_back(seen);
    }

    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    // Without an address the "uris" entry is left out altogether, as in a reply to a cancelled
    // dialog.
    if (!self->uri_.empty()) {
      const gchar* uris[] = {self->uri_.c_str(), nullptr};
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
    }
    g_dbus_connection_emit_signal(conn, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", self->response_, &results), nullptr);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  }

  static constexpr const char* kInterface =
      "<node><interface name='org.freedesktop.portal.FileChooser'>"
      "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='SaveFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
      "</interface></node>";

  guint32 response_;
  std::string uri_;
  std::thread thread_;
  // Atomic because the portal's thread sets it and the destructor reads it from another thread.
  std::atomic<GMainLoop*> loop_{nullptr};
  bool ok_ = false;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

class PortalDialog : public testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0 && ::access("/bin/dbus-daemon", X_OK) != 0)
      GTEST_SKIP() << "dbus-daemon is not installed";
    // The bus has to run before its address can go into the environment, so both members are
    // optional and filled here in that order. They end in reverse: the variable is restored, the
    // bus stopped, and the folder with its socket removed last.
    bus_.emplace(dir.path());
    ASSERT_FALSE(bus_->address().empty());
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
  }

  // Runs the dialog on a thread of its own, as the commands do; stopping the
  // bus ends a dialog that never hears its answer.
  Result<std::optional<fs::path>> ask(const FileDialogRequest& request) {
    // Shared with the detached thread, which may still be inside set_value when this function has
    // its answer and returns. A promise on this stack could be gone by then.
    auto answer = std::make_shared<std::promise<Result<std::optional<fs::path>>>>();
    auto future = answer->get_future();
    std::thread([request, answer] { answer->set_value(desktop_file_dialog()(request)); }).detach();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Ending the bus breaks the connection the dialog is waiting on, so it returns and the get()
      // below does not block for good. The failure is recorded first and the test goes on with
      // whatever the dialog answered.
      bus_->stop();
      ADD_FAILURE() << "the dialog missed the portal's answer";
    }
    return future.get();
  }

  TempFolder dir;
  std::optional<PrivateBus> bus_;
  std::optional<ScopedEnv> bus_env_;
};

TEST_F(PortalDialog, ChosenFileComesBackAsAPath) {
  struct Case {
    FileDialogRequest request;
    std::string method, title;
    std::optional<std::string> current_name;
  };
  // The portal's methods always take a title, so a request without one sends an empty string. The
  // proposed name is an option and must be missing when there is none.
  const Case cases[] = {
      {{Mode::Open, "Load log", std::nullopt}, "OpenFile", "Load log", std::nullopt},
      {{Mode::Open, std::nullopt, std::nullopt}, "OpenFile", "", std::nullopt},
      {{Mode::Save, std::nullopt, "flight 2.tlog"}, "SaveFile", "", "flight 2.tlog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    FakePortal portal(bus_->address(), 0, "file:///home/pilot/my%20logs/a%C3%A9.tlog");
    ASSERT_TRUE(portal.ok());
    auto r = ask(c.request);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(*r);
    // The portal answers with a file URI, which is percent-decoded into bytes: %20 becomes a space
    // and %C3%A9 the two UTF-8 bytes of the accented letter.
    EXPECT_EQ(**r, "/home/pilot/my logs/a\xC3\xA9.tlog");
    auto seen = portal.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.method);
    EXPECT_EQ(seen[0].parent, "");
    EXPECT_EQ(seen[0].title, c.title);
    EXPECT_EQ(seen[0].current_name, c.current_name);
  }
}

TEST_F(PortalDialog, CancelledOrEndedIsNoFile) {
  // In the portal's Response signal 0 means success, 1 that the user cancelled and 2 that the
  // dialog ended in some other way. Neither 1 nor 2 is an error to the page.
  for (guint32 response : {1u, 2u}) {
    SCOPED_TRACE(response);
    FakePortal portal(bus_->address(), response, "");
    ASSERT_TRUE(portal.ok());
    auto r = ask({Mode::Open, std::nullopt, std::nullopt});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r);
  }
}

TEST_F(PortalDialog, BusWithoutPortalFallsBackToTheProgram) {
  fs::create_directory(dir / "bin");
  write_text(dir / "bin" / "zenity", "#!/bin/sh\necho /tmp/from-zenity\n");
  ::chmod((dir / "bin" / "zenity").c_str(), 0755);
  // PATH is changed only now, because the set-up before it has to find dbus-daemon there. The bus
  // works but nobody owns the portal's name and nothing can be activated, so the call fails and
  // the program is used.
  ScopedEnv path("PATH", (dir / "bin").string());
  auto r = ask({Mode::Open, std::nullopt, std::nullopt});
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, "/tmp/from-zenity");
}

// --- runtime_info, confirm_close --------------------------------------------------

TEST(RuntimeInfo, IsFixed) {
  EXPECT_EQ(runtime_info().dump(), R"({"runtimeVersion":"1.0.56","bootstrapVersion":null,"loadedFrom":"webkitgtk"})");
}

class FakeWindow : public fw::Window {
 public:
  explicit FakeWindow(fw::Status close_answer) : close_answer_(std::move(close_answer)) {}
  const std::string& label() const override { return label_; }
  Result<std::optional<fw::Monitor>> primary_monitor() override { return std::optional<fw::Monitor>{}; }
  fw::Status set_size(double, double) override { return fw::ok(); }
  fw::Status center() override { return fw::ok(); }
  fw::Status request_close() override {
    // Counted before the answer is given, so a close that fails is counted as well.
    ++close_requests;
    return close_answer_;
  }
  fw::Status minimize() override { return fw::ok(); }
  fw::Status toggle_maximize() override { return fw::ok(); }
  fw::Status start_dragging() override { return fw::ok(); }
  bool is_maximized() override { return false; }

  int close_requests = 0;

 private:
  std::string label_ = "main";
  fw::Status close_answer_;
};

class FakeApp : public fw::AppHandle {
 public:
  void emit(std::string_view, Json) override {}
  // Runs the task at once on the calling thread, so whatever confirm_close hands to the main
  // thread has happened by the time it returns.
  void post_to_main(std::function<void()> fn) override { fn(); }
  fw::Window* window(std::string_view label) override { return label == "main" ? main.get() : nullptr; }
  void exit(int code) override { exit_codes.push_back(code); }
  Result<fs::path> app_data_folder() override { return fw::err("none"); }
  Result<fs::path> app_cache_folder() override { return fw::err("none"); }
  bool page_listens(std::string_view) override { return false; }
  void ping_page(std::chrono::milliseconds, std::function<void(bool)> done) override { done(false); }

  std::unique_ptr<FakeWindow> main;
  std::vector<int> exit_codes;

 protected:
  std::shared_ptr<void> managed(std::type_index) override { return nullptr; }
};

TEST(ConfirmClose, SetsTheFlagThenClosesOrExits) {
  struct Case {
    std::string what;
    std::optional<fw::Status> window;  // nothing: no window "main"
    std::optional<std::string> error;
    std::vector<int> exit_codes;
  };
  // Without a window the application exits with 0. With one, only a close is asked for and exit is
  // not called, not even when the close fails; the window's error then reaches the page.
  const Case cases[] = {
      {"no window", std::nullopt, std::nullopt, {0}},
      {"window closes", fw::ok(), std::nullopt, {}},
      {"close not delivered", fw::Status(fw::err("window is gone")), "window is gone", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeApp app;
    if (c.window) app.main = std::make_unique<FakeWindow>(*c.window);
    DesktopState state;
    auto r = confirm_close(app, state);
    // The flag must be set in each case, also when the close could not be delivered.
    EXPECT_TRUE(state.close_confirmed.load());
    EXPECT_EQ(app.exit_codes, c.exit_codes);
    if (app.main) {
      EXPECT_EQ(app.main->close_requests, 1);
    }
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->dump(), "null");
    }
  }
}

// --- a page whose web process ended ---------------------------------------------

using namespace std::chrono_literals;

// Events of the links, as the page would have heard them.
class EventLog : public fw::EventSink {
 public:
  void emit(std::string_view event, Json) override {
    // Links emit from their own threads while the test polls, so both sides take the lock. The set
    // keeps whether an event came, not how often or in what order.
    std::lock_guard lock(mutex_);
    events_.insert(std::string(event));
  }
  bool heard(const std::string& event) {
    std::lock_guard lock(mutex_);
    return events_.count(event) > 0;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> events_;
};

class CaptureReply : public fw::Reply {
 public:
  void resolve(Json value) override { answer.set_value(std::move(value)); }
  // Errors become an object while a successful connect gives a string, so the test tells them
  // apart by type alone. The promise takes one answer; a second one would throw.
  void reject(std::string error) override { answer.set_value(Json{{"error", error}}); }
  std::promise<Json> answer;
};

// A loopback peer that takes one connection, answers its first request with `greeting` (when one
// is given) and reports when the program's side closes.
class Peer {
 public:
  explicit Peer(std::string greeting = "") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is left at 0, so the system picks a free one, and getsockname reads
    // it back for port().
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(a.sin_port);
    closed_ = ended_.get_future();
    thread_ = std::thread([this, greeting = std::move(greeting)] {
      int c = ::accept(fd_, nullptr, nullptr);
      // accept also fails when the destructor shuts the listener down before anybody connected.
      // The promise is fulfilled here too, so a waiting closed_within does not hang on it.
      if (c < 0) return ended_.set_value();
      char buf[4096];
      // An empty greeting counts as already sent, so such a peer only reads and throws away what
      // it gets.
      bool greeted = greeting.empty();
      for (;;) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        // The greeting goes out after the first bytes have come in, since a caster answers a
        // request and does not speak first. End of file and a read error both count as the other
        // side having closed.
        if (!greeted) greeted = ::write(c, greeting.data(), greeting.size()) >= 0;
      }
      ::close(c);
      ended_.set_value();
    });
  }
  ~Peer() {
    ::shutdown(fd_, SHUT_RDWR);
    // The thread ends only when the other side lets go of an accepted connection. A test must
    // therefore close its link before the peer goes out of scope, or this join waits for it.
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  bool closed_within(std::chrono::milliseconds limit) { return closed_.wait_for(limit) == std::future_status::ready; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::promise<void> ended_;
  std::future<void> closed_;
  std::thread thread_;
};

// The workers' queues as end_page_links sees them: tasks run in the order queued, per area.
struct Areas {
  std::vector<std::pair<std::string, std::function<void()>>> queued;
  AreaPost post() {
    // Tasks are only stored here. None may post to the same Areas while run() goes through the
    // list, as adding to the vector would invalidate the loop.
    return [this](std::string_view area, std::function<void()> task) { queued.emplace_back(area, std::move(task)); };
  }
  void run() {
    for (auto& [area, task] : queued) task();
    queued.clear();
  }
};

TEST(EndPageLinks, EndsEveryLinkAndReceiverOfThePageAndKeepsTheSimulatorsForwarder) {
  // The links' threads end on their own time and hold both: they outlive the test.
  auto& state = *new DesktopState;
  auto& events = *new EventLog;

  // Serial, on a pseudo-terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The terminal's other end cannot be opened until grantpt and unlockpt have run, so both come
  // before serial_open gets its name.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  auto serial = serial_open(events, state, ::ptsname(master), std::nullopt);
  ASSERT_TRUE(serial) << serial.error();

  // TCP, UDP and NTRIP to loopback peers.
  Peer tcp_peer;
  auto connected = std::make_shared<CaptureReply>();
  // The connect answers through the reply, possibly from another thread, so the get() below is
  // what waits until the link is up.
  auto tcp_answer = connected->answer.get_future();
  tcp_connect(events, state, "127.0.0.1", tcp_peer.port(), connected);
  ASSERT_TRUE(tcp_answer.get().is_string());
  auto udp = udp_bind(events, state, 0, "127.0.0.1", 9);
  ASSERT_TRUE(udp) << udp.error();
  Peer caster("ICY 200 OK\r\n\r\n");
  NtripConfig ntrip;
  ntrip.host = "127.0.0.1";
  ntrip.port = caster.port();
  ntrip.mountpoint = "RTCM3";
  auto ntrip_id = ntrip_connect(events, state, ntrip);
  ASSERT_TRUE(ntrip_id) << ntrip_id.error();

  // A Bluetooth LE link and scanner as their tables hold them (no adapter here).
  auto ble_running = new_running_flag();
  // Without an adapter the connection object is null, so only the removal from the table and the
  // cleared running flag can be checked for this link.
  state.ble_connections.insert("1", BleConnection{nullptr, ble_running});
  auto scan_flag = new_running_flag();
  state.rid_ble_runtime.value.scan_flag = scan_flag;
  state.rid_ble_runtime.value.running = true;
  auto rid = ridnet_start(events, state, RidNetworkConfig{std::uint16_t{0}, std::nullopt});
  ASSERT_TRUE(rid) << rid.error();

  // The simulator's forwarder, which the back end owns for itself.
  Peer simulator;
  ForwarderSettings forwarder;
  forwarder.sim_port = simulator.port();
  forwarder.tcp_on = true;
  forwarder.tcp_port = 0;
  ASSERT_TRUE(start_forwarder(events, state, forwarder));

  Areas areas;
  end_page_links(state, areas.post());
  // Part of the work is queued and not done inside end_page_links, so the checks below hold only
  // after the queue has run.
  areas.run();

  EXPECT_TRUE(state.serial_connections.links.empty());
  EXPECT_TRUE(state.net_connections.links.empty());
  EXPECT_TRUE(state.ntrip_connections.links.empty());
  EXPECT_TRUE(state.ble_connections.links.empty());
  EXPECT_FALSE(ble_running->load());
  EXPECT_FALSE(scan_flag->load());
  EXPECT_EQ(ridnet_status(state)["running"], false);
  EXPECT_EQ(ridble_status(state)["running"], false);
  // The tables are already empty, but a socket closes when its thread ends, so the peers get up to
  // two seconds to see it.
  EXPECT_TRUE(tcp_peer.closed_within(2s)) << "the TCP peer still has its connection";
  EXPECT_TRUE(caster.closed_within(2s)) << "the caster still has its connection";
  for (const char* closed : {"serial:closed", "net:closed", "ntrip:closed"}) {
    SCOPED_TRACE(closed);
    // The closed events come from the links' own threads at no fixed moment. Polling with a
    // deadline passes as soon as the event is there and fails after two seconds instead of
    // hanging.
    auto until = std::chrono::steady_clock::now() + 2s;
    while (!events.heard(closed) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(events.heard(closed)) << "its reader did not end";
  }

  {
    std::lock_guard lock(state.forwarder_runtime.mutex);
    EXPECT_TRUE(state.forwarder_runtime.value.running);
  }
  // An absence can only be shown by waiting, so a passing run spends the full 300 ms here.
  EXPECT_FALSE(simulator.closed_within(300ms)) << "the forwarder let go of the simulator";
  // The forwarder has to go before the simulator peer does, because the peer's destructor joins a
  // thread that waits for this connection to close.
  stop_forwarder(events, state);
  EXPECT_TRUE(wait_forwarder_threads(2s));
  ::close(master);
}

TEST(EndPageLinks, TheLogEndsAfterTheAppendsAlreadyQueuedAndHoldsThemWhole) {
  TempFolder data;
  DesktopState state;
  auto started = tlog_start(data.path(), state.tlog_runtime);
  ASSERT_TRUE(started) << started.error();
  fs::path log = started->get<std::string>();
  const std::vector<std::uint8_t> first(300, 0xfd), second(70000, 0xfe);
  ASSERT_TRUE(tlog_append(state.tlog_runtime, first));

  Areas areas;
  // An append the dead page sent is on the log's worker when the page ends, another page's after.
  areas.post()("tlog", [&] { ASSERT_TRUE(tlog_append(state.tlog_runtime, second)); });
  // Called between two appends to the same area, so the end of the log sits in the queue behind
  // the 70000 bytes and ahead of the last 5. The late append must still succeed, though it adds
  // nothing to the file.
  end_page_links(state, areas.post());
  areas.post()("tlog", [&] { ASSERT_TRUE(tlog_append(state.tlog_runtime, std::vector<std::uint8_t>(5, 1))); });
  areas.run();

  // Null says there was no recording left to stop, so the log was already ended by the queued
  // task.
  EXPECT_EQ(tlog_stop(state.tlog_runtime), Json(nullptr)) << "the recording was left running";
  // 300 + 70000 = 70300 bytes are expected. Fewer would mean the log ended too early; 70305 would
  // mean that the late append still got in.
  EXPECT_EQ(fs::file_size(log), first.size() + second.size());
}

TEST(PageRestarts, ASecondEndWithinTheCalmTimeGivesNoReconnect) {
  struct Case {
    std::string what;
    std::vector<std::chrono::seconds> ends;  // since the start
    std::vector<bool> reconnects;
  };
  // Time counts from the last end, whether or not that one was allowed to reconnect. With 30
  // seconds of calm, ends at 5, 20 and 45 give true, false, false: 45 is 40 after the first but
  // only 25 after the second. Exactly 30 seconds, as in 5 and 35, is enough.
  const Case cases[] = {
      {"one end", {5s}, {true}},
      {"again soon after", {5s, 20s}, {true, false}},
      {"again after the calm time", {5s, 5s + kPageRestartCalm}, {true, true}},
      {"a third soon after a calm one", {5s, 40s, 41s}, {true, true, false}},
      {"a third soon after one that was not", {5s, 20s, 45s}, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageRestarts::Clock::time_point now{};
    // The clock reads this test's variable by reference, so setting now moves time without any
    // real waiting.
    PageRestarts restarts([&now] { return now; });
    std::vector<bool> reconnects;
    for (auto at : c.ends) {
      now = PageRestarts::Clock::time_point{} + at;
      reconnects.push_back(restarts.page_ended()["reconnect"].get<bool>());
    }
    EXPECT_EQ(reconnects, c.reconnects);
  }
}

}  // namespace
}  // namespace pellan
