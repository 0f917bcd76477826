// The formats of records' keys and values as the message views show them.
// A key or value written with a Schema Registry serialiser starts with a
// zero byte and the schema's id (four bytes, big-endian); when the broker's
// registry knows that id, the part is in the schema's format (Avro, JSON
// Schema or Protobuf) and carries the id. Otherwise a part that is a whole
// JSON object or array is JSON, and any other part is of a format not
// known. An empty part has no format.
//
// Only the records a page or a live cycle hands out are looked at; the
// registry is asked once per schema id, within a bounded time, and a
// registry that cannot be asked leaves those parts of unknown format.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/TopicMessage.h"

namespace zevu::kafka {

// The type of the schema a broker's registry knows by an id ("AVRO",
// "JSON", "PROTOBUF"): none when there is no registry or no such schema;
// an error when the registry could not be asked.
using SchemaTypeLookup =
    std::function<Result<std::optional<std::string>>(const Context& ctx, const std::string& broker, int64_t id)>;

// How long the registry is asked at most for one page or live cycle.
inline constexpr std::chrono::seconds kSchemaLookupTime{5};

// The schema id a part's bytes start with (a zero byte and four bytes of a
// positive id, big-endian), if any.
std::optional<int64_t> SchemaIdOf(std::string_view bytes);
// Whether the bytes are one JSON object or array (blanks around it allowed).
bool IsJsonDocument(std::string_view bytes);

// Fills keyFormat/keySchemaId and valueFormat/valueSchemaId of `messages`
// (their key and content being the record's bytes). The registry's
// answers are kept by id between calls of one reader (a live tail keeps
// its reader for its life); failures are not kept, so a later call asks
// again.
class FormatReader {
 public:
  FormatReader(SchemaTypeLookup lookup, std::string broker, log::Logger logger)
      : lookup_(std::move(lookup)), broker_(std::move(broker)), logger_(std::move(logger)) {}
  void Fill(const Context& ctx, std::span<api::TopicMessage> messages);

 private:
  std::optional<std::string> TypeOf(const Context& ctx, int64_t id, bool& failed);
  void FillPart(const Context& ctx, const std::optional<std::string>& bytes, std::optional<api::MessageFormat>& format,
                std::optional<std::string>& schema_id, bool& failed);

  SchemaTypeLookup lookup_;
  std::string broker_;
  log::Logger logger_;
  std::map<int64_t, std::optional<std::string>> known_;
};

}  // namespace zevu::kafka
