/*
 * Runs the tlog functions against a real temporary folder and checks both what they return and
 * what is left on disk. The fixture gives each test a fresh data folder whose tlogs subfolder does
 * not exist yet, one TlogRuntime shared by start, append and stop, and UTC as the time zone.
 * Recording tests go through start, append and stop in that order, while the others mostly place
 * files with log() and then call a function on the data folder. Rules with many inputs are tables
 * of cases, looped over with SCOPED_TRACE so that a failure names its case. Showing the folder
 * goes through a fake runner, so no program is launched.
 */
#include "tlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace pellan {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-03-01 14:05:09 UTC.
const system_clock::time_point kMarch1 = system_clock::from_time_t(1772373909);
const std::string kMarch1Name = "2026-03-01 14-05-09.tlog";

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A missing file reads as empty Bytes, so a comparison with non-empty content also proves that the
// file exists.
Bytes file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Truncates an existing file. The view carries its length, so zero bytes inside the content are
// written too.
void write_file(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

// Sets access and modification time alike. The ASSERT returns from this helper only, so the
// calling test carries on after a failure.
void set_mtime(const fs::path& p, std::time_t sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A data folder of its own per test, and UTC so start names are predictable.
class Tlog : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "tlog_test.XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, so data_ can be taken from it only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    data_ = pattern;
    logs_ = data_ / "tlogs";
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    // The environment belongs to the whole test process, so TZ goes back to its old value, or is
    // unset if there was none, before the next test runs.
    if (old_tz_) ::setenv("TZ", old_tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  // Starts a recording and gives its path, or an empty path after a recorded failure. It uses
  // EXPECT because ASSERT returns without a value and cannot stand in a function that returns one.
  fs::path start(system_clock::time_point at = kMarch1) {
    auto r = tlog_start(data_, runtime_, at);
    EXPECT_TRUE(r) << r.error();
    return r ? fs::path(r->get<std::string>()) : fs::path();
  }
  // Puts a file in the folder without any recording. Only the folder itself is created, so a name
  // such as sub/nested.tlog needs sub to exist beforehand.
  fs::path log(const std::string& name, std::string_view content = "") {
    fs::create_directories(logs_);
    write_file(logs_ / name, content);
    return logs_ / name;
  }

  fs::path data_, logs_;
  Guarded<TlogRuntime> runtime_;
  std::optional<std::string> old_tz_;
};

// --- recording ------------------------------------------------------------------

TEST_F(Tlog, RecordingAppendsBlocksInOrderUntilStopped) {
  fs::path path = start();
  EXPECT_EQ(path, logs_ / kMarch1Name);
  EXPECT_EQ(fs::file_size(path), 0u);

  ASSERT_TRUE(tlog_append(runtime_, bytes_of("abc")));
  // An empty block is a valid append: it succeeds and adds nothing between abc and defg.
  ASSERT_TRUE(tlog_append(runtime_, bytes_of("")));
  ASSERT_TRUE(tlog_append(runtime_, bytes_of("defg")));
  EXPECT_EQ(file_bytes(path), bytes_of("abcdefg"));

  EXPECT_EQ(tlog_stop(runtime_), Json(path.string()));
  // The first stop hands back the path and ends the recording, so a second stop has nothing to
  // report and gives null. An append after that succeeds with null as well, and the file check
  // below shows that its bytes went nowhere.
  EXPECT_EQ(tlog_stop(runtime_), Json(nullptr));
  auto dropped = tlog_append(runtime_, bytes_of("late"));
  ASSERT_TRUE(dropped) << dropped.error();
  EXPECT_EQ(*dropped, Json(nullptr));
  EXPECT_EQ(file_bytes(path), bytes_of("abcdefg"));
}

TEST_F(Tlog, StartingAgainSwitchesToANewLogAndLeavesTheOldOne) {
  fs::path first = start(kMarch1);
  ASSERT_TRUE(tlog_append(runtime_, bytes_of("one")));
  // There is no stop in between: a second start must redirect later appends by itself. One second
  // more gives 14-05-10, so the two names differ without a counter.
  fs::path second = start(kMarch1 + std::chrono::seconds(1));
  ASSERT_TRUE(tlog_append(runtime_, bytes_of("two")));
  EXPECT_EQ(second.filename(), "2026-03-01 14-05-10.tlog");
  EXPECT_EQ(file_bytes(first), bytes_of("one"));
  EXPECT_EQ(file_bytes(second), bytes_of("two"));
}

TEST_F(Tlog, LogsOfTheSameSecondGetCountedNamesAndNeverTruncateOne) {
  // The plain name is taken by a file that no recording made, so counting has to look at the disk.
  // The three starts then get -2, -3 and -4, because each finds the files of those before it.
  log(kMarch1Name, "kept");
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(start().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"2026-03-01 14-05-09-2.tlog", "2026-03-01 14-05-09-3.tlog",
                                             "2026-03-01 14-05-09-4.tlog"}));
  EXPECT_EQ(file_bytes(logs_ / kMarch1Name), bytes_of("kept"));
}

