#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace halvora::dashboard {

/// Serves the built web interface from the executable's resources to the window, under its own
/// URL scheme, so that the page's module scripts load as they do from a web server.
class UiSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    /// The scheme's name and the address of the entry page.
    static const QByteArray scheme;
    static QUrl entryUrl();

    /// Declares the scheme to the web engine. Must run before the application object is made.
    static void registerScheme();

    /// @param root the resource folder that holds the built interface (":/ui").
    explicit UiSchemeHandler(QString root, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    /// The content type sent for a file, chosen by its extension.
    static QByteArray mimeTypeFor(const QString& path);

private:
    QString m_root;
};

} // namespace halvora::dashboard
