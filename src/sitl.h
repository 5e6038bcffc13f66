// ArduPilot software-in-the-loop simulator: its folder and downloads, the start options and
// command line, the one simulator process with its console, and its exit watcher.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/decode.h"
#include "framework/http.h"
#include "sitl_forwarder.h"
#include "state.h"

namespace pellan {

struct SitlStartOptions {
  std::optional<std::string> vehicle_type, model;
  std::optional<double> home_lat, home_lng, home_alt, home_heading, speedup;
  std::optional<std::uint16_t> instance;
  std::optional<std::uint8_t> sysid;  // 0: not sent
  std::optional<bool> wipe;
  std::optional<std::string> extra_args, serial6_port;
  std::optional<std::uint32_t> serial6_baud;
  std::optional<bool> forward_tcp_enabled;
  std::optional<std::uint16_t> forward_tcp_port;
  std::optional<bool> forward_udp_enabled;
  std::optional<std::uint16_t> forward_udp_port;
  std::optional<std::vector<Json>> forward_udp_targets;  // raw elements; the forwarder picks the usable ones
};

// Above this the simulator's port, 5760 + 10 x instance, would pass 65535.
inline constexpr std::uint16_t kSitlMaxInstance = 5977;
// A console line waits this long for the simulator to take it before the write gives up.
inline constexpr std::chrono::milliseconds kSitlStdinTimeout{2000};
inline constexpr std::chrono::milliseconds kSitlWatchInterval{500};
inline constexpr std::size_t kSitlDownloadBlock = 65536;
inline constexpr const char* kSitlMirrorVariable = "PELLAN_SITL_MIRROR_URL";

// --- the commands -------------------------------------------------------------

Result<Json> sitl_start(fw::AppHandle& app, DesktopState& state, const SitlStartOptions& options);
Result<Json> sitl_stop(fw::EventSink& events, DesktopState& state);
Result<Json> sitl_stdin(DesktopState& state, const std::string& text,
                        std::chrono::milliseconds timeout = kSitlStdinTimeout);
Json sitl_status(DesktopState& state);
Json sitl_forwarder_status(DesktopState& state);
Json sitl_platform();
Json sitl_models();
Result<Json> sitl_check_firmware(fw::AppHandle& app);

struct SitlDownloadOptions {
  fw::GetEnv env = fw::process_env();  // the mirror override, proxies and SSL_CERT_FILE
  fw::HttpGetFn get = fw::http_get;
  std::chrono::milliseconds stall_timeout = fw::kHttpStallTimeout;
  fw::SteadyClock clock = {};
};
Result<Json> sitl_download(fw::AppHandle& app, DesktopState& state, const std::string& vehicle_type,
                           const std::optional<std::string>& channel, const SitlDownloadOptions& options = {});

// At quit: silences the simulator's threads, kills the simulator, stops the forwarder and gives a
// running download up to `within` to notice.
void sitl_shutdown(fw::EventSink& events, DesktopState& state,
                   std::chrono::milliseconds within = std::chrono::seconds(3));

// --- the folder and the mirror ------------------------------------------------

// The application data folder's "sitl", created with its parents on every call.
Result<std::filesystem::path> sitl_dir(fw::AppHandle& app);
// "ArduPlane", "ArduRover", or "ArduCopter" for every other vehicle type.
std::string sitl_program_name(const std::string& vehicle_type);
Result<std::filesystem::path> exe_path(fw::AppHandle& app, const std::string& vehicle_type);
// Only an executable regular file counts as an installed program.
bool sitl_installed(const std::filesystem::path& program);
// The mirror base: the environment's https override, else the build's.
Result<std::string> sitl_mirror_base(const fw::GetEnv& env);
std::string sitl_download_url(const std::string& base, const std::string& vehicle_type,
                              const std::optional<std::string>& channel);
// Whether the bytes begin with the header of an x86-64 ELF program or shared object.
bool is_x86_64_elf(const std::uint8_t* data, std::size_t size);

// --- the start options, without a process -------------------------------------

// Shortest decimal that reads back as the same double, never with an exponent; -0 is "0".
std::string number_text(double value);
// The given model, or the vehicle's default when it is absent or blank.
std::string sitl_model(const SitlStartOptions& options);
// The refusal of a model that is no plain folder name or an instance past the port range.
std::optional<std::string> sitl_check_options(const SitlStartOptions& options);
// The arguments after the program.
std::vector<std::string> sitl_command_line(const SitlStartOptions& options);
std::filesystem::path sitl_working_folder(const std::filesystem::path& sitl_folder, const SitlStartOptions& options);
// The inherited "NAME=value" entries with HOME and PATH replaced.
std::vector<std::string> sitl_environment(const std::vector<std::string>& inherited,
                                          const std::filesystem::path& sitl_folder,
                                          const std::filesystem::path& working_folder);
// Nothing when neither side is on.
std::optional<ForwarderSettings> sitl_forwarder_settings(const SitlStartOptions& options);

}  // namespace pellan

template <>
struct fw::Decoder<pellan::SitlStartOptions> {
  static Result<pellan::SitlStartOptions> decode(const Json& v, const DecodeContext& c) {
    pellan::SitlStartOptions o;
    RecordReader r(v, "SitlStartOptions", 18, c);
    r.optional("vehicleType", o.vehicle_type);
    r.optional("model", o.model);
    r.optional("homeLat", o.home_lat);
    r.optional("homeLng", o.home_lng);
    r.optional("homeAlt", o.home_alt);
    r.optional("homeHeading", o.home_heading);
    r.optional("speedup", o.speedup);
    r.optional("instance", o.instance);
    r.optional("sysid", o.sysid);
    r.optional("wipe", o.wipe);
    r.optional("extraArgs", o.extra_args);
    r.optional("serial6Port", o.serial6_port);
    r.optional("serial6Baud", o.serial6_baud);
    r.optional("forwardTcpEnabled", o.forward_tcp_enabled);
    r.optional("forwardTcpPort", o.forward_tcp_port);
    r.optional("forwardUdpEnabled", o.forward_udp_enabled);
    r.optional("forwardUdpPort", o.forward_udp_port);
    r.optional("forwardUdpTargets", o.forward_udp_targets);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};
