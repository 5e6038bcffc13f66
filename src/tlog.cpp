#include "tlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

#include "framework/text.h"
#include "framework/unique_fd.h"

namespace pellan {

namespace fs = std::filesystem;

namespace {

using fw::UniqueFd;

constexpr std::string_view kExtension = ".tlog";
constexpr int kMaxSameSecondLogs = 1000;
constexpr std::size_t kReadChunk = std::size_t{8} << 20;

using fw::os_error;

// The JSON library's replacing encoder substitutes U+FFFD for invalid UTF-8
// the same way the desktop module does for the page's other paths.
std::string lossy(const fs::path& p) {
  return Json::parse(Json(p.native()).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

int write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string start_name(std::chrono::system_clock::time_point now, int attempt) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  std::string name = stamp;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + std::string(kExtension);
}

// Exclusive create, so a log of the same second is never truncated.
Result<fs::path> create_new_log(const fs::path& dir, std::chrono::system_clock::time_point now) {
  for (int attempt = 1; attempt <= kMaxSameSecondLogs; ++attempt) {
    fs::path path = dir / start_name(now, attempt);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (int e = UniqueFd(fd).close()) return fw::err(os_error(e));
      return path;
    }
    if (errno != EEXIST) return fw::err(os_error(errno));
  }
  return fw::err(kTlogTooManyInOneSecond);
}

// The file that given names when it is a regular file directly inside dir.
// Paths outside are refused before anything on disk is looked at; a link is
// refused so that nothing outside the folder is reached through it.
Result<fs::path> log_in_folder(const fs::path& dir, const std::string& given) {
  if (given.find('\0') != std::string::npos) return fw::err(kTlogNotInFolder);
  fs::path path = fs::path(given).lexically_normal();
  fs::path folder = dir.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == ".." || path.parent_path() != folder) return fw::err(kTlogNotInFolder);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fw::err(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fw::err(kTlogNotInFolder);
  return path;
}

// The new file name: separators dropped, ".tlog" added when missing. A name of
// nothing but dots would give a hidden file, so it is refused.
Result<std::string> renamed_file_name(const std::string& wanted) {
  if (wanted.find('\0') != std::string::npos) return fw::err(kTlogNameHasNul);
  std::string name;
  std::copy_if(wanted.begin(), wanted.end(), std::back_inserter(name),
               [](char c) { return c != '/' && c != '\\' && c != ':'; });
  if (name.size() < kExtension.size() || !name.ends_with(kExtension)) name += kExtension;
  std::string_view stem(name.data(), name.size() - kExtension.size());
  if (stem.find_first_not_of('.') == std::string_view::npos) return fw::err(kTlogNameOnlyDots);
  return name;
}

// 0 or the errno; an existing target is EEXIST and stays as it was.
int move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without the flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    int e = errno;
    ::unlink(to.c_str());
    return e;
  }
  return 0;
}

double mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<double>(static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000);
}

}  // namespace

Result<fs::path> tlog_dir(const fs::path& data_dir) {
  fs::path dir = data_dir / "tlogs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fw::err(ec.message());
  return dir;
}

Result<Json> tlog_start(const fs::path& data_dir, Guarded<TlogRuntime>& runtime,
                        std::chrono::system_clock::time_point now) {
  PELLAN_TRY(dir, tlog_dir(data_dir));
  PELLAN_TRY(path, create_new_log(dir, now));
  {
    std::lock_guard lock(runtime.mutex);
    runtime.value.active_path = path;
  }
  return Json(lossy(path));
}

Result<Json> tlog_append(Guarded<TlogRuntime>& runtime, std::span<const std::uint8_t> data) {
  std::optional<fs::path> path;
  {
    std::lock_guard lock(runtime.mutex);
    path = runtime.value.active_path;
  }
  if (!path) return Json(nullptr);
  // No O_CREAT: a log deleted while recording stays deleted.
  int raw = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (raw < 0) return fw::err(os_error(errno));
  UniqueFd fd(raw);
  if (int e = write_all(fd.get(), data)) return fw::err(os_error(e));
  if (int e = fd.close()) return fw::err(os_error(e));
  return Json(nullptr);
}

Json tlog_stop(Guarded<TlogRuntime>& runtime) {
  std::optional<fs::path> path;
  {
    std::lock_guard lock(runtime.mutex);
    path.swap(runtime.value.active_path);
  }
  if (!path) return Json(nullptr);
  return Json(lossy(*path));
}

Result<Json> tlog_list(const fs::path& data_dir) {
  PELLAN_TRY(dir, tlog_dir(data_dir));
  struct Entry {
    fs::path path;
    std::uint64_t size;
    double mtime;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != kExtension) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fw::err(os_error(errno));
    entries.push_back({path, static_cast<std::uint64_t>(st.st_size), mtime_ms(st)});
  }
  if (ec) return fw::err(ec.message());
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.mtime > b.mtime; });
  Json list = Json::array();
  for (const auto& e : entries)
    list.push_back(Json{{"name", lossy(e.path.filename())}, {"path", lossy(e.path)}, {"size", e.size}, {"mtime", e.mtime}});
  return list;
}

Result<Bytes> tlog_read_file(const fs::path& data_dir, const std::string& path) {
  PELLAN_TRY(dir, tlog_dir(data_dir));
  PELLAN_TRY(file, log_in_folder(dir, path));
  int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (raw < 0) return fw::err(os_error(errno));
  UniqueFd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fw::err(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fw::err(kTlogNotInFolder);
  // Sized once from the file; appends run on the same ordered worker, so the
  // size holds while reading.
  Bytes data(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd.get(), data.data() + got, std::min(kReadChunk, data.size() - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fw::err(os_error(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

Result<Json> tlog_rename(const fs::path& data_dir, const std::string& path, const std::string& new_name) {
  PELLAN_TRY(dir, tlog_dir(data_dir));
  PELLAN_TRY(name, renamed_file_name(new_name));
  PELLAN_TRY(source, log_in_folder(dir, path));
  fs::path target = source.parent_path() / name;
  if (source.filename() == name) return Json(lossy(target));
  if (int e = move_without_replacing(source, target)) {
    if (e == EEXIST) return fw::err(kTlogNameTaken + lossy(name));
    return fw::err(os_error(e));
  }
  return Json(lossy(target));
}

Result<Json> tlog_delete(const fs::path& data_dir, const std::string& path) {
  PELLAN_TRY(dir, tlog_dir(data_dir));
  PELLAN_TRY(file, log_in_folder(dir, path));
  if (::unlink(file.c_str()) != 0) return fw::err(os_error(errno));
  return Json(nullptr);
}

Result<Json> tlog_show_folder(const fs::path& data_dir, const ProgramRunner& run) {
  PELLAN_TRY(dir, tlog_dir(data_dir));
  // The freedesktop opener first, then GLib's.
  static const std::vector<std::vector<std::string>> launchers = {{"xdg-open"}, {"gio", "open"}};
  return run_first_launcher(launchers, dir.string(), run, "no file manager opener found");
}

}  // namespace pellan
