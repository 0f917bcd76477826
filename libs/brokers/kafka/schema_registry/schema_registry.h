// The Schema Registry of a Kafka broker: the registry's endpoints the
// program uses (over SchemaRegistryClient of companion.h), the service the
// interface and the other Kafka parts call, and the reading of a schema's
// structure (Avro records, JSON Schema objects, Protobuf messages and
// enums). Every operation makes its own client from the broker's settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/brokers/kafka/storage.h"
#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/common/model/gen/KafkaSrCompatibilityCheckRequest.h"
#include "libs/common/model/gen/KafkaSrConfig.h"
#include "libs/common/model/gen/KafkaSrGetStructureForSubjectVersionResponse.h"
#include "libs/common/model/gen/KafkaSrNewVersionRequest.h"
#include "libs/common/model/gen/KafkaSrSchema.h"
#include "libs/common/model/gen/KafkaSrSchemasVersionsResponseDto.h"
#include "libs/common/model/gen/KafkaSrSubjectConfig.h"
#include "libs/common/model/gen/KafkaSrSubjectsResponseDto.h"
#include "libs/common/model/gen/TopicSchemas.h"

namespace zevu::kafka {

class SchemaRegistryClient;

namespace sr {

struct Reference {
  std::string name, subject;
  int64_t version = 0;
};
// One version as the registry answers it.
struct SubjectInfo {
  std::string subject;
  int64_t version = 0;
  int64_t id = 0;
  std::string schemaType;  // "schema_type" when "schemaType" is empty
  std::string schema;
  std::vector<Reference> references;
  std::optional<bool> deleted;
};

inline constexpr int64_t kLatest = -1;

// The registry's endpoints; a flag that is absent adds nothing to the query.
class Endpoints {
 public:
  explicit Endpoints(const SchemaRegistryClient& client) : c_(client) {}
  Result<std::vector<std::string>> GetAllSubjects(const Context& ctx, std::optional<bool> deleted) const;
  Result<std::vector<int64_t>> GetSubjectVersions(const Context& ctx, const std::string& subject,
                                                  std::optional<bool> deleted) const;
  Result<SubjectInfo> GetSubjectVersion(const Context& ctx, const std::string& subject, int64_t version,
                                        std::optional<bool> deleted) const;
  // The subject's compatibility level ("compatibilityLevel").
  Result<std::string> GetSubjectConfig(const Context& ctx, const std::string& subject,
                                       std::optional<bool> default_to_global) const;
  Status DeleteSubject(const Context& ctx, const std::string& subject, std::optional<bool> permanent) const;
  Status AddSubjectVersion(const Context& ctx, const std::string& subject, std::optional<bool> normalize,
                           const std::string& schema, const std::string& schema_type,
                           const std::vector<Reference>& references) const;
  Status DeleteSubjectVersion(const Context& ctx, const std::string& subject, int64_t version,
                              std::optional<bool> permanent) const;
  // The level the registry answers.
  Result<std::string> UpdateSubjectConfig(const Context& ctx, const std::string& subject,
                                          const std::string& level) const;
  Status DeleteSubjectConfig(const Context& ctx, const std::string& subject) const;
  Result<bool> CompatibilityCheck(const Context& ctx, const std::string& subject, int64_t version,
                                  const std::string& schema, const std::string& schema_type,
                                  const std::vector<Reference>& references) const;
  // The schema the registry knows by `id` (its schema, type and
  // references; subject and version are not part of the answer).
  Result<SubjectInfo> GetSchemaById(const Context& ctx, int64_t id) const;

