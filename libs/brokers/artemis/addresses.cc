/*
 * Lists, creates, changes and deletes a broker's addresses through BrokerService. Each public
 * operation first resolves the broker name to a runtime, directly or through the full listing, and
 * hands it to the calls that follow. Listing has two paths: the paged one filters and cuts the
 * names first and reads attributes for that page alone, while the full one reads queues and
 * attributes address by address. Both build their entries with MakeAddress and mark favorites from
 * a list loaded once per call.
 */
#include <algorithm>
#include <set>

#include "libs/brokers/artemis/services.h"
#include "libs/core/favorite/service.h"

namespace zevu::artemis {

namespace {

// MakeAddress looks these up by the same names, so a figure added there has to be requested here
// too.
const std::vector<std::string> kAddressAttributes = {"AddressSize", "RoutingTypes", "MessageCount", "Paused"};

// An unset management address must hide nothing: as an empty search text it would be found in
// every name.
bool HiddenManagement(const ArtemisBroker& b, const std::string& name, bool show) {
  return !show && !b.ManagementAddress.empty() && ContainsFold(name, b.ManagementAddress);
}

// Absent queues give a count of 0 and no name list, whereas an empty list gives 0 and an empty
// list. Routing types that cannot be parsed are left unset.
api::AddressDto MakeAddress(const std::string& name, std::optional<std::vector<std::string>> queues,
                            const AttributeMap& a, bool favorite) {
  api::AddressDto d;
  d.name = name;
  // Counted before the list is moved away on the next line.
  d.queueCount = queues ? static_cast<int64_t>(queues->size()) : 0;
  d.queueNames = std::move(queues);
  d.size = Int64FromAny(Get(a, "AddressSize"));
  d.messageCount = Int64FromAny(Get(a, "MessageCount"));
  if (auto rt = ParseRoutingTypesFromAny(Get(a, "RoutingTypes"))) {
    std::vector<api::RoutingType> types(rt->begin(), rt->end());
    d.routingTypes = std::move(types);
  }
  d.paused = FlagFromAny(Get(a, "Paused"));
  d.isFavorite = favorite;
  return d;
}

}  // namespace

AddressService::AddressService(std::shared_ptr<BrokerService> brokers, Favorites favorites)
    : brokers_(std::move(brokers)), favorites_(std::move(favorites)) {}

// Favorites are an extra: without the service, or when its lookup fails, the list is empty and the
// listing goes on with nothing marked.
std::vector<api::Favorite> AddressService::LoadFavorites(const Context& ctx, std::string_view type) const {
  if (!favorites_) return {};
  auto r = favorites_->GetFavorites(ctx, std::string("ARTEMIS"), std::string(type));
  return r ? std::move(*r) : std::vector<api::Favorite>{};
}

Result<Page<api::AddressDto>> AddressService::GetBrokerAddressesPage(const Context& ctx, const std::string& broker,
                                                                     const AddressFilter& f,
                                                                     std::optional<int64_t> page,
                                                                     std::optional<int64_t> per_page) {
  // Routing types are known only from the attributes, so this filter has to run over all addresses
  // before the page is cut; cutting first would leave pages short.
  if (!f.routing_types.empty()) {
    ZEVU_ASSIGN_OR_RETURN(auto all, GetAllBrokerAddresses(ctx, broker, f));
    return Paginate(std::move(all), page, per_page);
  }
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressNames(ctx, rt));
  // One call brings the queue names of all addresses, for the not_empty filter as well as the
  // entries.
  ZEVU_ASSIGN_OR_RETURN(auto queues, brokers_->ListAllAddressQueueNames(ctx, rt));
  auto favorites = LoadFavorites(ctx, "ADDRESS");
  std::vector<std::string> kept;
  for (const auto& n : names) {
    if (HiddenManagement(*rt.broker, n, f.show_managements)) continue;
    if (f.search && !ContainsFold(n, *f.search)) continue;
    // "Not empty" is about queues, not messages: an address with a queue and no messages passes.
    if (f.not_empty && !queues.contains(n)) continue;
    if (f.only_favorites && !FavoriteFlag(favorites, broker, n, "ADDRESS")) continue;
    kept.push_back(n);
  }
  // Sorted before the cut, so the pages do not depend on the order in which the broker lists
  // names.
  std::sort(kept.begin(), kept.end());
  Page<std::string> names_page = Paginate(std::move(kept), page, per_page);
  Page<api::AddressDto> out;
  // Set before the early return, so an empty page still carries the page count.
  out.page_count = names_page.page_count;
  if (names_page.items.empty()) return out;
  ZEVU_ASSIGN_OR_RETURN(auto attrs, brokers_->ReadAddressesAttributes(ctx, rt, names_page.items, kAddressAttributes));
  // Stands in for an address without attributes in the answer, for instance one deleted since the
  // names were listed; it is still shown, with its name and queues.
  static const AttributeMap kNone;
  for (const auto& n : names_page.items) {
    std::optional<std::vector<std::string>> q;
    if (auto it = queues.find(n); it != queues.end()) q = it->second;
    auto a = attrs.find(n);
    out.items.push_back(MakeAddress(n, std::move(q), a == attrs.end() ? kNone : a->second,
                                    FavoriteFlag(favorites, broker, n, "ADDRESS")));
  }
  return out;
}

