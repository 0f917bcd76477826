/*
 * Serves the broker operations by calling the registry service and turning its rows or errors into
 * API answers. An add or update body is encoded to JSON and decoded into the record of its type,
 * while a returned row goes through the mapper and JSON back into the API type. Changes share one
 * order: service call, mapping of the row where one is answered, sweep and audit, answer. The
 * lists for users are cut down to the rows that `groups_` grants the caller, by name for
 * statistics and by id for management. Registry errors pass through `errors_`, so a sentinel is
 * tied to its answer in one table.
 */
#include "libs/core/brokers/handler.h"

#include <cctype>
#include <set>
#include <utility>

#include "api/gen/brokers/types.h"
#include "libs/common/auth/call_context.h"
#include "libs/common/duration/paginate.h"
#include "libs/common/errors/codes/brokers.h"
#include "libs/common/errors/codes/common.h"
#include "libs/common/json/codec.h"
#include "libs/core/broker_type.h"
#include "libs/core/brokers/service.h"
#include "libs/core/brokers/statistics.h"
#include "libs/store/repository/core.h"
#include "libs/store/security/portable.h"

namespace zevu::core::brokers {
namespace {

using store::model::Broker;
using store::model::BrokerDTOInterface;

// The registry's failures and their answers; anything else is logged as
// "brokers handler error" and answered SOMETHING_WENT_WRONG.
constexpr ErrorMap::Entry kBrokersErrors[] = {
    {&kErrBrokerNotFound, apierror::kBrokerNotFound},
    {&kErrBrokerNameTaken, apierror::kBrokerAlreadyExist},
    {&kErrBrokerTypeMismatch, apierror::kBrokerTypesNotMatch},
    {&kErrBrokerAlreadyEnabled, apierror::kBrokerAlreadyEnabled},
    {&kErrBrokerAlreadyDisabled, apierror::kBrokerAlreadyDisabled},
    {&kErrBrokerNameRequired, apierror::kValidationError, 0, /*pass_text=*/true},
};

// `text` fills the message and `field` travels in the details, so a client can tie the failure to
// one input, as in "name" with "name is required".
Error ValidationFieldError(std::string_view field, std::string_view text) {
  return apierror::ToHTTPError(
      apierror::New(apierror::kValidationError, {text}, {}, 0, apierror::Details{{"field", std::string(field)}}));
}

Error ValidationError(std::string_view text) {
  return apierror::ToHTTPError(apierror::New(apierror::kValidationError, {text}));
}

// Carries no cause to the client; the underlying error is visible only where the caller logs it.
Error SerializeHTTPError() { return apierror::ToHTTPError(apierror::New(apierror::kSomethingWentWrong)); }

std::string Trim(std::string_view s) {
  // The kept text is the half-open window [b, e). For " ab " the loops stop at b = 1 and e = 3,
  // which keeps two characters; blank text ends with b == e and gives an empty string. The casts
  // matter because `isspace` is undefined for negative char values.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The stored-model record of a request body, chosen by its "type" among the
// records the families filed. A body that names no family is the caller's
// mistake and answered as such.
Result<std::shared_ptr<BrokerDTOInterface>> BrokerDTOFromAPIBody(const std::optional<api::BrokerDto>& body,
                                                                 const store::model::BrokerRecordFactory& records) {
  if (!body) return Fail(ValidationError("invalid request body"));
  auto text = json::Encode(*body);
  if (!text) return Fail(ValidationError("invalid request body"));
  // Tested before the record is decoded, so that an unknown type is answered with the "type" field
  // in its details and not as a general decoding message.
  if (!ParseBrokerType(body->type.str())) {
    return Fail(ValidationFieldError("type", "unknown broker type: " + body->type.str()));
  }
  // The JSON text is the bridge between the API type and the family's record. A decoding failure
  // is answered with its own message, as the fault lies in the body.
  auto dto = store::model::UnmarshalBrokerDTO(*text, records);
  if (!dto) return Fail(ValidationError(dto.error().message()));
  return std::move(*dto);
}

// Goes through JSON because the record is reached only by its interface, while the API type is a
// concrete struct. A decoding error is returned as it is; the handler's operations turn it into an
// answer.
Result<api::BrokerDto> BrokerDTOInterfaceToAPIDto(const std::shared_ptr<BrokerDTOInterface>& dto) {
  std::string text = store::model::BrokerDTOWrapper{dto}.MarshalJSON();
  api::BrokerDto out;
  ZEVU_RETURN_IF_ERROR(json::Decode(text, out));
  return out;
}

// The fallback when no groups are given. It asks the service anew on each call and keeps no rows
// of its own.
class AllBrokers final : public AvailableBrokersProvider {
 public:
  explicit AllBrokers(const Service& brokers) : brokers_(brokers) {}
  Result<std::vector<Broker>> GetUserAvailableBrokers(const Context& ctx) const override {
    return brokers_.GetBrokers(ctx);
  }

 private:
  // Not owned: the service must outlive this provider, however long the shared pointer to the
  // provider is kept.
  const Service& brokers_;
};

}  // namespace

std::shared_ptr<AvailableBrokersProvider> AllBrokersProvider(const Service& brokers) {
  return std::make_shared<AllBrokers>(brokers);
}

BrokersHandler::BrokersHandler(Service& brokers, StatisticService& statistics, std::shared_ptr<Auditor> auditor,
                               std::shared_ptr<AvailableBrokersProvider> groups, const DTOMapper& mapper,
                               TransferOptions transfer, log::Logger logger)
    : brokers_(brokers),
      statistics_(statistics),
      auditor_(std::move(auditor)),
      groups_(groups ? std::move(groups) : AllBrokersProvider(brokers)),
      mapper_(mapper),
      transfer_(std::move(transfer)),
      logger_(logger),
      errors_("brokers handler error", kBrokersErrors, logger),
      sealer_(std::make_unique<store::security::PortableSealer>()) {
  // Tests the member, since the parameter has already been moved from.
  if (transfer_.AppVersion.empty()) transfer_.AppVersion = "0.0.0-dev";
}

// Defined here, where portable.h is included: the header only declares PortableSealer, and its
// unique_ptr needs the complete type to delete it.
BrokersHandler::~BrokersHandler() = default;

Error BrokersHandler::BrokersHTTPError(const Error& err, apierror::Details details) const {
  // The missing-name sentinel gets the field "brokerName" added here, so no caller has to. Entries
  // are told apart by the address of their sentinel, not by text or code.
  if (const ErrorMap::Entry* e = errors_.Find(err); e && e->sentinel == &kErrBrokerNameRequired) {
    details["field"] = std::string("brokerName");
  }
  return errors_.Map(err, std::move(details));
}

// Mapper and decoding errors come back unchanged; callers answer them with SerializeHTTPError, not
// through the registry's table.
Result<api::BrokerDto> BrokersHandler::MapEntityToAPIBroker(const Broker& row) const {
  auto dto = mapper_.MapEntityToDTO(row);
  if (!dto) return Fail(dto.error());
  return BrokerDTOInterfaceToAPIDto(*dto);
}

void BrokersHandler::AfterChange(const Context& ctx, std::string_view code,
                                 const std::map<std::string, std::string>& args) {
  // The sweep comes first, so the statistics are refreshed before the change is recorded. Call
  // this only after the service has reported success.
  statistics_.SweepAfterChange();
  if (auditor_) auditor_->DoAudit(ctx, code, args);
}

// Statistics are matched to visible rows by name. An entry without a name, or whose name is not
// among the caller's rows, is left out of the answer.
Result<api::GetBrokersResponseObject> BrokersHandler::GetBrokers(Context& ctx, api::GetBrokersRequestObject) {
  std::vector<api::BrokerStatistic> all = statistics_.GetStatistics();
  auto available = groups_->GetUserAvailableBrokers(ctx);
  if (!available) {
    logger_.Error("failed to resolve available brokers", {log::Err(available.error())});
    return Fail(SerializeHTTPError());
  }
  std::set<std::string, std::less<>> names;
  for (const auto& row : *available) names.insert(row.Name);
  api::GetBrokers200JSONResponse r;
  // Created before the loop, so that a caller with no visible broker gets an empty list and not a
  // missing body.
  r.body.emplace();
  for (auto& s : all) {
    if (s.name && names.contains(*s.name)) r.body->push_back(std::move(s));
  }
  return api::GetBrokersResponseObject(std::move(r));
}

// Filters by search and type, keeps the rows the caller may see, cuts out the page, and maps only
// that page. Visibility must come before paging: otherwise pages would have gaps and the page
// count would include hidden brokers.
Result<api::GetManagementBrokersResponseObject> BrokersHandler::GetManagementBrokers(
    Context& ctx, api::GetManagementBrokersRequestObject request) {
  const auto& p = request.Params;
  // An absent type stays an empty optional, distinct from an empty text; an absent search becomes
  // an empty text.
  std::optional<std::string> type;
  if (p.Type) type = p.Type->str();
  auto rows = brokers_.GetBrokersFiltered(ctx, p.Search.value_or(""), type);
  if (!rows) {
    logger_.Error("failed to get brokers", {log::Err(rows.error())});
    return Fail(BrokersHTTPError(rows.error()));
  }
  auto available = groups_->GetUserAvailableBrokers(ctx);
  if (!available) {
    logger_.Error("failed to get brokers", {log::Err(available.error())});
    return Fail(BrokersHTTPError(available.error()));
  }
  // Matching by id keeps the order in which the service returned the filtered rows.
  std::set<int64_t> ids;
  for (const auto& row : *available) ids.insert(row.ID);
  std::vector<Broker> kept;
  for (auto& row : *rows) {
    if (ids.contains(row.ID)) kept.push_back(std::move(row));
  }

  const int64_t count = static_cast<int64_t>(kept.size());
  // The count used when paging is off: 25 visible rows give one page holding all of them, no rows
  // give 0 pages.
  int64_t page_count = count > 0 ? 1 : 0;
  std::vector<Broker> page;
  // A missing, zero or negative PerPage turns paging off. With paging on, a missing Page or one
  // below 1 means page 1.
  if (p.PerPage && *p.PerPage > 0) {
    // Pages far past the end are empty: the window never overflows.
    const duration::PageRange r = duration::WindowOf(kept.size(), p.Page && *p.Page > 0 ? *p.Page : 1, *p.PerPage);
    page_count = r.pages;
    // `kept` is given away here, so its size has to be read before this point.
    page = duration::TakeRange(std::move(kept), r);
  } else {
    page = std::move(kept);
  }

  auto dtos = mapper_.MapEntitiesToDTOs(page);
  if (!dtos) {
    logger_.Error("failed to map brokers to DTOs", {log::Err(dtos.error())});
    return Fail(SerializeHTTPError());
  }
  api::GetManagementBrokers200JSONResponse r;
  r.brokers.emplace();
  // One row that cannot be converted fails the whole answer; a shortened page would not agree with
  // the page count.
  for (const auto& dto : *dtos) {
    auto item = BrokerDTOInterfaceToAPIDto(dto);
    if (!item) {
      logger_.Error("failed to map broker to API DTO", {log::Err(item.error())});
      return Fail(SerializeHTTPError());
    }
    r.brokers->push_back(std::move(*item));
  }
  r.pageCount = page_count;
  return api::GetManagementBrokersResponseObject(std::move(r));
}

Result<api::AddBrokerResponseObject> BrokersHandler::AddBroker(Context& ctx, api::AddBrokerRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto dto, BrokerDTOFromAPIBody(request.Body, mapper_));
  // Checked here so that the answer names the body's field "name"; the registry's own missing-name
  // error is reported under "brokerName".
  if (dto->GetName().empty()) return Fail(ValidationFieldError("name", "name is required"));
  // An absent force flag counts as false.
  auto row = brokers_.AddBroker(ctx, *dto, request.Params.Force.value_or(false));
  if (!row) {
    logger_.Error("failed to add broker", {log::Err(row.error())});
    return Fail(BrokersHTTPError(row.error()));
  }
  auto out = MapEntityToAPIBroker(*row);
  if (!out) {
    logger_.Error("failed to map broker to DTO", {log::Err(out.error())});
    return Fail(SerializeHTTPError());
  }
  // Reached only when the row was both stored and mapped. The name is taken from the returned row,
  // not from the request.
  AfterChange(ctx, "CREATE_BROKER", {{"brokerName", row->Name}});
  api::AddBroker200JSONResponse r;
  // The response type derives from BrokerDto; the cast assigns just that base part, which is the
  // whole mapped broker.
  static_cast<api::BrokerDto&>(r) = std::move(*out);
  return api::AddBrokerResponseObject(std::move(r));
}

Result<api::UpdateBrokerResponseObject> BrokersHandler::UpdateBroker(Context& ctx,
                                                                     api::UpdateBrokerRequestObject request) {
  ZEVU_ASSIGN_OR_RETURN(auto dto, BrokerDTOFromAPIBody(request.Body, mapper_));
  // The id in the body is what selects the row to update, so a body without one is refused before
  // the service is called.
  if (!dto->GetID()) return Fail(ValidationFieldError("id", "id is required"));
  auto row = brokers_.UpdateBroker(ctx, *dto, request.Params.Force.value_or(false));
  if (!row) {
    logger_.Error("failed to update broker", {log::Err(row.error())});
    return Fail(BrokersHTTPError(row.error()));
  }
  auto out = MapEntityToAPIBroker(*row);
  if (!out) {
    logger_.Error("failed to map broker to DTO", {log::Err(out.error())});
    return Fail(SerializeHTTPError());
  }
  AfterChange(ctx, "UPDATE_BROKER", {{"brokerName", row->Name}});
  api::UpdateBroker200JSONResponse r;
  static_cast<api::BrokerDto&>(r) = std::move(*out);
  return api::UpdateBrokerResponseObject(std::move(r));
}

Result<api::GetAllBrokerConnectionsResponseObject> BrokersHandler::GetAllBrokerConnections(
    Context& ctx, api::GetAllBrokerConnectionsRequestObject) {
  // Outside single-user mode this needs an administrator, because the rows below are read straight
  // from the repository and are not narrowed by `groups_`.
  if (!transfer_.SingleUserMode && !auth::IsAdminContext(ctx)) {
    return Fail(apierror::ToHTTPError(apierror::New(apierror::kAccessDenied)));
  }
  auto rows = brokers_.repository().FindAll(ctx);
  if (!rows) {
    logger_.Error("failed to get brokers for connections", {log::Err(rows.error())});
    return Fail(SerializeHTTPError());
  }
  api::GetAllBrokerConnections200JSONResponse r;
  r.brokerTypes = BuildBrokerConnectionsResponse(*rows);
  return api::GetAllBrokerConnectionsResponseObject(std::move(r));
}

Result<api::CopyBrokerByIdResponseObject> BrokersHandler::CopyBrokerById(Context& ctx,
                                                                         api::CopyBrokerByIdRequestObject request) {
  // Trimmed before both the test and the copy, so "  Main " creates "Main" and a name of blanks is
  // refused.
  const std::string name = Trim(request.Params.BrokerName);
  if (name.empty()) return Fail(ValidationFieldError("brokerName", "brokerName is required"));
  auto copy = brokers_.CopyBroker(ctx, request.Id, name, /*warnings_mode=*/false);
  if (!copy) {
    logger_.Error("failed to copy broker", {log::Err(copy.error())});
    // The source id and the wanted name go into the details, so the client can tell which copy
    // failed.
    return Fail(BrokersHTTPError(copy.error(), {{"id", request.Id}, {"brokerName", name}}));
  }
  auto out = MapEntityToAPIBroker(*copy);
  if (!out) {
    logger_.Error("failed to map copied broker to DTO", {log::Err(out.error())});
    return Fail(SerializeHTTPError());
  }
  // The source's id is recorded beside the copy's name, as the copied row alone does not say where
  // it came from.
  AfterChange(ctx, "COPY_BROKER", {{"brokerName", copy->Name}, {"sourceId", std::to_string(request.Id)}});
  api::CopyBrokerById200JSONResponse r;
  static_cast<api::BrokerDto&>(r) = std::move(*out);
  return api::CopyBrokerByIdResponseObject(std::move(r));
}

Result<api::DisableBrokerByIdResponseObject> BrokersHandler::DisableBrokerById(
    Context& ctx, api::DisableBrokerByIdRequestObject request) {
  // When the service reports that the broker is already disabled, the table gives that its own
  // code, and neither sweep nor audit follows.
  auto row = brokers_.DisableBroker(ctx, request.Id);
  if (!row) {
    logger_.Error("failed to disable broker", {log::Err(row.error())});
    return Fail(BrokersHTTPError(row.error()));
  }
  auto out = MapEntityToAPIBroker(*row);
  if (!out) return Fail(SerializeHTTPError());
  AfterChange(ctx, "DISABLE_BROKER", {{"brokerName", row->Name}});
  api::DisableBrokerById200JSONResponse r;
  static_cast<api::BrokerDto&>(r) = std::move(*out);
  return api::DisableBrokerByIdResponseObject(std::move(r));
}

Result<api::EnableBrokerByIdResponseObject> BrokersHandler::EnableBrokerById(
    Context& ctx, api::EnableBrokerByIdRequestObject request) {
  // Mirrors disabling: an already enabled broker is an error with its own code, not a silent
  // success.
  auto row = brokers_.EnableBroker(ctx, request.Id);
  if (!row) {
    logger_.Error("failed to enable broker", {log::Err(row.error())});
    return Fail(BrokersHTTPError(row.error()));
  }
  auto out = MapEntityToAPIBroker(*row);
  if (!out) return Fail(SerializeHTTPError());
  AfterChange(ctx, "ENABLE_BROKER", {{"brokerName", row->Name}});
  api::EnableBrokerById200JSONResponse r;
  static_cast<api::BrokerDto&>(r) = std::move(*out);
  return api::EnableBrokerByIdResponseObject(std::move(r));
}

Result<api::DeleteBrokerByIdResponseObject> BrokersHandler::DeleteBrokerById(
    Context& ctx, api::DeleteBrokerByIdRequestObject request) {
  // The service hands back the name of the deleted broker, which the audit record needs and the
  // request, holding only an id, cannot supply.
  auto name = brokers_.DeleteBroker(ctx, request.Id);
  if (!name) {
    logger_.Error("failed to delete broker", {log::Err(name.error())});
    return Fail(BrokersHTTPError(name.error(), {{"id", request.Id}}));
  }
  AfterChange(ctx, "DELETE_BROKER", {{"brokerName", *name}});
  return api::DeleteBrokerByIdResponseObject(api::DeleteBrokerById200Response{});
}

}  // namespace zevu::core::brokers
