/*
 * Buffers the bytes a connection delivers, checks each message's length as its bytes arrive, and
 * hands out whole messages one at a time; append and takeMessage both keep m_partStart just past
 * the last line end, so they agree on where the unfinished message starts.
 */
#include "base/ChannelMessages.h"

namespace halvora::base {

MessageReader::MessageReader(std::size_t maxMessageBytes)
    : m_max(maxMessageBytes) {}

bool MessageReader::append(std::string_view bytes) {
    std::size_t from = m_buffer.size();
    m_buffer.append(bytes);
    // Only the new bytes are searched: every message that ended before them was measured already.
    for (;;) {
        const std::size_t end = m_buffer.find(messageEnd, from);
        const std::size_t stop = end == std::string::npos ? m_buffer.size() : end;
        // With a limit of 4, appending "ab\ncdefg" passes "ab", moves m_partStart to 3, then finds
        // 5 unended bytes after it, so the reader is emptied and false returned.
        if (stop - m_partStart > m_max) {
            m_buffer.clear();
            m_partStart = 0;
            return false;
        }
        if (end == std::string::npos)
            return true;
        m_partStart = from = end + 1;
    }
}

std::optional<std::string> MessageReader::takeMessage() {
    const std::size_t end = m_buffer.find(messageEnd);
    if (end == std::string::npos)
        return std::nullopt;
    std::string message = m_buffer.substr(0, end);
    m_buffer.erase(0, end + 1);
    // Stays valid because append has already moved m_partStart past every line end, so it is never
    // before end + 1.
    m_partStart -= end + 1;
    return message;
}

bool MessageReader::holdsPart() const {
    return m_partStart < m_buffer.size();
}

std::string frameMessage(std::string_view message) {
    std::string framed(message);
    framed += messageEnd;
    return framed;
}

} // namespace halvora::base
