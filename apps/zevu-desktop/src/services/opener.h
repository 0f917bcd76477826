// The system opener: hands a folder or address to the desktop's standard
// open command, which shows it with the user's default program.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace zevu::desktop {

// One launcher: the program (looked up in PATH) and the arguments before the
// target.
struct Launcher {
  std::string program;
  std::vector<std::string> args;
};

// xdg-open, gio open, gnome-open, kde-open.
const std::vector<Launcher>& DefaultLaunchers();

// Tries the launchers in turn until one can be started, waits for it and
// judges by its exit status: zero is success, anything else a failure. When
// none can be started, fails with the last start error. The launcher's
// standard input, output and error are discarded.
std::expected<void, std::string> OpenWithSystem(const std::string& target,
                                                const std::vector<Launcher>& launchers = DefaultLaunchers());

}  // namespace zevu::desktop
