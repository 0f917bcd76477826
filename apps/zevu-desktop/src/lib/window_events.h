// Window events: the close request of the main window while the page holds
// unsaved edits is held back, and the user is asked.
#pragma once

#include <string>

namespace zevu::desktop {

class AppState;

inline constexpr const char* kCloseTitle = "Несохраненные изменения";
inline constexpr const char* kCloseText =
    "У вас есть несохраненные изменения. Вы уверены, что хотите закрыть приложение?\n\n"
    "Все несохраненные изменения будут потеряны.";
inline constexpr const char* kCloseConfirm = "Закрыть без сохранения";
inline constexpr const char* kCloseCancel = "Отмена";

// A close request of window `label` (window thread). True keeps the window
// open: it is "main", the flag is set, and the question has been put.
bool handle_window_event(AppState& state, const std::string& label);

// Asks the question; the confirming answer clears the flag and destroys the
// window. Every call opens a dialog of its own.
void confirm_close(AppState& state, const std::string& label);

}  // namespace zevu::desktop
