// The folder tree's path scheme and its names.
//
// The root of a collection is "/" and has no row. A folder's absolute path
// is its parent's path and its name joined by "/" ("/" + name at the
// root); a stored request lies in the folder whose absolute path equals
// its path. Paths and names compare as exact text, letter case included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/common/base/error.h"

namespace zevu::requests::collections {

// The absolute path of the folder named `name` whose parent's path is
// `context_path`.
std::string AbsolutePath(std::string_view context_path, std::string_view name);
// The parent's path of an absolute path: "/" for "", "/" and a folder at
// the root, otherwise the text before the last "/".
std::string ParentPath(std::string_view path);
// The last name of a path: "" for "" and "/", otherwise the text after the
// last "/" (all of it when it has none).
std::string ParentName(std::string_view path);
// Whether `path` is `absolute` or lies beneath it.
bool IsUnder(std::string_view path, std::string_view absolute);

// The name a folder is stored under: `name` without the blanks at its ends.
// kErrInvalidFolderName when nothing is left or it holds "/" or NUL.
Result<std::string> NormalizeFolderName(std::string_view name);

// `name` when no taken name equals it, else the first of "name (1)",
// "name (2)" … that none equals. Empty taken names are ignored.
std::string UniqueName(std::string_view name, const std::vector<std::string>& taken);

// The name a new folder gets.
inline constexpr std::string_view kNewFolderName = "New Folder";

// The most bytes of a collection's or folder's description that are kept.
inline constexpr size_t kDescriptionLimit = 250;
// `text` cut to kDescriptionLimit bytes, never inside a character.
std::string CutDescription(std::string_view text);

// White space (space, tab, CR, LF, FF, VT) trimmed at both ends.
std::string_view TrimBlanks(std::string_view s);

}  // namespace zevu::requests::collections
