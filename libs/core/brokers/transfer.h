// Moving broker configurations between installations: the export document,
// the import preview and the import's outcome per broker. The registry
// service (service.h) builds, checks and imports these documents; the
// brokers handler seals them with the user's pass phrase and serves them.
//
// Export document, written compactly with its keys in this order:
//
//   {"format":"zevu.brokers.export","version":1,"exportedAt":"…Z",
//    "exportedBy":"login","sourceVersion":"1.2.3",
//    "brokers":[{"name":…,"type":…,"enabled":…,"properties":{…}}, …]}
//
// "exportedBy" and "sourceVersion" are left out when empty; the properties
// are the stored ones in clear (the sealing protects them). On reading,
// unknown keys are ignored and missing ones read as empty.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"
#include "libs/common/json/types.h"

namespace zevu::json {
class Reader;
class Writer;
}  // namespace zevu::json

namespace zevu::core::brokers {

inline constexpr std::string_view kExportFormat = "zevu.brokers.export";
inline constexpr int64_t kExportVersion = 1;

// The failures the handler tells apart; the last two are also matched when
// more text follows them after a colon.
inline constexpr Sentinel kErrNoBrokersSelected{"no brokers selected for export"};
inline constexpr Sentinel kErrImportPayloadEmpty{"import payload contains no brokers"};
inline constexpr Sentinel kErrUnsupportedPayloadFormat{"unsupported import payload format"};
inline constexpr Sentinel kErrUnsupportedImportStrategy{"unsupported import conflict strategy"};

struct ExportedBroker {
  std::string Name;
  std::string Type;
  bool Enabled = false;
  std::map<std::string, std::string> Properties;
};

struct ExportPayload {
  std::string Format;
  int64_t Version = 0;
  json::Time ExportedAt;
  std::string ExportedBy;
  std::string SourceVersion;
  std::vector<ExportedBroker> Brokers;
};
void WriteValue(json::Writer& w, const ExportedBroker& v);
Status ReadValue(json::Reader& r, ExportedBroker& v);
void WriteValue(json::Writer& w, const ExportPayload& v);
Status ReadValue(json::Reader& r, ExportPayload& v);

// What the handler hands the export besides the names.
struct ExportMeta {
  std::string ExportedBy;
  std::string SourceVersion;
};

inline constexpr std::string_view kConflictNone = "NONE";
inline constexpr std::string_view kConflictNameExists = "NAME_EXISTS";

struct ImportPreviewItem {
  std::string Name;  // as in the file
  std::string Type;
  std::string Conflict;  // kConflictNone or kConflictNameExists
};

// What happens to a file broker whose name is in use here ("" is SKIP).
inline constexpr std::string_view kStrategySkip = "SKIP";
inline constexpr std::string_view kStrategyRename = "RENAME";
inline constexpr std::string_view kStrategyOverwrite = "OVERWRITE";

inline constexpr std::string_view kOutcomeCreated = "CREATED";
inline constexpr std::string_view kOutcomeSkipped = "SKIPPED";
inline constexpr std::string_view kOutcomeRenamed = "RENAMED";
inline constexpr std::string_view kOutcomeOverwritten = "OVERWRITTEN";
inline constexpr std::string_view kOutcomeFailed = "FAILED";

struct ImportResultItem {
  std::string SourceName;  // as in the file
  std::string Name;        // the new name when renamed, else as in the file
  std::string Type;
  std::string Outcome;
  std::string Error;  // empty unless failed
  std::map<std::string, std::vector<std::string>> Warnings;
};

// The first "<base> (<n>)", n counting from 1, that `in_use` lacks.
std::string UniqueBrokerName(std::string_view base, const std::set<std::string, std::less<>>& in_use);

}  // namespace zevu::core::brokers