// Makes two broker calls per address that is not hidden, and one failing call fails the whole
// listing. The result keeps the order of ListAddressNames.
Result<std::vector<api::AddressDto>> AddressService::GetAllBrokerAddresses(const Context& ctx,
                                                                           const std::string& broker,
                                                                           const AddressFilter& f) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressNames(ctx, rt));
  auto favorites = LoadFavorites(ctx, "ADDRESS");
  std::vector<api::AddressDto> out;
  for (const auto& n : names) {
    if (HiddenManagement(*rt.broker, n, f.show_managements)) continue;
    ZEVU_ASSIGN_OR_RETURN(auto queues, brokers_->ListAddressQueueNames(ctx, rt, n));
    ZEVU_ASSIGN_OR_RETURN(auto attrs, brokers_->ReadAddressAttributes(ctx, rt, n, kAddressAttributes));
    bool favorite = FavoriteFlag(favorites, broker, n, "ADDRESS");
    // Noted before the queues are moved into the entry; the not_empty filter needs it afterwards.
    bool has_queues = !queues.empty();
    api::AddressDto d = MakeAddress(n, std::move(queues), attrs, favorite);
    if (f.search && !ContainsFold(n, *f.search)) continue;
    if (f.not_empty && !has_queues) continue;
    if (f.only_favorites && !favorite) continue;
    // One match is enough: asked for ANYCAST and MULTICAST, an address with only MULTICAST stays.
    // An address whose routing types are unset is dropped.
    if (!f.routing_types.empty()) {
      bool any = false;
      for (const auto& want : f.routing_types) {
        for (const auto& have : d.routingTypes.value_or(std::vector<api::RoutingType>{})) {
          if (have.str() == want) any = true;
        }
      }
      if (!any) continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

Status AddressService::CreateAddress(const Context& ctx, const std::string& broker, const std::string& address,
                                     const std::vector<std::string>& routing_types) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecBroker(ctx, rt, "createAddress",
                                                     {Value(address), Value(ParseRoutingTypesArg(routing_types))}));
  (void)v;
  return {};
}

Status AddressService::UpdateAddress(const Context& ctx, const std::string& broker, const std::string& address,
                                     const std::vector<std::string>& routing_types) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecBroker(ctx, rt, "updateAddress",
                                                     {Value(address), Value(ParseRoutingTypesArg(routing_types))}));
  (void)v;
  return {};
}

// Returns the broker's own count of purged messages.
Result<int64_t> AddressService::PurgeAddress(const Context& ctx, const std::string& broker,
                                             const std::string& address) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecAddress(ctx, rt, address, "purge", {}));
  return Int64FromAny(v);
}

Status AddressService::PauseAddress(const Context& ctx, const std::string& broker, const std::string& address) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  // Named with its empty signature because the broker also has a pause that takes an argument, and
  // Jolokia refuses a bare name that is overloaded.
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecAddress(ctx, rt, address, "pause()", {}));
  (void)v;
  return {};
}

Status AddressService::ResumeAddress(const Context& ctx, const std::string& broker, const std::string& address) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecAddress(ctx, rt, address, "resume", {}));
  (void)v;
  return {};
}

// Tries the signature with the primitive boolean first, then the one with java.lang.Boolean, as
// the broker may declare either.
Status AddressService::DeleteAddress(const Context& ctx, const std::string& broker, const std::string& address,
                                     bool force) {
  ZEVU_ASSIGN_OR_RETURN(auto rt, brokers_->RuntimeByName(broker));
  auto r = brokers_->ExecBroker(ctx, rt, "deleteAddress(java.lang.String,boolean)", {Value(address), Value(force)});
  if (!r) {
    const std::string& text = r.error().message();
    // Both fragments must be present for the second attempt. Any other failure, such as a queue
    // still bound without force, is returned as it came.
    if (text.find("Operation deleteAddress") == std::string::npos || text.find("is overloaded") == std::string::npos) {
      return Fail(r.error());
    }
    ZEVU_ASSIGN_OR_RETURN(auto v, brokers_->ExecBroker(ctx, rt, "deleteAddress(java.lang.String,java.lang.Boolean)",
                                                       {Value(address), Value(force)}));
    (void)v;
  }
  // Reached only once the broker has deleted the address. The outcome is ignored, because a
  // favorite left behind does not undo the delete.
  if (favorites_) (void)favorites_->DeleteResource(ctx, address, broker, "ARTEMIS", "ADDRESS");
  return {};
}

}  // namespace zevu::artemis
