#pragma once

namespace zevu::desktop {
class AppState;
// Stops the backend in order, then replaces this process with a new start of
// the same program. Returns only when the new start cannot be made.
void Relaunch(AppState& state);
// The arguments the program was started with (kept for Relaunch).
void RememberArgs(int argc, char** argv);
}  // namespace zevu::desktop
