// Self-update: manifest check, installer download, cache and install.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop.h"
#include "framework/decode.h"
#include "framework/http.h"
#include "state.h"

namespace pellan {

// The program's own version, which the update check compares with the manifest's.
inline constexpr const char* kProgramVersion = "1.0.56";

struct UpdatesCheckOptions {
  std::optional<std::string> current_version;  // absent: the program's own
  std::optional<bool> silent;                  // absent: true
};

struct UpdatePlatform {
  std::string url;
  std::optional<std::string> sha256;
  std::optional<std::string> signature;  // carried, never used
  std::optional<std::uint64_t> size;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<bool> mandatory;
  std::optional<std::string> installer_url;
  std::optional<std::vector<std::pair<std::string, UpdatePlatform>>> platforms;  // in the manifest's order
};

// "installer-state.json".
struct CachedInstaller {
  std::string version;
  std::string installer_path;
  std::optional<std::string> sha256;
};

inline constexpr const char* kUpdatesUrlVariable = "ARDUPILOT_PELLAN_UPDATE_URL";
inline constexpr std::chrono::milliseconds kManifestConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kManifestTimeLimit{8000};
inline constexpr std::size_t kManifestMaxBytes = 1 << 20;
inline constexpr std::size_t kDownloadBlock = 65536;

using VersionVector = std::array<std::uint32_t, 3>;
VersionVector parse_version(std::string_view text);
std::string platform_key();
// The first alias of the key present in platforms, else the installer_url fallback.
std::optional<UpdatePlatform> choose_platform(const UpdateManifest& manifest, const std::string& key = platform_key());
// The manifest address: the template from the environment (or the built-in one), filled in.
std::string manifest_address(const fw::GetEnv& env);
// The manifest text to a manifest, or the reader's text naming the problem and where.
Result<UpdateManifest> parse_manifest(const std::string& text);
// The name the installer is stored under inside the updates folder.
std::string installer_file_name(const std::string& url, const std::string& version);
std::filesystem::path download_path_for(const std::filesystem::path& installer);
Result<std::string> sha256_hex(const std::filesystem::path& file);

// What an update run needs from the program; tests pass their own.
struct UpdateContext {
  fw::EventSink& events;
  std::function<Result<std::filesystem::path>()> cache_folder;  // the application's cache folder
  Guarded<UpdateRuntime>& runtime;
  fw::GetEnv env = fw::process_env();
  fw::HttpGetFn get = fw::http_get;
  fw::SteadyClock clock = {};  // for the transfers' time-outs
  const std::atomic<bool>* cancel = nullptr;  // set when the program closes
};

Result<std::filesystem::path> update_dir(const UpdateContext& ctx);
std::optional<CachedInstaller> load_cached_installer(const UpdateContext& ctx);
fw::Status save_cached_installer(const UpdateContext& ctx, const CachedInstaller& record);
void clear_cached_installer(const UpdateContext& ctx);
std::optional<std::filesystem::path> try_use_cached(const UpdateContext& ctx, const std::string& version,
                                                    const UpdatePlatform& entry);
Result<std::filesystem::path> download_update(const UpdateContext& ctx, const std::string& version,
                                              const UpdatePlatform& entry, const std::optional<std::string>& notes,
                                              bool mandatory);
// One whole run; its events go out as it goes, and its first answer ("app:update-none" or
// "app:update-available") carries `silent`, so that a page tells its own check from another.
// `announced` is set once the run has said an update is coming. Runs are kept one at a time by the caller.
fw::Status check_and_download(const UpdateContext& ctx, const std::string& current_version, bool silent = true,
                              bool* announced = nullptr);
// One run after the other: a run waits for the one before it. A silent run keeps its failure to
// itself until it has announced an update; from then on the page shows a download that only the
// run's end takes away, so the failure is reported as for any other run.
fw::Status run_serialised(const UpdateContext& ctx, const std::string& current_version, bool silent);

// Ends the runs still going when the program closes and waits for them, at most `within`, so that
// none outlives the application it reports to.
void updates_shutdown(std::chrono::milliseconds within = std::chrono::seconds(3));

// The commands.
Result<Json> updates_check(UpdateContext ctx, const std::optional<UpdatesCheckOptions>& options);
Result<Json> updates_install_downloaded(const UpdateContext& ctx, const ProgramRunner& run,
                                        const std::function<void()>& exit_program);

}  // namespace pellan

template <>
struct fw::Decoder<pellan::UpdatesCheckOptions> {
  static Result<pellan::UpdatesCheckOptions> decode(const Json& v, const DecodeContext& c) {
    pellan::UpdatesCheckOptions o;
    RecordReader r(v, "UpdatesCheckOptions", 2, c);
    r.optional("currentVersion", o.current_version);
    r.optional("silent", o.silent);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};

template <>
struct fw::Decoder<pellan::UpdatePlatform> {
  static Result<pellan::UpdatePlatform> decode(const Json& v, const DecodeContext& c) {
    pellan::UpdatePlatform o;
    RecordReader r(v, "UpdatePlatform", 4, c);
    r.required("url", o.url);
    r.optional("sha256", o.sha256);
    r.optional("signature", o.signature);
    r.optional("size", o.size);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};

template <>
struct fw::Decoder<pellan::UpdateManifest> {
  static Result<pellan::UpdateManifest> decode(const Json& v, const DecodeContext& c) {
    pellan::UpdateManifest o;
    RecordReader r(v, "UpdateManifest", 6, c);
    r.required("version", o.version);
    r.optional("notes", o.notes);
    r.optional("pub_date", o.pub_date);
    r.optional("mandatory", o.mandatory);
    r.optional("installer_url", o.installer_url);
    r.optional("platforms", o.platforms);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};

template <>
struct fw::Decoder<pellan::CachedInstaller> {
  static Result<pellan::CachedInstaller> decode(const Json& v, const DecodeContext& c) {
    pellan::CachedInstaller o;
    RecordReader r(v, "CachedInstaller", 3, c);
    r.required("version", o.version);
    r.required("installerPath", o.installer_path);
    r.optional("sha256", o.sha256);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};
