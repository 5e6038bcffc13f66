// Per-user data and cache folders, after the XDG base-directory rules.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "framework/result.h"

namespace fw {

using GetEnv = std::function<std::optional<std::string>(const char*)>;

// $XDG_DATA_HOME, else $HOME/.local/share; joined with the identifier.
Result<std::filesystem::path> data_folder(const std::string& identifier, const GetEnv& env);
// $XDG_CACHE_HOME, else $HOME/.cache; joined with the identifier.
Result<std::filesystem::path> cache_folder(const std::string& identifier, const GetEnv& env);

GetEnv process_env();

}  // namespace fw