 private:
  const SchemaRegistryClient& c_;
};

// A subject name as one URL path segment: everything outside letters,
// digits and "-._~$&+:=@" percent-encoded.
std::string PathSegment(std::string_view subject);

// The given type, trimmed, when not blank; else "JSON" for a JSON object
// whose "type" is "array" or "object", "AVRO" for "record"; else "AVRO".
std::string ResolveSchemaTypeKind(std::string_view schema_type, std::string_view schema);
// The records (Avro), objects (JSON Schema) or messages and enums
// (Protobuf) of a schema, by its type.
std::vector<api::KafkaSrObject> ParseSchemaStructure(std::string_view schema, std::string_view schema_type);

}  // namespace sr

class SchemaRegistryService {
 public:
  SchemaRegistryService(std::shared_ptr<const KafkaBrokerStorage> storage, log::Logger logger);

  Result<api::KafkaSrSubjectsResponseDto> GetAllSubjects(const Context& ctx, const std::string& broker,
                                                         const std::string& search, int64_t page,
                                                         int64_t per_page) const;
  Status DeleteSubject(const Context& ctx, const std::string& broker, const std::string& subject) const;
  Result<api::KafkaSrSchemasVersionsResponseDto> GetAllSchemasVersions(const Context& ctx, const std::string& broker,
                                                                       const std::string& subject,
                                                                       const std::string& search, int64_t page,
                                                                       int64_t per_page) const;
  Result<api::KafkaSrSchema> GetSchemaForSubjectVersion(const Context& ctx, const std::string& broker,
                                                        const std::string& subject, int64_t version) const;
  Status CreateSubjectVersion(const Context& ctx, const std::string& broker, const std::string& subject,
                              const api::KafkaSrNewVersionRequest& request) const;
  Status DeleteSubjectVersion(const Context& ctx, const std::string& broker, const std::string& subject,
                              int64_t version) const;
  Result<api::KafkaSrSubjectConfig> GetSubjectConfig(const Context& ctx, const std::string& broker,
                                                     const std::string& subject) const;
  Result<api::KafkaSrConfig> CustomizeSubjectConfig(const Context& ctx, const std::string& broker,
                                                    const std::string& subject,
                                                    const std::optional<api::KafkaSrConfig>& config) const;
  Status ResetSubjectConfig(const Context& ctx, const std::string& broker, const std::string& subject) const;
  Result<api::KafkaSrGetStructureForSubjectVersionResponse> GetStructureForSubjectVersion(
      const Context& ctx, const std::string& broker, const std::string& subject, int64_t version, int64_t page,
      const std::string& search, int64_t per_page) const;
  // The levels under which the registry accepts the candidate against the
  // version, asked through a temporary subject that is always removed; when
  // it could not be removed the operation fails and names it.
  Result<std::vector<std::string>> CheckCompatibilityModesAgainst(
      const Context& ctx, const std::string& broker, const std::string& subject, int64_t version,
      const api::KafkaSrCompatibilityCheckRequest& request) const;
  // The latest key and value schemas of a topic ("<topic>-key",
  // "<topic>-value"); a subject that cannot be read is left out.
  Result<api::TopicSchemas> GetTopicSchemas(const Context& ctx, const std::string& broker,
                                            const std::string& topic) const;
  // The latest schema text of a subject; nothing on any failure.
  std::optional<std::string> LatestSchemaText(const Context& ctx, const std::string& broker,
                                              const std::string& subject) const;
  // The type ("AVRO", "JSON", "PROTOBUF") of the schema the broker's
  // registry knows by `id`: none when the broker has no registry or the
  // registry has no such schema; a registry that cannot be asked is the
  // error.
  Result<std::optional<std::string>> SchemaTypeById(const Context& ctx, const std::string& broker,
                                                    int64_t id) const;

  // How long the removal of a temporary subject may take, also when the
  // request that made it has ended.
  static constexpr std::chrono::seconds kCleanupTimeout{15};

 private:
  Result<SchemaRegistryClient> ClientFor(const std::string& broker, bool* force_delete = nullptr) const;
  std::shared_ptr<const KafkaBrokerStorage> storage_;
  log::Logger logger_;
};

}  // namespace zevu::kafka
