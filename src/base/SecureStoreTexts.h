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

/// The store cannot be used at all (no store, access refused).
std::string storeAccessFailureText(std::string_view cause);
/// Any other failure of the store.
std::string storeFailureText(std::string_view cause);

/// A stored value as text. @return the text, or "Data is not UTF-8 encoded".
std::expected<std::string, std::string> storedValueText(std::string_view bytes);

/// The number of UTF-16 code units of UTF-8 text; nothing when it is not valid UTF-8.
std::optional<std::size_t> utf16Length(std::string_view utf8);

} // namespace halvora::base
