// Self-update: versions, platforms, the manifest, installer names, the download loop over a
// scripted reader, reuse of a downloaded installer, the record file, runs one at a time and the
// install command.
#include "updates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <openssl/sha.h>

#include "../tests/native/recording.h"

namespace pellan {
namespace {

namespace fs = std::filesystem;
using mock::RecordingSink;

// Gives the digest as 64 lower-case hex digits, straight from OpenSSL's SHA256, so the hashes the
// tests expect don't come from sha256_hex.
std::string sha256_of(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  static const char* digits = "0123456789abcdef";
  // The high half of each byte goes out first, so 0x3f becomes "3" then "f". The comma joins both
  // appends into the loop's one statement; with a semicolon in its place the second would fall
  // outside the loop.
  for (unsigned char b : digest) out += digits[b >> 4], out += digits[b & 15];
  return out;
}

// A file that can't be opened gives an empty string, not an exception, so a comparison with the
// expected text fails and shows the difference.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The parent folder must already exist, since an ofstream doesn't
// create folders, and a failed write goes unreported. The stream closes on return, so the code
// under test can read the file at once.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// parse_version has no failure result: a part that can't be read becomes 0 and leaves its
// neighbours alone, as in "1..5", which gives 1, 0, 5.
TEST(ParseVersion, EdgeCases) {
  struct Case {
    std::string text;
    VersionVector want;
  };
  // '+' and '-' part the numbers just as '.' does, which is why "1+2-3" is 1, 2, 3 and the "beta"
  // of "1.0.57-beta" is a fourth part that gets dropped. Digits followed by letters keep their
  // value, so "56rc" is 56. 4294967295 is the largest value a part can hold. Wrapping round would
  // also turn 4294967296 into 0, so the twenty-digit row is the one that proves overflow gives 0:
  // that number is odd and can't wrap to 0.
  const std::vector<Case> cases = {
      {"1.0.56", {1, 0, 56}},
      {"v1.0.57", {1, 0, 57}},
      {"vv1.0.57", {1, 0, 57}},
      {"  1.0.57 \n", {1, 0, 57}},
      {"V1.0.60", {0, 0, 60}},  // a capital V is not removed
      {"1.0.56.9", {1, 0, 56}},
      {"1.0.57-beta", {1, 0, 57}},
      {"1.0.56rc", {1, 0, 56}},
      {"2", {2, 0, 0}},
      {"1..5", {1, 0, 5}},
      {"1.2.", {1, 2, 0}},
      {"", {0, 0, 0}},
      {"1.4294967295.4294967296", {1, 4294967295u, 0}},
      {"99999999999999999999.1.1", {0, 1, 1}},
      {"1+2-3", {1, 2, 3}},
      {"x.y.z", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

// Builds a manifest whose entries carry their own key in the URL, so a test can read from the URL
// which entry was chosen. The entries keep the order of `keys`.
UpdateManifest with_platforms(std::vector<std::string> keys, std::optional<std::string> fallback = {}) {
  UpdateManifest m;
  m.version = "1.0.57";
  m.installer_url = fallback;
  // Makes the list present but empty. Without it the push_back below would go through an empty
  // optional, and a call with no keys would test an absent list instead of an empty one.
  m.platforms.emplace();
  for (auto& k : keys) m.platforms->push_back({k, UpdatePlatform{"https://x/" + k + ".AppImage", "ab", "sig", 5}});
  return m;
}

TEST(ChoosePlatform, AliasesInOrderThenTheFallback) {
  struct Case {
    std::string key;
    UpdateManifest manifest;
    std::optional<std::string> url;
  };
  // The first row lists "linux" first and still gets "linux-x86_64": the order of the aliases
  // decides, not the order in the manifest. The fallback counts only when no alias is present. In
  // the last row the manifest holds the very key asked for, but the key has no alias list, so
  // nothing is chosen.
  const std::vector<Case> cases = {
      {"linux-x86_64", with_platforms({"linux", "linux-x64", "linux-x86_64"}), "https://x/linux-x86_64.AppImage"},
      {"linux-x86_64", with_platforms({"linux", "linux-x64"}), "https://x/linux-x64.AppImage"},
      {"linux-x86_64", with_platforms({"linux"}), "https://x/linux.AppImage"},
      {"linux-x86_64", with_platforms({"linux-aarch64"}, "https://x/fallback"), "https://x/fallback"},
      {"linux-x86_64", with_platforms({"linux-aarch64"}), std::nullopt},
      {"linux-x86_64", with_platforms({"Linux"}), std::nullopt},  // case-sensitive
      {"linux-x86_64", with_platforms({}, "https://x/fallback"), "https://x/fallback"},
      {"linux-aarch64", with_platforms({"linux-arm"}), "https://x/linux-arm.AppImage"},
      {"darwin-aarch64", with_platforms({"macos-arm64"}), "https://x/macos-arm64.AppImage"},
      {"windows-x86_64", with_platforms({"win32-x64"}), "https://x/win32-x64.AppImage"},
      {"android-aarch64", with_platforms({"android"}), "https://x/android.AppImage"},
      {"plan9-mips", with_platforms({"plan9-mips"}), std::nullopt},
  };
  for (const auto& c : cases) {
    // Reduces the entry to an optional URL, so "nothing chosen" and "this URL chosen" are checked
    // by the same comparison.
    auto entry = choose_platform(c.manifest, c.key);
    EXPECT_EQ(entry ? std::optional(entry->url) : std::nullopt, c.url) << c.key;
  }
  // Without a second argument the key is the running machine's platform_key().
  auto fallback = choose_platform(with_platforms({}, "https://x/fallback"));
  ASSERT_TRUE(fallback);
  // The fallback is an address and nothing more. With no hash to compare, a download from it falls
  // under the https-only rule that EntryWithoutHashAsksForHttpsAndRecordsTheHash checks.
  EXPECT_FALSE(fallback->sha256 || fallback->signature || fallback->size);
  auto copied = choose_platform(with_platforms({"linux"}));
  EXPECT_EQ(copied->signature, "sig");
  EXPECT_EQ(copied->size, 5u);
  // Ties the test to 64-bit x86 Linux; on another platform this line fails, and so do the tests
  // that expect this key in an address or an error text.
  EXPECT_EQ(platform_key(), "linux-x86_64");
}

TEST(ManifestAddress, TemplateFromTheEnvironmentFilledIn) {
  // Returns a lookup that answers for one variable and treats every other name as unset. The inner
  // lambda holds its own copy of `value`, because it is called after the outer one has returned.
  auto env = [](std::optional<std::string> value) {
    return [value](const char* name) -> std::optional<std::string> {
      return std::string(name) == kUpdatesUrlVariable ? value : std::nullopt;
    };
  };
  const std::string builtin = "https://updates.orvane.com/updates/pellan-desktop/linux-x86_64/latest.json";
  struct Case {
    std::optional<std::string> value;
    std::string want;
  };
  // A blank value counts as unset, but blanks are only tested for, not removed: the last row keeps
  // its outer spaces in the result. That row also has {{target}} twice, and both places are
  // filled. One byte of invalid UTF-8 discards the whole template, not just that byte.
  const std::vector<Case> cases = {
      {std::nullopt, builtin},
      {"", builtin},
      {" \t\n", builtin},
      {"https://h/\xff{{target}}", builtin},  // not valid UTF-8
      {" https://h/{{target}}/{{arch}}/{{target}}?v={{current_version}} ",
       std::string(" https://h/linux/x86_64/linux?v=") + kProgramVersion + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest_address(env(c.value)), c.want) << c.value.value_or("(unset)");
}

TEST(ParseManifest, DecodesAndNamesWhatIsWrong) {
  // Covers what the reader tolerates: an unknown key is skipped, and an optional field set to null
  // reads the same as one left out.
  auto full = parse_manifest(R"({"version":"v1.0.57","notes":"fixes","pub_date":"2026-12-01","mandatory":true,
    "installer_url":null,"extra":1,"platforms":{"linux":{"url":"https://x/a.AppImage","sha256":null,"size":7}}})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->version, "v1.0.57");
  EXPECT_EQ(full->notes, "fixes");
  EXPECT_EQ(full->pub_date, "2026-12-01");
  EXPECT_EQ(full->mandatory, true);
  EXPECT_EQ(full->installer_url, std::nullopt);
  ASSERT_EQ(full->platforms->size(), 1u);
  EXPECT_EQ(full->platforms->at(0).second.size, 7u);

  struct Case {
    std::string text;
    std::string error;
  };
  // In each row the position is that of the text's last character, not of the bad value.
  // {"version":5} has its 5 in column 12 but reports column 13, the closing brace, and the text
  // with line breaks reports its final brace on the third line although the empty entry sits on
  // the second. Repeated keys are refused at every level, platform names included, so neither
  // value wins silently.
  const std::vector<Case> cases = {
      {R"({"notes":"x"})", "missing field `version` at line 1 column 13"},
      {"{\"version\": \"1\",\n  \"platforms\": {\"linux\": {}}\n}", "missing field `url` at line 3 column 1"},
      {R"({"version":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
      {R"({"version":"1","mandatory":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 33"},
      {R"({"version":"1","platforms":[]})", "invalid type: sequence, expected a map at line 1 column 30"},
      {R"({"version":"1","platforms":{"linux":{"url":"u","size":-1}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 59"},
      {R"({"version":"1","version":"2"})", "duplicate field `version` at line 1 column 29"},
      {R"({"version":"1","platforms":{"linux":{"url":"a","url":"b"}}})", "duplicate field `url` at line 1 column 59"},
      {R"({"version":"1","platforms":{"linux":{"url":"a"},"linux":{"url":"b"}}})",
       "duplicate field `linux` at line 1 column 69"},
      {"[]", "invalid length 0, expected struct UpdateManifest with 6 elements at line 1 column 2"},
      {"\"text\"", "invalid type: string \"text\", expected struct UpdateManifest at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // Text that isn't JSON at all is reported in the JSON parser's own wording, so only the position
  // is compared. The text has 12 characters, and column 13 is the place just after them, where a
  // value was due.
  auto broken = parse_manifest("{\"version\": ");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("line 1, column 13"), std::string::npos) << broken.error();
}

TEST(InstallerFileName, LastSegmentWhenSafeElseTheDefault) {
  struct Case {
    std::string url;
    std::string name;
  };
  const std::string fallback = "orvane-pellan-1.0.57.AppImage";
  // The query has to go before the last segment is taken: in the first row "?token=a/b.c" would
  // otherwise give "b.c". A segment without a literal dot, such as "installer" or "%2e%2e", falls
  // back to the default name. The record file's name is refused because an installer stored under
  // it would overwrite the record.
  const std::vector<Case> cases = {
      {"https://h/d/OrvanePellan-1.0.57.AppImage?token=a/b.c", "OrvanePellan-1.0.57.AppImage"},
      {"https://h/d/installer", fallback},
      {"https://h/d/", fallback},
      {"https://h/d/a\\b.AppImage", fallback},
      {"https://h/d/.", fallback},
      {"https://h/d/..", fallback},
      {"https://h/d/installer-state.json", fallback},
      {"https://h/d/installer-state.json.part", fallback},
      {"https://h/d/bad\x01name.AppImage", fallback},
      {"https://h/d/bad\nname.AppImage", fallback},
      {"https://h/d/%2e%2e", fallback},
      {"https://h/d/a%2F..%2Fb.AppImage", "a%2F..%2Fb.AppImage"},  // not decoded, so one plain name
  };
  for (const auto& c : cases) EXPECT_EQ(installer_file_name(c.url, "1.0.57"), c.name) << c.url;
  // The version comes from the manifest as well.
  EXPECT_EQ(installer_file_name("https://h/x", "1.0/../../evil"), "orvane-pellan-1.0_.._.._evil.AppImage");
  // Only the last extension is replaced, so "a.tar.gz" becomes "a.tar.download". A name without an
  // extension, like "%2e%2e", gets ".download" added at its end.
  EXPECT_EQ(download_path_for("/u/a.AppImage"), fs::path("/u/a.download"));
  EXPECT_EQ(download_path_for("/u/a.tar.gz"), fs::path("/u/a.tar.download"));
  EXPECT_EQ(download_path_for("/u/%2e%2e"), fs::path("/u/%2e%2e.download"));
}

// --- a scripted server ------------------------------------------------------------

struct Reply {
  // The defaults let a test write {} for an empty 200 answer. The announced length is independent
  // of the chunks, so a reply can announce one size and deliver another.
  Reply(long status = 200, std::optional<std::uint64_t> content_length = {}, std::vector<std::string> chunks = {},
        std::optional<std::string> fail_after = {})
      : status(status), content_length(content_length), chunks(std::move(chunks)), fail_after(std::move(fail_after)) {}
  long status;
  std::optional<std::uint64_t> content_length;
  // Each string reaches the sink in one call, so these sizes stand for network deliveries, not for
  // the loop's own blocks.
  std::vector<std::string> chunks;
  std::optional<std::string> fail_after;  // a transport failure after the chunks
};

// Gives each test its own folder, an event recorder and a server played from a table of replies by
// URL. The context's functions capture the fixture, so no run may outlive the test. mutex_ guards
// the replies, the request log and the gate, because runs may be on other threads while the test
// changes or counts them.
class UpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running at the same time out of each
    // other's folders. SetUp still clears the folder first, since an aborted process with the same
    // id may have left one behind.
    root_ = fs::temp_directory_path() / ("pellan-updates-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The context refers to the recorder that events_ holds at the time of the call. A test that
  // replaces events_ must ask for a new context afterwards, or the old one would refer to a
  // destroyed recorder.
  UpdateContext context() {
    UpdateContext ctx{*events_, [this]() -> Result<fs::path> { return root_ / "cache"; }, runtime_};
    ctx.env = [this](const char* name) -> std::optional<std::string> {
      if (std::string(name) == kUpdatesUrlVariable) return std::string("https://updates.test/latest.json");
      return std::nullopt;
    };
    // Plays one request: log it, wait if its URL is gated, copy the reply, then pass on head,
    // chunks and a possible failure. An error from the sink, for the head or for a chunk, ends the
    // request and becomes its result.
    ctx.get = [this](const std::string& url, fw::HttpSink& sink, const fw::HttpOptions& o) -> Result<fw::HttpHead> {
      std::unique_lock lock(mutex_);
      requests_.push_back(url);
      last_https_only_ = o.https_only;
      if (gate_ && url == gate_->first) {
        // Set under the mutex and followed by a wake-up, so the test learns that the run has got
        // this far. The wait releases the mutex, which is why the test can still count requests
        // and open the gate. Once open, the gate stays open for later requests.
        gate_reached_ = true;
        wake_.notify_all();
        wake_.wait(lock, [&] { return gate_open_; });
      }
      auto it = replies_.find(url);
      // A URL nobody has served answers 404 with no body. The reply is copied because serve() may
      // replace the entry as soon as the mutex is released.
      Reply reply = it == replies_.end() ? Reply{404, std::nullopt, {}, std::nullopt} : it->second;
      // The sink runs the code under test, so it is called without the mutex; a test thread can go
      // on serving and counting during the transfer.
      lock.unlock();
      // Dropping four characters removes the number and its space: "404 Not Found" leaves "Not
      // Found" as the reason.
      fw::HttpHead head{reply.status, fw::status_text(reply.status).substr(4), reply.content_length, url};
      if (auto s = sink.head(head); !s) return fw::err(s.error());
      for (auto& chunk : reply.chunks)
        if (auto s = sink.data(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()); !s)
          return fw::err(s.error());
      // The sink has taken every chunk by now, as in a connection lost halfway through the body.
      if (reply.fail_after) return fw::err(*reply.fail_after);
      return head;
    };
    return ctx;
  }
  // Only puts the path together and creates nothing, so a check that a file is absent doesn't
  // change the disk.
  fs::path updates() { return root_ / "cache" / "updates"; }
  void serve(const std::string& url, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[url] = std::move(reply);
  }
  // dump() writes the manifest on one line without spaces, so the columns in expected error texts
  // count along that compact form.
  void serve_manifest(const Json& manifest) { serve("https://updates.test/latest.json", {200, {}, {manifest.dump()}}); }
  // Counts requests as they arrive, so one still held at the gate, or answered with 404, is
  // included.
  std::size_t requests_of(const std::string& url) {
    std::lock_guard lock(mutex_);
    return std::count(requests_.begin(), requests_.end(), url);
  }
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (auto& [name, payload] : events_->all())
      if (name == "app:update-progress") out.push_back(payload);
    return out;
  }

  fs::path root_;
  // Held by pointer so that a test can start each case of a table with an empty recorder.
  std::unique_ptr<RecordingSink> events_ = std::make_unique<RecordingSink>();
  // Lives as long as the test, so an installer path set by one run is still there for the next,
  // even after events_ is replaced.
  Guarded<UpdateRuntime> runtime_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  bool last_https_only_ = false;
  std::optional<std::pair<std::string, int>> gate_;
  bool gate_reached_ = false, gate_open_ = false;
};

// The body as the loop sees it: blocks of 64 KiB however the reader delivers them.
TEST_F(UpdateFixture, DownloadLoopReportsProgressInBlocks) {
  // 3 * 65536 + 100 = 196708 bytes: three full blocks and a last one of 100.
  const std::string body(3 * kDownloadBlock + 100, 'x');
  // The chunks hold 1000, 131072 and 64636 bytes and end at 1000, 132072 and 196708. Apart from
  // the end of the body none of these is a block border, so a loop that reported each delivery
  // would give different numbers.
  const std::vector<std::string> uneven = {body.substr(0, 1000), body.substr(1000, 2 * kDownloadBlock),
                                           body.substr(1000 + 2 * kDownloadBlock)};
  struct Case {
    std::string name;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> length;
    std::vector<Json> percents;
    std::uint64_t total;
  };
  const std::uint64_t n = body.size();
  // Percentages are rounded down: 196608 of 196708 bytes is 99.9 and shows as 99, so 100 waits for
  // the last byte. With the size set to 131072 the third block would make 150 and is held at 100.
  // A size of 0 gives null, as there is nothing to divide by, and still keeps the length from
  // being used: a size that is present wins, whatever its value.
  const std::vector<Case> cases = {
      {"size", n, 999, {33, 66, 99, 100}, n},  // the manifest's size wins over the length
      {"length only", std::nullopt, n, {33, 66, 99, 100}, n},
      {"neither", std::nullopt, std::nullopt, {nullptr, nullptr, nullptr, nullptr}, 0},
      {"size below received", 2 * kDownloadBlock, n, {50, 100, 100, 100}, 2 * kDownloadBlock},
      {"size zero", 0, n, {nullptr, nullptr, nullptr, nullptr}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_ = std::make_unique<RecordingSink>();
    // The distance from the start of the vector is the case's index, which needs `c` to be a
    // reference to the element and not a copy. With names of their own, no case can pass on the
    // file another one left.
    std::string url = "https://h/" + std::to_string(&c - cases.data()) + ".AppImage";
    serve(url, {200, c.length, uneven});
    auto path = download_update(context(), "1.0.57", UpdatePlatform{url, sha256_of(body), {}, c.size}, "n", false);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(read_file(*path), body);
    auto seen = progress();
    // Has to stop the test on a mismatch, because the loop below uses each position as an index
    // into four expected values.
    ASSERT_EQ(seen.size(), 4u);
    std::vector<std::uint64_t> received = {kDownloadBlock, 2 * kDownloadBlock, 3 * kDownloadBlock, n};
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i]["percent"], c.percents[i]) << i;
      EXPECT_EQ(seen[i]["received"], received[i]);
      EXPECT_EQ(seen[i]["total"], c.total);
      EXPECT_EQ(seen[i].begin().key(), "percent");
    }
  }
}

TEST_F(UpdateFixture, DownloadRecordsVerifiesAndAnnounces) {
  const std::string body = "installer bytes";
  serve("https://h/d/Pellan.AppImage?x=1", {200, body.size(), {body}});
  // A hash in capitals with blanks around it must still match, and the record below must hold its
  // trimmed lower-case form.
  std::string upper = "  " + sha256_of(body) + " ";
  // toupper is undefined for negative values, hence the cast to unsigned char first. Blanks and
  // digits pass through unchanged.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto path = download_update(context(), "1.0.57", UpdatePlatform{"https://h/d/Pellan.AppImage?x=1", upper, {}, {}},
                              "notes", true);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, updates() / "Pellan.AppImage");
  EXPECT_FALSE(fs::exists(updates() / "Pellan.download"));
  // This entry carries a hash, which vouches for the bytes, so the transfer isn't limited to
  // https.
  EXPECT_FALSE(last_https_only_);
  // Compares the file byte for byte: two-space indent, the order of the keys and no line break at
  // the end.
  EXPECT_EQ(read_file(updates() / "installer-state.json"),
            "{\n  \"version\": \"1.0.57\",\n  \"installerPath\": \"" + path->string() + "\",\n  \"sha256\": \"" +
                sha256_of(body) + "\"\n}");
  auto ready = events_->wait("app:update-ready");
  ASSERT_TRUE(ready);
  // Comparing the dumped text checks the order of the keys along with their values.
  EXPECT_EQ(ready->dump(), Json({{"runtimeVersion", "1.0.57"}, {"version", "1.0.57"}, {"notes", "notes"},
                                 {"installerPath", path->string()}, {"installerUrl", "https://h/d/Pellan.AppImage?x=1"},
                                 {"installMode", "installer"}, {"mandatory", true}})
                               .dump());
}

TEST_F(UpdateFixture, FailedDownloadsLeaveNoPartialFile) {
  // At 100000 bytes the body is longer than one block of 65536. The "cut" row delivers 70000 of
  // them, so the loop has had a full block to deal with before the failure comes.
  const std::string body(100000, 'y');
  struct Case {
    std::string name;
    Reply reply;
    std::optional<std::string> sha256;
    std::string error;
  };
  // The hash in the first three rows can't match anything, yet they expect the transfer's own
  // error: that failure has to be reported before any checksum is compared. The last row swaps the
  // first two digits of the real hash for "00", leaving the transfer whole and only the hash
  // wrong.
  const std::vector<Case> cases = {
      {"404", {404, 10, {}}, "abc", "Update download failed: HTTP 404 Not Found"},
      {"500", {500, 10, {}}, "abc", "Update download failed: HTTP 500 Internal Server Error"},
      {"cut", {200, body.size(), {body.substr(0, 70000)}, "Transferred a partial file"}, "abc",
       "Transferred a partial file"},
      {"checksum", {200, body.size(), {body}}, "00" + sha256_of(body).substr(2), "Update checksum verification failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All the cases share one URL and so the same file names, which means anything a case leaves
    // behind would also show up in the next.
    serve("https://h/Pellan.AppImage", c.reply);
    auto r = download_update(context(), "1.0.57", UpdatePlatform{"https://h/Pellan.AppImage", c.sha256, {}, {}}, {}, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(updates() / "Pellan.download"));
    EXPECT_FALSE(fs::exists(updates() / "Pellan.AppImage"));
    EXPECT_FALSE(fs::exists(updates() / "installer-state.json"));
  }
}

// Without a SHA-256 the installer comes only from a verified https host, and its hash is recorded.
TEST_F(UpdateFixture, EntryWithoutHashAsksForHttpsAndRecordsTheHash) {
  serve("https://h/Pellan.AppImage", {200, 4, {"abcd"}});
  // A hash made only of blanks counts as no hash; taken literally it would fail the checksum
  // instead.
  auto r = download_update(context(), "1.0.57", UpdatePlatform{"https://h/Pellan.AppImage", "  ", {}, {}}, {}, false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(last_https_only_);
  auto record = load_cached_installer(context());
  ASSERT_TRUE(record);
  // The recorded hash is worked out from the bytes received, which gives a later try_use_cached
  // something to check the file against although the manifest names no hash.
  EXPECT_EQ(record->sha256, sha256_of("abcd"));
}

// Reuse needs a readable record of the same version, an installer inside the updates folder and a
// hash that fits the file. The manifest entry's hash comes before the record's: in "entry hash
// differs" the record's hash fits the file and the installer is still refused. With no hash on
// either side nothing vouches for the file, so it isn't reused.
TEST_F(UpdateFixture, TryUseCached) {
  const std::string body = "cached installer";
  const std::string hash = sha256_of(body);
  auto ctx = context();
  // The folder must exist after this call, because write_file below doesn't create it.
  auto dir = *update_dir(ctx);
  auto installer = dir / "Pellan.AppImage";
  struct Case {
    std::string name;
    std::string record;  // the record file's text
    std::optional<std::string> entry_hash;
    std::string file;  // the installer's bytes; empty: no file
    bool reused;
  };
  // The hash is taken as Json so that a row can pass null as well as text.
  auto record_of = [](std::string version, fs::path path, Json sha) {
    return Json{{"version", version}, {"installerPath", path.string()}, {"sha256", sha}}.dump(2);
  };
  // The "climbing out" path begins with the updates folder but leads to cache/Pellan.AppImage, so
  // comparing the start of the path's text would let it through. The path has to be resolved
  // before it is judged.
  const std::vector<Case> cases = {
      {"no record", "", hash, body, false},
      {"garbage record", "{not json", hash, body, false},
      {"other version", record_of("1.0.58", installer, hash), hash, body, false},
      {"file gone", record_of("1.0.57", installer, hash), hash, "", false},
      {"entry hash matches", record_of("1.0.57", installer, nullptr), " " + hash + " ", body, true},
      {"entry hash differs", record_of("1.0.57", installer, hash), sha256_of("other"), body, false},
      {"record hash matches", record_of("1.0.57", installer, hash), std::nullopt, body, true},
      {"file changed since", record_of("1.0.57", installer, hash), std::nullopt, "tampered", false},
      {"no hash anywhere", record_of("1.0.57", installer, nullptr), std::nullopt, body, false},
      {"outside the folder", record_of("1.0.57", root_ / "Pellan.AppImage", hash), hash, body, false},
      {"the record itself", record_of("1.0.57", dir / "installer-state.json", hash), hash, body, false},
      {"climbing out", record_of("1.0.57", dir / ".." / "updates" / ".." / "Pellan.AppImage", hash), hash, body, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before left, so each row sees only its own files. fs::remove on a
    // missing file just returns false.
    fs::remove(installer);
    fs::remove(root_ / "cache" / "Pellan.AppImage");
    fs::remove(dir / "installer-state.json");
    if (!c.file.empty()) {
      write_file(installer, c.file);
      // Puts the same bytes where "climbing out" points. The file exists and its hash fits, so
      // only its place can be the reason for refusing it.
      write_file(root_ / "cache" / "Pellan.AppImage", c.file);
    }
    // An empty text means no record file at all, not an empty one; RecordFile covers the empty
    // file.
    if (!c.record.empty()) write_file(dir / "installer-state.json", c.record);
    auto reused = try_use_cached(ctx, "1.0.57", UpdatePlatform{"https://h/Pellan.AppImage", c.entry_hash, {}, {}});
    EXPECT_EQ(reused.has_value(), c.reused);
    if (reused) {
      EXPECT_EQ(*reused, installer);
    }
  }
}

TEST_F(UpdateFixture, RecordFile) {
  auto ctx = context();
  // Nothing has been saved yet, and that is an ordinary "no record", not an error.
  EXPECT_EQ(load_cached_installer(ctx), std::nullopt);
  ASSERT_TRUE(save_cached_installer(ctx, CachedInstaller{"1.0.57", "/p/a", std::nullopt}));
  EXPECT_EQ(read_file(updates() / "installer-state.json"),
            "{\n  \"version\": \"1.0.57\",\n  \"installerPath\": \"/p/a\",\n  \"sha256\": null\n}");
  // Loading only reads the record: "/p/a" needn't exist. Whether the file is there and fits is
  // left to the callers, such as try_use_cached.
  auto back = load_cached_installer(ctx);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->installer_path, "/p/a");
  // A missing path, a wrong type, an empty file and a repeated key all read as no record, so a
  // damaged file can't stop an update run. An extra key, tried further down, does no harm.
  for (std::string text : {R"({"version":"1"})", R"({"version":"1","installerPath":5})", "",
                           R"({"version":"1","installerPath":"/a","installerPath":"/b"})"}) {
    write_file(updates() / "installer-state.json", text);
    EXPECT_EQ(load_cached_installer(ctx), std::nullopt) << text;
  }
  write_file(updates() / "installer-state.json", R"({"version":"1","installerPath":"/a","other":1})");
  EXPECT_TRUE(load_cached_installer(ctx));
  clear_cached_installer(ctx);
  EXPECT_FALSE(fs::exists(updates() / "installer-state.json"));
  clear_cached_installer(ctx);  // already gone: no complaint
}

// The entry is filed under "linux-x64", an alias and not the machine's exact key, so the runs go
// through the alias search too. The hash is always that of `body`; a test that wants a checksum
// failure serves other bytes. No size is given, which is why the downloading event shows null.
Json manifest_for(const std::string& version, const std::string& url, const std::string& body) {
  return Json{{"version", version}, {"notes", "n"}, {"platforms", {{"linux-x64", {{"url", url}, {"sha256", sha256_of(body)}}}}}};
}

TEST_F(UpdateFixture, CheckFindsNoneAvailableOrFails) {
  struct Case {
    Json manifest;
    std::string current;
    std::string outcome;  // the last event, or "error: <text>"
  };
  // An equal version isn't newer, a fourth number doesn't count, and "V1.0.60" reads as 0.0.60,
  // which is older than 1.0.56. The "none" event names the running version, not the manifest's. In
  // the aarch64 row the version is newer, but without an entry for this platform the run ends in
  // an error.
  const std::vector<Case> cases = {
      {Json{{"version", "1.0.56"}}, "1.0.56", "app:update-none {\"version\":\"1.0.56\",\"silent\":true}"},
      {Json{{"version", "1.0.56.9"}}, "1.0.56", "app:update-none {\"version\":\"1.0.56\",\"silent\":true}"},
      {Json{{"version", "V1.0.60"}}, "1.0.56", "app:update-none {\"version\":\"1.0.56\",\"silent\":true}"},
      {Json{{"version", "1.0.57"}}, "1.0.57", "app:update-none {\"version\":\"1.0.57\",\"silent\":true}"},
      {Json{{"version", "1.0.57"}, {"platforms", {{"linux-aarch64", {{"url", "u"}}}}}}, "1.0.56",
       "error: No update artifact for linux-x86_64"},
      {Json{{"notes", "n"}}, "1.0.56", "error: missing field `version` at line 1 column 13"},
  };
  for (const auto& c : cases) {
    events_ = std::make_unique<RecordingSink>();
    serve_manifest(c.manifest);
    auto r = check_and_download(context(), c.current);
    auto all = events_->all();
    // Folds the result and the last event into one text, so each row needs a single expected value
    // whether the run succeeds or fails.
    std::string got = r ? (all.empty() ? "nothing" : all.back().first + " " + all.back().second.dump()) : "error: " + r.error();
    EXPECT_EQ(got, c.outcome) << c.manifest.dump();
  }
  serve("https://updates.test/latest.json", {404, {}, {}});
  auto r = check_and_download(context(), "1.0.56");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "HTTP status 404 Not Found for https://updates.test/latest.json");
}

TEST_F(UpdateFixture, NewerVersionDownloadsThenTheNextCheckReusesIt) {
  const std::string body = "the new installer";
  serve("https://h/Pellan.AppImage", {200, body.size(), {body}});
  // The version is served with a leading "v", while the events and runtime_ must show plain
  // "1.0.57".
  serve_manifest(manifest_for("v1.0.57", "https://h/Pellan.AppImage", body));
  ASSERT_TRUE(check_and_download(context(), "1.0.56"));
  // The body has 17 bytes, less than one block, so there is exactly one progress event.
  EXPECT_EQ(events_->names(), (std::vector<std::string>{"app:update-available", "app:update-downloading",
                                                       "app:update-progress", "app:update-ready"}));
  auto available = events_->all()[0].second;
  EXPECT_EQ(available.dump(), R"({"runtimeVersion":"1.0.57","version":"1.0.57","notes":"n","pubDate":null,)"
                              R"("mandatory":false,"installerUrl":"https://h/Pellan.AppImage","silent":true})");
  EXPECT_EQ(events_->all()[1].second.dump(), R"({"runtimeVersion":"1.0.57","version":"1.0.57","notes":"n","size":null})");
  // Read without taking the guard: check_and_download has returned, and no other thread is using
  // runtime_ here.
  EXPECT_EQ(runtime_.value.installer_path, updates() / "Pellan.AppImage");
  EXPECT_EQ(runtime_.value.installer_version, "1.0.57");

  events_ = std::make_unique<RecordingSink>();
  ASSERT_TRUE(check_and_download(context(), "1.0.56"));
  // The cached installer goes from "available" straight to "ready". The manifest is fetched again,
  // the installer isn't.
  EXPECT_EQ(events_->names(), (std::vector<std::string>{"app:update-available", "app:update-ready"}));
  EXPECT_EQ(requests_of("https://h/Pellan.AppImage"), 1u);

  // Deleted by hand: downloaded again.
  fs::remove(updates() / "Pellan.AppImage");
  ASSERT_TRUE(check_and_download(context(), "1.0.56"));
  EXPECT_EQ(requests_of("https://h/Pellan.AppImage"), 2u);

  // A newer version deletes the older installer and its record first.
  const std::string next = "the next installer";
  serve("https://h/Pellan-2.AppImage", {200, next.size(), {next}});
  serve_manifest(manifest_for("1.0.58", "https://h/Pellan-2.AppImage", next));
  // A bystander in the same folder: clearing out the old version may delete the recorded installer
  // but must not empty the folder.
  write_file(updates() / "unrelated.bin", "stays");
  ASSERT_TRUE(check_and_download(context(), "1.0.56"));
  EXPECT_FALSE(fs::exists(updates() / "Pellan.AppImage"));
  EXPECT_TRUE(fs::exists(updates() / "Pellan-2.AppImage"));
  EXPECT_TRUE(fs::exists(updates() / "unrelated.bin"));
  EXPECT_EQ(load_cached_installer(context())->version, "1.0.58");
}

// A record naming a file outside the folder is never deleted for a new version.
TEST_F(UpdateFixture, OldRecordOutsideTheFolderDeletesNothing) {
  auto ctx = context();
  auto outside = root_ / "precious.txt";
  write_file(outside, "keep me");
  // Version 1.0.50 differs from the manifest's 1.0.57, so the run takes the path that clears away
  // an older installer, with a recorded path it must leave alone.
  ASSERT_TRUE(save_cached_installer(ctx, CachedInstaller{"1.0.50", outside.string(), std::nullopt}));
  const std::string body = "b";
  serve("https://h/P.AppImage", {200, 1, {body}});
  serve_manifest(manifest_for("1.0.57", "https://h/P.AppImage", body));
  ASSERT_TRUE(check_and_download(ctx, "1.0.56"));
  EXPECT_EQ(read_file(outside), "keep me");
}

// A check arriving during a run waits for it, then finds the installer cached.
TEST_F(UpdateFixture, RunsOneAtATime) {
  const std::string body = "installer";
  serve("https://h/P.AppImage", {200, body.size(), {body}});
  serve_manifest(manifest_for("1.0.57", "https://h/P.AppImage", body));
  // Must be set before the first thread starts, since the server reads it during that thread's
  // requests. The run then stops at the installer, after it has already asked for the manifest.
  gate_ = {"https://h/P.AppImage", 0};
  auto ctx = context();
  std::thread first([&] { run_serialised(ctx, "1.0.56", false); });
  {
    std::unique_lock lock(mutex_);
    // From here on the first run is known to be in the middle of its download, so the second one
    // really starts during it.
    ASSERT_TRUE(wake_.wait_for(lock, std::chrono::seconds(5), [&] { return gate_reached_; }));
  }
  std::thread second([&] { run_serialised(ctx, "1.0.56", false); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // gives the second run its chance to overlap
  // Each run begins with the manifest, so an overlapping second run would show as a second
  // request. A second thread that starts late doesn't make this line fail.
  EXPECT_EQ(requests_of("https://updates.test/latest.json"), 1u);
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex so that the waiting request can't check the flag, miss the wake-up
    // and sleep on.
    gate_open_ = true;
    wake_.notify_all();
  }
  first.join();
  second.join();
  EXPECT_EQ(requests_of("https://h/P.AppImage"), 1u);
  // Both runs end with a ready installer, but only one announces a download: the second found the
  // file that the first had stored.
  EXPECT_EQ(events_->count("app:update-ready"), 2u);
  EXPECT_EQ(events_->count("app:update-downloading"), 1u);
}

// A silent run stays quiet until it has announced an update; after that its failure ends the
// download the page shows, like any run's. Its first answer says which kind of run it is.
TEST_F(UpdateFixture, SilentRunsReportOnlyFailuresAfterTheAnnouncement) {
  const std::string body = "installer";
  const std::string manifest_url = "https://updates.test/latest.json";
  struct Case {
    std::string name;
    std::optional<Json> manifest;  // none: the manifest answers 500
    Reply installer;
    bool silent;
    std::vector<std::string> events;
    std::string error;  // the error event's text, empty when there is none
  };
  const auto newer = manifest_for("1.0.57", "https://h/P.AppImage", body);
  // "transfer stalls" has no progress event because "inst" is four bytes: a block is reported when
  // it is full or the body ends, and here the failure comes first. The "tampered" body arrives
  // whole, so its progress is reported before the checksum refuses it.
  const std::vector<Case> cases = {
      {"silent, manifest fails", std::nullopt, {}, true, {}, ""},
      {"loud, manifest fails", std::nullopt, {}, false, {"app:update-error"},
       "HTTP status 500 Internal Server Error for https://updates.test/latest.json"},
      {"silent, checksum refused", newer, {200, body.size(), {"tampered"}}, true,
       {"app:update-available", "app:update-downloading", "app:update-progress", "app:update-error"},
       "Update checksum verification failed"},
      {"silent, transfer stalls", newer, {200, body.size(), {"inst"}, "No data received for 30 s; the transfer stalled"}, true,
       {"app:update-available", "app:update-downloading", "app:update-error"},
       "No data received for 30 s; the transfer stalled"},
      {"loud, checksum refused", newer, {200, body.size(), {"tampered"}}, false,
       {"app:update-available", "app:update-downloading", "app:update-progress", "app:update-error"},
       "Update checksum verification failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_ = std::make_unique<RecordingSink>();
    // Served anew for each case, because a reply stays in the table until another replaces it.
    if (c.manifest) serve_manifest(*c.manifest);
    else serve(manifest_url, {500, {}, {}});
    serve("https://h/P.AppImage", c.installer);
    // The caller gets the failure in every case; `silent` only decides whether an event tells the
    // page as well.
    EXPECT_FALSE(run_serialised(context(), "1.0.56", c.silent));
    EXPECT_EQ(events_->names(), c.events);
    if (!c.error.empty()) {
      // The error event's payload is the bare text, not an object with fields.
      EXPECT_EQ(events_->all().back().second, Json(c.error));
    }
    if (c.manifest) {
      // With a newer version the first event is "app:update-available", and it must carry the flag
      // this run was started with.
      EXPECT_EQ(events_->all().front().second["silent"], c.silent);
    }
  }
}

TEST_F(UpdateFixture, InstallDownloaded) {
  auto ctx = context();
  std::vector<std::vector<std::string>> opened;
  int exit_status = 0;
  // Notes each command and answers with exit_status, which it holds by reference, so the
  // assignments further down change what later calls return.
  ProgramRunner opener = [&](const std::vector<std::string>& argv) -> Result<int> {
    opened.push_back(argv);
    return exit_status;
  };
  int exits = 0;
  auto exit_program = [&] { ++exits; };

  // Nothing announced in this process and no record on disk. The next two attempts have a record,
  // but the first names a file that doesn't exist and the second an existing file outside the
  // updates folder. All three give the same error, and no program may be started.
  EXPECT_EQ(mock::outcome(updates_install_downloaded(ctx, opener, exit_program)), "error: No downloaded update installer");
  auto installer = *update_dir(ctx) / "P.AppImage";
  ASSERT_TRUE(save_cached_installer(ctx, CachedInstaller{"1.0.57", installer.string(), "ab"}));
  EXPECT_EQ(mock::outcome(updates_install_downloaded(ctx, opener, exit_program)), "error: No downloaded update installer");
  ASSERT_TRUE(save_cached_installer(ctx, CachedInstaller{"1.0.57", (root_ / "elsewhere").string(), "ab"}));
  write_file(root_ / "elsewhere", "x");
  EXPECT_EQ(mock::outcome(updates_install_downloaded(ctx, opener, exit_program)), "error: No downloaded update installer");
  EXPECT_TRUE(opened.empty());

  // After a restart: the record's file.
  write_file(installer, "x");
  ASSERT_TRUE(save_cached_installer(ctx, CachedInstaller{"1.0.57", installer.string(), "ab"}));
  // When the opener reports failure the program has to keep running, since no installer has taken
  // over; so `exits` must still be 0. Only the successful call after it may end the program, and
  // only once.
  exit_status = 1;
  EXPECT_EQ(mock::outcome(updates_install_downloaded(ctx, opener, exit_program)), "error: xdg-open exited with status 1");
  EXPECT_EQ(exits, 0);
  exit_status = 0;
  EXPECT_EQ(mock::outcome(updates_install_downloaded(ctx, opener, exit_program)), "null");
  EXPECT_EQ(opened.back(), (std::vector<std::string>{"xdg-open", installer.string()}));
  EXPECT_EQ(exits, 1);

  // In this process: the path announced last, the record not consulted.
  runtime_.value.installer_path = root_ / "announced.AppImage";
  EXPECT_EQ(mock::outcome(updates_install_downloaded(ctx, opener, exit_program)), "null");
  EXPECT_EQ(opened.back().back(), (root_ / "announced.AppImage").string());
}

}  // namespace
}  // namespace pellan
