// The replay page's path and name rules over arbitrary text, against a real folder. The input
// is a path, then after the first line break the new name for a rename. Each is tried as given
// and below the log folder. Properties: nothing outside the log folder is read, changed or
// created; links are never followed; a log reached is one directly inside the folder; a new
// name is a visible ".tlog" without separators.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tlog.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

bool valid_utf8(const std::string& text) {
  try {
    (void)pellan::Json(text).dump();
    return true;
  } catch (const pellan::Json::exception&) {
    return false;
  }
}

const std::map<std::string, std::string> kLogs = {{"a.tlog", "log a"}, {"b.tlog", "log b"}};

// A data folder with logs, and around them what must stay untouched: a file beside the data
// folder, one beside the log folder, one in a subfolder and a link to the outside file.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "pellan-fuzz-tlog.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fail("mkdtemp", pattern);
    root = pattern;
    data = root / "data";
    logs = data / "tlogs";
    fs::create_directories(logs / "sub");
    write_file(root / "outside.tlog", "outside");
    write_file(data / "secret.tlog", "secret");
    write_file(logs / "sub" / "inner.tlog", "inner");
    fs::create_symlink(root / "outside.tlog", logs / "link.tlog");
    reset();
    untouched = outside_logs();
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Back to the two logs after a rename or delete.
  void reset() {
    std::vector<fs::path> present;
    for (const auto& entry : fs::directory_iterator(logs))
      if (entry.is_regular_file(ec_) && !entry.is_symlink(ec_)) present.push_back(entry.path());
    for (const auto& path : present) fs::remove(path, ec_);
    for (const auto& [name, content] : kLogs) write_file(logs / name, content);
  }

  // Everything under the root except the regular files directly in the log folder.
  std::map<std::string, std::string> outside_logs() {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const fs::path& p = entry.path();
      if (entry.is_symlink()) seen[p.string()] = "link to " + fs::read_symlink(p).string();
      else if (entry.is_directory()) seen[p.string()] = "folder";
      else if (p.parent_path() != logs) seen[p.string()] = read_all(p);
    }
    return seen;
  }

  void check_outside(const char* after) {
    if (outside_logs() != untouched) fail("something outside the log folder changed after", after);
  }

  fs::path root, data, logs;
  std::map<std::string, std::string> untouched;

 private:
  std::error_code ec_;
};

Sandbox& sandbox() {
  static Sandbox s;
  return s;
}

void check_read(Sandbox& box, const std::string& path) {
  auto r = pellan::tlog_read_file(box.data, path);
  box.check_outside("read");
  if (!r) return;
  std::string got(r->begin(), r->end());
  for (const auto& [name, content] : kLogs)
    if (got == content) return;
  fail("read gave bytes of no log in the folder", path);
}

void check_rename(Sandbox& box, const std::string& path, const std::string& new_name) {
  auto r = pellan::tlog_rename(box.data, path, new_name);
  box.check_outside("rename");
  if (r && new_name.find('\0') != std::string::npos) fail("renamed to a name with NUL", path);
  if (r) {
    fs::path target = r->get<std::string>();
    std::string name = target.filename().string();
    if (target.parent_path() != box.logs) fail("renamed out of the log folder", target.string());
    if (!name.ends_with(".tlog") || name.find_first_of("\\:") != std::string::npos ||
        name.find_first_not_of('.') >= name.size() - 5)
      fail("renamed to a name the rules refuse", name);
    // The answer is the name made valid UTF-8; only a name that already was can be looked up by it.
    if (valid_utf8(new_name) && !fs::is_regular_file(fs::symlink_status(target)))
      fail("the renamed log is not there", target.string());
    box.reset();
  }
}

void check_delete(Sandbox& box, const std::string& path) {
  auto r = pellan::tlog_delete(box.data, path);
  box.check_outside("delete");
  if (r) box.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t line = input.find('\n');
  std::string given = input.substr(0, line);
  std::string new_name = line == std::string::npos ? std::string() : input.substr(line + 1);
  Sandbox& box = sandbox();
  for (const std::string& path : {given, box.logs.string() + "/" + given}) {
    check_read(box, path);
    check_rename(box, path, new_name);
    check_delete(box, path);
  }
  return 0;
}
