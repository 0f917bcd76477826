// Lookup and expansion of the embedded web files.
//
// A requested path is tried as itself, with ".html", with "/index.html" and
// finally as "index.html", so every address the interface routes by itself
// is answered with its page.
#pragma once

#include <string>
#include <string_view>

#include "apps/zevu-desktop/src/lib/assets_table.h"
#include "libs/common/base/error.h"

namespace zevu::desktop {

struct Asset {
  const AssetEntry* entry = nullptr;
  std::string body;  // expanded content
  std::string content_type;
  std::string csp;   // the page's policy; empty for files that are not pages
};

// Decodes percent-escapes; an invalid escape stays as it was written.
std::string PercentDecode(std::string_view in);

// The entry that answers `path` (the path of the request URL), or nullptr.
const AssetEntry* FindAsset(const AssetTable& table, std::string_view path);

// Looks the path up, expands it and adds the page policy for HTML answers.
Result<Asset> LoadAsset(const AssetTable& table, std::string_view path);

// The policy for one page: the shell's policy with script-src completed by
// the hashes of every script file and of the page's own inline scripts.
std::string PagePolicy(const AssetTable& table, const AssetEntry& page);

}  // namespace zevu::desktop
