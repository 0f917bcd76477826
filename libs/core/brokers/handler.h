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
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/error_map.h"
#include "libs/store/model/broker.h"

namespace zevu::api {
struct BrokerDto;  // libs/common/model/gen/BrokerDto.h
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
  std::string AppVersion;
  // One user owns everything: the connection overview is open to them.
  bool SingleUserMode = false;
};

class BrokersHandler final : public api::BrokersOperations {
 public:
  // `brokers`, `statistics` and `mapper` must outlive the handler; a null
  // `auditor` records nothing.
  BrokersHandler(Service& brokers, StatisticService& statistics, std::shared_ptr<Auditor> auditor,
                 std::shared_ptr<AvailableBrokersProvider> groups, const DTOMapper& mapper, TransferOptions transfer,
                 log::Logger logger);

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
  // Export and import of broker configurations: not served yet (500
  // "unimplemented").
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

  Service& brokers_;
  StatisticService& statistics_;
  std::shared_ptr<Auditor> auditor_;
  std::shared_ptr<AvailableBrokersProvider> groups_;
  const DTOMapper& mapper_;
  TransferOptions transfer_;
  log::Logger logger_;
  ErrorMap errors_;
};

}  // namespace zevu::core::brokers
