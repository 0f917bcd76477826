/*
 * Holds the steps that family mappers share: splitting and joining comma-separated text, copying
 * the common broker fields, and storing a URL with its user name and password. A mapper calls
 * BeginDTOToBroker, writes its own keys, then calls EndDTOToBroker.
 */
#include "libs/brokers/mapper/family.h"
#include "libs/brokers/mapper/internal.h"

namespace zevu::mapper::internal {

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty item, not
// an empty list.
std::vector<std::string> Split(const std::string& joined) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = joined.find(',', start);
    out.push_back(joined.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Nothing is escaped, so items must not hold a comma: "a,b" would come back from Split as two.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i];
  }
  return out;
}

void BeginDTOToBroker(store::model::Broker& row, std::string_view type, const store::model::BrokerDTOBase& dto) {
  row.Type = std::string(type);
  row.Name = dto.Name;
  // An existing map is kept with its entries; emplace would replace it.
  if (!row.Properties.map) row.Properties.map.emplace();
}

void EndDTOToBroker(store::model::Broker& row, const store::model::BrokerDTOBase& dto) {
  // Without a value the row's own Enabled stands.
  if (dto.Enabled) row.Enabled = *dto.Enabled;
}

// LastError is not copied here; FillDTOBase carries it.
void FillBase(store::model::BaseBroker& base, const store::model::Broker& row) {
  base.ID = row.ID;
  base.Name = row.Name;
  base.Type = row.Type;
  base.Enabled = row.Enabled;
  base.Verified = row.Verified;
  base.Warnings = row.Warnings.map.value_or(store::model::WarningsByKey{});
}

void FillDTOBase(store::model::BrokerDTOBase& base, const store::model::Broker& row) {
  base.ID = row.ID;
  base.Name = row.Name;
  base.Type = row.Type;
  base.Enabled = row.Enabled;
  base.Verified = row.Verified;
  base.LastError = row.LastError;
  base.Warnings = row.Warnings.map.value_or(store::model::WarningsByKey{});
}

}  // namespace zevu::mapper::internal

namespace zevu::mapper {

void WriteUrl(store::model::Broker& row, const store::model::UrlFields& f, const UrlKeys& keys, std::string url) {
  row.Properties.Set("url", std::move(url));
  internal::SetIfNotEmpty(row, keys.username, f.Username);
  internal::SetIfNotEmpty(row, keys.password, f.Password);
}

void ReadUrl(store::model::UrlFields& f, const store::model::Broker& row, const UrlKeys& keys) {
  f.Url = internal::Get(row, "url");
  f.Username = internal::Get(row, keys.username);
  f.Password = internal::Get(row, keys.password);
}

}  // namespace zevu::mapper
