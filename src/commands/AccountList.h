#pragma once

#include <QJsonArray>

namespace halvora::commands {

/// A provider's list of accounts as its file holds it.
struct AccountList {
    enum class State { Absent, Readable, Unreadable };
    State state = State::Absent;
    QJsonArray records; // when Readable: objects with "id", "letter" (one A-Z), optional "customName", other keys kept
};

} // namespace halvora::commands
