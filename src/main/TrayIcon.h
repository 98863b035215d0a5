#pragma once

#include <optional>

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include "TransferText.h"

class QMenu;

namespace halvora::main {

/// The icon in the system tray with its menu, "Open Dashboard" then "Quit".
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(const QIcon& icon, QObject* parent = nullptr);
    ~TrayIcon() override;

    void show();

    /// Whether the icon is shown in a tray now.
    bool isVisible() const;

    /// Shows a message beside the icon (for notifications the desktop did not take).
    void showMessage(const QString& title, const QString& body);

    /// Says in the tooltip how many files of the drives wait to be uploaded ("Halvora" for none).
    void showPendingUploads(int files);

    /// Says in the tooltip how far the uploads that move are; nothing: the pending count again.
    void showUploads(std::optional<UploadProgress> uploads);

    /// The tooltip: the uploads while they move, else the number of files waiting to be uploaded.
    static QString toolTipText(int pendingFiles, std::optional<UploadProgress> uploads = std::nullopt);

    /// Runs the menu item with this id ("show" or "quit"); any other id does nothing.
    void runMenuItem(const QString& id);

signals:
    /// "Open Dashboard" or a click on the icon.
    void showRequested();
    /// "Quit".
    void quitRequested();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QMenu* m_menu;
    QSystemTrayIcon* m_icon;
    int m_pendingFiles = 0;
    std::optional<UploadProgress> m_uploads;
};

} // namespace halvora::main
