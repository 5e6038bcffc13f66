/*
 * Runs both folder lookups over a table of made-up environments, so the results do not depend on
 * the variables of the process running the tests.
 */
#include "framework/folders.h"

#include <gtest/gtest.h>

#include <map>

namespace fw {
namespace {

GetEnv env_of(std::map<std::string, std::string> vars) {
  // The map is captured by copy, so the lookup can outlive the argument.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct FolderCase {
  std::map<std::string, std::string> env;
  std::string data, cache;  // empty: an error
};

TEST(Folders, FollowTheBaseDirectoryRules) {
  const FolderCase cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.x", "/home/u/.cache/com.x"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}}, "/d/com.x", "/c/com.x"},
      // relative and empty values are ignored
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CACHE_HOME", ""}},
       "/home/u/.local/share/com.x",
       "/home/u/.cache/com.x"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    auto data = data_folder("com.x", env_of(c.env));
    auto cache = cache_folder("com.x", env_of(c.env));
    // An empty data text stands for failure of both lookups, as in the last case, where there is
    // no HOME to fall back on.
    if (c.data.empty()) {
      EXPECT_FALSE(data.ok());
      EXPECT_FALSE(cache.ok());
    } else {
      ASSERT_TRUE(data.ok());
      EXPECT_EQ(data->string(), c.data);
      EXPECT_EQ(cache->string(), c.cache);
    }
  }
}

}  // namespace
}  // namespace fw
