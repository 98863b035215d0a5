/*
 * Builds the secure store's error values with their fixed kinds and texts, and checks stored bytes
 * as UTF-8. storedValueText returns the bytes unchanged once utf16Length has decoded all of them,
 * so a value counts as text only when it is valid UTF-8 from start to end.
 */
#include "base/SecureStoreTexts.h"

#include <cstdint>

namespace halvora::base {

SecureStoreError noEntryError() {
    return {SecureStoreError::Kind::NoEntry, std::string(kNoMatchingEntry)};
}

SecureStoreError notTextError() {
    return {SecureStoreError::Kind::NotText, std::string(kNotUtf8)};
}

SecureStoreError storeAccessFailure(std::string_view cause) {
    return {SecureStoreError::Kind::Unavailable, "Couldn't access platform secure storage: " + std::string(cause)};
}

SecureStoreError storeFailure(std::string_view cause) {
    return {SecureStoreError::Kind::Failed, "Platform secure storage failure: " + std::string(cause)};
}

std::expected<std::string, SecureStoreError> storedValueText(std::string_view bytes) {
    // The optional is tested, not the count, so a valid value of zero units is still accepted.
    if (!utf16Length(bytes))
        return std::unexpected(notTextError());
    return std::string(bytes);
}

std::optional<std::size_t> utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t count = 0;
        std::uint32_t code = 0;
        // The lead byte's high bits give the sequence length and its low bits start the code
        // point; a continuation byte (10xxxxxx) or a byte from 0xF8 up in lead position falls to
        // the else and fails.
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
        // A sequence cut off by the end of the input is not valid.
        if (i + count > utf8.size())
            return std::nullopt;
        for (std::size_t k = 1; k < count; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // For example, C0 80 decodes to 0, below 0x80 for two bytes, so it is refused as overlong;
        // ED A0 80 decodes to 0xD800, a surrogate.
        if (code < kSmallest[count] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        // A code point above 0xFFFF needs a surrogate pair: F0 9F 98 80 decodes to 0x1F600 and
        // counts 2 units for its 4 bytes.
        units += code >= 0x10000 ? 2 : 1;
        i += count;
    }
    return units;
}

} // namespace halvora::base
