// The simulator: start options and command line, working folder, environment and forwarder
// settings; the mirror address and the ELF check; the download over a scripted reader and against
// the stand-in mirror; the process, its console, input and watcher against small shell programs
// and the stand-in simulator.
#include "sitl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "../tests/native/node_peer.h"
#include "../tests/native/recording.h"
#include "desktop.h"

namespace pellan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Decodes through the same decoder the simulator code reads its options with. A refusal is
// recorded with the offending JSON but does not end the test: the caller goes on with default
// options, so later checks in that test may fail as a consequence.
SitlStartOptions options_of(const Json& json) {
  auto decoded = fw::Decoder<SitlStartOptions>::decode(json, fw::DecodeContext{});
  EXPECT_TRUE(decoded) << json.dump() << ": " << (decoded ? "" : decoded.error());
  return decoded ? *decoded : SitlStartOptions{};
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison fails
// instead of throwing. Reading to the end of the stream, without asking for a size first, also
// works for files under /proc.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of its statement, before the mode is set and before a
// caller can run the file; Linux refuses to execute a file that is still open for writing. Setting
// the mode explicitly makes it independent of the umask and of the mode of a file already there.
void write_file(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(path, mode);
}

// Permission bits alone, without setuid, setgid or sticky. The status is that of a link's target,
// not of the link.
unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0777; }

// The header of a 64-bit little-endian ELF file of that type and machine, padded to size.
std::string elf(std::size_t size = 200000, unsigned type = 3, unsigned machine = 62, unsigned char cls = 2,
                unsigned char data = 1) {
  // At least 64 bytes are built so that the writes up to index 19 stay in range, and the last line
  // cuts the result down. elf(63) is therefore a correct header with its final byte missing.
  std::string bytes(std::max<std::size_t>(size, 64), 'x');
  const unsigned char ident[] = {0x7f, 'E', 'L', 'F', cls, data, 1, 0};
  for (std::size_t i = 0; i < sizeof ident; ++i) bytes[i] = static_cast<char>(ident[i]);
  // Both fields are two bytes, low byte first: type 3 becomes 03 00, machine 62 becomes 3e 00 and
  // machine 183 becomes b7 00.
  bytes[16] = static_cast<char>(type & 0xff), bytes[17] = static_cast<char>(type >> 8);
  bytes[18] = static_cast<char>(machine & 0xff), bytes[19] = static_cast<char>(machine >> 8);
  return bytes.substr(0, size);
}

// The condition is tested before the clock, so it runs at least once even with a zero limit. The
// limit is not exact: one sleep and the time the condition takes can come on top.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within = 10s) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Linux keeps one directory per live thread there, the calling thread included. Tests take this
// number before their first start and later wait until it has fallen back, which shows that the
// threads of their runs have ended.
std::size_t thread_count() {
  std::size_t n = 0;
  for (auto& entry : fs::directory_iterator("/proc/self/task")) n += entry.is_directory() ? 1 : 0;
  return n;
}

// Whether a thread of this process is inside one of these system calls.
bool in_syscall(pid_t thread, std::initializer_list<long> calls) {
  // For a blocked thread the file begins with the decimal number of its system call. For a running
  // one it holds a word instead, which yields a number no caller here asks for. A thread that has
  // already ended gives an empty text, and the number stays -1.
  std::istringstream call(read_file("/proc/self/task/" + std::to_string(thread) + "/syscall"));
  long number = -1;
  call >> number;
  return std::find(calls.begin(), calls.end(), number) != calls.end();
}