TEST_F(Tlog, ALogDeletedWhileRecordingFailsEveryAppendUntilStopped) {
  fs::path path = start();
  // Deleting goes by path and does not end the recording, so the runtime still believes that it is
  // writing to this log.
  ASSERT_TRUE(tlog_delete(data_, path.string()));
  // Two rounds show that the failure repeats: the first failed append neither ends the recording
  // nor recreates the file.
  for (int i = 0; i < 2; ++i) {
    auto r = tlog_append(runtime_, bytes_of("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");
  }
  EXPECT_FALSE(fs::exists(path)) << "an append must not bring the log back";
  EXPECT_EQ(tlog_stop(runtime_), Json(path.string()));
  // Stopping clears the failed state, after which an append is ignored successfully like any other
  // without a recording.
  EXPECT_TRUE(tlog_append(runtime_, bytes_of("x")));
}

TEST_F(Tlog, AFolderThatCannotBeCreatedFailsWithItsText) {
  // A regular file at the folder's path makes creating the folder fail, whatever rights the test
  // runs with.
  write_file(logs_, "a file where the folder belongs");
  auto started = tlog_start(data_, runtime_, kMarch1);
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  EXPECT_EQ(tlog_stop(runtime_), Json(nullptr)) << "a failed start must not leave a recording";
  auto listed = tlog_list(data_);
  ASSERT_FALSE(listed);
  // Listing needs the same folder, so it has to fail with the same text as starting did.
  EXPECT_EQ(listed.error(), started.error());
}

// --- list -----------------------------------------------------------------------

TEST_F(Tlog, ListsOnlyTlogFilesNewestFirstWithTheirFields) {
  struct File {
    std::string name;
    std::string content;
    std::time_t sec;
    long nsec;
  };
  // The entries that must be left out, upper.TLOG, notes.txt and .tlog, carry the latest time, so
  // a wrong filter would put them at the top. The other times cover the conversion to
  // milliseconds: 1500000 ns counts as 1 ms, 999999999 ns as 999 ms, and a time before 1970
  // becomes 0.
  const std::vector<File> files = {
      {"old.tlog", "1", 1700000000, 999999999},  {"new.tlog", "22", 1800000000, 1500000},
      {"mid.tlog", "333", 1750000000, 0},         {"upper.TLOG", "", 1900000000, 0},
      {"notes.txt", "", 1900000000, 0},           {".tlog", "", 1900000000, 0},
      {"before1970.tlog", "", -5, 0},             {"bad\xFF.tlog", "4444", 1760000000, 0},
  };
  for (const auto& f : files) {
    log(f.name, f.content);
    set_mtime(logs_ / f.name, f.sec, f.nsec);
  }
  // A log one level down must not appear, which shows that listing does not descend into
  // subfolders.
  fs::create_directories(logs_ / "sub");
  log("sub/nested.tlog");

  auto listed = tlog_list(data_);
  ASSERT_TRUE(listed) << listed.error();
  // Newest first. The byte FF in the file name is not valid UTF-8 and appears as the replacement
  // character EF BF BD in both name and path.
  Json expected = Json::array({
      {{"name", "new.tlog"}, {"path", (logs_ / "new.tlog").string()}, {"size", 2u}, {"mtime", 1800000000001.0}},
      {{"name", "bad\xEF\xBF\xBD.tlog"}, {"path", (logs_ / "bad\xEF\xBF\xBD.tlog").string()}, {"size", 4u},
       {"mtime", 1760000000000.0}},
      {{"name", "mid.tlog"}, {"path", (logs_ / "mid.tlog").string()}, {"size", 3u}, {"mtime", 1750000000000.0}},
      {{"name", "old.tlog"}, {"path", (logs_ / "old.tlog").string()}, {"size", 1u}, {"mtime", 1700000000999.0}},
      {{"name", "before1970.tlog"}, {"path", (logs_ / "before1970.tlog").string()}, {"size", 0u}, {"mtime", 0.0}},
  });
  // Comparing the dumped text is stricter than comparing values: Json treats 1 and 1.0 as equal,
  // while their text differs, so this also fixes mtime as a floating-point number and size as an
  // integer.
  EXPECT_EQ(listed->dump(), expected.dump());
}

TEST_F(Tlog, LogsOfEqualTimeKeepTheDirectoryOrder) {
  for (const char* name : {"c.tlog", "a.tlog", "d.tlog", "b.tlog"}) {
    log(name);
    set_mtime(logs_ / name, 1700000000, 0);
  }
  // Written last and given no set time, so its current mtime is later than the 1700000000 of the
  // others and it has to come first.
  log("newest.tlog");
  std::vector<std::string> directory_order{"newest.tlog"};
  // The order of a directory_iterator is unspecified, so the expected order is read from the
  // folder itself. Only a sort that keeps equal elements in place can match it.
  for (const auto& entry : fs::directory_iterator(logs_))
    if (entry.path().filename() != "newest.tlog") directory_order.push_back(entry.path().filename().string());

  auto listed = tlog_list(data_);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const auto& item : *listed) names.push_back(item["name"].get<std::string>());
  EXPECT_EQ(names, directory_order);
}

