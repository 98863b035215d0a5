#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/SecureStoreTexts.h"

// What the Credential Manager needs that can be computed without calling it: the target name, the
// limits and the failure texts (the secure store's own, SecureStoreTexts.h).
namespace halvora::platform::win32 {

/// The error of a failed Credential Manager call: 1168 (ERROR_NOT_FOUND) means there is no entry,
/// 1312 (ERROR_NO_SUCH_LOGON_SESSION) that the store cannot be used for this logon; systemText is
/// the system's text for the error number.
base::SecureStoreError credentialError(std::uint32_t windowsError, std::string_view systemText);

/// The Credential Manager target under which the pair is stored: "<user>.<service>", the form
/// common secure-storage wrappers use, so that entries written by them are found again.
std::string credentialTargetName(std::string_view service, std::string_view user);

/// The Credential Manager's limits, in characters (the blob in bytes).
inline constexpr std::size_t kCredentialTargetLimit = 32767;
inline constexpr std::size_t kCredentialUserLimit = 512;
inline constexpr std::size_t kCredentialBlobLimit = 2560;

/// Checks the pair and value against the Credential Manager's limits (lengths in UTF-16 units).
/// @return nothing, or "Attribute '<name>' is longer than platform limit of <N> chars".
std::expected<void, std::string> checkCredentialAttributes(std::string_view service, std::string_view user,
                                                           std::string_view value);

} // namespace halvora::platform::win32
