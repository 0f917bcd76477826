// Helpers for the image resources served under "/core/resources/images/".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "libs/common/base/error.h"

namespace zevu::http {

// The resource root: `configured` ("resources.root") trimmed, "." when
// empty, made absolute against the working folder.
Result<std::string> ResourceRootDir(std::string_view configured);

// The image's path inside a request path: the text after the first
// "/core/resources/images/". Errors: "path does not contain
// /core/resources/images", "invalid image path" (empty or holding "..").
Result<std::string> ImageSuffixFromRequestPath(std::string_view path);

// The file of an image on disk: <root>/resources/images/<suffix>, cleaned;
// "path escapes images directory" when it would leave that folder, also
// through a symbolic link that exists along the way.
Result<std::string> ResolveImageDiskPath(std::string_view request_path, std::string_view configured_root);

// Writes `content` (when not empty) to `file_path`, making its folders
// (0755, file 0644), through a temporary file beside it and a rename: a
// reader sees the old file or the whole new one. Failures are ignored.
void TryCacheImageFile(const std::string& file_path, std::string_view content);

// ".gif" image/gif, ".jpg"/".jpeg" image/jpeg, ".png" image/png, ".webp"
// image/webp (case ignored), anything else application/octet-stream.
std::string_view ContentTypeForImageExt(std::string_view ext);

// The release time text read as an RFC 3339 date and time ("2025-03-01T10:00:00Z",
// offsets and fractions allowed); an empty or unreadable text gives now.
std::chrono::system_clock::time_point ApplicationReleasedAt(std::string_view text);

}  // namespace zevu::http
