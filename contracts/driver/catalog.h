// The driver catalogue: every database driver the backend knows, whether or
// not a plug-in for it is installed. For each driver key: the database type
// it serves, the name of the database driver inside the plug-in, and the
// names users may call it by (the key first).
//
// The table is built once, on first use, and never changes; every answer is
// a copy, so callers may change what they get. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevu::driver::catalog {

struct Driver {
  std::string Key;
  std::string DatabaseType;
  std::string DriverName;
  std::vector<std::string> Aliases;

  bool operator==(const Driver&) const = default;
};

// Every driver, sorted by key (ascending byte order).
std::vector<Driver> All();

// The driver whose key equals the normalised `key`; aliases, database types
// and driver names are not looked at.
std::optional<Driver> FindByKey(std::string_view key);

// The driver that `name` designates: its key, else (in no fixed order) the
// first driver whose database type, driver name or an alias equals it, all
// compared normalised. An empty name designates nothing.
std::optional<Driver> Resolve(std::string_view name);

// `text` trimmed of white space and lower-cased.
std::string Normalize(std::string_view text);

// The entries in their order, keeping only the first of each group whose
// normalised forms are equal and dropping those that normalise to nothing;
// kept entries are returned as written.
std::vector<std::string> Unique(const std::vector<std::string>& list);

}  // namespace zevu::driver::catalog