// Gone once its watcher collected it.
bool process_gone(std::uint32_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// --- the start options ------------------------------------------------------------

TEST(SitlNumberText, ShortestDecimalWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  // The digits are the fewest that read back as the same double, so a third has sixteen of them.
  // Large and small values are written out in full: 1e21 becomes a one with 21 zeros, and -2.5e-8
  // becomes -0.000000025. Negative zero loses its sign.
  const std::vector<Case> cases = {
      {584, "584"},
      {1.0, "1"},
      {-35.3633515, "-35.3633515"},
      {149.1652412, "149.1652412"},
      {584.5, "584.5"},
      {0.0000001, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {-2.5e-8, "-0.000000025"},
      {123456789012.5, "123456789012.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text);
}

TEST(SitlCommandLine, FromTheOptions) {
  const std::string home = "-O-35.3633515,149.1652412,584,0";
  const std::vector<std::string> tail = {"--serial0", "tcp:0"};
  // Puts the expected line together in its fixed order: model, home, speed, the serial0 pair, then
  // whatever the options add. The cases thus state just the parts that differ from the defaults.
  auto line = [&](std::string model, std::string o, std::string s, std::vector<std::string> more = {}) {
    std::vector<std::string> out = {"-M" + model, o, "-s" + s};
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  struct Case {
    Json options;
    std::vector<std::string> args;
  };
  // A model of nothing but white space, Unicode spaces included, counts as absent and the vehicle
  // type takes its place; any other model keeps its spaces. Instance 0 and sysid 0 add no
  // argument. Extra arguments are split at whole characters: E2 80 AF is a space and separates,
  // while E2 80 A6 shares its first two bytes and must stay. Some literals are broken in two
  // because a hex escape would otherwise swallow a following letter such as c.
  const std::vector<Case> cases = {
      {Json::object(), line("+", home, "1")},
      {{{"vehicleType", "Plane"}}, line("+", home, "1")},  // compared exactly
      {{{"vehicleType", "plane"}}, line("plane", home, "1")},
      {{{"vehicleType", "rover"}}, line("rover", home, "1")},
      {{{"vehicleType", "heli"}}, line("heli", home, "1")},
      {{{"vehicleType", "plane"}, {"model", "quadplane"}}, line("quadplane", home, "1")},
      {{{"model", "  quad  "}}, line("  quad  ", home, "1")},
      {{{"model", "   "}}, line("+", home, "1")},
      {{{"model", "\xC2\xA0\t\xE3\x80\x80"}, {"vehicleType", "rover"}}, line("rover", home, "1")},
      {{{"model", nullptr}, {"vehicleType", nullptr}}, line("+", home, "1")},
      {{{"homeAlt", 584.5}, {"speedup", 2}}, line("+", "-O-35.3633515,149.1652412,584.5,0", "2")},
      {{{"homeLat", 0.0000001}, {"homeLng", 1e21}, {"homeHeading", -0.0}, {"speedup", 3}},
       line("+", "-O0.0000001,1000000000000000000000,584,0", "3")},
      {{{"instance", 0}, {"sysid", 0}}, line("+", home, "1")},
      {{{"instance", 2}}, line("+", home, "1", {"--instance", "2"})},
      {{{"sysid", 255}}, line("+", home, "1", {"--sysid", "255"})},
      {{{"serial6Port", "/dev/ttyUSB0"}}, line("+", home, "1", {"--serial6", "uart:/dev/ttyUSB0:115200"})},
      {{{"serial6Port", " /dev/ttyS1 "}, {"serial6Baud", 57600}}, line("+", home, "1", {"--serial6", "uart: /dev/ttyS1 :57600"})},
      {{{"serial6Baud", 57600}}, line("+", home, "1")},
      {{{"serial6Port", " \t"}}, line("+", home, "1")},
      {{{"wipe", true}}, line("+", home, "1", {"--wipe"})},
      {{{"wipe", false}}, line("+", home, "1")},
      {{{"extraArgs", "   --terrain    -w   "}}, line("+", home, "1", {"--terrain", "-w"})},
      {{{"extraArgs", "a\tb\xC2\xA0" "c\xE3\x80\x80" "d\xE2\x80\xAF" "e"}}, line("+", home, "1", {"a", "b", "c", "d", "e"})},
      {{{"extraArgs", "caf\xC3\xA9 \xE2\x80\xA6"}}, line("+", home, "1", {"caf\xC3\xA9", "\xE2\x80\xA6"})},
      {{{"extraArgs", ""}}, line("+", home, "1")},
      {{{"extraArgs", "-s5"}}, line("+", home, "1", {"-s5"})},  // repeats follow, unchecked
      {{{"vehicleType", "rover"}, {"instance", 3}, {"sysid", 7}, {"serial6Port", "/dev/x"}, {"wipe", true},
        {"extraArgs", "--defaults p.parm"}},
       line("rover", home, "1",
            {"--instance", "3", "--sysid", "7", "--serial6", "uart:/dev/x:115200", "--wipe", "--defaults", "p.parm"})},
  };
  for (const auto& c : cases) EXPECT_EQ(sitl_command_line(options_of(c.options)), c.args) << c.options.dump();
}

TEST(SitlCommandLine, IllTypedOrOutOfRangeFieldsAreRefusedWhenRead) {
  struct Case {
    Json options;
    std::string error;  // empty: accepted
  };
  // A field of the wrong type or range refuses the whole object, with the bounds of its integer
  // type: 70000 does not fit 16 bits and -1 does not fit an unsigned byte. Unknown fields pass,
  // and so do malformed entries inside forwardUdpTargets, because the decoder checks that it is a
  // list and not what the list holds.
  const std::vector<Case> cases = {
      {{{"instance", "2"}}, "invalid type: string \"2\", expected u16"},
      {{{"instance", 70000}}, "invalid value: integer `70000`, expected u16"},
      {{{"instance", 1.5}}, "invalid type: floating point `1.5`, expected u16"},
      {{{"sysid", -1}}, "invalid value: integer `-1`, expected u8"},
      {{{"wipe", 1}}, "invalid type: integer `1`, expected a boolean"},
      {{{"forwardUdpTargets", "127.0.0.1:14550"}}, "invalid type: string \"127.0.0.1:14550\", expected a sequence"},
      {{{"speedup", 3}}, ""},
      {{{"forwardUdpTargets", {1, "x", nullptr, {{"host", 2}}}}}, ""},
      {{{"unknown", {1, 2}}}, ""},
  };
  for (const auto& c : cases) {
    auto r = fw::Decoder<SitlStartOptions>::decode(c.options, fw::DecodeContext{});
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.options.dump();
  }
}

TEST(SitlOptions, RefusesModelsThatAreNoPlainFolderAndInstancesPastThePorts) {
  struct Case {
    Json options;
    std::optional<std::string> refusal;
  };
  // The model becomes a folder beside the installed programs, so it may not be a path, hold
  // control characters (C2 85 is one, in UTF-8) or take the name of a program or its partial
  // download. Three dots are an ordinary name. The highest instance follows from the port: 5760 +
  // 10 * 5977 is 65530, and one more would give 65540, past 65535.
  const std::vector<Case> cases = {
      {{{"model", "quad"}}, std::nullopt},
      {{{"model", "  quad  "}}, std::nullopt},
      {{{"model", "..."}}, std::nullopt},
      {{{"model", "arducopter"}}, std::nullopt},  // names differ by case on this file system
      {{{"model", "ArduCopter2"}}, std::nullopt},
      {{{"model", "."}}, "Invalid simulator model: ."},
      {{{"model", ".."}}, "Invalid simulator model: .."},
      {{{"model", "../../.ssh"}}, "Invalid simulator model: ../../.ssh"},
      {{{"model", "/etc"}}, "Invalid simulator model: /etc"},
      {{{"model", "quad/x"}}, "Invalid simulator model: quad/x"},
      {{{"model", "quad\nx"}}, "Invalid simulator model: quad\nx"},
      {{{"model", "quad\x7f"}}, "Invalid simulator model: quad\x7f"},
      {{{"model", "quad\xC2\x85x"}}, "Invalid simulator model: quad\xC2\x85x"},
      {{{"model", "ArduCopter"}}, "Invalid simulator model: ArduCopter"},
      {{{"model", "ArduPlane"}}, "Invalid simulator model: ArduPlane"},
      {{{"model", "ArduRover.download"}}, "Invalid simulator model: ArduRover.download"},
      {{{"instance", 5977}}, std::nullopt},
      {{{"instance", 5978}}, "Simulator instance must be 0 to 5977"},
      {{{"instance", 65535}}, "Simulator instance must be 0 to 5977"},
  };
  for (const auto& c : cases) EXPECT_EQ(sitl_check_options(options_of(c.options)), c.refusal) << c.options.dump();
}

TEST(SitlWorkingFolder, TheModelAsOneMoreElement) {
  const fs::path sitl = "/data/sitl";
  struct Case {
    Json options;
    fs::path folder;
  };
  // The folder follows the same choice as the command line's model: the model with its spaces
  // kept, else the vehicle type, else a plus sign. The two must agree on what a blank model means.
  const std::vector<Case> cases = {
      {Json::object(), sitl / "+"},
      {{{"vehicleType", "heli"}}, sitl / "heli"},
      {{{"model", "  quad  "}}, sitl / "  quad  "},
      {{{"model", "   "}, {"vehicleType", "plane"}}, sitl / "plane"},
  };
  for (const auto& c : cases) EXPECT_EQ(sitl_working_folder(sitl, options_of(c.options)), c.folder) << c.options.dump();
}

TEST(SitlEnvironment, HomeAndPathReplacedTheRestInherited) {
  const fs::path sitl = "/data/sitl", work = "/data/sitl/+";
  struct Case {
    std::string name;
    std::vector<std::string> inherited;
    fs::path sitl, work;
    std::vector<std::string> env;
  };
  // HOME and PATH are taken out of the inherited list and appended at its end, in that order. PATH
  // becomes the simulator folder, the working folder and the first inherited PATH, with the last
  // colon kept even when nothing follows it. An inherited PATH that is not UTF-8 counts as empty,
  // whereas a bad byte in a folder name is replaced by EF BF BD.
  const std::vector<Case> cases = {
      {"both replaced", {"A=1", "HOME=/root", "PATH=/usr/bin:/bin", "B="}, sitl, work,
       {"A=1", "B=", "HOME=/data/sitl/+", "PATH=/data/sitl:/data/sitl/+:/usr/bin:/bin"}},
      {"no PATH", {"A=1"}, sitl, work, {"A=1", "HOME=/data/sitl/+", "PATH=/data/sitl:/data/sitl/+:"}},
      {"PATH not UTF-8", {"PATH=/usr/\xff/bin"}, sitl, work, {"HOME=/data/sitl/+", "PATH=/data/sitl:/data/sitl/+:"}},
      {"the first PATH", {"PATH=/one", "PATH=/two"}, sitl, work, {"HOME=/data/sitl/+", "PATH=/data/sitl:/data/sitl/+:/one"}},
      {"empty PATH", {"PATH="}, sitl, work, {"HOME=/data/sitl/+", "PATH=/data/sitl:/data/sitl/+:"}},
      {"folder not UTF-8", {"PATH=/bin"}, "/d\xfe/sitl", "/d\xfe/sitl/+",
       {"HOME=/d\xEF\xBF\xBD/sitl/+", "PATH=/d\xEF\xBF\xBD/sitl:/d\xEF\xBF\xBD/sitl/+:/bin"}},
      {"names that only begin alike", {"HOMEDIR=/x", "PATHS=/y"}, sitl, work,
       {"HOMEDIR=/x", "PATHS=/y", "HOME=/data/sitl/+", "PATH=/data/sitl:/data/sitl/+:"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sitl_environment(c.inherited, c.sitl, c.work), c.env) << c.name;
}

TEST(SitlForwarderSettings, OnlyWhenASideIsOn) {
  // Mixes one usable target with an empty host, port 0, a bare string and a fractional port. None
  // of them may be dropped, corrected or refused at this stage, which the comparison with the
  // whole list further down checks.
  const Json targets = Json::array({{{"host", " 127.0.0.1 "}, {"port", 14551}}, {{"host", ""}, {"port", 1}},
                                    {{"host", "x"}, {"port", 0}}, "127.0.0.1:14552",
                                    {{"host", "10.0.0.1"}, {"port", 14550.5}}});
  // No settings at all, rather than settings with both sides off, tells the caller to start no
  // forwarder. Targets alone do not switch a side on.
  EXPECT_FALSE(sitl_forwarder_settings(options_of(Json::object())));
  EXPECT_FALSE(sitl_forwarder_settings(options_of({{"forwardTcpEnabled", false}, {"forwardUdpTargets", targets}})));

  // A null switch reads as off, like one left out. The ports checked below are the defaults for
  // instance 0.
  auto udp_only = sitl_forwarder_settings(options_of({{"forwardTcpEnabled", nullptr}, {"forwardUdpEnabled", true}}));
  ASSERT_TRUE(udp_only);
  EXPECT_FALSE(udp_only->tcp_on);
  EXPECT_TRUE(udp_only->udp_on);
  EXPECT_EQ(udp_only->sim_port, 5760);
  EXPECT_EQ(udp_only->tcp_port, 5762);
  EXPECT_EQ(udp_only->udp_port, 14550);
  EXPECT_TRUE(udp_only->udp_targets.empty());

  auto all = sitl_forwarder_settings(options_of({{"forwardTcpEnabled", true}, {"forwardTcpPort", 6000},
                                                 {"forwardUdpPort", 15000}, {"instance", 5977},
                                                 {"forwardUdpTargets", targets}}));
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->tcp_on);
  EXPECT_FALSE(all->udp_on);
  // The simulator's port is 5760 plus ten per instance: 5760 + 59770 = 65530 here, and 5780 for
  // instance 2 below. The forwarder's own ports do not move with the instance.
  EXPECT_EQ(all->sim_port, 65530);
  EXPECT_EQ(all->tcp_port, 6000);
  EXPECT_EQ(all->udp_port, 15000);
  // handed over as given: the forwarder applies the element rule when it starts
  EXPECT_EQ(Json(all->udp_targets), targets);
  EXPECT_EQ(sitl_forwarder_settings(options_of({{"forwardTcpEnabled", true}, {"instance", 2}}))->sim_port, 5780);
}

// --- the mirror and the downloaded file ------------------------------------------------

fw::GetEnv env_of(std::map<std::string, std::string> values) {
  // Answers from the given map and not from the process environment, so a test neither depends on
  // the machine's variables nor changes them. A variable that is set but empty stays distinct from
  // one that is not set. The map is moved into the function, which may therefore outlive the
  // caller's copy.
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SitlMirrorAddress, BaseFromTheBuildOrAnHttpsOverride) {
  struct Case {
    std::optional<std::string> variable;
    std::string outcome;  // the base, or "error: ..."
  };
  // An override that is empty or blank counts as not set and the built-in address is used. The
  // scheme is compared without regard to case but kept as written, and trailing slashes are
  // removed so that joining a path gives no double slash.
  const std::vector<Case> cases = {
      {std::nullopt, PELLAN_SITL_MIRROR},
      {"", PELLAN_SITL_MIRROR},
      {" \t", PELLAN_SITL_MIRROR},
      {"https://127.0.0.1:8443/sitl-mirror", "https://127.0.0.1:8443/sitl-mirror"},
      {"HTTPS://mirror.test/sitl-mirror//", "HTTPS://mirror.test/sitl-mirror"},
      {"http://mirror.test/sitl-mirror", "error: The simulator mirror must be an https address, not http://mirror.test/sitl-mirror"},
      {"file:///tmp/sitl-mirror", "error: The simulator mirror must be an https address, not file:///tmp/sitl-mirror"},
      {"mirror.test", "error: The simulator mirror must be an https address, not mirror.test"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    if (c.variable) env[kSitlMirrorVariable] = *c.variable;
    auto base = sitl_mirror_base(env_of(env));
    EXPECT_EQ(base ? *base : "error: " + base.error(), c.outcome) << c.variable.value_or("(unset)");
  }
}

TEST(SitlMirrorAddress, ProgramAddressByVehicleAndChannel) {
  struct Case {
    std::string vehicle;
    std::optional<std::string> channel;
    std::string url;
  };
  const std::string p = "/SITL_x86_64_linux_gnu/";
  // Heli shares the copter's folder and program. Vehicle and channel are compared exactly: Rover
  // with a capital falls back to copter, and any channel here other than stable in lower case
  // gives latest.
  const std::vector<Case> cases = {
      {"copter", std::nullopt, "https://m/sitl-mirror/Copter/latest" + p + "arducopter"},
      {"copter", "stable", "https://m/sitl-mirror/Copter/stable" + p + "arducopter"},
      {"heli", "Stable", "https://m/sitl-mirror/Copter/latest" + p + "arducopter"},
      {"plane", "dev", "https://m/sitl-mirror/Plane/latest" + p + "arduplane"},
      {"rover", "stable", "https://m/sitl-mirror/Rover/stable" + p + "ardurover"},
      {"Rover", "stable", "https://m/sitl-mirror/Copter/stable" + p + "arducopter"},
  };
  for (const auto& c : cases) EXPECT_EQ(sitl_download_url("https://m/sitl-mirror", c.vehicle, c.channel), c.url) << c.vehicle;
}

TEST(SitlElfCheck, OnlyX86_64ProgramsAndSharedObjects) {
  struct Case {
    std::string name;
    std::string bytes;
    bool program;
  };
  // Each refused ELF case departs from the accepted one in a single respect: length, type,
  // machine, class or byte order. Types 2 and 3 are both programs, since position-independent
  // programs carry the type of shared objects.
  const std::vector<Case> cases = {
      {"position-independent program", elf(4096), true},
      {"fixed-address program", elf(4096, 2), true},
      {"just the header", elf(64), true},
      {"header cut short", elf(63), false},
      {"relocatable object", elf(4096, 1), false},
      {"core dump", elf(4096, 4), false},
      {"arm64", elf(4096, 3, 183), false},
      {"32-bit", elf(4096, 3, 62, 1), false},
      {"big-endian", elf(4096, 3, 62, 2, 2), false},
      {"shell script", "#!/bin/sh\nexec true\n" + std::string(100, ' '), false},
      {"html page", "<!DOCTYPE html>\n<html><body>Service unavailable</body></html>\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_x86_64_elf(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.program) << c.name;
}

// --- a test application with its data folder in a folder of the test's own -------------------

class TestApp : public fw::AppHandle {
 public:
  explicit TestApp(fs::path data) : data_(std::move(data)) {}
  mock::RecordingSink events{10s};

  void emit(std::string_view event, Json payload) override { events.emit(event, std::move(payload)); }
  // Runs the function at once on the calling thread. The tests have no main loop that could take
  // it up later, so posted work is done when this returns.
  void post_to_main(std::function<void()> fn) override { fn(); }
  fw::Window* window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  Result<fs::path> app_data_folder() override {
    // An empty path plays a machine on which no data folder can be found. Tests use it to check
    // that the error reaches the caller unchanged.
    if (data_.empty()) return fw::err("No data folder: HOME is not set");
    return data_;
  }
  Result<fs::path> app_cache_folder() override { return data_ / "cache"; }
  bool page_listens(std::string_view) override { return false; }
  void ping_page(std::chrono::milliseconds, std::function<void(bool)> done) override { done(false); }

 protected:
  std::shared_ptr<void> managed(std::type_index) override { return nullptr; }

 private:
  fs::path data_;
};

// Gives each test its own folder, application and state, and starts simulators through the same
// functions the program uses. The helpers turn results and recorded events into plain values:
// start and start_error for the two outcomes of a start, the others for what the simulator's
// threads reported.
class SitlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run side by side apart. Removing the
    // folder first clears what an aborted run with the same id may have left.
    root_ = fs::temp_directory_path() / ("pellan-sitl-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    app_ = std::make_unique<TestApp>(root_ / "data");
  }
  void TearDown() override {
    // Ends a simulator the test left running before its working folder is deleted. A test that has
    // already shut down gets here too, so a second shutdown on the same state has to be harmless.
    sitl_shutdown(*app_, state_, 0ms);
    fs::remove_all(root_);
  }

  fs::path sitl() { return root_ / "data" / "sitl"; }
  mock::RecordingSink& events() { return app_->events; }

  // A shell program installed as the vehicle's simulator.
  void install(const std::string& script, const std::string& program = "ArduCopter") {
    fs::create_directories(sitl());
    write_file(sitl() / program, "#!/bin/sh\n" + script + "\n", fs::perms(0755));
  }
  // The stand-in simulator's programs, compiled once per build folder, installed here.
  void install_stand_in() {
    fs::create_directories(sitl());
    // Runs the script to its end before going on. The assertions below leave just this helper, not
    // the test that called it, so after a failure here the test goes on and its start fails as
    // well.
    auto status = spawn_program()({"node", std::string(PELLAN_SOURCE_DIR) + "/tests/peers/sitl/programs.mjs", "--out",
                                   std::string(PELLAN_BINARY_DIR) + "/sitl-programs", "--install", sitl().string()});
    ASSERT_TRUE(status) << status.error();
    ASSERT_EQ(*status, 0) << "programs.mjs failed";
  }

  // Returns the process id, or 0 after recording a failure. The start is not fatal to the test, so
  // a caller that needs a live process has to notice through its later checks.
  std::uint32_t start(Json options) {
    auto started = sitl_start(*app_, state_, options_of(options));
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return started ? (*started)["pid"].get<std::uint32_t>() : 0;
  }
  // For starts that must be refused. One that succeeds returns a text beginning with "started", so
  // the comparison with the expected error fails and shows what was started.
  std::string start_error(Json options) {
    auto started = sitl_start(*app_, state_, options_of(options));
    return started ? "started " + started->dump() : started.error();
  }

  // The console lines so far, in the order they came.
  std::vector<std::string> output() {
    std::vector<std::string> out;
    for (auto& [name, payload] : events().all())
      if (name == "sitl:output") out.push_back(payload.get<std::string>());
    return out;
  }
  bool wait_output(const std::string& line) {
    return events().wait("sitl:output", [&](const Json& p) { return p == line; }).has_value();
  }
  // Waits for the nth stopped event, whatever its payload. An empty result means that it did not
  // come in time.
  std::optional<Json> wait_stopped(std::size_t nth = 1) {
    return events().wait([](const std::string& name, const Json&) { return name == "sitl:stopped"; }, nth);
  }
  // The progress events from the nth event on.
  std::vector<Json> progress(std::size_t from = 0) {
    // The starting point is an index into the events of all kinds, not into the progress events. A
    // caller notes the size of the whole list before a download and passes it here to leave out
    // earlier ones. The list is copied once, so events that arrive meanwhile cannot upset the
    // loop.
    std::vector<Json> out;
    auto all = events().all();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].first == "sitl:download-progress") out.push_back(all[i].second);
    return out;
  }

  fs::path root_;
  std::unique_ptr<TestApp> app_;
  // Declared after the application and therefore destroyed before it.
  DesktopState state_;
};

// --- the download over a scripted reader ---------------------------------------------

struct Served {
  // One scripted answer. The announced length is independent of the chunks, so a case can promise
  // more or less than it delivers, or promise nothing when the length is empty.
  Served(long status, std::optional<std::uint64_t> length, std::vector<std::string> chunks,
         std::optional<std::string> fail_after = {}, bool no_answer = false)
      : status(status), length(length), chunks(std::move(chunks)), fail_after(std::move(fail_after)), no_answer(no_answer) {}
  long status;
  std::optional<std::uint64_t> length;
  std::vector<std::string> chunks;
  std::optional<std::string> fail_after;  // a transport failure after the chunks
  bool no_answer;                         // a failure before any answer
};

class SitlDownload : public SitlFixture {
 protected:
  // Runs a real download with its network part replaced by a script and keeps the address and
  // transfer options that it was asked with. The script refers to this call's parameters, so it
  // must not be used after the call returns.
  Result<Json> download(const std::string& vehicle, std::optional<std::string> channel, Served served,
                        std::function<void()> between_chunks = {}) {
    SitlDownloadOptions o;
    o.env = env_of({{kSitlMirrorVariable, "https://mirror.test/sitl-mirror"}});
    o.stall_timeout = 7s;
    o.get = [&, served](const std::string& url, fw::HttpSink& sink, const fw::HttpOptions& http) -> Result<fw::HttpHead> {
      requested_ = url;
      http_ = http;
      if (served.no_answer) return fw::err("Could not connect to server");
      fw::HttpHead head{served.status, "", served.length, url};
      // When the receiving side refuses the head or a chunk, the reader stops there and passes
      // that error on. This is how a bad status or an overlong body ends a transfer early.
      if (auto s = sink.head(head); !s) return fw::err(s.error());
      for (auto& chunk : served.chunks) {
        if (auto s = sink.data(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()); !s)
          return fw::err(s.error());
        // Called after each accepted chunk, the last one included, while the download is still
        // unfinished. Three chunks give three looks at the partial file.
        if (between_chunks) between_chunks();
      }
      if (served.fail_after) return fw::err(*served.fail_after);
      return head;
    };
    return sitl_download(*app_, state_, vehicle, channel, o);
  }

  std::string requested_;
  fw::HttpOptions http_;
};

// The body in 64 KiB blocks however the reader hands it over, in a new private file that becomes
// the program only when complete.
TEST_F(SitlDownload, ReportsEachBlockAndInstallsTheProgramWhole) {
  const std::string body = elf(200000);
  fs::create_directories(sitl());
  write_file(sitl() / "ArduCopter", elf(1000, 2), fs::perms(0755));
  write_file(root_ / "elsewhere", "not to be written through");
  // A link in the place of the partial file points at a file outside the folder. Opening it for
  // writing would overwrite that file and later install the link, so the download has to remove it
  // and create a file of its own.
  fs::create_symlink(root_ / "elsewhere", sitl() / "ArduCopter.download");  // left over in its place

  std::vector<std::string> seen;
  // The chunks are cut across the block borders on purpose: 1000 bytes, then 131072, then the
  // remaining 67928. The events must still come at multiples of 65536.
  auto r = download("copter", std::nullopt, {200, body.size(), {body.substr(0, 1000), body.substr(1000, 131072), body.substr(132072)}},
                    [&] {
                      struct stat st;
                      // lstat looks at the entry itself and not at a link's target, so a link left
                      // in place would show up as not regular.
                      lstat((sitl() / "ArduCopter.download").c_str(), &st);
                      seen.push_back(std::to_string(S_ISREG(st.st_mode)) + " " + std::to_string(st.st_mode & 0777) + " " +
                                     std::to_string(read_file(sitl() / "ArduCopter") == elf(1000, 2)));
                    });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), Json({{"success", true}, {"path", (sitl() / "ArduCopter").string()}, {"bytes", 200000}}).dump());
  EXPECT_EQ(read_file(sitl() / "ArduCopter"), body);
  EXPECT_EQ(mode_of(sitl() / "ArduCopter"), 0755u);
  EXPECT_FALSE(fs::exists(sitl() / "ArduCopter.download"));
  EXPECT_EQ(read_file(root_ / "elsewhere"), "not to be written through");
  // while it ran: a regular file of mode 0600, the installed program still the old one
  EXPECT_EQ(seen, std::vector<std::string>(3, "1 384 1"));

  EXPECT_EQ(requested_, "https://mirror.test/sitl-mirror/Copter/latest/SITL_x86_64_linux_gnu/arducopter");
  EXPECT_TRUE(http_.https_only);
  EXPECT_EQ(http_.connect_timeout, 5s);
  EXPECT_EQ(http_.stall_timeout, 7s);

  auto events = progress();
  ASSERT_EQ(events.size(), 5u);
  // Percentages are rounded down: 65536 of 200000 is 32.768 and gives 32, and 196608 is 98.3 and
  // gives 98. The last 3392 bytes form a short block of their own, which brings the count to 100
  // before the separate done event.
  const std::vector<std::pair<int, int>> blocks = {{32, 65536}, {65, 131072}, {98, 196608}, {100, 200000}};
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(events[i].dump(), Json({{"percent", blocks[i].first}, {"received", blocks[i].second}, {"status", "downloading"},
                                      {"total", 200000}, {"vehicleType", "copter"}})
                                    .dump());
  EXPECT_EQ(events[4].dump(), Json({{"status", "done"}, {"vehicleType", "copter"}}).dump());
}

TEST_F(SitlDownload, WithoutALengthEveryEventHasTotalAndPercentZero) {
  const std::string body = elf(70000);
  auto r = download("heli", "stable", {200, std::nullopt, {body}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(requested_, "https://mirror.test/sitl-mirror/Copter/stable/SITL_x86_64_linux_gnu/arducopter");
  EXPECT_EQ(read_file(sitl() / "ArduCopter"), body);
  auto events = progress();
  // 70000 bytes make one full block of 65536 and a rest of 4464, followed by the done event. The
  // events name heli as requested, although the file installed is the one it shares with copter.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["received"], 65536);
  EXPECT_EQ(events[1]["received"], 70000);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i]["total"], 0);
    EXPECT_EQ(events[i]["percent"], 0);
    EXPECT_EQ(events[i]["vehicleType"], "heli");
  }
  EXPECT_EQ(events[2]["status"], "done");
}

TEST_F(SitlDownload, AFailedDownloadKeepsTheInstalledProgramAndLeavesNoPartialFile) {
  const std::string old = elf(5000, 2);
  struct Case {
    std::string name;
    Served served;
    std::string error;
  };
  // Each case must fail at its own check. The error answers announce 10 bytes and send none, yet
  // the status is what is reported. The html page is padded to exactly its announced 64 bytes, so
  // it passes the length check and is refused for its content. A failure of the transport keeps
  // its own text and is not reported as an incomplete download. An empty body of announced length
  // 0 is complete but no program.
  const std::vector<Case> cases = {
      {"no answer", {200, {}, {}, {}, true}, "Could not connect to server"},
      {"404", {404, 10, {}}, "Download failed: HTTP 404 Not Found"},
      {"503", {503, 10, {}}, "Download failed: HTTP 503 Service Unavailable"},
      {"short", {200, 200000, {elf(150000)}}, "Download incomplete: received 150000 of 200000 bytes"},
      {"long", {200, 100000, {elf(120000).substr(0, 40000), std::string(40000, 'a'), std::string(40000, 'b')}},
       "Download longer than announced: received 120000 of 100000 bytes"},
      {"cut by the transport", {200, 200000, {elf(70000)}, "Transferred a partial file"}, "Transferred a partial file"},
      {"html page", {200, 64, {std::string("<!DOCTYPE html>\n<html><body>Not here</body></html>\n") + std::string(13, ' ')}},
       "The downloaded file is not a simulator program for this platform"},
      {"arm64 program", {200, 4096, {elf(4096, 3, 183)}}, "The downloaded file is not a simulator program for this platform"},
      {"empty", {200, 0, {}}, "The downloaded file is not a simulator program for this platform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t from = events().all().size();
    fs::create_directories(sitl());
    // Written anew for each case, so that damage done by one case cannot show up in the next.
    write_file(sitl() / "ArduCopter", old, fs::perms(0755));
    auto r = download("copter", std::nullopt, c.served);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(read_file(sitl() / "ArduCopter"), old);
    EXPECT_EQ(mode_of(sitl() / "ArduCopter"), 0755u);
    // The status is taken without following links, because a plain existence check would report a
    // dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sitl() / "ArduCopter.download")));
    for (auto& event : progress(from)) {
      // A failed download may have reported blocks but must not report done. The body that runs
      // past its announced length must not push the percentage over 100 either.
      EXPECT_EQ(event["status"], "downloading");
      EXPECT_LE(event["percent"].get<int>(), 100);
    }
  }
}

TEST_F(SitlDownload, RefusesAPlainHttpMirrorBeforeAnyRequest) {
  SitlDownloadOptions o;
  o.env = env_of({{kSitlMirrorVariable, "http://mirror.test/sitl-mirror"}});
  bool asked = false;
  // Stands in for the network and notes that it was called. The address has to be refused before
  // this point, so that no request goes out unencrypted.
  o.get = [&](const std::string&, fw::HttpSink&, const fw::HttpOptions&) -> Result<fw::HttpHead> {
    asked = true;
    return fw::err("asked");
  };
  auto r = sitl_download(*app_, state_, "copter", std::nullopt, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The simulator mirror must be an https address, not http://mirror.test/sitl-mirror");
  EXPECT_FALSE(asked);
}

TEST_F(SitlFixture, CheckFirmwareCountsOnlyExecutableRegularFiles) {
  auto empty = sitl_check_firmware(*app_);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->dump(), R"({"copter":false,"heli":false,"plane":false,"rover":false})");
  // The check itself creates the simulator folder when it is missing.
  EXPECT_TRUE(fs::is_directory(sitl()));

  write_file(sitl() / "ArduCopter", elf(100), fs::perms(0755));
  write_file(sitl() / "ArduPlane", elf(100), fs::perms(0644));  // a download whose mode was never set
  // Directories normally carry execute bits too, so the mode alone would count this one as a
  // program. A link to an executable file, made below, does count because it is followed.
  fs::create_directory(sitl() / "ArduRover");
  EXPECT_EQ(sitl_check_firmware(*app_)->dump(), R"({"copter":true,"heli":true,"plane":false,"rover":false})");
  fs::remove(sitl() / "ArduRover");
  fs::create_symlink(sitl() / "ArduCopter", sitl() / "ArduRover");
  EXPECT_EQ(sitl_check_firmware(*app_)->dump(), R"({"copter":true,"heli":true,"plane":false,"rover":true})");

  TestApp homeless{fs::path()};
  auto failed = sitl_check_firmware(homeless);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No data folder: HOME is not set");
}

// --- the process ------------------------------------------------------------------------

TEST_F(SitlFixture, StartsTheProgramWithItsLineFolderAndEnvironmentAndNoDescriptorOfOurs) {
  // The script writes its findings into its working folder and prints ready last, so once that
  // line arrives the files are complete. The final exec turns the shell into cat under the same
  // process id, which keeps the simulator alive while its input is open.
  install(R"(printf '%s\n' "$@" > args.txt
pwd -P > cwd.txt
printf '%s' "$HOME" > home.txt
printf '%s' "$PATH" > path.txt
if [ -e /proc/$$/fd/77 ]; then echo inherited; else echo closed; fi > fd.txt
echo ready
exec cat)");
  int held = open("/dev/null", O_RDONLY);  // a descriptor without close-on-exec, as a careless module might leave
  // A descriptor made by dup2 does not have close-on-exec set, so a plain fork and exec would hand
  // it on. It stays open until the start has returned; closed earlier, it would prove nothing.
  ASSERT_EQ(dup2(held, 77), 77);
  close(held);
  // The running simulators in these tests take instances from 501 on, with a different number in
  // each test, so tests run side by side do not share a simulator port.
  const Json options = {{"model", "  quad  "}, {"instance", 501}, {"sysid", 9}, {"extraArgs", "--terrain  -w"}};
  auto pid = start(options);
  close(77);
  ASSERT_TRUE(wait_output("ready\n"));

  fs::path work = sitl() / "  quad  ";
  std::string args;
  for (auto& a : sitl_command_line(options_of(options))) args += a + "\n";
  EXPECT_EQ(read_file(work / "args.txt"), args);
  // The script prints its folder with links resolved, so the expected path is resolved as well;
  // the temporary folder may itself be reached through a link.
  EXPECT_EQ(read_file(work / "cwd.txt"), fs::canonical(work).string() + "\n");
  EXPECT_EQ(read_file(work / "home.txt"), work.string());
  EXPECT_EQ(read_file(work / "path.txt"), sitl().string() + ":" + work.string() + ":" + std::getenv("PATH"));
  EXPECT_EQ(read_file(work / "fd.txt"), "closed\n");
  EXPECT_EQ(sitl_status(state_).dump(), Json({{"running", true}, {"count", 1}, {"pids", {pid}}}).dump());
}

TEST_F(SitlFixture, TheStandInRunsWithItsRecordConsoleAndInput) {
  install_stand_in();
  auto pid = start({{"vehicleType", "plane"}, {"instance", 502}, {"homeAlt", 10.5}});
  ASSERT_TRUE(wait_output("Waiting for connection ....\n"));

  auto record = Json::parse(read_file(sitl() / "plane" / "sitl-standin.jsonl"));
  EXPECT_EQ(record["argv"], Json(sitl_command_line(options_of({{"vehicleType", "plane"}, {"instance", 502}, {"homeAlt", 10.5}}))));
  EXPECT_EQ(record["cwd"], (sitl() / "plane").string());
  EXPECT_EQ(record["HOME"], (sitl() / "plane").string());
  EXPECT_EQ(record["PATH"], sitl().string() + ":" + (sitl() / "plane").string() + ":" + std::getenv("PATH"));
  EXPECT_EQ(record["program"], "ArduPlane");
  EXPECT_EQ(record["pid"], pid);

  // its first lines: one in CRLF, one empty, one with bytes that are not UTF-8; one on stderr beside them
  std::vector<std::string> out = output();
  // Standard error arrives independently of standard output, so this line can turn up anywhere
  // among the others. It is checked for, then removed, before the order of the rest is compared.
  EXPECT_NE(std::find(out.begin(), out.end(), "stand-in: no real physics in this simulator\n"), out.end());
  out.erase(std::remove(out.begin(), out.end(), "stand-in: no real physics in this simulator\n"), out.end());
  ASSERT_GE(out.size(), 4u);
  // The carriage return of the first line is gone, the empty line is kept, and each of the two
  // undecodable bytes became a replacement character of its own.
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 4),
            (std::vector<std::string>{"Simulator stand-in for arduplane, model plane, speed x1\n",
                                      "Home -35.3633515,149.1652412 alt 10.5 heading 0\n", "\n",
                                      "Board id: \xEF\xBF\xBD\xEF\xBF\xBD" "A\n"}));

  // a line feed is added unless the text ends in one; an empty text is one line feed
  for (std::string text : {"help", "x\n", "", "end"}) EXPECT_EQ(mock::outcome(sitl_stdin(state_, text)), "null") << text;
  // The four inputs go through one pipe and are echoed in order, so once the last echo is here the
  // three before it have been recorded too.
  ASSERT_TRUE(wait_output("stdin: end\n"));
  std::vector<std::string> echoed;
  for (auto& line : output())
    if (line.starts_with("stdin: ")) echoed.push_back(line);
  EXPECT_EQ(echoed, (std::vector<std::string>{"stdin: help\n", "stdin: x\n", "stdin: \n", "stdin: end\n"}));

  EXPECT_EQ(mock::outcome(sitl_stop(*app_, state_)), "null");
  auto stopped = wait_stopped();
  ASSERT_TRUE(stopped);
  // A requested stop is reported with neither code nor signal, unlike an end of the simulator's
  // own, which carries its exit code.
  EXPECT_EQ(stopped->dump(), R"({"code":null,"signal":null})");
  EXPECT_EQ(sitl_status(state_).dump(), R"({"running":false,"count":0,"pids":[]})");
}

TEST_F(SitlFixture, ConsoleLinesSplitAtLineFeeds) {
  // Lines end at a line feed, and one carriage return right before it is dropped. A carriage
  // return inside a line stays, as do leading spaces. The last text has no line feed and is
  // delivered with one when the output closes.
  install(R"(printf 'crlf\r\n\nbad\377\n cr\rinside\n\r\nlast without end')");
  start({{"instance", 503}});
  ASSERT_TRUE(wait_stopped());
  // The stopped event does not promise that the last lines have been delivered, so the six lines
  // are waited for separately.
  ASSERT_TRUE(eventually([&] { return output().size() >= 6; }));
  EXPECT_EQ(output(), (std::vector<std::string>{"crlf\n", "\n", "bad\xEF\xBF\xBD\n", " cr\rinside\n", "\n",
                                                "last without end\n"}));
}

// An end of its own stays held until the next stop or start; the input then fails with the pipe's
// error and the program itself goes on.
TEST_F(SitlFixture, AnExitOfItsOwnIsReportedWithItsCode) {
  install("exit 3");
  auto pid = start({{"instance", 504}});
  auto stopped = wait_stopped();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->dump(), R"({"code":3,"signal":null})");
  EXPECT_EQ(sitl_status(state_).dump(), Json({{"running", true}, {"count", 1}, {"pids", {pid}}}).dump());
  EXPECT_EQ(mock::outcome(sitl_stdin(state_, "help")), "error: Broken pipe");
  EXPECT_EQ(mock::outcome(sitl_stop(*app_, state_)), "null");
  EXPECT_EQ(sitl_status(state_).dump(), R"({"running":false,"count":0,"pids":[]})");
  // The same input now fails differently: before the stop it reached the pipe of an ended program,
  // after it there is no run to write to.
  EXPECT_EQ(mock::outcome(sitl_stdin(state_, "help")), "error: No running simulator to send input to");
}

// The input waits a bounded time outside the runtime lock: a simulator that never reads is refused
// and kept, and Stop is not held up by a waiting write.
TEST_F(SitlFixture, InputToASimulatorThatNeverReadsGivesUp) {
  install("exec sleep 60");
  auto pid = start({{"instance", 505}});
  // A pipe holds 64 KiB by default on Linux and sleep reads nothing, so 200000 bytes cannot all go
  // in and the write runs into its 50 ms limit. What did go in stays there, which makes the next
  // write wait at once.
  EXPECT_EQ(mock::outcome(sitl_stdin(state_, std::string(200000, 'a'), 50ms)),
            "error: The simulator is not reading its input");
  EXPECT_EQ(sitl_status(state_)["pids"], Json({pid}));

  std::promise<std::string> waiting;
  // Set by the writer thread and read by the test. It is 0 until the thread has started, which the
  // condition below takes as not waiting yet.
  std::atomic<pid_t> writer_id{0};
  std::thread writer([&] {
    writer_id = gettid();
    // The limit of 60 s is far beyond the 10 s the test allows for an answer, so an answer in time
    // can come only from the stop closing the pipe and not from the limit.
    waiting.set_value(mock::outcome(sitl_stdin(state_, "x", 60s)));
  });
  auto answer = waiting.get_future();
  // the pipe is full: the write waits for room
  ASSERT_TRUE(eventually([&] { return writer_id && in_syscall(writer_id, {SYS_poll, SYS_ppoll}); }));
  EXPECT_EQ(mock::outcome(sitl_stop(*app_, state_)), "null");
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "error: Broken pipe");
  writer.join();
  EXPECT_EQ(wait_stopped()->dump(), R"({"code":null,"signal":null})");
}

