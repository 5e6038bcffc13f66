// The HTTP client against the stand-in update server and tinyproxy: refused schemes and
// redirects, status texts, roots from SSL_CERT_FILE, every proxy variable and NO_PROXY, and the
// stall time-out on a test clock.
#include "framework/http.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../tests/native/node_peer.h"

namespace {

using pellan::mock::NodePeer;



using Env = std::map<std::string, std::string>;

// Gives a fixed environment. The function is never empty, even for an empty map, so http_get does
// not fall back to the variables of the process, and a proxy set on the test machine has no
// effect.
fw::GetEnv env_of(Env values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

struct Collect : fw::HttpSink {
  std::optional<fw::HttpHead> got_head;
  std::string body;
  fw::Status head(const fw::HttpHead& h) override {
    got_head = h;
    return fw::ok();
  }
  fw::Status data(const std::uint8_t* bytes, std::size_t size) override {
    body.append(reinterpret_cast<const char*>(bytes), size);
    return fw::ok();
  }
};

// One server process serves the whole suite: it is started before the first test and dropped after
// the last. The tests build their addresses from its info(), and get() boils each result down to
// one line of text to compare.
class HttpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The --mode entries tie a path to a behaviour: four answer with a redirect to the scheme they
    // name, and one makes stall.bin stall. a.bin is the ordinary download, whose 200000 bytes the
    // tests expect back.
    server_ = std::make_unique<NodePeer>(
        PELLAN_SOURCE_DIR, "tests/peers/updates/server.mjs",
        std::vector<std::string>{"--installer", "a.bin:200000", "--installer", "stall.bin:100000", "--lifetime", "120000",
                                 "--mode", R"(/r/https={"redirect":"https","to":"/files/a.bin"})",
                                 "--mode", R"(/r/http={"redirect":"http","to":"/files/a.bin"})",
                                 "--mode", R"(/r/file={"redirect":"file"})",
                                 "--mode", R"(/r/ftp={"redirect":"ftp"})",
                                 "--mode", R"(/files/stall.bin={"stall":1000})"});
  }
  static void TearDownTestSuite() { server_.reset(); }

  static std::string https(const std::string& path) { return server_->info()["origin"].get<std::string>() + path; }
  static std::string http(const std::string& path) { return server_->info()["httpOrigin"].get<std::string>() + path; }
  // Adds the test CA to the given variables; without it https to this server fails at the
  // certificate check.
  static Env trusted(Env more = {}) {
    more["SSL_CERT_FILE"] = server_->info()["caCertFile"].get<std::string>();
    return more;
  }
  static fw::HttpOptions options(Env env) {
    fw::HttpOptions o;
    o.env = env_of(std::move(env));
    return o;
  }
  // "ok <status> <bytes>" or "error: <text>".
  static std::string get(const std::string& url, fw::HttpOptions o) {
    Collect sink;
    auto r = fw::http_get(url, sink, o);
    if (!r) return "error: " + r.error();
    return "ok " + std::to_string(r->status) + " " + std::to_string(sink.body.size());
  }

  static std::unique_ptr<NodePeer> server_;
};
std::unique_ptr<NodePeer> HttpClient::server_;

TEST_F(HttpClient, FetchesOverHttpsWithTheRootsOfSslCertFile) {
  EXPECT_EQ(get(https("/files/a.bin"), options(trusted())), "ok 200 200000");
  EXPECT_EQ(get(http("/files/a.bin"), options(trusted())), "ok 200 200000");
  // The system store does not know the test CA.
  EXPECT_TRUE(get(https("/files/a.bin"), options({})).starts_with("error: SSL peer certificate"))
      << get(https("/files/a.bin"), options({}));
}

