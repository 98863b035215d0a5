/*
 * Answers the page's calls for desktop functions: the window's buttons and state, facts about the
 * app, page events, autostart, notifications, and opening web addresses or files. The constructor
 * builds m_table from lists of rows; each row is a command name such as "window|minimize", an
 * argument signature, and a body that answers through a Reply. DesktopSettings::share picks the
 * lists each side carries: window, hand-over and event rows unless share is Core; app, autostart,
 * notification and opener rows unless share is Window. call posts every reply to the event loop.
 * Opening a path resolves it on a thread of its own with a one-second deadline, and checks that it
 * lies under a drive letter's folder or the unsent folder before a file manager is asked.
 */
#include "DesktopFunctions.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "DesktopWindow.h"
#include "commands/CommandDispatcher.h"
#include "platform/AppIdentity.h"
#include "platform/DesktopNotification.h"
#include "platform/FileManager.h"
#include "platform/MountPoints.h"
#include "vfs/DriveLetter.h"

namespace halvora::main {

namespace {

// A look at a path on a drive whose engine hangs never answers; after this the path counts as not
// answering, as the mount probe decides for the drive itself.
constexpr int pathCheckDeadlineMs = 1000;

// Sent only to a page that has listened for this name, through emitToPage.
const QString windowStateEvent = QStringLiteral("window-state");

// A success answers null unless a value is given; a failure carries its text as the reply's value.
commands::CommandReply success(const QJsonValue& value = QJsonValue::Null) {
    return {true, value};
}

commands::CommandReply failure(const QString& text) {
    return {false, QJsonValue(text)};
}

// For the key "event" and the command "event|listen" this gives: invalid args `event` for command
// `event|listen`: expected a string.
QString argumentFailure(const QString& name, const QString& key) {
    return QStringLiteral("invalid args `%1` for command `%2`: expected a string").arg(key, name);
}

QJsonObject position(const QPoint& point) {
    return {{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

QJsonObject size(const QSize& size) {
    return {{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

// A missing screen answers JSON null; scaleFactor is the screen's device pixel ratio.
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

/// What a look at a path found: the path with every link and ".." resolved (for a path that does not
/// exist, its nearest existing folder resolved and the rest as given), whether that lies in one of
/// the folders the page may open, and what is there.
struct PathLook {
    QString resolved;
    bool allowed = false;
    PathKind kind = PathKind::Missing;
};

// canonicalFilePath is empty for a path that does not exist, so the loop climbs until a folder
// resolves. Take "/home/u/Halvora/G/new/a.txt" where only ".../G" exists: rest becomes "a.txt",
// then "new/a.txt", and the answer is G's canonical path followed by "/new/a.txt".
QString resolvedPath(const QString& path) {
    // Links first, then "..", as the system takes them.
    if (const QString canonical = QFileInfo(path).canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    QString existing = QDir::cleanPath(path);
    QString rest;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + rest);
        const qsizetype slash = existing.lastIndexOf(u'/');
        // No folder on the way up resolved, not even the root: the path resolves to nothing, and
        // isInside then refuses it.
        if (slash < 0 || existing == QStringLiteral("/"))
            return {};
        rest = rest.isEmpty() ? existing.mid(slash + 1) : existing.mid(slash + 1) + u'/' + rest;
        // A slash at index 0 leaves the root folder itself, not an empty string.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

/// A folder the page may open, with the links above it resolved but not the folder itself: a drive's
/// folder that is a link to elsewhere opens nothing of elsewhere.
QString resolvedRoot(const QString& root) {
    const QFileInfo info(root);
    // A root that ends in a slash has no file name and is only cleaned. Otherwise the parent is
    // fully resolved and the last name is kept as written: with "/home/u" a link to "/data/u",
    // "/home/u/Halvora/G" becomes "/data/u/Halvora/G", even if G is itself a link.
    const QString parent = info.fileName().isEmpty() ? QString() : resolvedPath(info.path());
    return parent.isEmpty() ? QDir::cleanPath(root) : QDir(parent).filePath(info.fileName());
}

bool isInside(const QString& path, const QString& root) {
    if (path.isEmpty() || root.isEmpty())
        return false;
    // "/home/u/Halvora/G2" is not inside "/home/u/Halvora/G".
    return path == root || path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

/// The folders the page may open, and what is below them: each drive letter's folder and the folder
/// of the files that could not be uploaded.
QStringList openableRoots(const QString& mountRoot, const QString& unsentDir) {
    QStringList roots;
    // All 26 letters from A to Z are roots, whether or not a drive is mounted on them.
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
        roots << resolvedRoot(platform::mountPointFor(mountRoot, QString(QChar(letter))));
    if (!unsentDir.isEmpty())
        roots << resolvedRoot(unsentDir);
    return roots;
}

/// Looks at a path on a thread of its own; done runs on context's thread with the answer, or with
/// nothing once the deadline has passed. A look stuck on a hung drive stays on its thread.
void lookAtPath(const QString& path, const QString& mountRoot, const QString& unsentDir, QObject* context,
                std::function<void(std::optional<PathLook>)> done) {
    // Whichever of the deadline and the worker comes first calls done; the flag makes the other
    // one do nothing. Both lambdas hold the shared flag, so it outlives this call.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    auto finish = [settled, done](std::optional<PathLook> look) {
        if (!settled->exchange(true))
            done(look);
    };
    // The deadline runs on context's thread, which is the same thread the worker posts its answer
    // to, so done is only ever called there.
    QTimer::singleShot(pathCheckDeadlineMs, context, [finish] { finish(std::nullopt); });
    // Everything is captured by value and the thread is detached, so a look stuck on a hung drive
    // holds only its own thread.
    std::thread([path, mountRoot, unsentDir, context, finish] {
        PathLook look;
        look.resolved = resolvedPath(path);
        const QStringList roots = openableRoots(mountRoot, unsentDir);
        look.allowed =
            std::ranges::any_of(roots, [&look](const QString& root) { return isInside(look.resolved, root); });
        if (look.allowed) {
            const QFileInfo info(look.resolved);
            // The kind is looked up only for an allowed path; a path outside the roots keeps
            // Missing.
            look.kind = !info.exists() ? PathKind::Missing : info.isDir() ? PathKind::Folder : PathKind::File;
        }
        QMetaObject::invokeMethod(
            context, [finish, look] { finish(look); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace

// Each list is built only for the side that carries it; any other list is empty, and its commands
// are not in this table.
DesktopFunctions::DesktopFunctions(DesktopWindow* window, DesktopSettings settings, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_widget(window ? window->widget() : nullptr)
    , m_settings(std::move(settings))
    , m_table{m_settings.share != DesktopSettings::Share::Core ? windowRows() : std::vector<commands::DesktopRow>{},
              m_settings.share != DesktopSettings::Share::Core ? handOverRows() : std::vector<commands::DesktopRow>{},
              m_settings.share != DesktopSettings::Share::Window ? appRows() : std::vector<commands::DesktopRow>{},
              m_settings.share != DesktopSettings::Share::Core ? eventRows() : std::vector<commands::DesktopRow>{},
              m_settings.share != DesktopSettings::Share::Window ? autostartRows() : std::vector<commands::DesktopRow>{},
              m_settings.share != DesktopSettings::Share::Window ? notificationRows()
                                                                 : std::vector<commands::DesktopRow>{},
              m_settings.share != DesktopSettings::Share::Window ? openerRows() : std::vector<commands::DesktopRow>{}} {
    // The starting state is recorded, so the first windowStateChanged sends an event only after a
    // real change.
    m_lastState = windowState();
}

void DesktopFunctions::call(const QString& name, const QJsonValue& arguments, Reply reply) {
    // Replies always come later, from the event loop, as command replies do.
    Reply later = [this, reply = std::move(reply)](const commands::CommandReply& outcome) {
        QMetaObject::invokeMethod(
            this, [reply, outcome] { reply(outcome); }, Qt::QueuedConnection);
    };
    m_table.call(name, arguments, later);
}

QJsonObject DesktopFunctions::windowState() const {
    const QWidget* window = m_widget;
    return {
        {QStringLiteral("maximized"), window && window->isMaximized()},
        {QStringLiteral("minimized"), window && window->isMinimized()},
        {QStringLiteral("visible"), window && window->isVisible()},
        {QStringLiteral("focused"), window && window->isActiveWindow()},
    };
}

void DesktopFunctions::windowStateChanged() {
    const QJsonObject state = windowState();
    // Several window events that leave the four flags as they were send a single event, or none.
    if (state == m_lastState)
        return;
    m_lastState = state;
    emitToPage(windowStateEvent, state);
}

void DesktopFunctions::emitToPage(const QString& name, const QJsonValue& payload) {
    // Names the page has not listened for, including window-state, are dropped.
    if (m_listened.contains(name))
        emit eventForPage(name, payload);
}

std::vector<commands::DesktopRow> DesktopFunctions::windowRows() {
    // An action answers null; a question answers what it found.
    using Body = std::function<QJsonValue(DesktopWindow&, QWidget&)>;
    // Every window row takes no arguments and is named "window|" plus the function. It looks at
    // m_widget on each call and answers "The window is closed." when there is none.
    const auto row = [this](const char* function, Body body) -> commands::DesktopRow {
        return {QStringLiteral("window|") + QLatin1String(function),
                {},
                [this, body = std::move(body)](const commands::CommandArguments&, const Reply& reply) {
                    QWidget* window = m_widget;
                    if (!window) {
                        reply(failure(QStringLiteral("The window is closed.")));
                        return;
                    }
                    reply(success(body(*m_window, *window)));
                }};
    };
    // An action answers null once it has acted.
    const auto action = [row](const char* function, std::function<void(DesktopWindow&, QWidget&)> act) {
        return row(function, [act = std::move(act)](DesktopWindow& controls, QWidget& window) {
            act(controls, window);
            return QJsonValue(QJsonValue::Null);
        });
    };
    // These answer true whatever the window's state.
    const auto always = [row](const char* function) {
        return row(function, [](DesktopWindow&, QWidget&) { return QJsonValue(true); });
    };
    const auto property = [row](const char* function, std::function<QJsonValue(const QWidget&)> read) {
        return row(function, [read = std::move(read)](DesktopWindow&, QWidget& window) { return read(window); });
    };
    // The page draws its own title bar and needs its window's buttons and state. Showing, focusing,
    // moving or resizing the window, and making windows or webviews, are not here.
    return {
        action("minimize", [](DesktopWindow& controls, QWidget&) { controls.minimize(); }),
        action("maximize", [](DesktopWindow& controls, QWidget&) { controls.setMaximized(true); }),
        action("unmaximize", [](DesktopWindow& controls, QWidget&) { controls.setMaximized(false); }),
        action("toggle_maximize",
               [](DesktopWindow& controls, QWidget& window) { controls.setMaximized(!window.isMaximized()); }),
        action("hide", [](DesktopWindow&, QWidget& window) { window.hide(); }),
        action("close", [](DesktopWindow&, QWidget& window) { window.close(); }),
        action("start_dragging", [](DesktopWindow& controls, QWidget&) { controls.startDragging(); }),
        property("labels", [](const QWidget&) { return QJsonArray{QStringLiteral("main")}; }),
        property("is_maximized", [](const QWidget& window) { return window.isMaximized(); }),
        property("is_minimized", [](const QWidget& window) { return window.isMinimized(); }),
        property("is_visible", [](const QWidget& window) { return window.isVisible(); }),
        property("is_focused", [](const QWidget& window) { return window.isActiveWindow(); }),
        property("is_enabled", [](const QWidget& window) { return window.isEnabled(); }),
        property("is_fullscreen", [](const QWidget& window) { return window.isFullScreen(); }),
        property("is_decorated",
                 [](const QWidget& window) { return !(window.windowFlags() & Qt::FramelessWindowHint); }),
        property("is_resizable", [](const QWidget& window) { return window.minimumSize() != window.maximumSize(); }),
        always("is_minimizable"),
        always("is_maximizable"),
        always("is_closable"),
        property("is_always_on_top",
                 [](const QWidget& window) { return bool(window.windowFlags() & Qt::WindowStaysOnTopHint); }),
        property("title", [](const QWidget& window) { return window.windowTitle(); }),
        property("theme",
                 [](const QWidget& window) {
                     // Lightness runs from 0 to 255, and anything below 128 counts as dark: a
                     // window colour with lightness 40 gives "dark", one with 200 gives "light".
                     return window.palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                                                       : QStringLiteral("light");
                 }),
        property("scale_factor", [](const QWidget& window) { return window.devicePixelRatioF(); }),
        property("inner_size", [](const QWidget& window) { return size(window.size()); }),
        property("outer_size", [](const QWidget& window) { return size(window.frameGeometry().size()); }),
        property("inner_position", [](const QWidget& window) { return position(window.geometry().topLeft()); }),
        property("outer_position", [](const QWidget& window) { return position(window.frameGeometry().topLeft()); }),
        property("current_monitor", [](const QWidget& window) { return monitor(window.screen()); }),
        property("primary_monitor", [](const QWidget&) { return monitor(QGuiApplication::primaryScreen()); }),
        property("available_monitors",
                 [](const QWidget&) {
                     QJsonArray monitors;
                     for (const QScreen* screen : QGuiApplication::screens())
                         monitors.append(monitor(screen));
                     return monitors;
                 }),
        property("cursor_position", [](const QWidget&) { return position(QCursor::pos()); }),
    };
}

// The answer is the handOver setting, true in a dashboard started to move its lists over.
std::vector<commands::DesktopRow> DesktopFunctions::handOverRows() {
    // The page asks whether it runs only to hand its lists over to the core.
    return {{QStringLiteral("app|hand-over"),
             {},
             [this](const commands::CommandArguments&, const Reply& reply) { reply(success(m_settings.handOver)); }}};
}

std::vector<commands::DesktopRow> DesktopFunctions::appRows() {
    using enum commands::ArgumentType;
    // Each constant row answers the same value on every call, whatever its arguments.
    const auto constant = [](const char* function, QJsonValue value) -> commands::DesktopRow {
        return {QStringLiteral("app|") + QLatin1String(function),
                {},
                [value](const commands::CommandArguments&, const Reply& reply) { reply(success(value)); }};
    };
    const QString letter = QStringLiteral("letter");
    return {
        constant("name", QStringLiteral("Halvora")),
        constant("version", QStringLiteral(HALVORA_VERSION)),
        constant("identifier", QString(platform::applicationId)),
        constant("platform", platform::fileSystemLayer() == platform::FileSystemLayer::WinFsp
                                 ? QStringLiteral("windows")
                                 : QStringLiteral("linux")),
        {QStringLiteral("app|has_tray"),
         {},
         [this](const commands::CommandArguments&, const Reply& reply) {
             // An unset hasTray function counts as no tray.
             reply(success(m_settings.hasTray && m_settings.hasTray()));
         }},
        {QStringLiteral("app|drive_folder"),
         {{letter, Letter}},
         [this, letter](const commands::CommandArguments& arguments, const Reply& reply) {
             // A Letter argument is always there once decoded.
             const vfs::DriveLetter driveLetter = *arguments.letter(letter);
             QString folder = platform::mountPointFor(m_settings.mountRoot, driveLetter.text());
             // On WinFsp a backslash is added to the end of the folder.
             if (platform::fileSystemLayer() == platform::FileSystemLayer::WinFsp)
                 folder += u'\\';
             reply(success(folder));
         }},
    };
}

std::vector<commands::DesktopRow> DesktopFunctions::eventRows() {
    using enum commands::ArgumentType;
    const QString event = QStringLiteral("event");
    const QString payload = QStringLiteral("payload");
    using Body = std::function<void(const QString& event, const commands::CommandArguments& arguments)>;
    // The three event rows share the check that the "event" text is not empty; an empty text fails
    // with argumentFailure's message and the body never runs.
    const auto row = [event](const char* function, std::vector<commands::Argument> signature,
                             Body body) -> commands::DesktopRow {
        const QString name = QStringLiteral("event|") + QLatin1String(function);
        return {name, std::move(signature),
                [name, event, body = std::move(body)](const commands::CommandArguments& arguments, const Reply& reply) {
                    const QString listened = arguments.text(event);
                    if (listened.isEmpty()) {
                        reply(failure(argumentFailure(name, event)));
                        return;
                    }
                    body(listened, arguments);
                    reply(success());
                }};
    };
    return {
        row("listen", {{event, Text}}, [this](const QString& name, auto&) { m_listened.insert(name); }),
        row("unlisten", {{event, Text}}, [this](const QString& name, auto&) { m_listened.remove(name); }),
        row("emit", {{event, Text}, {payload, Json}},
            [this, payload](const QString& name, const commands::CommandArguments& arguments) {
                // An event the page sends goes back to it by the same filter as the core's own
                // events: only when its name is listened for.
                emitToPage(name, arguments.json(payload));
            }),
    };
}

std::vector<commands::DesktopRow> DesktopFunctions::autostartRows() {
    const auto change = [this](const char* function, bool enable) -> commands::DesktopRow {
        return {QStringLiteral("autostart|") + QLatin1String(function),
                {},
                [this, enable](const commands::CommandArguments&, const Reply& reply) {
                    // A failed change answers the error text that the platform call returned.
                    auto done = enable ? platform::enableAutostart(m_settings.autostart)
                                       : platform::disableAutostart(m_settings.autostart);
                    reply(done ? success() : failure(done.error()));
                }};
    };
    return {
        change("enable", true),
        change("disable", false),
        {QStringLiteral("autostart|is_enabled"),
         {},
         [this](const commands::CommandArguments&, const Reply& reply) {
             auto enabled = platform::isAutostartEnabled(m_settings.autostart);
             reply(enabled ? success(*enabled) : failure(enabled.error()));
         }},
    };
}

std::vector<commands::DesktopRow> DesktopFunctions::notificationRows() {
    using enum commands::ArgumentType;
    const QString title = QStringLiteral("title");
    const QString body = QStringLiteral("body");
    return {
        {QStringLiteral("notification|show"),
         {{title, Text}, {body, OptionalText}},
         [this, title, body](const commands::CommandArguments& arguments, const Reply& reply) {
             // The title is always "Halvora", a missing body becomes empty text, and the icon is
             // the 128x128 picture under resourceDir.
             const platform::DesktopNotification notification{
                 QStringLiteral("Halvora"), arguments.text(title), arguments.optionalText(body).value_or(QString()),
                 m_settings.resourceDir + QStringLiteral("/icons/128x128.png")};
             // The desktop may take seconds to answer; the window does not wait for it.
             std::thread([notification, reply] {
                 platform::showDesktopNotification(notification);
                 reply(success());
             }).detach();
         }},
        {QStringLiteral("notification|is_permission_granted"),
         {},
         [](const commands::CommandArguments&, const Reply& reply) { reply(success(true)); }},
        {QStringLiteral("notification|request_permission"),
         {},
         [](const commands::CommandArguments&, const Reply& reply) { reply(success(QStringLiteral("granted"))); }},
    };
}

std::vector<commands::DesktopRow> DesktopFunctions::openerRows() {
    using enum commands::ArgumentType;
    const QString url = QStringLiteral("url");
    const QString path = QStringLiteral("path");
    return {
        {QStringLiteral("opener|open_url"),
         {{url, Text}},
         [url](const commands::CommandArguments& arguments, const Reply& reply) {
             const QString value = arguments.text(url);
             // Only web addresses: a file: or other address could start a program.
             if (!platform::isWebAddress(value)) {
                 reply(failure(
                     QStringLiteral("Only http and https addresses can be opened; \"%1\" is not one.").arg(value)));
                 return;
             }
             // The address is parsed in strict mode; when the desktop finds no handler, openUrl
             // returns false and the reply says so.
             if (!QDesktopServices::openUrl(QUrl(value, QUrl::StrictMode)))
                 reply(failure(
                     QStringLiteral("No web browser could open %1; set a default browser and try again.").arg(value)));
             else
                 reply(success());
         }},
        {QStringLiteral("opener|reveal_item"),
         {{path, Text}},
         [this, path](const commands::CommandArguments& arguments, const Reply& reply) {
             openPath(arguments.text(path), true, reply);
         }},
        {QStringLiteral("opener|open_path"),
         {{path, Text}},
         [this, path](const commands::CommandArguments& arguments, const Reply& reply) {
             openPath(arguments.text(path), false, reply);
         }},
    };
}

void DesktopFunctions::openPath(const QString& value, bool reveal, const Reply& reply) {
    // The absolute form is used only after the check below; a relative value such as "docs/a.txt"
    // is refused, not resolved against the working folder.
    const QString path = QFileInfo(value).absoluteFilePath();
    if (value.isEmpty() || QFileInfo(value).isRelative()) {
        reply(failure(QStringLiteral("\"%1\" is not a full path; give the path from the root folder.").arg(value)));
        return;
    }
    lookAtPath(
        path, m_settings.mountRoot, m_settings.unsentDir, this,
        [this, path, reveal, reply](std::optional<PathLook> look) {
            // No look means the one-second deadline passed before the worker thread answered.
            if (!look) {
                reply(failure(
                    QStringLiteral("%1 does not answer; check that its drive is working and try again.").arg(path)));
                return;
            }
            // A path outside every drive letter's folder and the unsent folder is refused, even if
            // it exists.
            if (!look->allowed) {
                reply(
                    failure(QStringLiteral("Only files and folders on Halvora's drives and in its Unsent folder can be "
                                           "opened; %1 is not one of them.")
                                .arg(path)));
                return;
            }
            if (look->kind == PathKind::Missing) {
                reply(failure(QStringLiteral("There is no file or folder at %1.").arg(path)));
                return;
            }
            // open_path takes only folders; reveal_item takes files and folders alike.
            if (!reveal && look->kind != PathKind::Folder) {
                reply(failure(QStringLiteral("%1 is not a folder; reveal it instead.").arg(path)));
                return;
            }
            // What was looked at is what is shown: the resolved path, which no link can turn elsewhere.
            const QString target = look->resolved;
            // For a reveal, the fallback opens the parent folder of the resolved path; for an
            // open, the folder itself.
            const QString folder = reveal ? QFileInfo(target).path() : target;
            platform::showInFileManager(
                target, reveal ? platform::FileManagerView::RevealItem : platform::FileManagerView::OpenFolder, this,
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

} // namespace halvora::main