// The replaced run's watcher stays silent: it neither reports the new run as ended nor stops the
// forwarder the new run started.
TEST_F(SitlFixture, ARestartKeepsTheNewRunAndItsForwarder) {
  install("exec cat");
  const std::size_t baseline = thread_count();
  const Json options = {{"instance", 506}, {"forwardUdpEnabled", true}, {"forwardUdpPort", 0}};
  auto first = start(options);
  auto second = start(options);
  ASSERT_NE(first, second);
  // The first process disappears once it has been collected. Checking the new run after that gives
  // the old watcher the chance to do wrong before the test looks.
  ASSERT_TRUE(eventually([&] { return process_gone(first); }));

  EXPECT_EQ(sitl_status(state_)["pids"], Json({second}));
  EXPECT_EQ(mock::outcome(sitl_stdin(state_, "still here")), "null");
  EXPECT_TRUE(wait_output("still here\n"));
  EXPECT_EQ(build_forwarder_status(state_)["running"], true);
  EXPECT_EQ(events().count("sitl:stopped"), 0u);

  sitl_stop(*app_, state_);
  ASSERT_TRUE(wait_stopped());
  // once every thread of both runs has ended, nothing more can come
  ASSERT_TRUE(eventually([&] { return thread_count() <= baseline; }));
  EXPECT_EQ(events().count("sitl:stopped"), 1u);
}

