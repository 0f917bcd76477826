// What a scenario run reads and writes of its stored scenario in the main
// store's scenarios table: the record by id (any owner) and the status
// alone, so that what a user saves while the scenario runs stays.
// Safe from any thread; statements go through the store's connection.
#pragma once

#include "libs/store/db.h"
#include "libs/workflow/engine/records.h"

namespace zevu::workflow::scenarios {

class ScenarioRecordsRepository final : public engine::ScenarioRecords {
 public:
  explicit ScenarioRecordsRepository(store::DB db) : db_(std::move(db)) {}

  Result<std::optional<engine::ScenarioRecord>> Get(const Context& ctx, std::int64_t id) const override;
  Status SetStatus(const Context& ctx, std::int64_t id, std::string_view status) const override;
  store::DB::WriteFn StatusWrite(std::int64_t id, std::string_view status) const override;

 private:
  store::DB db_;
};

}  // namespace zevu::workflow::scenarios
