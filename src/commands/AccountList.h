#pragma once

#include <QJsonArray>

namespace halvora::commands {

/// One provider's list of drive records as its file holds it.
struct AccountList {
    enum class State { Absent, Readable, Unreadable };
    State state = State::Absent;
    QJsonArray records;   // when Readable: objects with "id", "letter" (one A-Z), optional "customName", other keys kept
};

} // namespace halvora::commands