TEST_F(Tlog, AnEmptyFolderIsCreatedAndListsNothing) {
  auto listed = tlog_list(data_);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, Json::array());
  EXPECT_TRUE(fs::is_directory(logs_));
}

// --- paths for read, rename and delete --------------------------------------------

// Every path that is not a regular file directly inside the folder is refused
// by all three, and nothing it points at changes.
TEST_F(Tlog, PathsOutsideTheFolderOrNotRegularFilesAreRefused) {
  fs::path outside = data_ / "outside.tlog";
  write_file(outside, "private");
  log("inside.tlog", "log");
  fs::create_directories(logs_ / "dir.tlog");
  fs::create_directories(logs_ / "sub");
  log("sub/deep.tlog", "deep");
  fs::create_symlink(outside, logs_ / "link-out.tlog");
  fs::create_symlink(logs_ / "inside.tlog", logs_ / "link-in.tlog");
  // A link to the parent folder, so that logs_/up/outside.tlog reaches a real file although its
  // text starts with the folder's path.
  fs::create_symlink(data_, logs_ / "up");

  struct Case {
    std::string path;
    std::string error;
  };
  // The case with a zero byte would reach inside.tlog if the path were cut at that byte, as C file
  // calls do. The missing log is the one case with the system's own text: its path is acceptable
  // and only the file is absent.
  const std::vector<Case> cases = {
      {outside.string(), kTlogNotInFolder},
      {(logs_ / ".." / "outside.tlog").string(), kTlogNotInFolder},
      {(logs_ / "up" / "outside.tlog").string(), kTlogNotInFolder},
      {(logs_ / "sub" / "deep.tlog").string(), kTlogNotInFolder},
      {"inside.tlog", kTlogNotInFolder},  // relative
      {"", kTlogNotInFolder},
      {logs_.string(), kTlogNotInFolder},
      {(logs_ / ".").string(), kTlogNotInFolder},
      {(logs_ / "").string(), kTlogNotInFolder},
      {(logs_ / "dir.tlog").string(), kTlogNotInFolder},
      {(logs_ / "link-out.tlog").string(), kTlogNotInFolder},
      {(logs_ / "link-in.tlog").string(), kTlogNotInFolder},
      {(logs_ / "inside.tlog").string() + std::string(1, '\0') + "x", kTlogNotInFolder},
      {(logs_ / "missing.tlog").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = tlog_read_file(data_, c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
    // The new name is a valid one, so the refusal can come only from the path. No taken.tlog may
    // exist afterwards.
    auto renamed = tlog_rename(data_, c.path, "taken");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), c.error);
    auto deleted = tlog_delete(data_, c.path);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), c.error);
  }
  EXPECT_EQ(file_bytes(outside), bytes_of("private"));
  EXPECT_EQ(file_bytes(logs_ / "inside.tlog"), bytes_of("log"));
  EXPECT_EQ(file_bytes(logs_ / "sub" / "deep.tlog"), bytes_of("deep"));
  // Both links must still be there, so a delete was refused instead of removing the link itself.
  EXPECT_TRUE(fs::is_symlink(logs_ / "link-out.tlog"));
  EXPECT_TRUE(fs::is_symlink(logs_ / "link-in.tlog"));
  EXPECT_FALSE(fs::exists(logs_ / "taken.tlog"));
}

