/*
 * Checks asset serving end to end against a small table built in memory. Fixture compresses three
 * texts, lists them as embedded files and points a Context at them; the tests then send paths
 * through serve_asset and compare status, type and body. One test swaps in undecodable data, and
 * another checks mime_type alone.
 */
#include "framework/assets.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

namespace fw {
namespace {

// The size variable goes in as the buffer's capacity and comes back as the compressed length,
// which the final resize uses to drop the unused tail.
std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// The table holds raw pointers into packed, and context points into files, so both vectors must
// outlive every lookup. Copying a Fixture would leave the copy's context pointing at the
// original's table.
struct Fixture {
  // The 300000 equal characters shrink to very little, so a first buffer sized from the compressed
  // length is far too small and the inflating loop has to grow it.
  std::vector<std::string> texts{"<h1>hi</h1>", "console.log(1)", std::string(300000, 'x')};
  std::vector<std::vector<unsigned char>> packed;
  std::vector<EmbeddedFile> files;
  Context context;
  Fixture() {
    for (auto& t : texts) packed.push_back(compress(t));
    // Listed in ascending key order, as find_file's binary search requires; that is why the packed
    // indexes run 1, 2, 0. packed is already complete here, so the pointers taken from it stay
    // valid.
    files = {{"/assets/app.js", packed[1].data(), packed[1].size(), texts[1].size()},
             {"/assets/big.bin", packed[2].data(), packed[2].size(), 0},  // no size hint
             {"/index.html", packed[0].data(), packed[0].size(), texts[0].size()}};
    context.windows.push_back({});
    context.windows.back().url = "index.html";
    context.files = files.data();
    context.file_count = files.size();
  }
};

TEST(Assets, ServesInflatedFilesWithTheirTypes) {
  Fixture f;
  // The cases cover the entry page, a dropped query, a percent-encoded letter (%61 is "a"), a file
  // without a size hint, and two misses. The last one shows that ".." is not resolved: the key is
  // compared as written and matches nothing.
  struct Case {
    std::string path;
    int status;
    std::string mime;
    std::string body;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8", f.texts[0]},
      {"/index.html", 200, "text/html; charset=utf-8", f.texts[0]},
      {"/assets/app.js?v=3", 200, "text/javascript; charset=utf-8", f.texts[1]},
      {"/assets/%61pp.js", 200, "text/javascript; charset=utf-8", f.texts[1]},
      {"/assets/big.bin", 200, "application/octet-stream", f.texts[2]},
      {"/missing.js", 404, "text/plain; charset=utf-8", "Not found: /missing.js"},
      {"/assets/../index.html", 404, "text/plain; charset=utf-8", "Not found: /assets/../index.html"},
  };
  for (const auto& c : cases) {
    Asset a = serve_asset(f.context, c.path);
    EXPECT_EQ(a.status, c.status) << c.path;
    EXPECT_EQ(a.mime, c.mime) << c.path;
    EXPECT_EQ(std::string(a.body.begin(), a.body.end()), c.body) << c.path;
  }
}

TEST(Assets, CorruptDataIsAnErrorNotAPartialFile) {
  Fixture f;
  std::vector<unsigned char> junk{1, 2, 3, 4, 5};
  // Replaces the element in place, so context.files still points at the table, and keeps the key
  // so the order holds. The hint of 11 is the true length of the original text, which leaves the
  // data as the only thing wrong.
  f.files[2] = {"/index.html", junk.data(), junk.size(), 11};
  EXPECT_EQ(serve_asset(f.context, "/index.html").status, 500);
}

// Covers an upper-case extension, which must match the lower-case table, and a dot in a directory
// name, which must not count as an extension.
TEST(Assets, MimeTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.CSS", "text/css; charset=utf-8"}, {"/a.svg", "image/svg+xml"},  {"/a.wasm", "application/wasm"},
      {"/a.woff2", "font/woff2"},            {"/a.glb", "model/gltf-binary"}, {"/dir.d/file", "application/octet-stream"},
  };
  for (auto [key, mime] : cases) EXPECT_EQ(mime_type(key), mime) << key;
}

}  // namespace
}  // namespace fw
