#pragma once

#include <functional>

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "commands/DesktopAccess.h"
#include "platform/Autostart.h"

namespace halvora::main {

class DesktopWindow;

/// What the desktop functions reach besides the window.
struct DesktopSettings {
    /// The folder below which drive letters get their folders.
    QString mountRoot;
    /// The folder of the files that could not be uploaded before their account logged out. The
    /// opener opens only what lies in a drive's folder or in this one.
    QString unsentDir;
    /// The application's resource folder (the notification picture lives below it).
    QString resourceDir;
    /// The start-at-login entry of this executable.
    platform::AutostartEntry autostart;
    /// Whether the tray icon is shown now.
    std::function<bool()> hasTray;

    /// Which functions this process runs. The dashboard runs the window's own: "window|", "event|"
    /// and "app|hand-over"; the core runs the others, which need nothing of the window.
    enum class Share { All, Window, Core };
    Share share = Share::All;
    /// Whether this dashboard was started to move the page's lists over to the core.
    bool handOver = false;
};

/// The desktop functions the page may call ("window|minimize", "app|version", ...), run on the main
/// thread: one row per function, grouped by area. The window may be null where only the core's share
/// runs. Names without a row are refused before anything
/// happens. Work that can wait on another process (a notification, a look at a path on a drive) runs
/// off the main thread.
class DesktopFunctions : public QObject {
    Q_OBJECT
public:
    using Reply = commands::DesktopReply;

    DesktopFunctions(DesktopWindow* window, DesktopSettings settings, QObject* parent = nullptr);

    /// Runs a function; reply is called exactly once, later, on the main thread.
    void call(const QString& name, const QJsonValue& arguments, Reply reply);

    /// The rows: the functions the page may use.
    const commands::DesktopTable& table() const { return m_table; }

    /// The window's state as the "window-state" event carries it.
    QJsonObject windowState() const;

    /// Sends an event of the core to the page, if the page listens to it.
    void emitToPage(const QString& name, const QJsonValue& payload);

    /// Tells the page about a change of the window's state, if there is one.
    void windowStateChanged();

signals:
    /// An event for the page; sent only for events the page listens to.
    void eventForPage(const QString& name, const QJsonValue& payload);

private:
    std::vector<commands::DesktopRow> windowRows();
    std::vector<commands::DesktopRow> handOverRows();
    std::vector<commands::DesktopRow> appRows();
    std::vector<commands::DesktopRow> eventRows();
    std::vector<commands::DesktopRow> autostartRows();
    std::vector<commands::DesktopRow> notificationRows();
    std::vector<commands::DesktopRow> openerRows();
    void openPath(const QString& value, bool reveal, const Reply& reply);

    DesktopWindow* m_window;
    /// Whether the window still exists: it is deleted at the end.
    QPointer<QWidget> m_widget;
    DesktopSettings m_settings;
    commands::DesktopTable m_table;
    QSet<QString> m_listened;
    QJsonObject m_lastState;
};

} // namespace halvora::main
