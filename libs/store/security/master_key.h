// The master key that seals the data keys of sealed property values: 32
// random bytes in a file readable only by its owner (mode 0600), beside the
// main store ("<store folder>/zevu.key"). Made on first start, reused after.
#pragma once

#include <string>
#include <string_view>

#include "libs/common/base/error.h"
#include "libs/store/security/sealing.h"

namespace zevu::store::security {

inline constexpr std::string_view kMasterKeyFileName = "zevu.key";

// The key file for the main store opened with `dsn`, or "" for an
// in-memory store.
std::string MasterKeyPathForStore(std::string_view dsn);

// Reads the key at `path`, or makes it when the file does not exist: the
// key is written to a fresh file (O_EXCL, 0600) in the same folder and
// linked into place, so a key file is either whole or absent, and of two
// processes starting at once both end with the same key. A key file that
// is not 32 bytes or not a regular file fails ("master key %q: ...").
Result<MasterKey> LoadOrCreateMasterKey(const std::string& path);

// The master key for the main store `dsn`: from its key file, or a fresh
// key held in memory only for an in-memory store.
Result<MasterKey> MasterKeyForStore(std::string_view dsn);

}  // namespace zevu::store::security
