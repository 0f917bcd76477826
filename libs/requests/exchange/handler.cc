#include "libs/requests/exchange/handler.h"

#include <utility>

#include "api/gen/collection_exchange/types.h"
#include "api/runtime/adapter.h"
#include "api/runtime/multipart.h"
#include "libs/requests/collections/errors.h"
#include "libs/requests/exchange/document.h"
#include "libs/requests/exchange/foreign.h"
#include "libs/requests/exchange/service.h"

namespace zevu::requests::exchange {
namespace {

using collections::ValidationError;

bool KnownType(const std::string& t) { return t == "ZEVU" || t == "OPENAPI" || t == "POSTMAN" || t == "INSOMNIA"; }

// The bytes of the first part named `field`.
Result<std::string> ReadField(const api::MultipartBody& body, std::string_view field) {
  if (body.exchange == nullptr && body.boundary.empty()) return Fail(ValidationError("missing multipart body", field));
  api::MultipartReader parts(body);
  for (;;) {
    auto part = parts.Next(kImportFileLimit);
    if (!part) {
      if (part.error().Is(api::kErrMultipartPartTooLarge) && parts.last_name() == field)
        return Fail(
            ValidationError("source file is larger than " + std::to_string(kImportFileLimit >> 20) + " MiB", field));
      if (part.error().Is(api::kErrMultipartMalformed) || part.error().Is(api::kErrMultipartPartTooLarge))
        return Fail(ValidationError("invalid source file", field));
      return Fail(part.error());
    }
    if (!*part) return Fail(ValidationError("invalid source file", field));
    const std::string name = (*part)->disposition == "form-data" ? (*part)->name : std::string();
    if (name == field) return std::string((*part)->data);
  }
}

}  // namespace

ExchangeHandler::ExchangeHandler(std::shared_ptr<const ExchangeService> service, log::Logger logger)
    : service_(std::move(service)), logger_(std::move(logger)) {}

Result<api::ImportCollectionResponseObject> ExchangeHandler::ImportCollection(
    Context& ctx, api::ImportCollectionRequestObject request) {
  const std::string type = request.Params.Type.str();
  if (!KnownType(type)) return Fail(ValidationError("invalid external collection type", "type"));
  ZEVU_ASSIGN_OR_RETURN(std::string content, ReadField(request.Body, "source"));
  auto dto = service_->ImportCollection(ctx, request.Params.CollectionName, type, content);
  if (!dto) {
    return Fail(collections::CollectionsHTTPError(logger_, dto.error(),
                                                  {{"collectionName", request.Params.CollectionName}, {"type", type}}));
  }
  api::ImportCollection200JSONResponse out;
  static_cast<api::CollectionDto&>(out) = std::move(*dto);
  return out;
}

Result<api::ExportCollectionResponseObject> ExchangeHandler::ExportCollection(
    Context& ctx, api::ExportCollectionRequestObject request) {
  const std::string type = request.Params.Type.str();
  if (!KnownType(type)) return Fail(ValidationError("invalid external collection type", "type"));
  ExportOptions options;
  if (type == "OPENAPI" && request.Params.Format) {
    const std::string& f = request.Params.Format->str();
    if (f != "JSON" && f != "YAML") return Fail(ValidationError("invalid document format", "format"));
    options.format = f;
  }
  options.include_credentials = request.Params.IncludeCredentials.value_or(false);
  auto details = collections::WithID({}, "collectionId", request.Id);
  auto exported = service_->ExportCollection(ctx, request.Id, type, options);
  if (!exported) return Fail(collections::CollectionsHTTPError(logger_, exported.error(), details));
  std::string bytes;
  const Doc& doc = exported->document;
  if (options.format == "YAML") {
    auto yaml = doc.is_null() ? Result<std::string>("{}\n") : WriteYAML(doc);
    if (!yaml) {
      logger_.Error("rest export marshal", {log::Err(yaml.error())});
      return Fail(collections::CollectionsHTTPError(logger_, yaml.error(), details));
    }
    bytes = std::move(*yaml);
  } else {
    bytes = doc.is_null() ? std::string("{}") : WriteJSON(doc);
  }
  api::ExportCollection200ApplicationoctetStreamResponse out;
  out.ContentLength = static_cast<int64_t>(bytes.size());
  out.Body = api::StringSource(std::move(bytes));
  return out;
}

std::shared_ptr<ExchangeHandler> NewExchangeHandler(store::DB db,
                                                    std::shared_ptr<const collections::CollectionsService> collections,
                                                    std::shared_ptr<const collections::Registry> registry,
                                                    std::shared_ptr<const collections::UserProvider> users,
                                                    std::shared_ptr<const collections::RequestSecrets> secrets,
                                                    log::Logger logger) {
  auto parser =
      std::make_shared<const RestParser>(ZevuParser(users, db, registry), std::make_shared<const OpenApiParser>(users),
                                         std::make_shared<const PostmanParser>(), registry, logger);
  auto service = std::make_shared<const ExchangeService>(db, std::move(collections), registry, users, parser,
                                                        std::move(secrets));
  return std::make_shared<ExchangeHandler>(std::move(service), std::move(logger));
}

}  // namespace zevu::requests::exchange
