#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::platform {

// The texts with which the secure store reports failures, the same on every platform, and what
// the Windows Credential Manager needs that can be computed without Windows. Standard library
// only, so the Win32 implementation can use it.

inline constexpr std::string_view kNoMatchingEntry = "No matching entry found in secure storage";
inline constexpr std::string_view kNotUtf8 = "Data is not UTF-8 encoded";

/// The store cannot be used at all (no store, access refused).
std::string storeAccessFailureText(std::string_view cause);
/// Any other failure of the store.
std::string storeFailureText(std::string_view cause);

/// The text for a failed Credential Manager call: 1168 (ERROR_NOT_FOUND) means there is no entry,
/// 1312 (ERROR_NO_SUCH_LOGON_SESSION) that the store cannot be used for this logon; systemText is
/// the system's text for the error number.
std::string credentialErrorText(std::uint32_t windowsError, std::string_view systemText);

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

/// A stored value as text. @return the text, or "Data is not UTF-8 encoded".
std::expected<std::string, std::string> credentialValueText(std::string_view bytes);

/// The number of UTF-16 code units of UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::size_t> utf16Length(std::string_view utf8);

} // namespace halvora::platform
