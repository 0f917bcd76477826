/*
 * Works out folder paths and names as plain text, without looking anything up. Joining and
 * splitting treat "" and "/" alike as the root. Names are trimmed and checked before they are
 * copied out, and a clash is resolved against a list the caller supplies.
 */
#include "libs/requests/collections/paths.h"

#include <algorithm>

#include "libs/common/model/request_defaults.h"
#include "libs/requests/collections/errors.h"

namespace zevu::requests::collections {

std::string AbsolutePath(std::string_view context_path, std::string_view name) {
  if (context_path.empty() || context_path == "/") return "/" + std::string(name);
  return std::string(context_path) + "/" + std::string(name);
}

std::string ParentPath(std::string_view path) {
  if (path.empty() || path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ParentName(std::string_view path) {
  if (path.empty() || path == "/") return {};
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

bool IsUnder(std::string_view path, std::string_view absolute) {
  // The length check comes first, so that the index is within `path`; the "/" there keeps
  // "/Authors" out of "/Auth".
  return path == absolute ||
         (path.size() > absolute.size() && path.starts_with(absolute) && path[absolute.size()] == '/');
}

std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  // The result is a view into `s` and lives no longer than its text.
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

Result<std::string> NormalizeFolderName(std::string_view name) {
  std::string_view t = TrimBlanks(name);
  if (t.empty() || t.find('/') != std::string_view::npos || t.find('\0') != std::string_view::npos) {
    return Fail(kErrInvalidFolderName);
  }
  return std::string(t);
}

std::string UniqueName(std::string_view name, const std::vector<std::string>& taken) {
  auto is_taken = [&](std::string_view candidate) {
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return !t.empty() && t == candidate; });
  };
  if (!name.empty() && !is_taken(name)) return std::string(name);
  // Ends because `taken` is finite: among its size plus one candidates, at least one is free.
  for (int n = 1;; ++n) {
    std::string candidate = std::string(name) + " (" + std::to_string(n) + ")";
    if (!is_taken(candidate)) return candidate;
  }
}

std::string CutDescription(std::string_view text) { return api::CutAtCharacter(text, kDescriptionLimit); }

}  // namespace zevu::requests::collections
