/*
 * Indexes a manifest's drivers by key, copying each entry so that the map outlives the manifest.
 */
#include "contracts/driver/manifest.h"

namespace zevu::driver::manifest {

std::map<std::string, DriverEntry> Manifest::DriverMap() const {
  std::map<std::string, DriverEntry> out;
  for (const DriverEntry& entry : Drivers) out.insert_or_assign(entry.Key, entry);
  return out;
}

}  // namespace zevu::driver::manifest