TEST_F(Tlog, ALogInsideTheFolderIsReadAndDeleted) {
  fs::path path = log("flight.tlog", "records");
  // An equivalent spelling of the same entry is still the same entry.
  std::string spelled = (logs_ / "." / "flight.tlog").string();
  auto read = tlog_read_file(data_, spelled);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, bytes_of("records"));
  auto deleted = tlog_delete(data_, path.string());
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, Json(nullptr));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Tlog, ReadsLargeAndEmptyLogsWhole) {
  // This makes 9437191 bytes.
  Bytes large((std::size_t{9} << 20) + 7);  // more than one read chunk, not a multiple of it
  // i * 131 repeats every 256 bytes. Adding i >> 16 changes the pattern every 64 KiB, so chunks
  // that were swapped or read twice would not compare equal.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
  fs::path big = log("big.tlog", std::string_view(reinterpret_cast<const char*>(large.data()), large.size()));
  auto read = tlog_read_file(data_, big.string());
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(*read == large);

  auto empty = tlog_read_file(data_, log("empty.tlog").string());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

// --- rename ---------------------------------------------------------------------

TEST_F(Tlog, RenameBuildsTheNameOrRefusesIt) {
  struct Case {
    std::string new_name;
    std::string file_name;  // empty: refused with error
    std::string error = {};
  };
  const std::vector<Case> cases = {
      {"flight:1/test", "flight1test.tlog"},
      {"kept.tlog", "kept.tlog"},
      {"loud.TLOG", "loud.TLOG.tlog"},
      {" spaced  out ", " spaced  out .tlog"},
      {"back\\slash", "backslash.tlog"},
      {"x", "x.tlog"},
      {".hidden", ".hidden.tlog"},
      {"a.b", "a.b.tlog"},
      {"", "", kTlogNameOnlyDots},
      {".", "", kTlogNameOnlyDots},
      {"..", "", kTlogNameOnlyDots},
      {"...", "", kTlogNameOnlyDots},
      {".tlog", "", kTlogNameOnlyDots},
      {"..tlog", "", kTlogNameOnlyDots},
      {"/:\\", "", kTlogNameOnlyDots},
      {"../..", "", kTlogNameOnlyDots},
      {std::string("a\0b", 3), "", kTlogNameHasNul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_name);
    // Made anew in each round, because a successful rename in the round before moved it away.
    fs::path source = log("source.tlog", "data");
    auto renamed = tlog_rename(data_, source.string(), c.new_name);
    if (c.file_name.empty()) {
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error(), c.error);
      EXPECT_EQ(file_bytes(source), bytes_of("data"));
      continue;
    }
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(*renamed, Json((logs_ / c.file_name).string()));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(file_bytes(logs_ / c.file_name), bytes_of("data"));
    // Clears the target so that a later case cannot run into a name that is already taken.
    fs::remove(logs_ / c.file_name);
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(logs_)) left.push_back(entry.path().filename());
  // The last case is a refused one, so its source is the one file that should remain.
  EXPECT_EQ(left, std::vector<fs::path>{"source.tlog"}) << "no hidden or stray file was made";
}