TEST_F(SitlFixture, ThreadsStaySteadyOverManyRuns) {
  install("exec sleep 60");
  const std::size_t baseline = thread_count();
  // The stop follows the start without a pause, so it also meets simulators that have barely
  // begun. A single thread left behind per run would put the count 50 above the baseline.
  for (int i = 0; i < 50; ++i) {
    start({{"instance", 507}});
    ASSERT_EQ(mock::outcome(sitl_stop(*app_, state_)), "null");
  }
  // each start silences the run before it: only the last stop is reported
  ASSERT_TRUE(wait_stopped());
  EXPECT_TRUE(eventually([&] { return thread_count() <= baseline; })) << thread_count() << " threads, " << baseline << " before";
  EXPECT_EQ(events().count("sitl:stopped"), 1u);
}

TEST_F(SitlFixture, RefusalsComeBeforeTheRunningSimulatorIsStopped) {
  install("exec cat");
  auto pid = start({{"instance", 508}});
  struct Case {
    Json options;
    std::string error;
  };
  // All of these are decided from the options alone, without touching the process. The unchanged
  // process id and the echo below show that the simulator running before is still the same one and
  // still has its input.
  const std::vector<Case> cases = {
      {{{"model", "../../bin"}}, "Invalid simulator model: ../../bin"},
      {{{"model", "ArduCopter"}}, "Invalid simulator model: ArduCopter"},
      {{{"vehicleType", "rover"}, {"model", "ArduCopter.download"}}, "Invalid simulator model: ArduCopter.download"},
      {{{"instance", 6000}}, "Simulator instance must be 0 to 5977"},
  };
  for (const auto& c : cases) EXPECT_EQ(start_error(c.options), c.error) << c.options.dump();
  EXPECT_EQ(sitl_status(state_)["pids"], Json({pid}));
  EXPECT_EQ(mock::outcome(sitl_stdin(state_, "alive")), "null");
  EXPECT_TRUE(wait_output("alive\n"));
  EXPECT_FALSE(fs::exists(sitl() / ".."/ "bin"));
}

