// The updater: reads the update manifest, decides whether it offers a newer
// release for this platform, downloads the package with progress reports,
// checks its minisign signature against the configured key, and puts it in
// place of the program.
//
// Manifest ("latest.json"):
//   {"version": "5.2634.0", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../ZeVu.AppImage",
//                                   "signature": "<base64 of the .minisig file>"}}}
// ("url" and "signature" may also stand at the top level.)
//
// Without a key nothing is ever offered; a package whose signature does not
// verify, or whose version is not newer than the running one, is refused.
// Every call blocks: run it on a worker thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zevu::desktop {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // minisign public key (base64 of the key file); empty: updates off
  std::string current_version;
  std::string target = "linux-x86_64";
  size_t max_package = size_t{512} << 20;
  std::chrono::milliseconds connect{30'000};
  std::chrono::seconds stall{60};
};

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  std::string raw_json;  // the manifest as received
  std::string url;
  std::string signature;
};

struct DownloadEvent {
  enum Kind { kStarted, kProgress, kFinished } kind = kStarted;
  std::optional<uint64_t> content_length;  // kStarted
  uint64_t chunk_length = 0;               // kProgress
};

// The manifest's decision: an offer, nothing (not newer, no entry for the
// platform), or why it cannot be read.
std::expected<std::optional<UpdateOffer>, std::string> ReadManifest(const std::string& json,
                                                                    const std::string& current_version,
                                                                    const std::string& target);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  const UpdaterSettings& settings() const { return settings_; }

  std::expected<std::optional<UpdateOffer>, std::string> Check() const;
  // The package's bytes, signature checked.
  std::expected<std::string, std::string> Download(const UpdateOffer& offer,
                                                   const std::function<void(const DownloadEvent&)>& progress) const;
  // Checks the signature once more and replaces `target` with the package:
  // written beside it, then renamed into place, keeping the file's mode.
  std::expected<void, std::string> Install(const UpdateOffer& offer, const std::string& package,
                                           const std::filesystem::path& target) const;
  std::expected<void, std::string> VerifyPackage(const UpdateOffer& offer, const std::string& package) const;

 private:
  UpdaterSettings settings_;
};

// The file an update replaces: the packed application image when the program
// runs from one ("APPIMAGE"), else the program's own file.
std::optional<std::filesystem::path> UpdateTargetPath();
// The program file as it was at start (before an update replaced it).
void RememberProgramPath();
std::optional<std::filesystem::path> ProgramPath();

}  // namespace zevu::desktop
