// The broker registry service: the one owner of the stored broker rows and
// their rules. It adds, changes, enables, disables, deletes and copies rows,
// checks each new or changed row through its family's adapter, and after
// every change hands the family its usable rows (enabled and verified) again.
//
// A failed check is data, not an error: the row is stored disabled, not
// verified, with its failure text. Failures are values; callers compare the
// sentinels below with Is(), never texts.
//
// Threads: the service holds no lock; any operation may run from any
// thread at the same time as others (request handlers, health sweeps). The
// two name tests (add, copy) are not atomic with their insert: the store's
// unique constraint then refuses the second row, which is reported as the
// same name-taken error. Every store and adapter call gets the caller's
// Context.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/core/brokers/mapping.h"
#include "libs/core/brokers/transfer.h"
#include "libs/core/registry.h"
#include "libs/core/startup.h"
#include "libs/store/model/brokers.h"

namespace zevu::store::repository {
class BrokerRepository;
}

namespace zevu::core::brokers {

inline constexpr Sentinel kErrBrokerNameTaken{"broker with this name already exists"};
inline constexpr Sentinel kErrBrokerNotFound{"broker not found"};
inline constexpr Sentinel kErrBrokerTypeMismatch{"broker type mismatch"};
inline constexpr Sentinel kErrBrokerAlreadyEnabled{"broker is already enabled"};
inline constexpr Sentinel kErrBrokerAlreadyDisabled{"broker is already disabled"};
inline constexpr Sentinel kErrBrokerNameRequired{"broker name is required"};

class Service {
 public:
  // Each referent must outlive the service.
  Service(const store::repository::BrokerRepository& repository, const AdapterRegistry& adapters,
          const DTOMapper& mapper, log::Logger logger);

  // A new row from `dto`, enabled, checked (`force`: failures of the
  // family's optional parts become warnings), stored, handed to its family.
  Result<store::model::Broker> AddBroker(const Context& ctx, const store::model::BrokerDTOInterface& dto, bool force);
  // Replaces the row of the record's id; masked secrets keep their stored
  // values. The family may not change.
  Result<store::model::Broker> UpdateBroker(const Context& ctx, const store::model::BrokerDTOInterface& dto,
                                            bool force);
  // Enables and checks again; a failed check stores it disabled (success).
  Result<store::model::Broker> EnableBroker(const Context& ctx, int64_t id);
  // Releases the family's clients, then stores it disabled.
  Result<store::model::Broker> DisableBroker(const Context& ctx, int64_t id);
  // Deletes; returns the deleted row's name.
  Result<std::string> DeleteBroker(const Context& ctx, int64_t id);
  // A new row with the source's type and properties under `new_name`
  // (trimmed), checked with `warnings_mode`.
  Result<store::model::Broker> CopyBroker(const Context& ctx, int64_t id, const std::string& new_name,
                                          bool warnings_mode);

  Result<std::vector<store::model::Broker>> GetBrokers(const Context& ctx) const;
  // Any failure is kErrBrokerNotFound.
  Result<store::model::Broker> GetBrokerByID(const Context& ctx, int64_t id) const;
  Result<std::vector<store::model::Broker>> GetBrokersByType(const Context& ctx, const std::string& type) const;
  // Rows of family `type` (when given) whose lower-cased name contains the
  // lower-cased `search` (when not empty), by name.
  Result<std::vector<store::model::Broker>> GetBrokersFiltered(const Context& ctx, const std::string& search,
                                                               const std::optional<std::string>& type) const;
  // The usable rows (enabled and verified), by name.
  Result<std::vector<store::model::Broker>> GetEnabledBrokers(const Context& ctx) const;

  // Start-up: every enabled row checked again, concurrently, all within
  // `limit` (libs/core/startup.h); changed rows are saved.
  Status ReverifyEnabledBrokersAtStartup(const Context& ctx,
                                         std::chrono::milliseconds limit = kStartupVerifyLimit) const;
  // Every usable row to every adapter; each keeps its own family's.
  Status UpdateAllBrokers(const Context& ctx) const;

  // Hands family `type` its usable rows again (after a change the service
  // did not make itself, such as the health sweep's disable). Failures are
  // logged.
  void UpdateBrokersForType(const Context& ctx, const std::string& type) const;

  // Export and import (transfer.h).
  //
  // The stored rows named in `names` (byte for byte; each once, names that
  // match nothing ignored), ordered by name, properties in clear.
  // kErrNoBrokersSelected when none matches.
  Result<ExportPayload> BuildExportPayload(const Context& ctx, const std::vector<std::string>& names,
                                           const ExportMeta& meta) const;
  // The format, then the version, then a non-empty broker list.
  static Status ValidateExportPayload(const ExportPayload& payload);
  // One item per file broker, in file order: whether a stored row has
  // exactly its name.
  Result<std::vector<ImportPreviewItem>> PreviewImport(const Context& ctx, const ExportPayload& payload) const;
  // Stores the file's brokers (only those in `names` when given) under
  // `strategy`, each checked by its family first, all rows in one
  // transaction: a store failure leaves the store as it was and is the
  // call's error. A broker that cannot be imported (no name, no family,
  // another family under OVERWRITE) is a FAILED result, not an error.
  // Afterwards every touched family gets its usable rows again. Results in
  // file order.
  Result<std::vector<ImportResultItem>> ImportBrokers(const Context& ctx, const ExportPayload& payload,
                                                      const std::optional<std::vector<std::string>>& names,
                                                      std::string_view strategy);

  const AdapterRegistry& adapters() const { return adapters_; }
  const store::repository::BrokerRepository& repository() const { return repository_; }

 private:
  void VerifyBroker(const Context& ctx, store::model::Broker& row, bool warnings_mode) const;

  const store::repository::BrokerRepository& repository_;
  const AdapterRegistry& adapters_;
  const DTOMapper& mapper_;
  log::Logger logger_;
};

}  // namespace zevu::core::brokers
