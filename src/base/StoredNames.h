#pragma once

// Names under which Halvora's data lives on the user's system. They come from the product's first
// releases and stay exactly as they are, whatever the product or its parts are called now: a new
// name would leave every user's connected accounts, engine configuration, settings and start-at-login
// entry behind under the old one. The build reads them from here too (cmake/StoredNames.cmake).

namespace halvora::base {

/// The secure store's service of the connection markers (the Secret Service attribute "service"; on
/// Windows the suffix of each credential's target name).
inline constexpr char kSecureStoreService[] = "driftmount";

/// The application's identifier: the per-user configuration folder, the desktop entry, the toasts'
/// AppUserModelID and the folder of the single-instance and start-at-login locks are named by it.
inline constexpr char kApplicationId[] = "com.halvora.skyferry";

} // namespace halvora::base
