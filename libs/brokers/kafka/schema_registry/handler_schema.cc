// The Schema Registry and serdes operations of the "kafka" area over
// SchemaRegistryService and SerdeService. Registry failures answer through
// the Schema Registry error mapping with the broker's name.
#include <algorithm>

#include "api/gen/kafka/types.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/schema_registry/schema_registry.h"
#include "libs/brokers/kafka/schema_registry/serdes.h"
#include "libs/brokers/kafka/words.h"
#include "libs/common/json/reader.h"

namespace zevu::kafka {
namespace {

// Folds a missing, zero or negative number into 0, which the service reads as not given. A page of
// -3 becomes 0 here and then page 1 in the service; a page size of 0 becomes 25.
int64_t Positive(const std::optional<int64_t>& v) { return v && *v > 0 ? *v : 0; }

}  // namespace

// Turns a registry failure into the error result of an operation. It names logger_, so it works
// only inside Handler's member functions, and it is undefined again at the end so that it does not
// leak out of this use.
#define ZEVU_REGISTRY_FAILED(err, broker) \
  std::unexpected(KafkaSchemaRegistryHTTPError(&logger_, (err), BrokerTopicDetails(broker)))

Result<api::GetAllSubjectsResponseObject> Handler::GetAllSubjects(Context& ctx, api::GetAllSubjectsRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  // A missing search becomes an empty string, which the service takes as no filter.
  auto r = svc.GetAllSubjects(ctx, req.BrokerName, req.Params.Search.value_or(""), Positive(req.Params.Page),
                              Positive(req.Params.PerPage));
  if (!r) return ZEVU_REGISTRY_FAILED(r.error(), req.BrokerName);
  return api::GetAllSubjects200JSONResponse{std::move(*r)};
}

Result<api::DeleteSubjectResponseObject> Handler::DeleteSubject(Context& ctx, api::DeleteSubjectRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  // One call may stand for two deletions: the service adds the permanent one when the broker's
  // settings ask for it, and a failure of either is answered the same way.
  if (Status st = svc.DeleteSubject(ctx, req.BrokerName, req.SubjectName); !st) {
    return ZEVU_REGISTRY_FAILED(st.error(), req.BrokerName);
  }
  return api::DeleteSubject200Response{};
}

Result<api::GetAllSchemasVersionsResponseObject> Handler::GetAllSchemasVersions(
    Context& ctx, api::GetAllSchemasVersionsRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  // A subject that does not exist arrives here as a plain service failure and also goes through
  // the registry mapping.
  auto r = svc.GetAllSchemasVersions(ctx, req.BrokerName, req.SubjectName, req.Params.Search.value_or(""),
                                     Positive(req.Params.Page), Positive(req.Params.PerPage));
  if (!r) return ZEVU_REGISTRY_FAILED(r.error(), req.BrokerName);
  return api::GetAllSchemasVersions200JSONResponse{std::move(*r)};
}

Result<api::CreateSubjectVersionResponseObject> Handler::CreateSubjectVersion(
    Context& ctx, api::CreateSubjectVersionRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  // A missing body is refused before the registry is contacted, with the body error and not the
  // registry mapping. The schema text and type are not checked here, so the registry's own answer
  // decides on them.
  if (!req.Body) return std::unexpected(KafkaInvalidBodyError());
  if (Status st = svc.CreateSubjectVersion(ctx, req.BrokerName, req.SubjectName, *req.Body); !st) {
    return ZEVU_REGISTRY_FAILED(st.error(), req.BrokerName);
  }
  return api::CreateSubjectVersion200Response{};
}

Result<api::GetSchemaForSubjectVersionResponseObject> Handler::GetSchemaForSubjectVersion(
    Context& ctx, api::GetSchemaForSubjectVersionRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  auto r = svc.GetSchemaForSubjectVersion(ctx, req.BrokerName, req.SubjectName, req.Version);
  if (!r) return ZEVU_REGISTRY_FAILED(r.error(), req.BrokerName);
  return api::GetSchemaForSubjectVersion200JSONResponse{std::move(*r)};
}

Result<api::DeleteSubjectVersionResponseObject> Handler::DeleteSubjectVersion(
    Context& ctx, api::DeleteSubjectVersionRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  // Like the deletion of a whole subject, this may remove the version permanently in a second
  // request, depending on the broker's settings.
  if (Status st = svc.DeleteSubjectVersion(ctx, req.BrokerName, req.SubjectName, req.Version); !st) {
    return ZEVU_REGISTRY_FAILED(st.error(), req.BrokerName);
  }
  return api::DeleteSubjectVersion200Response{};
}

// Checks the body from cheap to costly before the service runs, because the service registers a
// temporary subject in the registry for each check. The order also decides which error a caller
// with several mistakes sees: body, blank schema, schema type, then JSON syntax.
Result<api::CheckCompatibilityModesAgainstResponseObject> Handler::CheckCompatibilityModesAgainst(
    Context& ctx, api::CheckCompatibilityModesAgainstRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  if (!req.Body) return std::unexpected(KafkaInvalidBodyError());
  const auto& body = *req.Body;
  if (Blank(body.schema)) return std::unexpected(KafkaValidationError("schema is required", "schema"));
  const std::string& type = body.schemaType.str();
  // The comparison is exact, so a lower case "avro" or an empty type is refused with the same
  // message as a missing one.
  if (type != "AVRO" && type != "JSON" && type != "PROTOBUF") {
    return std::unexpected(KafkaValidationError("schemaType is required", "schemaType"));
  }
  // Protobuf schemas are not JSON text, so only Avro and JSON schemas take this test. It proves
  // the syntax alone: {"a":1} passes and is left for the registry to judge.
  if (type != "PROTOBUF" && !json::Valid(body.schema)) {
    return std::unexpected(KafkaValidationError("schema is not valid JSON", "schema"));
  }
  auto r = svc.CheckCompatibilityModesAgainst(ctx, req.BrokerName, req.SubjectName, req.Version, body);
  if (!r) return ZEVU_REGISTRY_FAILED(r.error(), req.BrokerName);
  // The service returns level names as strings; the range constructor turns each into the API's
  // enum type. An empty list is a normal answer, meaning that no level accepted the schema.
  std::vector<api::KafkaSrCompatibilityModeEnum> levels(r->begin(), r->end());
  return api::CheckCompatibilityModesAgainst200JSONResponse{.body = std::move(levels)};
}

Result<api::GetStructureForSubjectVersionResponseObject> Handler::GetStructureForSubjectVersion(
    Context& ctx, api::GetStructureForSubjectVersionRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  // The search text sits between the page and the page size here, unlike in the subject and
  // version lists.
  auto r =
      svc.GetStructureForSubjectVersion(ctx, req.BrokerName, req.SubjectName, req.Version, Positive(req.Params.Page),
                                        req.Params.Search.value_or(""), Positive(req.Params.PerPage));
  if (!r) return ZEVU_REGISTRY_FAILED(r.error(), req.BrokerName);
  return api::GetStructureForSubjectVersion200JSONResponse{std::move(*r)};
}

Result<api::GetSubjectConfigResponseObject> Handler::GetSubjectConfig(Context& ctx,
                                                                      api::GetSubjectConfigRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  auto r = svc.GetSubjectConfig(ctx, req.BrokerName, req.SubjectName);
  if (!r) return ZEVU_REGISTRY_FAILED(r.error(), req.BrokerName);
  return api::GetSubjectConfig200JSONResponse{std::move(*r)};
}

Result<api::CustomizeSubjectConfigResponseObject> Handler::CustomizeSubjectConfig(
    Context& ctx, api::CustomizeSubjectConfigRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  if (!req.Body) return std::unexpected(KafkaInvalidBodyError());
  // The optional body is passed whole, and the service itself tests that it holds a compatibility
  // level. A body without one therefore comes back as a service failure and is answered through
  // the registry mapping, unlike a missing body.
  auto r = svc.CustomizeSubjectConfig(ctx, req.BrokerName, req.SubjectName, req.Body);
  if (!r) return ZEVU_REGISTRY_FAILED(r.error(), req.BrokerName);
  return api::CustomizeSubjectConfig200JSONResponse{std::move(*r)};
}

Result<api::ResetSubjectConfigResponseObject> Handler::ResetSubjectConfig(Context& ctx,
                                                                          api::ResetSubjectConfigRequestObject req) {
  const SchemaRegistryService& svc = *companions_.registry;
  // Removes the level set on the subject itself, after which the registry's global level applies
  // to it.
  if (Status st = svc.ResetSubjectConfig(ctx, req.BrokerName, req.SubjectName); !st) {
    return ZEVU_REGISTRY_FAILED(st.error(), req.BrokerName);
  }
  return api::ResetSubjectConfig200Response{};
}

Result<api::GetSerdesResponseObject> Handler::GetSerdes(Context& ctx, api::GetSerdesRequestObject req) {
  // A blank value counts as missing. This answer comes from the serde service and has no failure
  // path, so the registry mapping plays no part in it.
  if (Blank(req.Params.Use.str())) {
    return std::unexpected(KafkaValidationError("use query parameter is required", "use"));
  }
  return api::GetSerdes200JSONResponse{companions_.serdes->GetSerdes(ctx, req.ClusterName, req.TopicName)};
}

#undef ZEVU_REGISTRY_FAILED

}  // namespace zevu::kafka
