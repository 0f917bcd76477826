/*
 * Runs the registry's changes and reads over the store, the mapper and the family adapters, and
 * keeps no rows between calls. Adding, updating, enabling and copying share one path: read what
 * the store holds, prepare the row, let the family's adapter check it in place, write it, then
 * hand the family its usable rows again. The check precedes the write because its outcome is
 * recorded in the row itself, so the stored row is the checked one. Disabling and deleting run no
 * check but end with the same hand-over. Refusals a caller may want to tell apart are sentinels;
 * other store failures are wrapped with the step that failed.
 */
#include "libs/core/brokers/service.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "libs/store/repository/core.h"

namespace zevu::core::brokers {
namespace {

using store::model::Broker;
using store::model::BrokerDTOInterface;

// Works byte by byte: in the default C locale the bytes of "É" in UTF-8 stay as they are. The
// inner cast is needed because tolower is undefined for the negative values a plain char can hold.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Narrows the range [b, e) from both ends. For "  dst \t" (7 bytes) b stops at 2 and e at 5, which
// leaves "dst"; a name of blanks ends with b == e and gives an empty string.
std::string TrimName(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// A write the store refused because another row holds the name: reported
// as the name-taken error, with the store's text kept.
Error WriteFailure(std::string_view op, const Error& cause) {
  // The constraint text may sit below wraps added on the way up, so the whole chain of causes is
  // searched, starting with `cause` itself. The match relies on SQLite's wording and on the table
  // and column names.
  Error wrapped = Wrap(op, cause);
  for (const Error* e = &cause; e != nullptr; e = e->cause()) {
    if (e->message().find("UNIQUE constraint failed: brokers.name") != std::string::npos) {
      return Error(wrapped.message(), Error(kErrBrokerNameTaken));
    }
  }
  return wrapped;
}

// Compares bytes, so "MAIN" is free while "main" is taken.
bool NameTaken(const std::vector<Broker>& rows, const std::string& name) {
  return std::any_of(rows.begin(), rows.end(), [&](const Broker& b) { return b.Name == name; });
}

}  // namespace

Service::Service(const store::repository::BrokerRepository& repository, const AdapterRegistry& adapters,
                 const DTOMapper& mapper, log::Logger logger)
    : repository_(repository), adapters_(adapters), mapper_(mapper), logger_(std::move(logger)) {}

// The adapter writes its findings into `row`, so callers must run this before they store it.
// Without an adapter the row stays as the caller set it.
void Service::VerifyBroker(const Context& ctx, Broker& row, bool warnings_mode) const {
  auto adapter = adapters_.Get(row.Type);
  if (!adapter) {
    logger_.Error("adapter not found for broker type", {log::F("type", row.Type)});
    return;
  }
  (*adapter)->VerifyBroker(ctx, row, warnings_mode);
}

// Reads the store again instead of passing on the changed row: the adapter gets the family's
// complete usable set, and a broker missing from it is one to drop. An empty set is handed over
// too, as after the last broker's delete. A failure here does not undo the write made before it.
void Service::UpdateBrokersForType(const Context& ctx, const std::string& type) const {
  auto enabled = GetEnabledBrokers(ctx);
  if (!enabled) {
    logger_.Error("failed to get enabled brokers", {log::Err(enabled.error())});
    return;
  }
  std::vector<Broker> own;
  for (auto& b : *enabled) {
    if (b.Type == type) own.push_back(std::move(b));
  }
  auto adapter = adapters_.Get(type);
  if (!adapter) {
    logger_.Error("adapter not found", {log::F("type", type)});
    return;
  }
  (*adapter)->UpdateBrokers(ctx, own);
}

Result<Broker> Service::AddBroker(const Context& ctx, const BrokerDTOInterface& dto, bool force) {
  auto all = repository_.FindAll(ctx);
  if (!all) return Fail(Wrap("failed to get existing brokers", all.error()));
  // Comes before mapping and checking, so a taken name is refused without asking the adapter.
  if (NameTaken(*all, dto.GetName())) return Fail(kErrBrokerNameTaken);
  auto row = mapper_.MapDTOToEntity(dto);
  if (!row) return Fail(Wrap("failed to map DTO to entity", row.error()));
  // Overrides what the record carries. It must stay ahead of the check, which may clear the flag
  // again.
  row->Enabled = true;
  // VerifyBroker merely logs a missing adapter; without this test the row would be stored
  // unchecked.
  if (!adapters_.Get(dto.GetType())) return Fail("unsupported broker type 3: " + dto.GetType());
  VerifyBroker(ctx, *row, force);
  if (auto st = repository_.Create(ctx, *row); !st) return Fail(WriteFailure("failed to save broker", st.error()));
  UpdateBrokersForType(ctx, row->Type);
  logger_.Info("broker added successfully",
               {log::F("name", row->Name), log::F("type", row->Type), log::F("verified", row->Verified)});
  return std::move(*row);
}

// Has no name test of its own: a rename onto another row's name is refused by the store's unique
// constraint, and WriteFailure turns that into the name-taken error. A record without an id and a
// failed lookup both answer not found.
Result<Broker> Service::UpdateBroker(const Context& ctx, const BrokerDTOInterface& dto, bool force) {
  const std::optional<int64_t> id = dto.GetID();
  if (!id) return Fail(kErrBrokerNotFound);
  auto stored = repository_.FindByID(ctx, *id);
  if (!stored) return Fail(Error(kErrBrokerNotFound));
  // KeepStoredSecrets below needs both rows to be of one family.
  if (dto.GetType() != stored->Type) return Fail(kErrBrokerTypeMismatch);
  auto row = mapper_.MapDTOToEntity(dto);
  if (!row) return Fail(Wrap("failed to map DTO to entity", row.error()));
  // Identity and creation time come from the stored row, not from the record.
  row->ID = stored->ID;
  row->CreatedAt = stored->CreatedAt;
  // Must precede the check and the write: a secret still masked would be checked as empty and then
  // stored as empty.
  mapper_.KeepStoredSecrets(dto, *row, *stored);
  if (!adapters_.Get(row->Type)) return Fail("unsupported broker type: " + row->Type);
  VerifyBroker(ctx, *row, force);
  if (auto st = repository_.Update(ctx, *row); !st) return Fail(WriteFailure("failed to update broker", st.error()));
  UpdateBrokersForType(ctx, row->Type);
  return std::move(*row);
}

Result<Broker> Service::EnableBroker(const Context& ctx, int64_t id) {
  auto row = repository_.FindByID(ctx, id);
  if (!row) return Fail(kErrBrokerNotFound);
  if (row->Enabled) return Fail(kErrBrokerAlreadyEnabled);
  // Set before the check; set after it, the flag would hide a failed check.
  row->Enabled = true;
  VerifyBroker(ctx, *row, /*warnings_mode=*/false);
  if (auto st = repository_.Update(ctx, *row); !st) return Fail(Wrap("failed to enable broker", st.error()));
  UpdateBrokersForType(ctx, row->Type);
  logger_.Debug("broker enabled", {log::F("name", row->Name)});
  return std::move(*row);
}

Result<Broker> Service::DisableBroker(const Context& ctx, int64_t id) {
  auto row = repository_.FindByID(ctx, id);
  if (!row) return Fail(kErrBrokerNotFound);
  if (!row->Enabled) return Fail(kErrBrokerAlreadyDisabled);
  // A missing adapter is passed over, so a row of such a family can still be disabled.
  if (auto adapter = adapters_.Get(row->Type)) (*adapter)->OnBrokerDisable(*row);
  // Verified is left as it was; with Enabled false the row is no longer usable anyway.
  row->Enabled = false;
  if (auto st = repository_.Update(ctx, *row); !st) return Fail(Wrap("failed to disable broker", st.error()));
  UpdateBrokersForType(ctx, row->Type);
  logger_.Debug("broker disabled", {log::F("name", row->Name)});
  return std::move(*row);
}

Result<std::string> Service::DeleteBroker(const Context& ctx, int64_t id) {
  // Read before the delete because the type and the name are still needed once the row is gone.
  auto row = repository_.FindByID(ctx, id);
  if (!row) return Fail(kErrBrokerNotFound);
  if (auto st = repository_.Delete(ctx, id); !st) return Fail(Wrap("failed to delete broker", st.error()));
  UpdateBrokersForType(ctx, row->Type);
  logger_.Info("broker deleted", {log::F("name", row->Name)});
  return std::move(row->Name);
}

Result<Broker> Service::CopyBroker(const Context& ctx, int64_t id, const std::string& new_name, bool warnings_mode) {
  const std::string name = TrimName(new_name);
  if (name.empty()) return Fail(kErrBrokerNameRequired);
  auto source = repository_.FindByID(ctx, id);
  if (!source) return Fail(kErrBrokerNotFound);
  auto all = repository_.FindAll(ctx);
  if (!all) return Fail(Wrap("failed to list brokers", all.error()));
  if (NameTaken(*all, name)) return Fail(kErrBrokerNameTaken);
  // Filled field by field, so the source's id, creation time, last error and warnings stay behind.
  Broker row;
  row.Name = name;
  row.Type = source->Type;
  // Taken from the stored row and not from a masked record, so the secrets are copied as well. A
  // source without a property map gives the copy an empty one.
  row.Properties.map.emplace(source->Properties.map.value_or(store::model::StringMap{}));
  row.Enabled = true;
  row.Verified = false;
  if (!adapters_.Get(row.Type)) return Fail("unsupported broker type: " + row.Type);
  VerifyBroker(ctx, row, warnings_mode);
  if (auto st = repository_.Create(ctx, row); !st) return Fail(WriteFailure("failed to save broker", st.error()));
  UpdateBrokersForType(ctx, row.Type);
  logger_.Info("broker copied", {log::F("from", source->Name), log::F("to", row.Name), log::F("type", row.Type)});
  return row;
}

Result<std::vector<Broker>> Service::GetBrokers(const Context& ctx) const { return repository_.FindAll(ctx); }

Result<Broker> Service::GetBrokerByID(const Context& ctx, int64_t id) const {
  auto row = repository_.FindByID(ctx, id);
  if (!row) return Fail(kErrBrokerNotFound);
  return row;
}

Result<std::vector<Broker>> Service::GetBrokersByType(const Context& ctx, const std::string& type) const {
  return repository_.FindByType(ctx, type);
}

Result<std::vector<Broker>> Service::GetBrokersFiltered(const Context& ctx, const std::string& search,
                                                        const std::optional<std::string>& type) const {
  ZEVU_ASSIGN_OR_RETURN(std::vector<Broker> all, repository_.FindAll(ctx));
  const std::string needle = Lower(search);
  std::vector<Broker> out;
  for (auto& b : all) {
    // Both filters must pass, and the order of FindAll is kept. Searching "ALPHA" with type KAFKA
    // keeps the Kafka broker "Alpha" and drops a Redis broker "alphabet" here, before its name is
    // looked at.
    if (type && b.Type != *type) continue;
    if (!needle.empty() && Lower(b.Name).find(needle) == std::string::npos) continue;
    out.push_back(std::move(b));
  }
  return out;
}

Result<std::vector<Broker>> Service::GetEnabledBrokers(const Context& ctx) const {
  return repository_.FindEnabled(ctx);
}

Status Service::ReverifyEnabledBrokersAtStartup(const Context& ctx, std::chrono::milliseconds limit) const {
  // The `core::` is needed: unqualified, the name would find this method instead of the free
  // function.
  return core::ReverifyEnabledBrokersAtStartup(ctx, repository_, adapters_, logger_, limit);
}

Status Service::UpdateAllBrokers(const Context& ctx) const {
  return core::UpdateAllBrokers(ctx, repository_, adapters_);
}

}  // namespace zevu::core::brokers
