#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

class QMenu;

namespace halvora::app {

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

    /// The tooltip for a number of files waiting to be uploaded.
    static QString toolTipText(int pendingFiles);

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
};

} // namespace halvora::app