// Walks the address checks at the top of http_get's hop loop. Those of hop 0 refuse before any
// request is sent; the others need a real redirect answer first. The text names the refused
// address, which for a redirect is its target, not the address asked for.
TEST_F(HttpClient, RefusesOtherSchemesAndDowngradingRedirects) {
  struct Case {
    std::string url;
    bool https_only;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"file:///etc/hostname", false, "error: Only http and https addresses can be fetched, not file: file:///etc/hostname"},
      {"ftp://127.0.0.1/x", false, "error: Only http and https addresses can be fetched, not ftp: ftp://127.0.0.1/x"},
      {"no address", false, "error: Not a valid address: no address"},
      {https("/r/https"), false, "ok 200 200000"},
      {http("/r/https"), false, "ok 200 200000"},  // up from http to https is fine
      {https("/r/http"), false, "error: Redirect from https to http refused: " + http("/files/a.bin")},
      {https("/r/file"), false, "error: Redirect to a file address refused: file:///etc/hostname"},
      {https("/r/ftp"), false, "error: Redirect to a ftp address refused: ftp://127.0.0.1/r/ftp"},
      {http("/r/file"), false, "error: Redirect to a file address refused: file:///etc/hostname"},
      {http("/files/a.bin"), true, "error: Only https is accepted here: " + http("/files/a.bin")},
      {https("/r/https"), true, "ok 200 200000"},
  };
  for (const auto& c : cases) {
    auto o = options(trusted());
    o.https_only = c.https_only;
    EXPECT_EQ(get(c.url, o), c.outcome) << c.url;
  }
}

// The same 404 is a success for http_get and an error for http_get_text, whose own sink refuses
// any status from 400 up in head().
TEST_F(HttpClient, StatusReachesTheSinkAndTheTextReaderNamesIt) {
  Collect sink;
  auto head = fw::http_get(https("/files/missing"), sink, options(trusted()));
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(head->reason, "Not Found");
  auto text = fw::http_get_text(https("/files/missing"), options(trusted()), 1000);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "HTTP status 404 Not Found for " + https("/files/missing"));
  // a.bin has 200000 bytes, so the reader gives up at the first block that would take it past 1000
  // instead of reading on to the end.
  auto big = fw::http_get_text(https("/files/a.bin"), options(trusted()), 1000);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "The answer from " + https("/files/a.bin") + " is larger than 1000 bytes");
}

TEST_F(HttpClient, ConnectionFailureIsText) {
  // Relies on nothing listening on port 1. Only the start is compared, because curl_failure may
  // add libcurl's own detail after the fixed phrase.
  auto r = get("http://127.0.0.1:1/x", options({}));
  EXPECT_TRUE(r.starts_with("error: Couldn't connect to server")) << r;
}

