/*
 * Sorts each record's key and value by its leading bytes: a schema id that resolves to a known
 * type gives the format, and otherwise a parse of the bytes decides between JSON and unknown. One
 * deadline and one failure flag span a whole Fill call, so after a failed lookup the rest of the
 * batch is served from known_ alone. known_ is read and written without a lock, so calls on one
 * reader must not overlap.
 */
#include "libs/brokers/kafka/messages/formats.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace zevu::kafka {

std::optional<int64_t> SchemaIdOf(std::string_view bytes) {
  if (bytes.size() < 5 || bytes[0] != '\0') return std::nullopt;
  uint32_t id = 0;
  // The cast stops bytes from 0x80 up being sign-extended into the higher bits. Bytes 00 00 00 01
  // 02 give 1 * 256 + 2 = 258.
  for (size_t i = 1; i < 5; ++i) id = (id << 8) | static_cast<unsigned char>(bytes[i]);
  if (id == 0 || id > 0x7fffffffu) return std::nullopt;
  return static_cast<int64_t>(id);
}

bool IsJsonDocument(std::string_view bytes) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  auto first = std::find_if_not(bytes.begin(), bytes.end(), blank);
  // Turns away bare scalars such as 42, which the parser below would accept as JSON.
  if (first == bytes.end() || (*first != '{' && *first != '[')) return false;
  return nlohmann::json::accept(bytes.begin(), bytes.end());
}

std::optional<std::string> FormatReader::TypeOf(const Context& ctx, int64_t id, bool& failed) {
  if (auto it = known_.find(id); it != known_.end()) return it->second;
  if (failed || !lookup_) return std::nullopt;
  auto type = lookup_(ctx, broker_, id);
  if (!type) {
    // Asked no more in this call: each further id would wait as long.
    failed = true;
    logger_.Warn("schema registry lookup failed, record formats left unknown",
                 {log::F("schemaId", id), log::Err(type.error())});
    return std::nullopt;
  }
  // An answer of no such schema is kept as well, as an empty optional, so that id is not looked up
  // again.
  known_.emplace(id, *type);
  return *type;
}

void FormatReader::FillPart(const Context& ctx, const std::optional<std::string>& bytes,
                            std::optional<api::MessageFormat>& format, std::optional<std::string>& schema_id,
                            bool& failed) {
  if (!bytes || bytes->empty()) return;
  if (std::optional<int64_t> id = SchemaIdOf(*bytes)) {
    if (std::optional<std::string> type = TypeOf(ctx, *id, failed)) {
      std::string upper = *type;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      // A type outside this list falls through to the JSON check, which the leading zero byte
      // fails, so the part ends as unknown without a schema id.
      for (std::string_view known : api::MessageFormat::kValues) {
        if (upper == known && known != api::MessageFormat::kUnknown) {
          format = api::MessageFormat(known);
          schema_id = std::to_string(*id);
          return;
        }
      }
    }
  }
  format = api::MessageFormat(IsJsonDocument(*bytes) ? api::MessageFormat::kJson : api::MessageFormat::kUnknown);
}

void FormatReader::Fill(const Context& ctx, std::span<api::TopicMessage> messages) {
  const Context within = ctx.WithTimeout(kSchemaLookupTime);
  bool failed = false;
  for (api::TopicMessage& m : messages) {
    FillPart(within, m.key, m.keyFormat, m.keySchemaId, failed);
    FillPart(within, m.content, m.valueFormat, m.valueSchemaId, failed);
  }
}

}  // namespace zevu::kafka
