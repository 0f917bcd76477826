// The table of web files compiled into the shell (written by embed_assets).
#pragma once

#include <cstddef>

namespace zevu::desktop {

struct AssetEntry {
  const char* key;           // "/index.html", "/assets/style.css"
  const char* content_type;  // "text/html", "text/javascript" ...
  size_t offset;             // where the Brotli stream starts in the blob
  size_t stored_size;        // compressed size
  size_t size;               // expanded size
  const char* const* page_hashes;  // inline-script hashes of a page, nullptr-terminated
};

struct AssetTable {
  const AssetEntry* entries;  // sorted by key
  size_t count;
  const unsigned char* blob;
  const char* const* script_hashes;  // hashes of every script file, nullptr-terminated
};

// The table built into this program.
const AssetTable& EmbeddedAssets();

}  // namespace zevu::desktop
