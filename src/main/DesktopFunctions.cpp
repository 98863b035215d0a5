#include "DesktopFunctions.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "MainWindow.h"
#include "commands/CommandDispatcher.h"
#include "commands/DesktopAccess.h"
#include "platform/DesktopNotification.h"
#include "platform/FileManager.h"
#include "platform/MountPoints.h"

namespace halvora::app {

namespace {

// A look at a path on a drive whose engine hangs never answers; after this the path counts as not
// answering, as the mount probe decides for the drive itself.
constexpr int pathCheckDeadlineMs = 1000;

const QString windowStateEvent = QStringLiteral("window-state");

commands::CommandReply success(const QJsonValue& value = QJsonValue::Null) {
    return {true, value};
}

commands::CommandReply failure(const QString& text) {
    return {false, QJsonValue(text)};
}

std::optional<QString> textArgument(const QJsonObject& arguments, const QString& key) {
    const QJsonValue value = arguments.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString argumentFailure(const QString& name, const QString& key) {
    return QStringLiteral("invalid args `%1` for command `%2`: expected a string").arg(key, name);
}

QJsonObject position(const QPoint& point) {
    return {{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

QJsonObject size(const QSize& size) {
    return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

QJsonValue monitor(const QScreen* screen) {
    if (!screen)
        return QJsonValue::Null;
    return QJsonObject{
        {QStringLiteral("name"), screen->name()},
        {QStringLiteral("position"), position(screen->geometry().topLeft())},
        {QStringLiteral("size"), size(screen->geometry().size())},
        {QStringLiteral("scaleFactor"), screen->devicePixelRatio()},
    };
}

enum class PathKind { Missing, File, Folder };

/// Looks at a path on a thread of its own; done runs on context's thread with the answer, or with
/// nothing once the deadline has passed. A look stuck on a hung drive stays on its thread.
void lookAtPath(const QString& path, QObject* context, std::function<void(std::optional<PathKind>)> done) {
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto finish = [settled, done](std::optional<PathKind> kind) {
        if (!settled->exchange(true))
            done(kind);
    };
    QTimer::singleShot(pathCheckDeadlineMs, context, [finish] { finish(std::nullopt); });
    std::thread([path, context, finish] {
        const QFileInfo info(path);
        const PathKind kind = !info.exists() ? PathKind::Missing : info.isDir() ? PathKind::Folder : PathKind::File;
        QMetaObject::invokeMethod(
            context, [finish, kind] { finish(kind); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace

DesktopFunctions::DesktopFunctions(MainWindow* window, DesktopSettings settings, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_settings(std::move(settings)) {
    m_lastState = windowState();
    connect(window, &MainWindow::stateChanged, this, &DesktopFunctions::onWindowStateChanged);
}

void DesktopFunctions::call(const QString& name, const QJsonValue& arguments, Reply reply) {
    // Replies always come later, from the event loop, as command replies do.
    Reply later = [this, reply = std::move(reply)](const commands::CommandReply& outcome) {
        QMetaObject::invokeMethod(
            this, [reply, outcome] { reply(outcome); }, Qt::QueuedConnection);
    };
    if (commands::desktopAccess(name) != commands::DesktopAccess::Allowed) {
        later(failure(commands::notAllowedText(name)));
        return;
    }
    run(name, arguments.toObject(), std::move(later));
}

QJsonObject DesktopFunctions::windowState() const {
    const bool exists = m_window;
    return {
        {QStringLiteral("maximized"), exists && m_window->isMaximized()},
        {QStringLiteral("minimized"), exists && m_window->isMinimized()},
        {QStringLiteral("visible"), exists && m_window->isVisible()},
        {QStringLiteral("focused"), exists && m_window->isActiveWindow()},
    };
}

void DesktopFunctions::onWindowStateChanged() {
    const QJsonObject state = windowState();
    if (state == m_lastState)
        return;
    m_lastState = state;
    emitToPage(windowStateEvent, state);
}

void DesktopFunctions::emitToPage(const QString& name, const QJsonValue& payload) {
    if (m_listened.contains(name))
        emit eventForPage(name, payload);
}

void DesktopFunctions::run(const QString& name, const QJsonObject& arguments, Reply reply) {
    const QString area = name.section(u'|', 0, 0);
    const QString function = name.section(u'|', 1);

    if (area == QStringLiteral("window")) {
        runWindow(function, arguments, std::move(reply));
    } else if (area == QStringLiteral("app")) {
        if (function == QStringLiteral("name")) {
            reply(success(QStringLiteral("Halvora")));
        } else if (function == QStringLiteral("version")) {
            reply(success(QStringLiteral(HALVORA_VERSION)));
        } else if (function == QStringLiteral("identifier")) {
            reply(success(QStringLiteral("com.halvora.skyferry")));
        } else if (function == QStringLiteral("platform")) {
            reply(success(platform::fileSystemDriver() == platform::FileSystemDriver::WinFsp ? QStringLiteral("windows")
                                                                                   : QStringLiteral("linux")));
        } else if (function == QStringLiteral("has_tray")) {
            reply(success(m_settings.hasTray && m_settings.hasTray()));
        } else if (function == QStringLiteral("drive_folder")) {
            const std::optional<QString> letter = textArgument(arguments, QStringLiteral("letter"));
            if (!letter || letter->size() != 1 || !letter->at(0).isLetter() || letter->at(0).unicode() > 127) {
                reply(failure(QStringLiteral("invalid args `letter` for command `%1`: expected one letter from A to Z")
                                  .arg(name)));
                return;
            }
            QString folder = platform::mountPointFor(m_settings.mountRoot, *letter);
            if (platform::fileSystemDriver() == platform::FileSystemDriver::WinFsp)
                folder += u'\\';
            reply(success(folder));
        }
    } else if (area == QStringLiteral("event")) {
        const std::optional<QString> event = textArgument(arguments, QStringLiteral("event"));
        if (!event || event->isEmpty()) {
            reply(failure(argumentFailure(name, QStringLiteral("event"))));
            return;
        }
        if (function == QStringLiteral("listen"))
            m_listened.insert(*event);
        else if (function == QStringLiteral("unlisten"))
            m_listened.remove(*event);
        else
            emitToPage(*event, arguments.value(QStringLiteral("payload")));
        reply(success());
    } else if (area == QStringLiteral("autostart")) {
        if (function == QStringLiteral("is_enabled")) {
            auto enabled = platform::isAutostartEnabled(m_settings.autostart);
            reply(enabled ? success(*enabled) : failure(enabled.error()));
            return;
        }
        auto done = function == QStringLiteral("enable") ? platform::enableAutostart(m_settings.autostart)
                                                         : platform::disableAutostart(m_settings.autostart);
        reply(done ? success() : failure(done.error()));
    } else if (area == QStringLiteral("notification")) {
        if (function == QStringLiteral("is_permission_granted")) {
            reply(success(true));
        } else if (function == QStringLiteral("request_permission")) {
            reply(success(QStringLiteral("granted")));
        } else {
            const std::optional<QString> title = textArgument(arguments, QStringLiteral("title"));
            const QString body = textArgument(arguments, QStringLiteral("body")).value_or(QString());
            if (!title) {
                reply(failure(argumentFailure(name, QStringLiteral("title"))));
                return;
            }
            const platform::DesktopNotification notification{
                QStringLiteral("Halvora"), *title, body, m_settings.resourceDir + QStringLiteral("/icons/128x128.png")};
            // The desktop may take seconds to answer; the window does not wait for it.
            std::thread([notification, reply] {
                platform::showDesktopNotification(notification);
                reply(success());
            }).detach();
        }
    } else if (area == QStringLiteral("opener")) {
        const QString key = function == QStringLiteral("open_url") ? QStringLiteral("url") : QStringLiteral("path");
        const std::optional<QString> value = textArgument(arguments, key);
        if (!value) {
            reply(failure(argumentFailure(name, key)));
            return;
        }
        runOpener(function, *value, std::move(reply));
    }
}

void DesktopFunctions::runWindow(const QString& function, const QJsonObject&, Reply reply) {
    MainWindow* window = m_window;
    if (!window) {
        reply(failure(QStringLiteral("The window is closed.")));
        return;
    }
    if (function == QStringLiteral("minimize"))
        window->minimize();
    else if (function == QStringLiteral("maximize"))
        window->setMaximized(true);
    else if (function == QStringLiteral("unmaximize"))
        window->setMaximized(false);
    else if (function == QStringLiteral("toggle_maximize"))
        window->setMaximized(!window->isMaximized());
    else if (function == QStringLiteral("hide"))
        window->hide();
    else if (function == QStringLiteral("close"))
        window->close();
    else if (function == QStringLiteral("start_dragging"))
        window->startDragging();
    else if (function == QStringLiteral("labels"))
        return reply(success(QJsonArray{QStringLiteral("main")}));
    else if (function == QStringLiteral("is_maximized"))
        return reply(success(window->isMaximized()));
    else if (function == QStringLiteral("is_minimized"))
        return reply(success(window->isMinimized()));
    else if (function == QStringLiteral("is_visible"))
        return reply(success(window->isVisible()));
    else if (function == QStringLiteral("is_focused"))
        return reply(success(window->isActiveWindow()));
    else if (function == QStringLiteral("is_enabled"))
        return reply(success(window->isEnabled()));
    else if (function == QStringLiteral("is_fullscreen"))
        return reply(success(window->isFullScreen()));
    else if (function == QStringLiteral("is_decorated"))
        return reply(success(!(window->windowFlags() & Qt::FramelessWindowHint)));
    else if (function == QStringLiteral("is_resizable"))
        return reply(success(window->minimumSize() != window->maximumSize()));
    else if (function == QStringLiteral("is_minimizable") || function == QStringLiteral("is_maximizable") ||
             function == QStringLiteral("is_closable"))
        return reply(success(true));
    else if (function == QStringLiteral("is_always_on_top"))
        return reply(success(bool(window->windowFlags() & Qt::WindowStaysOnTopHint)));
    else if (function == QStringLiteral("title"))
        return reply(success(window->windowTitle()));
    else if (function == QStringLiteral("theme"))
        return reply(success(window->palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                                                         : QStringLiteral("light")));
    else if (function == QStringLiteral("scale_factor"))
        return reply(success(window->devicePixelRatioF()));
    else if (function == QStringLiteral("inner_size"))
        return reply(success(size(window->size())));
    else if (function == QStringLiteral("outer_size"))
        return reply(success(size(window->frameGeometry().size())));
    else if (function == QStringLiteral("inner_position"))
        return reply(success(position(window->geometry().topLeft())));
    else if (function == QStringLiteral("outer_position"))
        return reply(success(position(window->frameGeometry().topLeft())));
    else if (function == QStringLiteral("current_monitor"))
        return reply(success(monitor(window->screen())));
    else if (function == QStringLiteral("primary_monitor"))
        return reply(success(monitor(QGuiApplication::primaryScreen())));
    else if (function == QStringLiteral("available_monitors")) {
        QJsonArray monitors;
        for (const QScreen* screen : QGuiApplication::screens())
            monitors.append(monitor(screen));
        return reply(success(monitors));
    } else if (function == QStringLiteral("cursor_position"))
        return reply(success(position(QCursor::pos())));
    reply(success());
}

void DesktopFunctions::runOpener(const QString& function, const QString& value, Reply reply) {
    if (function == QStringLiteral("open_url")) {
        // Only web addresses: a file: or other address could start a program.
        if (!platform::isWebAddress(value)) {
            reply(
                failure(QStringLiteral("Only http and https addresses can be opened; \"%1\" is not one.").arg(value)));
            return;
        }
        if (!QDesktopServices::openUrl(QUrl(value, QUrl::StrictMode)))
            reply(failure(
                QStringLiteral("No web browser could open %1; set a default browser and try again.").arg(value)));
        else
            reply(success());
        return;
    }
    const QString path = QFileInfo(value).absoluteFilePath();
    if (value.isEmpty() || QFileInfo(value).isRelative()) {
        reply(failure(QStringLiteral("\"%1\" is not a full path; give the path from the root folder.").arg(value)));
        return;
    }
    const bool reveal = function == QStringLiteral("reveal_item");
    lookAtPath(path, this, [this, path, reveal, reply](std::optional<PathKind> kind) {
        if (!kind) {
            reply(failure(
                QStringLiteral("%1 does not answer; check that its drive is working and try again.").arg(path)));
            return;
        }
        if (*kind == PathKind::Missing) {
            reply(failure(QStringLiteral("There is no file or folder at %1.").arg(path)));
            return;
        }
        if (!reveal && *kind != PathKind::Folder) {
            reply(failure(QStringLiteral("%1 is not a folder; reveal it instead.").arg(path)));
            return;
        }
        const QString folder = reveal ? QFileInfo(path).path() : path;
        platform::showInFileManager(
            path, reveal ? platform::FileManagerView::RevealItem : platform::FileManagerView::OpenFolder, this,
            [folder, reply](bool taken) {
                // Without a file manager service, the desktop's handler for folders.
                if (taken || QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                    reply(success());
                else
                    reply(failure(QStringLiteral("No file manager could show %1; install one "
                                                 "and try again.")
                                      .arg(folder)));
            });
    });
}

} // namespace halvora::app
