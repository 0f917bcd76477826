// The brokers area of the interface: listing, paging, adding, updating,
// enabling, disabling, copying and deleting stored brokers over the
// registry service.
//
// Every successful change is followed, before the answer, by one health
// sweep (so the answer and the next health list see the new set of usable
// brokers) and one audit record. Every failure leaves through the area's
// error table (handler.cc): the registry's sentinels as their catalogue
// codes, anything unknown as SOMETHING_WENT_WRONG.
//
// Threads: the handler holds no state of its own; its operations run on
// the handler pool, several at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/gen/brokers/operations.h"
#include "api/runtime/bodies.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/brokers/transfer.h"
#include "libs/core/error_map.h"
#include "libs/store/model/broker.h"

namespace zevu::api {
struct BrokerDto;  // libs/common/model/gen/BrokerDto.h
}
namespace zevu::store::security {
class PortableSealer;  // libs/store/security/portable.h
}

namespace zevu::core::brokers {

class Service;
class StatisticService;

// Which stored rows the caller may see (the user groups decide; every row
// when groups are not in use).
class AvailableBrokersProvider {
 public:
  virtual ~AvailableBrokersProvider() = default;
  virtual Result<std::vector<store::model::Broker>> GetUserAvailableBrokers(const Context& ctx) const = 0;
};

// Every stored row for every caller.
std::shared_ptr<AvailableBrokersProvider> AllBrokersProvider(const Service& brokers);

// Records what a user did. Never fails toward its caller.
class Auditor {
 public:
  virtual ~Auditor() = default;
  virtual void DoAudit(const Context& ctx, std::string_view code, const std::map<std::string, std::string>& args) = 0;
};

struct TransferOptions {
  // The backend's version, written into exports ("0.0.0-dev" when empty).
  std::string AppVersion;
  // One user owns everything: the connection overview, export and import
  // are open to them. Otherwise only to administrators.
  bool SingleUserMode = false;
};

// Bounds of the import form.
inline constexpr size_t kImportPartLimit = 64u << 20;  // bytes of one part
inline constexpr size_t kImportMaxParts = 10000;

class BrokersHandler final : public api::BrokersOperations {
 public:
  // `brokers`, `statistics` and `mapper` must outlive the handler; a null
  // `auditor` records nothing.
  BrokersHandler(Service& brokers, StatisticService& statistics, std::shared_ptr<Auditor> auditor,
                 std::shared_ptr<AvailableBrokersProvider> groups, const DTOMapper& mapper, TransferOptions transfer,
                 log::Logger logger);
  ~BrokersHandler() override;

  Result<api::GetBrokersResponseObject> GetBrokers(Context& ctx, api::GetBrokersRequestObject request) override;
  Result<api::GetManagementBrokersResponseObject> GetManagementBrokers(
      Context& ctx, api::GetManagementBrokersRequestObject request) override;
  Result<api::AddBrokerResponseObject> AddBroker(Context& ctx, api::AddBrokerRequestObject request) override;
  Result<api::UpdateBrokerResponseObject> UpdateBroker(Context& ctx, api::UpdateBrokerRequestObject request) override;
  Result<api::GetAllBrokerConnectionsResponseObject> GetAllBrokerConnections(
      Context& ctx, api::GetAllBrokerConnectionsRequestObject request) override;
  Result<api::CopyBrokerByIdResponseObject> CopyBrokerById(Context& ctx,
                                                           api::CopyBrokerByIdRequestObject request) override;
  Result<api::DisableBrokerByIdResponseObject> DisableBrokerById(Context& ctx,
                                                                 api::DisableBrokerByIdRequestObject request) override;
  Result<api::EnableBrokerByIdResponseObject> EnableBrokerById(Context& ctx,
                                                               api::EnableBrokerByIdRequestObject request) override;
  Result<api::DeleteBrokerByIdResponseObject> DeleteBrokerById(Context& ctx,
                                                               api::DeleteBrokerByIdRequestObject request) override;
  // Export and import of broker configurations (transfer.h): a download of
  // the chosen brokers sealed with the request's pass phrase; the preview
  // of an import file; the import under a conflict strategy, followed by a
  // sweep and an audit record. Key derivations are bounded process-wide by
  // the handler's sealer.
  Result<api::ExportBrokersResponseObject> ExportBrokers(Context& ctx,
                                                         api::ExportBrokersRequestObject request) override;
  Result<api::ImportBrokersResponseObject> ImportBrokers(Context& ctx,
                                                         api::ImportBrokersRequestObject request) override;
  Result<api::PreviewBrokersImportResponseObject> PreviewBrokersImport(
      Context& ctx, api::PreviewBrokersImportRequestObject request) override;

  // The answer for a registry failure, with `details` for the known ones.
  Error BrokersHTTPError(const Error& err, apierror::Details details = {}) const;

 private:
  Result<api::BrokerDto> MapEntityToAPIBroker(const store::model::Broker& row) const;
  // The sweep, then the audit record: what follows every change.
  void AfterChange(const Context& ctx, std::string_view code, const std::map<std::string, std::string>& args);
  // The import steps shared by the preview and the import (handler_transfer.cc).
  Status EnsureTransferAllowed(const Context& ctx) const;
  struct ImportForm;
  Result<ImportForm> ReadImportForm(const api::MultipartBody& body) const;
  Result<ExportPayload> DecodeImportPayload(const Context& ctx, const ImportForm& form) const;
  Error TransferPayloadError(const Error& err) const;

  Service& brokers_;
  StatisticService& statistics_;
  std::shared_ptr<Auditor> auditor_;
  std::shared_ptr<AvailableBrokersProvider> groups_;
  const DTOMapper& mapper_;
  TransferOptions transfer_;
  log::Logger logger_;
  ErrorMap errors_;
  std::unique_ptr<store::security::PortableSealer> sealer_;
};

}  // namespace zevu::core::brokers
