#include "apps/zevu-desktop/src/lib/window_events.h"

#include "apps/zevu-desktop/src/lib/host.h"
#include "apps/zevu-desktop/src/state/app_state.h"

namespace zevu::desktop {

bool handle_window_event(AppState& state, const std::string& label) {
  if (label != "main") return false;
  if (!state.has_unsaved_changes()) return false;
  confirm_close(state, label);
  return true;
}

void confirm_close(AppState& state, const std::string& label) {
  Host::Get().AskAsync(kCloseTitle, kCloseText, kCloseConfirm, kCloseCancel, [&state, label](bool confirmed) {
    if (!confirmed) return;
    // Cleared first: if the window cannot go, the next close goes through.
    state.set_has_unsaved_changes(false);
    Host::Get().CloseWindow(label);
  });
}

}  // namespace zevu::desktop
