// The AI providers' keys in the desktop's secret store: the Secret Service
// (gnome-keyring, KeePassXC …) through libsecret, one item a provider under
// the schema "org.zevu.AiProviderKey", told apart by its attribute
// "provider" (the provider's id). The default collection holds them, which
// the desktop unlocks with the user's session.
//
// Each call talks to the service over D-Bus and waits for it (a locked
// collection may ask the user to unlock it): call it off the window thread.
// A service that cannot be reached fails the call with its text; nothing
// falls back to plain storage.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zevu::desktop {

// The key kept for `provider`, none when no item holds one.
std::expected<std::optional<std::string>, std::string> LookupAiKey(std::string_view provider);
// Keeps `key` for `provider`, replacing the one kept before.
std::expected<void, std::string> StoreAiKey(std::string_view provider, std::string_view key);
// Forgets the key of `provider`; none kept is no failure.
std::expected<void, std::string> ClearAiKey(std::string_view provider);

}  // namespace zevu::desktop
