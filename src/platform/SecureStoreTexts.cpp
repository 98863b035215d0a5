/*
 * Builds the failure texts of the secure store and checks values against the Credential Manager's
 * limits without calling Windows. Lengths are counted by utf16Length, which walks UTF-8 and
 * rejects invalid sequences. checkCredentialAttributes and credentialValueText both rely on it.
 */
#include "platform/SecureStoreTexts.h"

namespace halvora::platform {

namespace {

constexpr std::uint32_t kErrorNotFound = 1168;
constexpr std::uint32_t kErrorNoSuchLogonSession = 1312;

// Passes only valid UTF-8 whose UTF-16 length is at most limit. For example, "é" counts one unit
// and U+1F600 counts two.
std::expected<void, std::string> checkLength(std::string_view attribute, std::string_view text, std::size_t limit) {
    const auto length = utf16Length(text);
    if (length && *length <= limit)
        return {};
    return std::unexpected("Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
                           std::to_string(limit) + " chars");
}

} // namespace

std::string storeAccessFailureText(std::string_view cause) {
    return "Couldn't access platform secure storage: " + std::string(cause);
}

std::string storeFailureText(std::string_view cause) {
    return "Platform secure storage failure: " + std::string(cause);
}

std::string credentialErrorText(std::uint32_t windowsError, std::string_view systemText) {
    // Any error other than the two named ones is a general store failure.
    if (windowsError == kErrorNotFound)
        return std::string(kNoMatchingEntry);
    if (windowsError == kErrorNoSuchLogonSession)
        return storeAccessFailureText(systemText);
    return storeFailureText(systemText);
}

std::string credentialTargetName(std::string_view service, std::string_view user) {
    // The user comes first: service "svc" and user "u" give "u.svc".
    return std::string(user) + "." + std::string(service);
}

std::expected<void, std::string> checkCredentialAttributes(std::string_view service, std::string_view user,
                                                           std::string_view value) {
    // The target is checked whole, including user, dot and service.
    if (auto checked = checkLength("target", credentialTargetName(service, user), kCredentialTargetLimit); !checked)
        return checked;
    if (auto checked = checkLength("username", user, kCredentialUserLimit); !checked)
        return checked;
    // The blob limit is in bytes, so the raw size is compared and no UTF-8 check is made here.
    if (value.size() > kCredentialBlobLimit)
        return std::unexpected("Attribute 'password' is longer than platform limit of " +
                               std::to_string(kCredentialBlobLimit) + " chars");
    return {};
}

std::expected<std::string, std::string> credentialValueText(std::string_view bytes) {
    // A valid value is returned unchanged.
    if (!utf16Length(bytes))
        return std::unexpected(std::string(kNotUtf8));
    return std::string(bytes);
}

std::optional<std::size_t> utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // The lead byte fixes the sequence length and gives the top bits of the code point.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t count = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            count = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            count = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 4;
            code = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + count > utf8.size())
            return std::nullopt;
        for (std::size_t k = 1; k < count; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits.
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 80 decode to 0, which is below 0x80 for a two-byte form, so they are
        // rejected as overlong.
        if (code < kSmallest[count] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        // Code points from 0x10000 take a surrogate pair in UTF-16.
        units += code >= 0x10000 ? 2 : 1;
        i += count;
    }
    return units;
}

} // namespace halvora::platform