// Each failure comes after the running simulator was stopped, and leaves none running.
TEST_F(SitlFixture, AStartThatCannotRunItsProgramLeavesNoneRunning) {
  install("exec cat");
  // Without an execute bit the file counts as not installed, so the start asks for a download. The
  // plane's file has the bit but is neither ELF nor a script, and its error comes from the system
  // when it is executed.
  write_file(sitl() / "ArduRover", "#!/bin/sh\nexec cat\n", fs::perms(0644));
  write_file(sitl() / "ArduPlane", "not a program", fs::perms(0755));
  // The third case has a good copter program, so what fails is making a working folder where a
  // file already stands.
  write_file(sitl() / "blocked", "a file where the working folder goes");
  struct Case {
    Json options;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"vehicleType", "rover"}},
       "Simulator binary not found: " + (sitl() / "ArduRover").string() + ". Please download first."},
      {{{"vehicleType", "plane"}}, "Failed to start simulator: Exec format error"},
      {{{"model", "blocked"}}, "Not a directory"},
  };
  for (const auto& c : cases) {
    // Started afresh for each case, because the failing start before it has already stopped the
    // previous one. Heli runs the copter program installed above.
    start({{"vehicleType", "heli"}, {"instance", 509}});
    EXPECT_EQ(start_error(c.options), c.error) << c.options.dump();
    EXPECT_EQ(sitl_status(state_).dump(), R"({"running":false,"count":0,"pids":[]})");
  }
  TestApp homeless{fs::path()};
  EXPECT_EQ(mock::outcome(sitl_start(homeless, state_, {})), "error: No data folder: HOME is not set");
  EXPECT_EQ(sitl_status(state_)["running"], false);
}

