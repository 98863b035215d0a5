/*
 * Computes, without calling the Credential Manager, what its calls need: errors mapped from
 * Windows error numbers, the target name, and length checks against the platform limits.
 * checkCredentialAttributes builds the target with credentialTargetName, then tests the target,
 * the user and the value in turn, and returns the first failure.
 */
#include "platform/win32/CredentialTexts.h"

namespace halvora::platform::win32 {

namespace {

constexpr std::uint32_t kErrorNotFound = 1168;
constexpr std::uint32_t kErrorNoSuchLogonSession = 1312;

// A text for which utf16Length gives no length fails just as one over the limit does.
std::expected<void, std::string> checkLength(std::string_view attribute, std::string_view text, std::size_t limit) {
    const auto length = base::utf16Length(text);
    if (length && *length <= limit)
        return {};
    return std::unexpected("Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
                           std::to_string(limit) + " chars");
}

} // namespace

base::SecureStoreError credentialError(std::uint32_t windowsError, std::string_view systemText) {
    if (windowsError == kErrorNotFound)
        return base::noEntryError();
    if (windowsError == kErrorNoSuchLogonSession)
        return base::storeAccessFailure(systemText);
    return base::storeFailure(systemText);
}

// For service "mail" and user "ann" the target is "ann.mail".
std::string credentialTargetName(std::string_view service, std::string_view user) {
    return std::string(user) + "." + std::string(service);
}

std::expected<void, std::string> checkCredentialAttributes(std::string_view service, std::string_view user,
                                                           std::string_view value) {
    if (auto checked = checkLength("target", credentialTargetName(service, user), kCredentialTargetLimit); !checked)
        return checked;
    if (auto checked = checkLength("username", user, kCredentialUserLimit); !checked)
        return checked;
    // The value is measured in UTF-8 bytes, not in UTF-16 units.
    if (value.size() > kCredentialBlobLimit)
        return std::unexpected("Attribute 'password' is longer than platform limit of " +
                               std::to_string(kCredentialBlobLimit) + " chars");
    return {};
}

} // namespace halvora::platform::win32
