/*
 * Turns stored brokers into an export document and brings such a document back into the store.
 * Export picks the named rows, sorts them and stamps the document, while the JSON field tables fix
 * how it is written and read. Preview and import both validate the document before they read the
 * stored rows. Import first decides and checks broker by broker in memory, then saves the
 * surviving rows in one call and refreshes the adapters of the types involved. Its decisions rest
 * on one list read at the start, so a name taken meanwhile shows up only when the save is refused.
 */
#include "libs/core/brokers/transfer.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "libs/common/base/secrets.h"
#include "libs/common/json/codec.h"
#include "libs/common/json/record.h"
#include "libs/core/brokers/service.h"
#include "libs/store/repository/core.h"

namespace zevu::core::brokers {
namespace {

using store::model::Broker;

// M is a pointer to a member, fixed at compile time, so each text field gets its own plain
// function that fits the untyped record pointer of a field table.
template <auto M>
bool NotEmpty(const void* p) {
  return !(static_cast<const json::record_internal::ClassOf<M>*>(p)->*M).empty();
}
// A text member left out when empty.
template <auto M>
constexpr json::FieldDesc UnlessEmpty(std::string_view key) {
  return {key, &NotEmpty<M>, &json::record_internal::WriteAt<M>, &json::record_internal::ReadAt<M>};
}

// The order of the entries is the order of the keys in the written document, so moving one changes
// the output.
constexpr json::FieldDesc kExportedBrokerFields[] = {
    json::Required<&ExportedBroker::Name>("name"),
    json::Required<&ExportedBroker::Type>("type"),
    json::Required<&ExportedBroker::Enabled>("enabled"),
    json::Required<&ExportedBroker::Properties>("properties"),
};

constexpr json::FieldDesc kExportPayloadFields[] = {
    json::Required<&ExportPayload::Format>("format"),
    json::Required<&ExportPayload::Version>("version"),
    json::Required<&ExportPayload::ExportedAt>("exportedAt"),
    UnlessEmpty<&ExportPayload::ExportedBy>("exportedBy"),
    UnlessEmpty<&ExportPayload::SourceVersion>("sourceVersion"),
    json::Required<&ExportPayload::Brokers>("brokers"),
};

// " fresh " has 7 characters: b stops at 1, e at 6, and the 5 between them remain. A text of
// blanks only ends with b == e and gives "". The casts matter because isspace is undefined for
// negative char values, which bytes above 127 can be.
std::string TrimImported(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Texts that keep their sentinel's identity with more said after a colon.
Error WithDetail(const Sentinel& s, std::string_view detail) {
  return Error(std::string(s.text) + ": " + std::string(detail), Error(s));
}

// A store refusal because another row holds the name keeps the store's
// text and is recognisable as the name-taken error.
Error PersistFailure(const Error& cause) {
  // The returned error keeps this wrapped text in both cases; only its identity changes when the
  // chain below holds the name conflict. The match is on SQLite's wording, the one trace the
  // store's refusal leaves here.
  Error wrapped = Wrap("failed to persist imported brokers", cause);
  for (const Error* e = &cause; e != nullptr; e = e->cause()) {
    if (e->message().find("UNIQUE constraint failed: brokers.name") != std::string::npos) {
      return Error(wrapped.message(), Error(kErrBrokerNameTaken));
    }
  }
  return wrapped;
}

}  // namespace

void WriteValue(json::Writer& w, const ExportedBroker& v) { json::WriteRecord(w, &v, kExportedBrokerFields); }
Status ReadValue(json::Reader& r, ExportedBroker& v) {
  return json::ReadRecord(r, &v, kExportedBrokerFields, "ExportedBroker");
}
void WriteValue(json::Writer& w, const ExportPayload& v) { json::WriteRecord(w, &v, kExportPayloadFields); }
Status ReadValue(json::Reader& r, ExportPayload& v) {
  return json::ReadRecord(r, &v, kExportPayloadFields, "ExportPayload");
}

std::string UniqueBrokerName(std::string_view base, const std::set<std::string, std::less<>>& in_use) {
  // Ends because in_use is finite. With "orders" and "orders (1)" in use, n = 1 is taken and
  // "orders (2)" is returned. The caller must add the result to in_use before asking again, or it
  // gets the same name twice.
  for (size_t n = 1;; ++n) {
    std::string name = std::string(base) + " (" + std::to_string(n) + ")";
    if (!in_use.contains(name)) return name;
  }
}

Result<ExportPayload> Service::BuildExportPayload(const Context& ctx, const std::vector<std::string>& names,
                                                  const ExportMeta& meta) const {
  // An empty selection is refused before the store is read; names that match no row lead to the
  // same error further down.
  if (names.empty()) return Fail(kErrNoBrokersSelected);
  auto all = repository_.FindAll(ctx);
  if (!all) return Fail(Wrap("failed to list brokers for export", all.error()));
  const std::set<std::string, std::less<>> wanted(names.begin(), names.end());
  ExportPayload payload;
  // The rows belong to this call, so their texts can be moved out. The name is tested before it is
  // moved.
  for (Broker& b : *all) {
    if (!wanted.contains(b.Name)) continue;
    payload.Brokers.push_back(
        {std::move(b.Name), std::move(b.Type), b.Enabled, b.Properties.map.value_or(store::model::StringMap{})});
  }
  if (payload.Brokers.empty()) return Fail(kErrNoBrokersSelected);
  // Names are unique in the store, so a name's row is taken once however
  // often it is asked for.
  std::sort(payload.Brokers.begin(), payload.Brokers.end(),
            [](const ExportedBroker& a, const ExportedBroker& b) { return a.Name < b.Name; });
  logger_.Info("brokers exported",
               {log::F("count", static_cast<int64_t>(payload.Brokers.size())), log::F("by", meta.ExportedBy)});
  payload.Format = std::string(kExportFormat);
  payload.Version = kExportVersion;
  payload.ExportedAt = json::Time::Now();
  payload.ExportedBy = meta.ExportedBy;
  payload.SourceVersion = meta.SourceVersion;
  return payload;
}

// The order decides which error is seen: a document of another format is reported as such even if
// its version and brokers are wrong too. A missing version reads as 0 and is refused as "version
// 0".
Status Service::ValidateExportPayload(const ExportPayload& payload) {
  if (payload.Format != kExportFormat) return Fail(WithDetail(kErrUnsupportedPayloadFormat, payload.Format));
  if (payload.Version != kExportVersion) {
    return Fail(WithDetail(kErrUnsupportedPayloadFormat, "version " + std::to_string(payload.Version)));
  }
  if (payload.Brokers.empty()) return Fail(kErrImportPayloadEmpty);
  return {};
}

// Writes nothing and checks no connection: it gives one item per broker of the file, in file
// order, by comparing names with the stored rows.
Result<std::vector<ImportPreviewItem>> Service::PreviewImport(const Context& ctx, const ExportPayload& payload) const {
  ZEVU_RETURN_IF_ERROR(ValidateExportPayload(payload));
  auto all = repository_.FindAll(ctx);
  if (!all) return Fail(Wrap("failed to list brokers for import preview", all.error()));
  std::set<std::string, std::less<>> stored;
  for (const Broker& b : *all) stored.insert(b.Name);
  std::vector<ImportPreviewItem> items;
  items.reserve(payload.Brokers.size());
  for (const ExportedBroker& b : payload.Brokers) {
    items.push_back({b.Name, b.Type, std::string(stored.contains(b.Name) ? kConflictNameExists : kConflictNone)});
  }
  return items;
}

// Failures of a single broker become FAILED results and the import goes on. An error return means
// that the document, the strategy, the context or the store stopped the whole import.
Result<std::vector<ImportResultItem>> Service::ImportBrokers(const Context& ctx, const ExportPayload& payload,
                                                             const std::optional<std::vector<std::string>>& names,
                                                             std::string_view strategy_text) {
  ZEVU_RETURN_IF_ERROR(ValidateExportPayload(payload));
  // Strategy names are matched exactly, so "skip" is refused while "" counts as SKIP.
  const std::string_view strategy = strategy_text.empty() ? kStrategySkip : strategy_text;
  if (strategy != kStrategySkip && strategy != kStrategyRename && strategy != kStrategyOverwrite) {
    return Fail(WithDetail(kErrUnsupportedImportStrategy, strategy));
  }
  auto all = repository_.FindAll(ctx);
  if (!all) return Fail(Wrap("failed to list brokers for import", all.error()));

  // What holds each name in use: a stored row, or a row this import writes
  // (by its place in `rows`).
  struct Holder {
    // Points into `all`, which therefore has to stay unchanged until the loop is done. Pending
    // rows are kept by index instead, because `rows` may move its elements as it grows.
    const Broker* stored = nullptr;
    std::optional<size_t> pending;
  };
  std::map<std::string, Holder, std::less<>> holders;
  std::set<std::string, std::less<>> in_use;
  for (const Broker& b : *all) {
    holders[b.Name].stored = &b;
    in_use.insert(b.Name);
  }
  // No list means every broker of the file; an empty list means none, and the import then succeeds
  // with no results.
  std::optional<std::set<std::string, std::less<>>> only;
  if (names) only.emplace(names->begin(), names->end());

  std::vector<ImportResultItem> results;
  std::vector<Broker> rows;
  std::vector<size_t> result_of;  // rows[i] answers results[result_of[i]]
  std::vector<bool> superseded;   // written over by a later row of the file
  std::set<std::string, std::less<>> touched;
  for (const ExportedBroker& in : payload.Brokers) {
    if (only && !only->contains(in.Name)) continue;
    if (ctx.Done()) return Fail(*ctx.Err());
    ImportResultItem result;
    result.SourceName = in.Name;
    result.Name = in.Name;
    result.Type = in.Type;
    // Moves `result` away, so each use must be followed by `continue`.
    auto failed = [&](std::string why) {
      result.Outcome = std::string(kOutcomeFailed);
      result.Error = ScrubSecrets(why);
      results.push_back(std::move(result));
    };
    const std::string name = TrimImported(in.Name);
    if (name.empty()) {
      failed(std::string(kErrBrokerNameRequired.text));
      continue;
    }
    if (!adapters_.Get(in.Type)) {
      failed("unsupported broker type: " + in.Type);
      continue;
    }
    Broker row;
    row.Name = name;
    row.Type = in.Type;
    row.Enabled = in.Enabled;
    // The file carries no verified flag, so the row starts unverified and the check below settles
    // its state.
    row.Verified = false;
    row.Properties.map.emplace(in.Properties);
    std::optional<size_t> replaces;  // the earlier row of this import written over
    // in_use also holds the names this import has added, so the second of two equal names in the
    // file meets the strategy even when the store lacked it.
    if (in_use.contains(name)) {
      if (strategy == kStrategySkip) {
        result.Outcome = std::string(kOutcomeSkipped);
        results.push_back(std::move(result));
        continue;
      }
      if (strategy == kStrategyRename) {
        row.Name = UniqueBrokerName(name, in_use);
        result.Name = row.Name;
        result.Outcome = std::string(kOutcomeRenamed);
      } else {
        // Every name in in_use has an entry here with a stored or a pending row. The pending one
        // goes first, since it is the later content. If "orders" is stored with ID 7 and the file
        // has it twice, the first row takes ID 7, the second takes it from the first, and only the
        // second is written.
        const Holder& h = holders[name];
        const Broker& target = h.pending ? rows[*h.pending] : *h.stored;
        if (target.Type != row.Type) {
          failed(std::string(kErrBrokerTypeMismatch.text));
          continue;
        }
        row.ID = target.ID;  // 0 for a row this import creates: it is created once, with the later content
        row.CreatedAt = target.CreatedAt;
        replaces = h.pending;
        result.Outcome = std::string(kOutcomeOverwritten);
      }
    } else {
      result.Outcome = std::string(kOutcomeCreated);
    }
    // Runs before the row is filed, as it may change the row: one whose check fails is still
    // stored, but disabled.
    VerifyBroker(ctx, row, /*warnings_mode=*/true);
    if (replaces) superseded[*replaces] = true;
    in_use.insert(row.Name);
    // Both sizes are read before the push_backs below, so they are the places the new row and
    // result are about to take.
    holders[row.Name].pending = rows.size();
    touched.insert(row.Type);
    result_of.push_back(results.size());
    results.push_back(std::move(result));
    rows.push_back(std::move(row));
    superseded.push_back(false);
  }
  // A check cut short by the end of the context looks like a failed broker, so nothing is saved
  // once that has happened.
  if (ctx.Done()) return Fail(*ctx.Err());

  // One transaction for every row: all stored or none.
  std::vector<Broker> writes;
  // Maps writes back to rows: with three rows and the first superseded, write_of is {1, 2}.
  std::vector<size_t> write_of;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (superseded[i]) continue;
    writes.push_back(rows[i]);
    write_of.push_back(i);
  }
  if (auto st = repository_.SaveAll(ctx, writes); !st) {
    logger_.Error("failed to persist imported broker", {log::Err(st.error())});
    return Fail(PersistFailure(st.error()));
  }
  // The saved rows go back to their places before the warnings are read. A superseded row stays in
  // `rows`, so its own result still gets the warnings of its own check.
  for (size_t w = 0; w < writes.size(); ++w) rows[write_of[w]] = std::move(writes[w]);
  for (size_t i = 0; i < rows.size(); ++i) {
    results[result_of[i]].Warnings = rows[i].Warnings.map.value_or(std::map<std::string, std::vector<std::string>>{});
  }
  // Comes after the save, so the adapters are handed what is now stored, and once per type however
  // many rows of it were written.
  for (const std::string& type : touched) UpdateBrokersForType(ctx, type);
  logger_.Info("brokers imported",
               {log::F("requested", static_cast<int64_t>(results.size())), log::F("strategy", std::string(strategy))});
  return results;
}

}  // namespace zevu::core::brokers
