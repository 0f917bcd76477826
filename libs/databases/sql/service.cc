#include "libs/databases/sql/service.h"

#include <algorithm>
#include <limits>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "libs/common/base/text.h"
#include "libs/core/user/service.h"
#include "libs/databases/credentials/errors.h"
#include "libs/databases/credentials/service.h"
#include "libs/databases/sqlclient/sqlclient.h"

namespace zevu::sql {
namespace {

using Clock = std::chrono::steady_clock;
using sqlclient::Column;
using sqlclient::Value;

// Roughly what a value holds in memory.
size_t SizeOf(const Value& v) {
  size_t n = sizeof(Value);
  if (v.kind() == json::Any::Kind::kString) n += v.as_string().size();
  return n;
}

std::string NewResultID() {
  static thread_local std::mt19937_64 gen(std::random_device{}());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 2; ++i) {
    uint64_t r = gen();
    for (int k = 0; k < 16; ++k) out += kHex[(r >> (4 * k)) & 15];
  }
  return out;
}

// Where a page starts and how many rows it holds (0: every row).
struct Window {
  uint64_t start = 0;
  uint64_t size = 0;
};

Window WindowOf(int64_t page, int64_t per_page) {
  Window w;
  if (per_page <= 0) return w;
  w.size = static_cast<uint64_t>(per_page);
  uint64_t before = static_cast<uint64_t>(page - 1);
  w.start =
      before > std::numeric_limits<uint64_t>::max() / w.size ? std::numeric_limits<uint64_t>::max() : before * w.size;
  return w;
}

// The rows of one page while a result is read; with a budget, also every
// row until they no longer fit in it.
class PageSink final : public sqlclient::RowSink {
 public:
  PageSink(Window w, size_t keep_budget) : w_(w), budget_(keep_budget) {}

  Status Begin(std::vector<Column> cols) override {
    columns = std::move(cols);
    page.clear();
    all.clear();
    total = 0;
    bytes = 0;
    too_large = false;
    return {};
  }
  Status Row(std::vector<Value> values) override {
    bool in_page = total >= w_.start && (w_.size == 0 || page.size() < w_.size);
    if (budget_ > 0 && !too_large) {
      for (const Value& v : values) bytes += SizeOf(v);
      if (bytes > budget_) {
        too_large = true;
        all.clear();
        all.shrink_to_fit();
      } else {
        if (in_page) page.push_back(values);
        all.push_back(std::move(values));
        ++total;
        return {};
      }
    }
    if (in_page) page.push_back(std::move(values));
    ++total;
    return {};
  }

  std::vector<Column> columns;
  std::vector<std::vector<Value>> page, all;
  uint64_t total = 0;
  size_t bytes = 0;
  bool too_large = false;

 private:
  Window w_;
  size_t budget_;
};

int64_t PageCount(uint64_t total, const Window& w) {
  if (w.size == 0) return 1;
  uint64_t pages = total / w.size + (total % w.size != 0 ? 1 : 0);
  return static_cast<int64_t>(std::max<uint64_t>(pages, 1));
}

api::SqlResultResponse QueryAnswer(const std::vector<Column>& columns, const std::vector<std::vector<Value>>& page_rows,
                                   uint64_t total, const Window& w) {
  api::SqlResultResponse out;
  out.meta.emplace();
  for (const Column& c : columns) out.meta->push_back({.columnName = c.name, .columnType = c.type});
  out.pageCount = PageCount(total, w);
  if (page_rows.empty()) {
    out.rows.set_null();
  } else {
    auto& rows = out.rows.emplace();
    rows.reserve(page_rows.size());
    for (const auto& r : page_rows) rows.push_back(sqlclient::RowObject(columns, r));
  }
  out.totalRows = static_cast<int64_t>(total);
  return out;
}

api::SqlResultResponse ExecAnswer(int64_t changed) {
  api::SqlResultResponse out;
  out.pageCount = 1;
  out.rows.emplace();
  out.totalRows = changed;
  return out;
}

}  // namespace

// The outcomes of statements that could change data, kept for their later
// pages.
struct Service::Kept {
  struct Entry {
    std::string id;
    int64_t user_id = 0;
    int64_t credentials_id = 0;
    std::string statement;
    bool query = false;
    bool too_large = false;  // its rows did not fit: later pages cannot be answered
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    int64_t changed = 0;
    size_t bytes = 0;
    Clock::time_point used;
  };

  explicit Kept(const Options& o) : options_(o) {}

  // Takes `e` in, in place of any outcome of the same statement.
  std::string Put(Entry e) {
    std::lock_guard<std::mutex> lock(mu_);
    Expire();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->user_id == e.user_id && it->credentials_id == e.credentials_id && it->statement == e.statement) {
        bytes_ -= it->bytes;
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    e.id = NewResultID();
    e.used = Clock::now();
    e.bytes += e.statement.size() + sizeof(Entry);
    bytes_ += e.bytes;
    entries_.push_front(std::move(e));
    while (entries_.size() > 1 && (entries_.size() > options_.keep_results || bytes_ > options_.keep_bytes)) {
      bytes_ -= entries_.back().bytes;
      entries_.pop_back();
    }
    return entries_.front().id;
  }

