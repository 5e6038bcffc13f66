/*
 * Turns a URL path into the bytes, status and content type of a file embedded in the program.
 * serve_asset drives the rest: asset_key normalises the path, Context::find_file searches the
 * table with that key, brotli_inflate unpacks the stored data and mime_type picks the type from
 * the key's extension. Failures come back as an Asset too, 404 for an unknown key and 500 for data
 * that does not inflate, with the reason as plain text. The lookup depends on the table being
 * sorted by key. Context::allows stands apart from this path and answers whether a window may run
 * a command.
 */
#include "framework/assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "framework/text.h"

namespace fw {
namespace {

// Decodes in a single pass, so decoded output is not looked at again: "%2561" becomes "%61", not
// "a". A percent sign without two hex digits after it is kept as it stands, so malformed input
// passes through instead of failing.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: for "%61" at i = 0 the last index is 2, below the size
    // of 3, and 6 * 16 + 1 gives 97, the letter "a". A text ending in "%6" falls through and is
    // copied literally.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own increment then steps past the percent sign.
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

// Binary search, so files must be in ascending byte order by key; an entry out of order can be
// missed even though it is in the table. The pointer returned points into that table, and null
// means no exact match.
const EmbeddedFile* Context::find_file(std::string_view key) const {
  auto* end = files + file_count;
  auto* it = std::lower_bound(files, end, key, [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  // lower_bound gives the first key not less than the one sought, which may be a different key or
  // the end, hence both checks.
  return it != end && it->key == key ? it : nullptr;
}

// The first entry naming the command decides: its window list is final, and a later entry for the
// same command is not consulted. A command with no entry is refused.
bool Context::allows(std::string_view command, std::string_view window) const {
  for (const auto& p : permissions)
    if (p.command == command) return std::find(p.windows.begin(), p.windows.end(), window) != p.windows.end();
  return false;
}

std::string asset_key(std::string_view path, std::string_view entry_page) {
  // The query and fragment are cut before decoding, so an encoded "%3F" ends up as a question mark
  // in the key instead of starting a query.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::string key = percent_decode(path);
  // A path that is empty after the cut, such as "?v=1", also means the entry page. entry_page is
  // expected without its leading slash, as one is added here. This step also leaves key non-empty,
  // which front() on the next line needs.
  if (key.empty() || key == "/") key = "/" + std::string(entry_page);
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

std::string mime_type(std::string_view key) {
  // Extensions here must be lower case with their dot, because the key's extension is lowered
  // before the comparison. The array size has to be raised along with the list, or extra entries
  // do not compile.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".gltf", "model/gltf+json"},
      {".glb", "model/gltf-binary"},
      {".bin", "application/octet-stream"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".mcm", "text/plain; charset=utf-8"},
  }};
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // The dot counts only within the last path segment: "/dir.d/file" has its last dot before its
  // last slash, so it has no extension and gets the fallback type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = lower(key.substr(dot));
    for (const auto& [e, type] : types)
      if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

Result<std::vector<unsigned char>> brotli_inflate(const unsigned char* data, std::size_t size,
                                                  std::size_t size_hint) {
  // size_hint is only a starting size, and 0 means unknown. The added 64 keeps the buffer
  // non-empty even for empty input, since doubling a size of 0 would never make room.
  std::vector<unsigned char> out(size_hint ? size_hint : size * 4 + 64);
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) return err("out of memory");
  std::size_t avail_in = size, total = 0;
  const uint8_t* next_in = data;
  BrotliDecoderResult r;
  do {
    // Grows only when the buffer is full. The write position is worked out again from total on
    // each round, because resize may move the storage.
    if (total == out.size()) out.resize(out.size() * 2);
    std::size_t avail_out = out.size() - total;
    uint8_t* next_out = out.data() + total;
    // The decoder advances next_in and avail_in itself, so the next round goes on where this one
    // stopped. All input is given at once; a request for more input therefore means a truncated
    // stream, which ends the loop and is reported as an error.
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    total = out.size() - avail_out;
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // Released before the result is checked, so the success and error returns below both leave no
  // decoder state behind.
  BrotliDecoderDestroyInstance(s);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return err("corrupt embedded file");
  // Cuts off the unused tail, left when the buffer was doubled or the hint was larger than the
  // content.
  out.resize(total);
  return out;
}

Asset serve_asset(const Context& context, std::string_view path) {
  // The first window's url serves as the entry page for "/", whichever window is asking.
  std::string entry = context.windows.empty() ? "index.html" : context.windows.front().url;
  std::string key = asset_key(path, entry);
  const EmbeddedFile* file = context.find_file(key);
  if (!file) {
    // Shows the normalised key, not the raw path, so the text names exactly what was looked up.
    std::string text = "Not found: " + key;
    return Asset{404, "text/plain; charset=utf-8", {text.begin(), text.end()}};
  }
  // raw_size is passed as the hint; a wrong or zero value costs regrowth or spare memory but does
  // not change the bytes served.
  auto body = brotli_inflate(file->data, file->size, file->raw_size);
  if (!body) {
    std::string text = body.error();
    return Asset{500, "text/plain; charset=utf-8", {text.begin(), text.end()}};
  }
  return Asset{200, mime_type(key), std::move(body.value())};
}

}  // namespace fw
