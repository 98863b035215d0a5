#pragma once

// Each engine the driver starts serves a remote control on 127.0.0.1, on a port the system picks,
// under a user and password of its own that reach it only through its environment. What the core
// needs to reach it again after a restart is kept in a private file per account.

#include <chrono>
#include <expected>
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include "platform/MountProcess.h"

namespace halvora::vfs::rclone {

/// What reaches one engine's remote control.
struct EngineControl {
    platform::ProcessIdentity engine;
    quint16 port = 0;
    QString user;
    QString password;
};

/// A fresh random user and password, for one engine.
EngineControl newEngineCredentials();

/// The engine's arguments that start its remote control on a free port of 127.0.0.1.
QStringList remoteControlArguments();

/// The "NAME=value" items of the engine's environment that hold the credentials.
QStringList remoteControlEnvironment(const EngineControl& control);

/// The port the engine's log says its remote control serves on ("Serving remote control on
/// http://127.0.0.1:PORT/"); nothing before the engine has said it.
std::optional<quint16> remoteControlPort(const QByteArray& log);

/// The folder of the kept files, below the configuration folder.
QString engineControlsDir(const QString& roamingDataDir);

/// The kept remote controls of the engines, one 0600 file per account in a 0700 folder.
class EngineControls {
public:
    explicit EngineControls(QString folder);

    std::expected<void, QString> put(const QString& accountId, const EngineControl& control) const;
    /// The account's kept remote control, when its engine is still the one running.
    std::optional<EngineControl> find(const QString& accountId) const;
    void remove(const QString& accountId) const;
    /// The accounts whose kept engine still runs.
    QStringList liveAccounts() const;

private:
    QString pathOf(const QString& accountId) const;

    QString m_folder;
};

/// Why a call of a remote control gave nothing.
struct RemoteCallFailure {
    enum class Kind {
        /// No whole answer within the bound.
        TimedOut,
        /// The engine refused the credentials.
        Unauthorized,
        /// No connection, or an answer that is not a JSON object.
        Failed,
    };
    Kind kind = Kind::Failed;
    QString text;
};

/// Calls a method of an engine's remote control ("core/stats") and reads its JSON answer, within
/// bound as a whole: connection, request and answer together, since a stopped engine still accepts
/// the connection and then answers nothing. Blocks the calling thread, which may be any but one running an event loop
/// that must not wait.
std::expected<QJsonObject, RemoteCallFailure> callEngine(const EngineControl& control, const QString& method,
                                                         const QUrlQuery& query, std::chrono::milliseconds bound);

} // namespace halvora::vfs::rclone
