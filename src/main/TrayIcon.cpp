#include "TrayIcon.h"

#include <QAction>
#include <QMenu>

namespace halvora::main {

namespace {

const QString showId = QStringLiteral("show");
const QString quitId = QStringLiteral("quit");

} // namespace

TrayIcon::TrayIcon(const QIcon& icon, QObject* parent)
    : QObject(parent)
    , m_menu(new QMenu)
    , m_icon(new QSystemTrayIcon(icon, this)) {
    QAction* quit = new QAction(QStringLiteral("Quit"), m_menu);
    quit->setData(quitId);
    QAction* show = new QAction(QStringLiteral("Open Dashboard"), m_menu);
    show->setData(showId);
    m_menu->addAction(show);
    m_menu->addAction(quit);
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) { runMenuItem(action->data().toString()); });

    m_icon->setToolTip(QStringLiteral("Halvora"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
}

// The menu has no parent widget (a tray menu must not have one), so it is deleted here.
TrayIcon::~TrayIcon() {
    delete m_menu;
}

void TrayIcon::show() {
    m_icon->show();
}

QString TrayIcon::toolTipText(int pendingFiles, std::optional<UploadProgress> uploads) {
    return trayToolTip(pendingFiles, uploads);
}

void TrayIcon::showMessage(const QString& title, const QString& body) {
    m_icon->showMessage(title, body, QSystemTrayIcon::Information);
}

void TrayIcon::showPendingUploads(int files) {
    m_pendingFiles = files;
    m_icon->setToolTip(toolTipText(m_pendingFiles, m_uploads));
}

void TrayIcon::showUploads(std::optional<UploadProgress> uploads) {
    m_uploads = uploads;
    m_icon->setToolTip(toolTipText(m_pendingFiles, m_uploads));
}

bool TrayIcon::isVisible() const {
    return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::runMenuItem(const QString& id) {
    if (id == showId)
        emit showRequested();
    else if (id == quitId)
        emit quitRequested();
}

// A single left click shows the window; the platform opens the menu on a right click by itself,
// and every other event (middle click, double click) does nothing.
void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger)
        emit showRequested();
}

} // namespace halvora::main
