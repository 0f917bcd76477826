// The frame of the desktop shell: run_app assembles the host and runs the
// event loop; everything after that happens in the handlers installed here.
#pragma once

namespace zevu::desktop {

[[noreturn]] void run_app(int argc, char** argv);

}  // namespace zevu::desktop