  // The page of a kept outcome, found by its id (`statement` empty) or by
  // its statement; kErrResultGone when none is kept.
  Result<api::SqlResultResponse> Page(const std::string& id, const std::string& statement, int64_t user_id,
                                      int64_t credentials_id, const Window& w) {
    std::lock_guard<std::mutex> lock(mu_);
    Expire();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      bool match = id.empty() ? it->statement == statement : it->id == id;
      if (!match || it->user_id != user_id || it->credentials_id != credentials_id) continue;
      if (it->too_large) {
        return Fail(
            Error("the rows of this statement were too many to keep for later pages: run it again with a "
                  "larger page",
                  Error(kErrResultGone)));
      }
      it->used = Clock::now();
      entries_.splice(entries_.begin(), entries_, it);
      const Entry& e = entries_.front();
      api::SqlResultResponse out;
      if (e.query) {
        std::vector<std::vector<Value>> page;
        for (uint64_t i = w.start; i < e.rows.size() && (w.size == 0 || page.size() < w.size); ++i) {
          page.push_back(e.rows[i]);
        }
        out = QueryAnswer(e.columns, page, e.rows.size(), w);
      } else {
        out = ExecAnswer(e.changed);
      }
      out.resultId = e.id;
      return out;
    }
    return Fail(Error(id.empty() ? "the result of this statement is no longer kept: it is not run again for a later "
                                   "page; run it again from the first page"
                                 : "sql result not found: " + id,
                      Error(kErrResultGone)));
  }

 private:
  void Expire() {
    auto now = Clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (now - it->used > options_.keep_for) {
        bytes_ -= it->bytes;
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const Options options_;
  std::mutex mu_;
  std::list<Entry> entries_;  // most recently used first
  size_t bytes_ = 0;
};

Service::Service(std::shared_ptr<const credentials::Service> credentials,
                 std::shared_ptr<const core::user::Service> users, log::Logger log, Options options)
    : credentials_(std::move(credentials)),
      users_(std::move(users)),
      log_(std::move(log)),
      options_(options),
      kept_(std::make_unique<Kept>(options_)) {}

Service::~Service() = default;

Result<api::SqlResultResponse> Service::Execute(const Context& ctx, const api::ExecuteSqlRequest* body,
                                                std::optional<int64_t> page_in, std::optional<int64_t> per_page) const {
  ZEVU_ASSIGN_OR_RETURN(auto me, users_->GetUser(ctx));
  if (body == nullptr) return Fail(Error("request body required", Error(credentials::kErrBodyRequired)));
  if (!body->credentialId) return Fail(kErrCredentialIdRequired);
  auto record = credentials_->Usable(ctx, *body->credentialId, me.ID);
  if (!record) {
    if (record.error().Is(credentials::kErrNotFound) || record.error().Is(credentials::kErrForbidden)) {
      return Fail(record.error());
    }
    return Fail(Wrap("credentials", record.error()));
  }
  int64_t page = page_in && *page_in >= 1 ? *page_in : 1;
  Window w = WindowOf(page, per_page.value_or(0));

  if (std::string id = TrimSpace(body->resultId.value_or("")); !id.empty()) {
    return kept_->Page(id, "", me.ID, record->ID, w);
  }
  std::string statement = TrimSpace(body->sql.value_or(""));
  if (statement.empty()) return Fail(kErrSqlRequired);
  sqlclient::StatementKind kind = sqlclient::Classify(statement);
  if (kind.changes_data && page > 1) return kept_->Page("", statement, me.ID, record->ID, w);

  const auto& props = record->Properties;
  ZEVU_ASSIGN_OR_RETURN(sqlclient::Target target,
                        sqlclient::NormalizeDSN(props.Get(credentials::kUrl), props.Get(credentials::kLogin),
                                                props.Get(credentials::kPassword)));
  Context limit = ctx.WithTimeout(options_.statement_limit);
  ZEVU_ASSIGN_OR_RETURN(std::unique_ptr<sqlclient::Client> client, sqlclient::Open(limit, target));
  ZEVU_RETURN_IF_ERROR(client->Ping(limit.WithTimeout(options_.ping_limit)));

  Kept::Entry kept;
  kept.user_id = me.ID;
  kept.credentials_id = record->ID;
  kept.statement = statement;
  if (!kind.gives_rows) {
    ZEVU_ASSIGN_OR_RETURN(kept.changed, client->Exec(limit, statement));
    api::SqlResultResponse out = ExecAnswer(kept.changed);
    out.resultId = kept_->Put(std::move(kept));
    return out;
  }
  PageSink sink(w, kind.changes_data ? options_.keep_bytes : 0);
  ZEVU_RETURN_IF_ERROR(client->Query(limit, statement, sink));
  api::SqlResultResponse out = QueryAnswer(sink.columns, sink.page, sink.total, w);
  if (kind.changes_data) {
    kept.query = true;
    kept.too_large = sink.too_large;
    kept.columns = std::move(sink.columns);
    kept.rows = std::move(sink.all);
    kept.bytes = sink.too_large ? 0 : sink.bytes;
    std::string id = kept_->Put(std::move(kept));
    if (!sink.too_large) out.resultId = id;
  }
  return out;
}

}  // namespace zevu::sql
