// Serving the embedded files: lookup by URL path, inflation, content types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"
#include "framework/result.h"

namespace fw {

struct Asset {
  int status = 200;  // 200, or 404 for a path the table does not hold
  std::string mime;
  std::vector<unsigned char> body;
};

// Maps a request path ("/", "/assets/x.js?v=1") to a table key.
std::string asset_key(std::string_view path, std::string_view entry_page);

// Looks the path up and inflates the file.
Asset serve_asset(const Context& context, std::string_view path);

std::string mime_type(std::string_view key);

Result<std::vector<unsigned char>> brotli_inflate(const unsigned char* data, std::size_t size,
                                                  std::size_t size_hint);

}  // namespace fw
