#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvora::base {

/// Messages on the application's private channel: each is one line, ended by '\n', that holds no
/// other '\n' (a command word, or a JSON document written compactly, which escapes its line ends).
/// A request is one message and its reply is one message.
inline constexpr char messageEnd = '\n';

/// The longest message either side accepts, without its line end.
inline constexpr std::size_t defaultMaxMessageBytes = 1024 * 1024;

/// Splits what arrives on a connection into messages, and tells as soon as one grows past the
/// limit, so that a peer that never ends its line is cut off after at most the limit and one piece.
class MessageReader {
public:
    explicit MessageReader(std::size_t maxMessageBytes = defaultMaxMessageBytes);

    /// Adds bytes as they arrived.
    /// @return false when the message being read, or one that ended in them, is longer than the limit;
    ///         the reader then holds nothing and the connection should be closed.
    bool append(std::string_view bytes);

    /// The first whole message without its line end, removed from the reader; nothing while none has ended.
    std::optional<std::string> takeMessage();

    /// Whether the reader holds bytes of a message that has not ended.
    bool holdsPart() const;

private:
    std::size_t m_max;
    std::string m_buffer;
    // Where the message that has not ended yet starts: just after the last line end in the buffer.
    std::size_t m_partStart = 0;
};

/// A message as it goes on the wire: the text and its line end.
std::string frameMessage(std::string_view message);

} // namespace halvora::base