// The test collects the simulator's end itself, so the watcher's poll fails: the latest run reports
// it, a replaced run does not.
TEST_F(SitlFixture, AFailedPollIsReportedForTheLatestRunOnly) {
  install("read line; exit 0");
  const std::size_t baseline = thread_count();
  // Waits for the simulator on a thread of its own and collects its end before the watcher can.
  // The destructor joins that thread and so blocks until the process has ended; leaving the block
  // below without ending the second simulator would hang.
  struct Reaper {
    explicit Reaper(pid_t pid) : thread([this, pid] {
      id = gettid();
      collected = waitpid(pid, nullptr, 0) == pid;
    }) {}
    ~Reaper() { thread.join(); }
    bool waiting() { return id && in_syscall(id, {SYS_wait4}); }
    std::atomic<pid_t> id{0};
    std::atomic<bool> collected{false};
    // Declared last because members are initialised in this order: the thread writes the two
    // fields above and must not start before they exist.
    std::thread thread;
  };
  {
    Reaper first(static_cast<pid_t>(start({{"instance", 513}})));
    // The wait has to be in place before the process ends, otherwise the watcher could collect it
    // first and its poll would succeed.
    ASSERT_TRUE(eventually([&] { return first.waiting(); }));
    Reaper second(static_cast<pid_t>(start({{"instance", 513}})));  // the first is killed and collected
    ASSERT_TRUE(eventually([&] { return second.waiting(); }));
    // The script reads one line and exits, so this input lets the second simulator end by itself,
    // without a stop that would silence its watcher.
    EXPECT_EQ(mock::outcome(sitl_stdin(state_, "go")), "null");  // the second ends
  }
  auto error = events().wait("sitl:error");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "No child processes");
  sitl_stop(*app_, state_);
  // With the threads of both runs gone the counts below are final: one error from the second run,
  // none from the replaced one.
  ASSERT_TRUE(eventually([&] { return thread_count() <= baseline; }));
  EXPECT_EQ(events().count("sitl:error"), 1u);
  EXPECT_EQ(events().count("sitl:stopped"), 0u);
}