TEST_F(Tlog, RenameNeverReplacesAnotherLog) {
  fs::path source = log("a.tlog", "first");
  fs::path other = log("b.tlog", "second");
  auto renamed = tlog_rename(data_, source.string(), "b");
  ASSERT_FALSE(renamed);
  // The message names the finished file name, with the ending added to the requested b.
  EXPECT_EQ(renamed.error(), std::string(kTlogNameTaken) + "b.tlog");
  EXPECT_EQ(file_bytes(source), bytes_of("first"));
  EXPECT_EQ(file_bytes(other), bytes_of("second"));
}

TEST_F(Tlog, RenameToItsOwnNameKeepsTheLog) {
  fs::path source = log("same.tlog", "data");
  // The target same.tlog exists, but it is the source itself, so this must succeed instead of
  // counting as a taken name.
  auto renamed = tlog_rename(data_, source.string(), "same");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(*renamed, Json(source.string()));
  EXPECT_EQ(file_bytes(source), bytes_of("data"));
}

// --- folder in the file manager ---------------------------------------------------

TEST_F(Tlog, ShowFolderUsesTheFirstOpenerThatStarts) {
  struct Case {
    const char* what;
    std::vector<std::optional<int>> outcomes;  // per launcher: exit status, or nothing when it cannot start
    std::size_t runs;
    std::optional<std::string> error;
  };
  // Only a launcher that cannot start hands over to the next one. One that started and exited with
  // a status other than 0 ends the attempt, so status 4 from xdg-open means a single run.
  const std::vector<Case> cases = {
      {"xdg-open opens it", {0}, 1, std::nullopt},
      {"xdg-open missing, gio opens it", {std::nullopt, 0}, 2, std::nullopt},
      {"xdg-open fails", {4}, 1, "xdg-open exited with status 4"},
      {"gio fails", {std::nullopt, 2}, 2, "gio open exited with status 2"},
      {"neither starts", {std::nullopt, std::nullopt}, 2, "cannot start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::string>> calls;
    ProgramRunner run = [&](const std::vector<std::string>& argv) -> Result<int> {
      calls.push_back(argv);
      // calls already holds the current call, hence the minus one. at() throws if more launchers
      // are run than the case has outcomes for.
      const auto& outcome = c.outcomes.at(calls.size() - 1);
      if (!outcome) return fw::err("cannot start");
      return *outcome;
    };
    auto shown = tlog_show_folder(data_, run);
    // Has to be an ASSERT, since the lines below index into calls.
    ASSERT_EQ(calls.size(), c.runs);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", logs_.string()}));
    if (c.runs > 1) {
      EXPECT_EQ(calls[1], (std::vector<std::string>{"gio", "open", logs_.string()}));
    }
    if (c.error) {
      ASSERT_FALSE(shown);
      EXPECT_EQ(shown.error(), *c.error);
    } else {
      ASSERT_TRUE(shown) << shown.error();
      EXPECT_EQ(*shown, Json(nullptr));
    }
  }
  // No step of this test made the folder, so tlog_show_folder must have created it.
  EXPECT_TRUE(fs::is_directory(logs_));
}

}  // namespace
}  // namespace pellan
