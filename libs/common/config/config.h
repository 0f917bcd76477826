// The configuration store: one process-wide set of settings keyed by dotted
// names ("server.port"), compared without regard to letter case.
//
// A key resolves, highest priority first, from:
//   1. values set explicitly by the program (Set),
//   2. the environment variable named after the key (upper case, "." and "-"
//      turned into "_"; set but empty counts as absent),
//   3. the configuration file layer (ReadYaml, with MergeYaml laid over it,
//      nested keys one by one),
//   4. the built-in default (SetDefault).
//
// The store is filled during start-up on one thread and only read afterwards;
// reads take no lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::config {

using Duration = std::chrono::nanoseconds;

// Go's duration syntax: an optional sign and one or more decimal numbers
// with a unit each ("15s", "1m30s", "1.5h", "250ms", "-2us"); "0" alone is
// zero. Units: ns, us (µs, μs), ms, s, m, h. Nothing on a syntax error or
// overflow.
std::optional<Duration> ParseDuration(std::string_view text);

// How a setting's text reads as a duration: with a unit as ParseDuration,
// a bare number as nanoseconds, anything unreadable as zero.
Duration ReadDuration(std::string_view text);

// How a setting's text reads as a boolean: "1", "t", "T", "true", "TRUE",
// "True" are true; everything else (including "0", "f", "false" and any
// unknown text) is false.
bool ReadBool(std::string_view text);

// The environment variable that carries `key`: "drivers.startupTimeout" ->
// "DRIVERS_STARTUPTIMEOUT", "telegram.bot.chat-id" -> "TELEGRAM_BOT_CHAT_ID".
std::string EnvName(std::string_view key);

class Store {
 public:
  // Looks a variable up; nothing when it is unset.
  using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

  // A store that reads the process environment.
  Store();
  // A store with its own environment (tests).
  explicit Store(EnvLookup env);

  void Set(std::string_view key, std::string value);
  void SetDefault(std::string_view key, std::string value);

  // Replaces the file layer with the keys of a YAML document (a mapping at
  // the top; an empty document gives no keys). On failure the layer stays.
  Status ReadYaml(std::string_view text);
  Status ReadYamlFile(const std::filesystem::path& path);
  // Lays the keys of a YAML document over the file layer, key by key. On
  // failure the layer stays.
  Status MergeYaml(std::string_view text);
  Status MergeYamlFile(const std::filesystem::path& path);

  // The resolved text of `key`, or nothing when no layer has it.
  std::optional<std::string> Lookup(std::string_view key) const;
  bool IsSet(std::string_view key) const { return Lookup(key).has_value(); }

  // Typed reads of the resolved value; an absent key reads as "" / false /
  // zero.
  std::string GetString(std::string_view key) const;
  bool GetBool(std::string_view key) const;
  Duration GetDuration(std::string_view key) const;
  // A bare integer ("8080", "-3"); zero when the text is not one.
  int64_t GetInt(std::string_view key) const;
  // The items of a YAML sequence in the file layer, or a one-item list of
  // the resolved text; empty when absent.
  std::vector<std::string> GetStringSlice(std::string_view key) const;

  // Drops every layer (tests).
  void Reset();

 private:
  using Layer = std::map<std::string, std::string>;
  using ListLayer = std::map<std::string, std::vector<std::string>>;

  EnvLookup env_;
  Layer explicit_;
  Layer file_;
  ListLayer file_lists_;
  Layer defaults_;
};

// The process-wide store.
Store& Global();

}  // namespace zevu::config