TEST_F(SitlFixture, AForwarderThatCannotStartIsAConsoleLineNotAFailure) {
  install("exec cat");
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  // Port 0 lets the system pick a free port, and getsockname then tells which. Being bound is
  // enough to keep the forwarder off it; the socket does not have to listen.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&at), &length), 0);
  int port = ntohs(at.sin_port);
  auto pid = start({{"instance", 510}, {"forwardTcpEnabled", true}, {"forwardTcpPort", port}});
  EXPECT_NE(pid, 0u);
  // Compared as a beginning, since the system's own reason follows the port. The start still
  // returns a process id, and the forwarder is simply not running.
  const std::string prefix = "[Forwarder] Failed to start: Forwarder failed to start: TCP :" + std::to_string(port);
  EXPECT_TRUE(events().wait("sitl:output", [&](const Json& p) { return p.get<std::string>().starts_with(prefix); }))
      << testing::PrintToString(output());
  EXPECT_EQ(build_forwarder_status(state_)["running"], false);
  close(taken);
}

// At quit the simulator ends, its threads fall silent and no command starts another.
TEST_F(SitlFixture, ShutdownEndsTheSimulatorQuietly) {
  install("exec cat");
  const std::size_t baseline = thread_count();
  auto pid = start({{"instance", 511}});
  sitl_shutdown(*app_, state_, 0ms);
  EXPECT_EQ(sitl_status(state_)["running"], false);
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
  EXPECT_EQ(start_error({{"instance", 511}}), "The program is closing");
  SitlDownloadOptions unused;
  // With no override the built-in mirror address applies and is valid, so the refusal below can
  // come only from the shutdown. The reader records a failure if it is asked at all.
  unused.env = env_of({});
  unused.get = [](const std::string& url, fw::HttpSink&, const fw::HttpOptions&) -> Result<fw::HttpHead> {
    ADD_FAILURE() << "asked for " << url;
    return fw::err("asked");
  };
  EXPECT_EQ(mock::outcome(sitl_download(*app_, state_, "copter", std::nullopt, unused)), "error: The program is closing");
  // The count of stopped events is taken after the threads have ended, when no late report can
  // follow.
  ASSERT_TRUE(eventually([&] { return thread_count() <= baseline; }));
  EXPECT_EQ(events().count("sitl:stopped"), 0u);
}

