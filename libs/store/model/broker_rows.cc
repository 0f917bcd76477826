/*
 * Turns rows of brokers into records and writes such a record as JSON. Columns are read by
 * position, so the select list and the reader must change together. The list reader calls the
 * single-row reader for each row and carries on past a failure.
 */
#include "libs/store/model/broker_rows.h"

#include "libs/common/json/codec.h"
#include "libs/store/model/flex_time.h"

namespace zevu::store::model {

void WriteValue(json::Writer& w, const Broker& b) {
  w.BeginObject();
  w.Key("id");
  w.Int(b.ID);
  w.Key("name");
  w.String(b.Name);
  w.Key("type");
  w.String(b.Type);
  w.Key("properties");
  // The key is written even without a map, as null, whereas lastError and warnings below disappear
  // when absent.
  if (b.Properties.map) {
    json::WriteValue(w, *b.Properties.map);
  } else {
    w.Null();
  }
  w.Key("enabled");
  w.Bool(b.Enabled);
  w.Key("verified");
  w.Bool(b.Verified);
  // Only absence drops the key; an empty error text is still written.
  if (b.LastError) {
    w.Key("lastError");
    w.String(*b.LastError);
  }
  if (b.Warnings.map && !b.Warnings.map->empty()) {
    w.Key("warnings");
    json::WriteValue(w, *b.Warnings.map);
  }
  w.Key("createdAt");
  w.Time(b.CreatedAt);
  w.Key("updatedAt");
  w.Time(b.UpdatedAt);
  w.EndObject();
}

namespace {

Status ScanTime(const Value& v, json::Time& out) {
  FlexTime t;
  ZEVU_RETURN_IF_ERROR(t.Scan(v));
  // A value that scans without a time becomes the default Time, not an error.
  out = t.time() ? json::Time::FromSys(*t.time()) : json::Time{};
  return {};
}

}  // namespace

Status ScanBroker(const Row& row, const security::EncryptedJSONCodec& codec, Broker& out) {
  // Guards the fixed positions 0 to 9 below. Further columns are accepted and ignored.
  if (row.size() < 10) return Fail("broker row has " + std::to_string(row.size()) + " columns, not 10");
  Broker b;
  b.ID = row.Int(0);
  b.Name = row.Text(1);
  b.Type = row.Text(2);
  ZEVU_RETURN_IF_ERROR(b.Properties.Scan(row.at(3), codec));
  b.Enabled = row.Bool(4);
  b.Verified = row.Bool(5);
  b.LastError = row.NullableText(6);
  ZEVU_RETURN_IF_ERROR(b.Warnings.Scan(row.at(7)));
  ZEVU_RETURN_IF_ERROR(ScanTime(row.at(8), b.CreatedAt));
  ZEVU_RETURN_IF_ERROR(ScanTime(row.at(9), b.UpdatedAt));
  // Assigned only after the last column is read, so a failure leaves the caller's record
  // untouched.
  out = std::move(b);
  return {};
}

std::vector<Broker> ScanBrokers(const Rows& rows, const security::EncryptedJSONCodec& codec,
                                const log::Logger& logger) {
  std::vector<Broker> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    Broker b;
    if (auto st = ScanBroker(row, codec, b); !st) {
      // The reason names the failed step, never a property value.
      logger.Warn("broker row skipped: it cannot be read",
                  {log::F("id", row.Int(0)), log::F("name", row.Text(1)), log::Err(st.error())});
      continue;
    }
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace zevu::store::model
