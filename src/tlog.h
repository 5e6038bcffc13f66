// The user's telemetry logs (.tlog files) in the application data folder:
// a recording grows by appends; logs are listed, read, renamed and deleted for
// the replay page. The bytes are stored as given, never interpreted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "desktop.h"
#include "state.h"

namespace pellan {

// data_dir is the application data folder (fw::AppHandle::app_data_folder).
// Every call that needs the log folder creates it first.

// The log folder: data_dir/tlogs, created with its parents.
Result<std::filesystem::path> tlog_dir(const std::filesystem::path& data_dir);

// Creates a new empty log named after the local start time and makes it the
// active one; answers its full path. A name already taken gets "-2", "-3", ...
Result<Json> tlog_start(const std::filesystem::path& data_dir, Guarded<TlogRuntime>& runtime,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Appends the bytes as one block to the active log (never creating it); with
// no recording the bytes are dropped. Answers null.
Result<Json> tlog_append(Guarded<TlogRuntime>& runtime, std::span<const std::uint8_t> data);
// Ends the recording: the path that was active, or null.
Json tlog_stop(Guarded<TlogRuntime>& runtime);

// Array of TlogFile {name, path, size, mtime}, newest first.
Result<Json> tlog_list(const std::filesystem::path& data_dir);

// path must name a regular file (not a link) directly inside the log folder.
Result<Bytes> tlog_read_file(const std::filesystem::path& data_dir, const std::string& path);
// Answers the new full path; an existing log of the new name is never replaced.
Result<Json> tlog_rename(const std::filesystem::path& data_dir, const std::string& path, const std::string& new_name);
Result<Json> tlog_delete(const std::filesystem::path& data_dir, const std::string& path);

// Opens the log folder in the desktop's file manager. Answers null.
Result<Json> tlog_show_folder(const std::filesystem::path& data_dir, const ProgramRunner& run);

inline constexpr const char* kTlogNotInFolder = "Not a log file in the telemetry-log folder";
inline constexpr const char* kTlogNameOnlyDots = "A log's name needs a character other than dots, \"/\", \"\\\" and \":\"";
inline constexpr const char* kTlogNameHasNul = "A log's name cannot contain a NUL character";
// Followed by the name.
inline constexpr const char* kTlogNameTaken = "A log of this name already exists: ";
inline constexpr const char* kTlogTooManyInOneSecond = "Too many logs were started within one second";

}  // namespace pellan
