/*
 * Serves the web interface's files from a table compiled into the program. LoadAsset has FindAsset
 * turn a request path into a table entry, expands the entry's Brotli data from the shared blob,
 * and attaches a security policy to HTML pages.
 */
#include "apps/zevu-desktop/src/lib/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "apps/zevu-desktop/src/lib/config.h"
#include "libs/common/base/text.h"

namespace zevu::desktop {

namespace {

const AssetEntry* FindKey(const AssetTable& table, std::string_view key) {
  const AssetEntry* begin = table.entries;
  const AssetEntry* end = table.entries + table.count;
  // The entries must be sorted by key in byte order, or the search misses files that are there.
  const AssetEntry* it = std::lower_bound(
      begin, end, key, [](const AssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it != end && std::string_view(it->key) == key) return it;
  return nullptr;
}

}  // namespace

std::string PercentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Needs two characters after the '%'; an incomplete or non-hex sequence is copied unchanged.
    // Decoding is done once: "a%20b" gives "a b", and "%2541" gives "%41", not "A".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = HexDigitValue(in[i + 1]);
      int lo = HexDigitValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

const AssetEntry* FindAsset(const AssetTable& table, std::string_view raw_path) {
  std::string_view trimmed = raw_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = PercentDecode(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // For "/about/" the keys tried are "/about", "/about.html", "/about/index.html" and
  // "/index.html". The last lets the interface handle paths of its own, so null comes back only
  // when the table has no start page.
  const std::string tries[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                               "/index.html"};
  for (const auto& key : tries) {
    if (const AssetEntry* e = FindKey(table, key)) return e;
  }
  return nullptr;
}

std::string PagePolicy(const AssetTable& table, const AssetEntry& page) {
  std::string policy = ContentSecurityPolicy();
  policy += "; script-src 'self'";
  // The hash lists end with a null pointer, and a list that is itself null adds nothing.
  for (const char* const* h = table.script_hashes; h && *h; ++h) {
    policy += ' ';
    policy += *h;
  }
  for (const char* const* h = page.page_hashes; h && *h; ++h) {
    policy += ' ';
    policy += *h;
  }
  return policy;
}

Result<Asset> LoadAsset(const AssetTable& table, std::string_view path) {
  const AssetEntry* e = FindAsset(table, path);
  if (!e) return Fail("asset not found: " + std::string(path));
  Asset asset;
  asset.entry = e;
  asset.content_type = e->content_type;
  asset.body.resize(e->size);
  if (e->size == 0) return asset;
  // Holds the buffer's capacity on the way in and the number of bytes written on the way out.
  size_t out_size = e->size;
  BrotliDecoderResult r = BrotliDecoderDecompress(
      e->stored_size, table.blob + e->offset, &out_size, reinterpret_cast<uint8_t*>(asset.body.data()));
  // Data that expands to less than the recorded size is refused as well, since the body would end
  // in filler zeros.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != e->size) {
    return Fail("asset does not expand: " + std::string(e->key));
  }
  if (asset.content_type == "text/html") asset.csp = PagePolicy(table, *e);
  return asset;
}

}  // namespace zevu::desktop
