/*
 * Signs an account in through the rclone process. It builds the "authorize" arguments and starts
 * the process with the extra environment. It polls the error stream for the sign-in link, opens
 * that link, then waits for the process to end. engineSignInOutcome reads the token between the
 * paste markers on standard output, decoding the blob form when the backend uses it, or turns the
 * error stream into a message for the user. The guard is held for the whole run, and every early
 * return ends the process first.
 */
#include "auth/oauth2/EngineSignIn.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "platform/Process.h"
#include "vfs/Providers.h"

namespace halvora::auth::oauth2 {

namespace {

// Both markers must match a whole line, because lines.indexOf and the end comparison are exact.
const QString kPasteStart = QStringLiteral("Paste the following into your remote machine --->");
const QString kPasteEnd = QStringLiteral("<---End paste");
const QString kLinkPrefix = QStringLiteral("Please go to the following link: ");
const QString kNoToken = QStringLiteral("Sign-in failed: rclone gave no token.");
// Unpadded base64 of "{}": asks for the blob form.
const QString kEmptyBlob = QStringLiteral("e30");
// How long each wait for the process's end lasts before the streams are read again.
constexpr auto kReadSlice = std::chrono::milliseconds(100);

// Splits on "\n" and drops a trailing "\r", so CRLF output still matches the markers. Text ending
// in "\n" leaves a final empty entry.
QStringList linesOf(const QByteArray& output) {
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// The message of the first line that contains marker; empty when none does.
QString messageWith(const QStringList& lines, const QString& marker) {
    // The first matching line decides, even if later lines also contain the marker.
    for (const QString& line : lines) {
        if (line.contains(marker))
            return engineMessage(line);
    }
    return {};
}

// A token the engine printed must be a JSON object to be a token at all.
bool isTokenObject(const QString& token) {
    // Empty text, non-JSON text and JSON arrays all fail.
    return QJsonDocument::fromJson(token.toUtf8()).isObject();
}

// Tries the standard alphabet first, then the URL-safe one. Padding may be left out, and a
// decoding error makes that alphabet fail so the next one is tried. The first alphabet that
// decodes decides the result. Its "token" field must be a string holding a JSON object, and
// "hostname" is empty when absent.
std::expected<EngineToken, QString> tokenFromBlob(const QString& blob) {
    const QByteArray bytes = blob.toLatin1();
    for (const auto encoding : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        const auto decoded = QByteArray::fromBase64Encoding(bytes, encoding | QByteArray::OmitTrailingEquals |
                                                                       QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        const QJsonObject object = QJsonDocument::fromJson(*decoded).object();
        const QString token = object.value(QStringLiteral("token")).toString();
        if (!isTokenObject(token))
            return std::unexpected(kNoToken);
        return EngineToken{token, object.value(QStringLiteral("hostname")).toString()};
    }
    // Reached only when neither alphabet decodes.
    return std::unexpected(kNoToken);
}

} // namespace

bool engineSignInUsesBlob(const QString& backend) {
    // An unknown backend never uses the blob form.
    const vfs::Provider* provider = vfs::findProviderOfBackend(backend);
    return provider && provider->engine.signInBlob;
}

QStringList engineSignInArguments(const QString& backend) {
    // The result is "authorize <backend> [blob] --auth-no-open-browser". The opener, not the
    // engine, opens the browser.
    QStringList arguments{QStringLiteral("authorize"), backend};
    if (engineSignInUsesBlob(backend))
        arguments << kEmptyBlob;
    arguments << QStringLiteral("--auth-no-open-browser");
    return arguments;
}

std::optional<QString> engineSignInLink(const QByteArray& standardError) {
    const QStringList lines = linesOf(standardError);
    // The last line may still be arriving: only whole lines count.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const qsizetype at = lines[i].indexOf(kLinkPrefix);
        if (at >= 0)
            return lines[i].mid(at + kLinkPrefix.size()).trimmed();
    }
    return std::nullopt;
}

QString engineMessage(const QString& line) {
    // Strips, only at the line's start: an optional "YYYY/MM/DD hh:mm:ss " stamp, an upper-case
    // level with ": ", and "Error: " or "Fatal error: ". For example, "<stamp> CRITICAL: Failed to
    // authorize: x" becomes "Failed to authorize: x".
    static const QRegularExpression prefix(
        QStringLiteral(R"(^(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )?([A-Z]+ ?: )?((Fatal error|Error): )?)"));
    return QString(line).remove(prefix).trimmed();
}

std::expected<EngineToken, QString> engineSignInOutcome(int exitCode, const QByteArray& standardOutput,
                                                        const QByteArray& standardError, bool blob) {
    if (exitCode == 0) {
        const QStringList lines = linesOf(standardOutput);
        // The token is the line right after the start marker, and the line after that must be the
        // end marker. Anything else means no token.
        const qsizetype start = lines.indexOf(kPasteStart);
        if (start < 0 || start + 2 >= lines.size() || lines[start + 2].trimmed() != kPasteEnd)
            return std::unexpected(kNoToken);
        const QString pasted = lines[start + 1].trimmed();
        if (blob)
            return tokenFromBlob(pasted);
        if (!isTokenObject(pasted))
            return std::unexpected(kNoToken);
        return EngineToken{pasted, {}};
    }

    // A non-zero code, including the -1 given for a crash, is matched against known messages in a
    // fixed order before the generic fallbacks.
    const QStringList lines = linesOf(standardError);
    if (const QString held = messageWith(lines, QStringLiteral("failed to start auth webserver")); !held.isEmpty())
        return std::unexpected(QStringLiteral("Failed to start server: ") + held);
    if (!messageWith(lines, QStringLiteral("No code returned by remote server")).isEmpty())
        return std::unexpected(QStringLiteral("OAuth error from provider: No code returned by remote server"));
    // For example, a "failed to get token" line and a "Response: {…}" line are joined with one
    // space.
    if (const QString exchange = messageWith(lines, QStringLiteral("failed to get token")); !exchange.isEmpty()) {
        const QString response = messageWith(lines, QStringLiteral("Response: "));
        return std::unexpected(response.isEmpty() ? exchange : exchange + QLatin1Char(' ') + response);
    }
    // Anything else: the engine's last log line (its usage text around it is no news to the user).
    static const QRegularExpression logLine(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"));
    // Searches from the end for the last stamped line whose message is not empty.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->contains(logLine) && !engineMessage(*line).isEmpty())
            return std::unexpected(QStringLiteral("Sign-in failed: ") + engineMessage(*line));
    }
    return std::unexpected(QStringLiteral("Sign-in failed: rclone ended with exit status %1.").arg(exitCode));
}

std::expected<EngineToken, QString> authorizeThroughEngine(const QString& enginePath, const QString& backend,
                                                           const UrlOpener& opener,
                                                           const EngineSignInSettings& settings, AuthFlowGuard& guard) {
    std::optional<AuthFlowGuard::Hold> hold = guard.take();
    if (!hold)
        return std::unexpected(QStringLiteral("An authentication process is already in progress. Please check your "
                                              "browser or try again in a few minutes."));

    QProcess engine;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first "=": "A=b=c" sets A to "b=c", and an entry without "=" sets
    // an empty value.
    for (const QString& entry : settings.environment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    engine.setProcessEnvironment(environment);
    // With standard input on the null device, the engine can never wait for typed input.
    engine.setStandardInputFile(QProcess::nullDevice());
    engine.start(enginePath, engineSignInArguments(backend));
    // endWait also bounds the start.
    if (!engine.waitForStarted(int(settings.endWait.count())))
        return std::unexpected(QStringLiteral("Failed to spawn rclone: ") + engine.errorString());

    QByteArray output;
    QByteArray errors;
    const auto readSome = [&] {
        output += engine.readAllStandardOutput();
        errors += engine.readAllStandardError();
    };
    // An abnormal exit is passed on as -1, so it always takes the failure path.
    const auto finished = [&] {
        readSome();
        return engineSignInOutcome(engine.exitStatus() == QProcess::NormalExit ? engine.exitCode() : -1, output, errors,
                                   engineSignInUsesBlob(backend));
    };

    // The link comes at once, or the engine could not listen (it then ends within a moment).
    const QDeadlineTimer linkDeadline(settings.linkWait);
    std::optional<QString> link;
    // Each pass looks for the link in everything read so far. If the engine ends first, its output
    // decides the result.
    while (!(link = engineSignInLink(errors))) {
        if (engine.waitForFinished(int(kReadSlice.count())) || engine.state() == QProcess::NotRunning)
            return finished();
        readSome();
        // The engine is ended before returning, so it never outlives this call.
        if (linkDeadline.hasExpired()) {
            platform::endConsoleChild(engine, settings.endWait);
            return std::unexpected(QStringLiteral("Failed to start server: rclone printed no sign-in link."));
        }
    }
    // A failure to open the browser ends the engine too.
    if (auto opened = opener(QUrl(*link)); !opened) {
        platform::endConsoleChild(engine, settings.endWait);
        return std::unexpected(opened.error());
    }

    // The sign-in wait counts from after the link was opened.
    const QDeadlineTimer deadline(settings.signInWait);
    while (!engine.waitForFinished(int(kReadSlice.count())) && engine.state() != QProcess::NotRunning) {
        readSome();
        if (deadline.hasExpired()) {
            platform::endConsoleChild(engine, settings.endWait);
            return std::unexpected(QStringLiteral("Authentication timed out. Please try again."));
        }
    }
    // The engine has ended by now: the last output is read and interpreted.
    return finished();
}

} // namespace halvora::auth::oauth2
