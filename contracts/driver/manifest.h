// The driver manifest: a set of driver plug-ins and the contract they
// implement. The host builds one in memory from the installed programs and
// the catalogue, and checks every plug-in it starts against its entry; no
// manifest is read from or written to a file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zevu::driver::manifest {

inline constexpr int kSchemaVersion = 1;
// The protocol package of the contract (zevu/driver/v1/driver.proto).
inline constexpr const char* kContractVersion = "zevu.driver.v1";
// The one platform this backend runs plug-ins on.
inline constexpr const char* kPlatform = "linux-amd64";

// The program to run on one platform.
struct PlatformArtifact {
  std::string Path;
  std::string SHA256;  // lower-case hexadecimal digest of the program
  int64_t SizeBytes = 0;
};

struct DriverEntry {
  std::string Key;
  std::string DatabaseType;
  std::vector<std::string> Aliases;
  std::string DriverName;
  std::string DriverModule;
  std::string DriverVersion;  // with its leading "v"
  std::string BinaryName;
  bool Native = false;
  std::vector<std::string> NativeDependencies;
  std::map<std::string, bool> SupportedFeatures;
  std::map<std::string, PlatformArtifact> Platforms;  // by platform name
};

struct Manifest {
  int SchemaVersion = kSchemaVersion;
  std::string ContractVersion = kContractVersion;
  std::string GeneratedAt;
  std::vector<DriverEntry> Drivers;

  // Each entry under its key as written (not normalised); of two entries
  // with one key the later wins.
  std::map<std::string, DriverEntry> DriverMap() const;
};

}  // namespace zevu::driver::manifest
