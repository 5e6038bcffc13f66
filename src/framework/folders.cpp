/*
 * Works out a user's data or cache path for an application identifier. Both lookups share one
 * helper that tries the XDG variable and then HOME, reading variables only through the function
 * passed in; no folder is created here.
 */
#include "framework/folders.h"

#include <cstdlib>

namespace fw {
namespace {

Result<std::filesystem::path> resolve(const std::string& identifier, const GetEnv& env, const char* var,
                                      const char* home_suffix, const char* what) {
  // The base-directory rules ignore relative values.
  if (auto base = env(var); base && !base->empty() && std::filesystem::path(*base).is_absolute())
    return std::filesystem::path(*base) / identifier;
  auto home = env("HOME");
  // An empty HOME counts as unset, since joining onto it would give a path relative to the working
  // directory.
  if (!home || home->empty()) return err(std::string("Could not determine the user's ") + what + " folder");
  return std::filesystem::path(*home) / home_suffix / identifier;
}

}  // namespace

Result<std::filesystem::path> data_folder(const std::string& identifier, const GetEnv& env) {
  return resolve(identifier, env, "XDG_DATA_HOME", ".local/share", "data");
}

Result<std::filesystem::path> cache_folder(const std::string& identifier, const GetEnv& env) {
  return resolve(identifier, env, "XDG_CACHE_HOME", ".cache", "cache");
}

GetEnv process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // A null has to be caught here, because building a string from it is undefined.
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

}  // namespace fw
