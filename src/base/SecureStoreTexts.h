#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::base {

// The texts with which the secure store reports failures, the same on every platform (the Secret
// Service on Linux, the Credential Manager on Windows).

inline constexpr std::string_view kNoMatchingEntry = "No matching entry found in secure storage";
inline constexpr std::string_view kNotUtf8 = "Data is not UTF-8 encoded";

/// Why the secure store did not do what it was asked: a kind that callers may branch on, and the text
/// to show.
struct SecureStoreError {
    enum class Kind {
        /// There is no entry: kNoMatchingEntry.
        NoEntry,
        /// The entry's value is not text: kNotUtf8.
        NotText,
        /// The store cannot be used at all (no store, access refused).
        Unavailable,
        /// Any other failure.
        Failed,
    };
    Kind kind = Kind::Failed;
    std::string text;
};

SecureStoreError noEntryError();
SecureStoreError notTextError();
/// "Couldn't access platform secure storage: " + cause.
SecureStoreError storeAccessFailure(std::string_view cause);
/// "Platform secure storage failure: " + cause.
SecureStoreError storeFailure(std::string_view cause);

/// A stored value as text. @return the text, or the error "Data is not UTF-8 encoded".
std::expected<std::string, SecureStoreError> storedValueText(std::string_view bytes);

/// The number of UTF-16 code units of UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::size_t> utf16Length(std::string_view utf8);

} // namespace halvora::base
