// The scheme handler's lookup over arbitrary request paths, against a small embedded table.
// Properties: a file is served only for the key the path names, whole and with its type;
// anything else is the plain "Not found" answer; a table key, percent-encoded in any way and
// followed by any query or fragment, is always its file.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/assets.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Sorted by key, as the generator writes it; one key with a space, one with a percent sign.
struct Table {
  std::vector<std::pair<std::string, std::string>> texts{{"/assets/100%.txt", "percent"},
                                                         {"/assets/app.js", "console.log(1)"},
                                                         {"/assets/my map.svg", "<svg/>"},
                                                         {"/index.html", "<h1>hi</h1>"}};
  std::vector<std::vector<unsigned char>> packed;
  std::vector<fw::EmbeddedFile> files;
  fw::Context context;
  Table() {
    for (const auto& [key, text] : texts) packed.push_back(compress(text));
    for (std::size_t i = 0; i < texts.size(); ++i)
      files.push_back({texts[i].first, packed[i].data(), packed[i].size(), texts[i].second.size()});
    context.windows.push_back({});
    context.windows.back().url = "index.html";
    context.files = files.data();
    context.file_count = files.size();
  }
  const std::string* text_of(const std::string& key) const {
    for (const auto& [k, text] : texts)
      if (k == key) return &text;
    return nullptr;
  }
};

void check(const Table& table, const std::string& path) {
  fw::Asset asset = fw::serve_asset(table.context, path);
  std::string key = fw::asset_key(path, "index.html");
  std::string body(asset.body.begin(), asset.body.end());
  if (key.empty() || key.front() != '/') fail("key without its leading slash", key);
  const std::string* text = table.text_of(key);
  if (text) {
    if (asset.status != 200 || body != *text || asset.mime != fw::mime_type(key)) fail("file served wrongly", path);
  } else if (asset.status != 404 || body != "Not found: " + key || asset.mime != "text/plain; charset=utf-8") {
    fail("a path outside the table was answered", path);
  }
}

// The same key written another way: some characters percent-encoded (either case of hex),
// then a query or fragment made of the rest of the input.
std::string spelled(const std::string& key, const std::uint8_t* data, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    std::uint8_t choice = i < size ? data[i] : 0;
    auto c = static_cast<unsigned char>(key[i]);
    // An encoded "/" would be the same key too; the leading one is the path's own.
    if (i > 0 && (choice & 1 || c == ' ' || c == '%')) {
      const char* hex = kHex + (choice & 2 ? 16 : 0);
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (size > key.size()) {
    out += data[key.size()] & 1 ? '#' : '?';
    out.append(reinterpret_cast<const char*>(data) + key.size(), size - key.size());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  check(table, std::string(reinterpret_cast<const char*>(data), size));
  const auto& [key, text] = table.texts[size ? data[0] % table.texts.size() : 0];
  std::string path = spelled(key, data, size);
  fw::Asset asset = fw::serve_asset(table.context, path);
  if (asset.status != 200 || std::string(asset.body.begin(), asset.body.end()) != text)
    fail("a table key written another way was not served", path);
  return 0;
}
