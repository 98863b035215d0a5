#include "UiSchemeHandler.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace halvora::dashboard {

namespace {

const QString host = QStringLiteral("app");

} // namespace

const QByteArray UiSchemeHandler::scheme = QByteArrayLiteral("halvora");

QUrl UiSchemeHandler::entryUrl() {
    QUrl url;
    url.setScheme(QString::fromLatin1(scheme));
    url.setHost(host);
    url.setPath(QStringLiteral("/index.html"));
    return url;
}

void UiSchemeHandler::registerScheme() {
    QWebEngineUrlScheme definition(scheme);
    definition.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure and CORS-enabled so that module scripts, local storage and fetch behave as on https.
    // Not a local scheme, nor one that may reach local ones: the page's documents can read no file
    // of the computer. The flags do not take part in the origin, so the page keeps its storage.
    definition.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(definition);
}

UiSchemeHandler::UiSchemeHandler(QString root, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_root(std::move(root)) {}

QByteArray UiSchemeHandler::mimeTypeFor(const QString& path) {
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("html"), QByteArrayLiteral("text/html")},
        {QStringLiteral("js"), QByteArrayLiteral("text/javascript")},
        {QStringLiteral("mjs"), QByteArrayLiteral("text/javascript")},
        {QStringLiteral("css"), QByteArrayLiteral("text/css")},
        {QStringLiteral("json"), QByteArrayLiteral("application/json")},
        {QStringLiteral("map"), QByteArrayLiteral("application/json")},
        {QStringLiteral("svg"), QByteArrayLiteral("image/svg+xml")},
        {QStringLiteral("png"), QByteArrayLiteral("image/png")},
        {QStringLiteral("jpg"), QByteArrayLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QByteArrayLiteral("image/jpeg")},
        {QStringLiteral("gif"), QByteArrayLiteral("image/gif")},
        {QStringLiteral("webp"), QByteArrayLiteral("image/webp")},
        {QStringLiteral("ico"), QByteArrayLiteral("image/x-icon")},
        {QStringLiteral("woff"), QByteArrayLiteral("font/woff")},
        {QStringLiteral("woff2"), QByteArrayLiteral("font/woff2")},
        {QStringLiteral("ttf"), QByteArrayLiteral("font/ttf")},
        {QStringLiteral("wasm"), QByteArrayLiteral("application/wasm")},
        {QStringLiteral("txt"), QByteArrayLiteral("text/plain")},
    };
    return types.value(QFileInfo(path).suffix().toLower(), QByteArrayLiteral("application/octet-stream"));
}

void UiSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QString path = url.path(QUrl::FullyDecoded);
    if (url.host() != host || !path.startsWith(u'/') || path.split(u'/').contains(QStringLiteral(".."))) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (path.endsWith(u'/'))
        path += QStringLiteral("index.html");

    QFile file(m_root + path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer and drops it when the page has read it.
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    job->reply(mimeTypeFor(path), body);
}

} // namespace halvora::dashboard
