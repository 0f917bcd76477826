#pragma once

namespace zevu::desktop {
class AppState;
// Stops the backend in order, then replaces this process with a new start of
// the program (its packed image, or its file as an update left it). When the
// new start cannot be made, logs it and ends the process with status 0.
[[noreturn]] void Relaunch(AppState& state);
// The arguments the program was started with (kept for Relaunch).
void RememberArgs(int argc, char** argv);
}  // namespace zevu::desktop