// A stalled body ends on the test's clock: each look at it is ten seconds later.
TEST_F(HttpClient, StalledBodyFailsOnTheStallTimeOut) {
  auto o = options(trusted());
  auto now = std::chrono::steady_clock::now();
  // Each reading moves the time on, also those made when bytes arrive. If the last byte came at 40
  // s, the next three checks read 50, 60 and 70 s, and 70 - 40 reaches the default limit of 30 s.
  o.clock = [&now] { return now += std::chrono::seconds(10); };
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(get(https("/files/stall.bin"), o), "error: No data received for 30 s; the transfer stalled");
  // Measured on the real clock: ending well before 30 real seconds shows that the limit was
  // counted on the test's clock.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// The program closing ends a transfer that would otherwise wait out its stall time-out.
TEST_F(HttpClient, CancelEndsATransfer) {
  std::atomic<bool> cancel{false};
  auto o = options(trusted());
  o.cancel = &cancel;
  // The 300 ms give the transfer time to start. No test clock is set here, so the stall limit is a
  // real 30 s and the cancel comes long before it.
  std::thread closing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  EXPECT_EQ(get(https("/files/stall.bin"), o), "error: The transfer was cancelled");
  closing.join();
}

TEST(TransferWatch, StallAndWholeLimitOnATestClock) {
  auto now = std::chrono::steady_clock::time_point{};
  fw::HttpOptions o;
  o.clock = [&now] { return now; };
  o.total_limit = std::chrono::seconds(8);
  fw::TransferWatch watch(o);
  // At 7 s the whole limit of 8 s is not reached. One second later 8 >= 8 fails, though a byte
  // came just 1 s before: arriving bytes do not extend this limit.
  now += std::chrono::seconds(7);
  watch.bytes_arrived();
  EXPECT_EQ(watch.check(), std::nullopt);
  now += std::chrono::seconds(1);
  EXPECT_EQ(watch.check(), "Request timed out after 8 s");

  fw::HttpOptions slow;
  slow.clock = [&now] { return now; };
  fw::TransferWatch download(slow);
  // A slow body that keeps coming is never cut, however long it takes.
  for (int minute = 0; minute < 600; ++minute) {
    // 600 steps of 29 s make 4 h 50 min, each step one second short of the stall limit; with no
    // total_limit set, only the gap since the last byte counts.
    now += std::chrono::seconds(29);
    download.bytes_arrived();
    ASSERT_EQ(download.check(), std::nullopt);
  }
  now += std::chrono::seconds(30);
  EXPECT_EQ(download.check(), "No data received for 30 s; the transfer stalled");
}

// Each variable, in either case, sends the request through tinyproxy; NO_PROXY bypasses it.
TEST_F(HttpClient, ProxiesFromTheEnvironmentInBothCases) {
  auto dir = std::filesystem::temp_directory_path() / ("pellan-proxy-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  NodePeer proxy(PELLAN_SOURCE_DIR, "tests/peers/updates/proxy.mjs", {"--dir", dir.string()});
  std::string proxy_url = proxy.info()["url"];
  auto log = [&] {
    std::ifstream in(proxy.info()["logFile"].get<std::string>());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::string https_port = std::to_string(server_->info()["port"].get<int>());
  // A proxy sees a plain request with its full address, but for https only a CONNECT to host and
  // port, so the path of a.bin cannot be looked for there.
  std::string plain_target = "GET " + http("/files/a.bin");
  std::string tunnel = "CONNECT 127.0.0.1:" + https_port;
  struct Case {
    Env env;
    std::string url;
    bool through;
    std::string seen;  // what tinyproxy logs for it
  };
  const std::vector<Case> cases = {
      {{{"http_proxy", proxy_url}}, http("/files/a.bin"), true, plain_target},
      {{{"HTTP_PROXY", proxy_url}}, http("/files/a.bin"), true, plain_target},
      {{{"https_proxy", proxy_url}}, https("/files/a.bin"), true, tunnel},
      {{{"HTTPS_PROXY", proxy_url}}, https("/files/a.bin"), true, tunnel},
      {{{"all_proxy", proxy_url}}, https("/files/a.bin"), true, tunnel},
      {{{"ALL_PROXY", proxy_url}}, http("/files/a.bin"), true, plain_target},
      {{{"HTTPS_PROXY", proxy_url}}, http("/files/a.bin"), false, plain_target},  // the other scheme's variable
      {{{"HTTPS_PROXY", proxy_url}, {"NO_PROXY", "127.0.0.1"}}, https("/files/a.bin"), false, tunnel},
      {{{"ALL_PROXY", proxy_url}, {"no_proxy", "*"}}, http("/files/a.bin"), false, plain_target},
  };
  for (const auto& c : cases) {
    // Several cases look for the same text, so the search starts at the log's length before this
    // request; otherwise an earlier case's entry would count for a later one that bypasses the
    // proxy.
    std::size_t before = log().size();
    EXPECT_EQ(get(c.url, options(trusted(c.env))), "ok 200 200000") << c.env.begin()->first;
    bool logged = log().find(c.seen, before) != std::string::npos;
    EXPECT_EQ(logged, c.through) << c.env.begin()->first << " " << c.url;
  }
  // Stopped before its folder is removed, since it was started to work there.
  proxy.stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