// --- against the stand-in mirror ------------------------------------------------------

using mock::NodePeer;

class SitlMirror : public SitlFixture {
 protected:
  // Leaves the reader unset, so the download goes through the real HTTP client. The mirror's own
  // certificate authority is passed in the simulated environment, which lets the connection be
  // verified without changing the process environment.
  SitlDownloadOptions options(const NodePeer& mirror) {
    SitlDownloadOptions o;
    o.env = env_of({{kSitlMirrorVariable, mirror.info()["base"].get<std::string>()},
                    {"SSL_CERT_FILE", mirror.info()["caFile"].get<std::string>()}});
    return o;
  }
};

TEST_F(SitlMirror, ModesOfTheMirror) {
  const std::string old = elf(5000, 2);
  struct Case {
    std::string mode;
    std::string outcome;  // "ok", or the error text's beginning
  };
  // The outcomes are beginnings of texts because the refused redirect names a port that differs
  // from run to run. A redirect that stays on https is followed, while one that drops to http ends
  // the download.
  const std::vector<Case> cases = {
      {"normal", "ok"},
      {"chunked", "ok"},
      {"redirect", "ok"},
      {"404", "Download failed: HTTP 404 Not Found"},
      {"500", "Download failed: HTTP 500 Internal Server Error"},
      {"redirect-http", "Redirect from https to http refused: http://127.0.0.1:"},
      {"truncated", "Transferred a partial file"},
      // the client ends the body at its announced length: what follows is no part of the file
      {"too-long", "ok"},
      {"html", "The downloaded file is not a simulator program for this platform"},
      {"stall", "No data received for 1 s; the transfer stalled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::size_t from = events().all().size();
    fs::create_directories(sitl());
    write_file(sitl() / "ArduCopter", old, fs::perms(0755));
    NodePeer mirror(PELLAN_SOURCE_DIR, "tests/peers/sitl/mirror.mjs", {"--mode", c.mode, "--size", "200000", "--lifetime-ms", "60000"});
    auto o = options(mirror);
    if (c.mode == "stall") {
      // Time runs on once the body has begun, so the stall is noticed at the next look.
      o.stall_timeout = 1s;
      // Shared because the clock is stored as a copyable function: copies with their own offset
      // could disagree, and time could seem to run backwards. Every look adds another 10 s once
      // the partial file exists, so the 1 s limit is passed without the test waiting for it.
      auto skew = std::make_shared<std::chrono::seconds>(0);
      o.clock = [skew, partial = sitl() / "ArduCopter.download"] {
        if (fs::exists(partial)) *skew += 10s;
        return std::chrono::steady_clock::now() + *skew;
      };
    }
    auto r = sitl_download(*app_, state_, "copter", std::nullopt, o);
    if (c.outcome == "ok") {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ((*r)["bytes"], 200000);
      EXPECT_TRUE(sitl_installed(sitl() / "ArduCopter"));
      std::string body = read_file(sitl() / "ArduCopter");
      // Holds for the overlong answer too: its surplus must not end up in the file.
      EXPECT_EQ(body.size(), 200000u);
      EXPECT_TRUE(is_x86_64_elf(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
      ASSERT_FALSE(progress(from).empty());
      EXPECT_EQ(progress(from).back()["status"], "done");
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with(c.outcome)) << r.error();
      EXPECT_EQ(read_file(sitl() / "ArduCopter"), old);
      EXPECT_EQ(mode_of(sitl() / "ArduCopter"), 0755u);
    }
    // Checked after success and failure alike: either the partial file became the program or it
    // was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sitl() / "ArduCopter.download")));
  }
}

// The whole way: the program from the mirror runs as the simulator.
TEST_F(SitlMirror, ADownloadedProgramStartsAsTheSimulator) {
  NodePeer mirror(PELLAN_SOURCE_DIR, "tests/peers/sitl/mirror.mjs", {"--lifetime-ms", "60000"});
  auto r = sitl_download(*app_, state_, "rover", "stable", options(mirror));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["path"], (sitl() / "ArduRover").string());
  // The download has set the execute bit, without which the program would not be counted here nor
  // started below.
  EXPECT_EQ(sitl_check_firmware(*app_)->dump(), R"({"copter":false,"heli":false,"plane":false,"rover":true})");
  start({{"vehicleType", "rover"}, {"instance", 512}});
  // This line comes from the program itself, so it shows that the downloaded file was executed,
  // and with rover as its model.
  EXPECT_TRUE(wait_output("Simulator stand-in for ardurover, model rover, speed x1\n")) << testing::PrintToString(output());
}

}  // namespace
}  // namespace pellan
