// Where the shell keeps its files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zevu::desktop {

// "XDG_DATA_HOME" when it is an absolute path, else $HOME/.local/share (the
// password database's home when HOME is unset or empty); nothing when no
// home is known.
std::optional<std::filesystem::path> UserDataDir();

// The folder of the shell's log: <user data>/ZeVu/logs, or ZeVu/logs below
// the temporary folder when there is no user data folder.
std::filesystem::path ShellLogDir();

// The application data folder <user data>/<identifier>.
std::optional<std::filesystem::path> AppDataDir();

// The folder the installed application carries its resources in:
// "ZEVU_RESOURCES_DIR" when set, else the folder of this program.
std::optional<std::filesystem::path> ResourcesDir();

// The folder holding the backend and the migration tool:
// "ZEVU_SERVICE_DIR" when set; else resources + "service" when that folder
// exists (installed layout); else the resources folder itself, so that a
// build tree's bin/zevu beside bin/zevu-desktop is found.
std::filesystem::path ServiceDir(const std::filesystem::path& resources);

// Path text with invalid UTF-8 replaced and a leading "\\?\" removed.
std::string PathText(const std::filesystem::path& p);

}  // namespace zevu::desktop
