/*
 * Connects an account to Mega by writing its remote section into the engine's configuration and
 * trying it with the engine. connectMega checks the values, obscures the password through the
 * manager, builds the section with megaSection, saves the remote's previous section, writes the
 * new one and runs "lsd" on the remote. Any failure after the file is read puts the earlier
 * section back, or removes the new one, before the failure is returned.
 */
#include "vfs/rclone/MegaConnection.h"

#include <array>
#include <utility>
#include <vector>

#include <QDir>

#include "platform/Files.h"
#include "vfs/rclone/EngineConfig.h"
#include "vfs/rclone/RcloneManager.h"

namespace halvora::vfs::rclone {

namespace {

// How the user knows the value of a key.
QString fieldName(const QString& key) {
    // Any key other than these two, such as "pass", is named as the obscured password.
    if (key == QLatin1String("user"))
        return QStringLiteral("e-mail address");
    if (key == QLatin1String("2fa"))
        return QStringLiteral("two-factor code");
    return QStringLiteral("obscured password");
}

} // namespace

std::expected<QString, QString> megaSection(const QString& accountId, const QString& user,
                                            const QString& obscuredPassword, const std::optional<QString>& twoFactor) {
    // The header and type line come first, then user, pass and, when given, 2fa, each written
    // through configLine.
    QString section = QLatin1Char('[') + accountId + QStringLiteral("]\ntype = mega\n");
    std::vector<std::pair<QString, QString>> lines{{QStringLiteral("user"), user},
                                                   {QStringLiteral("pass"), obscuredPassword}};
    // A blank code is left out entirely; a given one is written trimmed.
    if (twoFactor && !twoFactor->trimmed().isEmpty())
        lines.emplace_back(QStringLiteral("2fa"), twoFactor->trimmed());
    for (const auto& [key, value] : lines) {
        // configLine refuses a value the engine could not read back unchanged, naming the field as
        // the user knows it.
        const auto line = configLine(key, value, fieldName(key));
        if (!line)
            return std::unexpected(line.error());
        section += *line;
    }
    return section;
}

QString megaTestRunFailureText(const platform::ProcessError& runError, std::chrono::milliseconds timeLimit) {
    if (runError.kind == platform::ProcessError::Kind::TimedOut)
        return QStringLiteral("Mega auth failed: ") + platform::noAnswerText(QStringLiteral("the engine"), timeLimit);
    return QStringLiteral("Failed to test rclone authentication: ") + runError.text;
}

std::expected<void, vfs::Failure> connectMega(RcloneManager& manager, const QString& accountId, const QString& user,
                                              const QString& password, const std::optional<QString>& twoFactor) {
    // Each value must reach the engine unchanged, and a line break would add lines of its own:
    // checked before the engine runs at all.
    if (const auto checked = megaSection(accountId, user, QString(), twoFactor); !checked)
        return std::unexpected(checked.error());
    // This second megaSection call checks the obscured password as well.
    const auto obscured = manager.obscure(password);
    if (!obscured)
        return std::unexpected(obscured.error());
    const auto section = megaSection(accountId, user, *obscured, twoFactor);
    if (!section)
        return std::unexpected(section.error());

    // A failed attempt puts back what was there before it: a section that worked keeps working, and
    // credentials the engine refused are not kept.
    const EngineConfig config(manager.configPath());
    // A missing file reads as an empty optional, so earlier is nothing and a failure removes the
    // section instead.
    const auto before = platform::readFileIfExists(config.path());
    if (!before)
        return std::unexpected(QStringLiteral("The configuration file %1 cannot be read: %2")
                                   .arg(QDir::toNativeSeparators(config.path()), before.error()));
    const std::optional<QString> earlier =
        *before ? remoteSection(QString::fromUtf8(**before), accountId) : std::nullopt;
    // When putting back fails too, the failure keeps its kind and its text gains the reason that
    // restoring failed.
    const auto putBack = [&](const vfs::Failure& failure) -> std::expected<void, vfs::Failure> {
        const auto restored =
            earlier ? config.writeRemoteSection(accountId, *earlier) : config.removeRemoteSection(accountId);
        if (restored)
            return std::unexpected(failure);
        return std::unexpected(vfs::Failure(
            failure.kind, failure.text + QStringLiteral(" The e-mail address and password of this attempt are still "
                                                        "in the configuration file (%1); connect again.")
                                             .arg(restored.error())));
    };
    // Even a failed write goes through putBack.
    if (auto written = manager.writeRemoteSection(accountId, *section); !written)
        return putBack(written.error());

    // "--contimeout" and "--timeout" limit the engine's own connection and I/O waits to 8 s.
    const auto test = manager.runEngine(
        {QStringLiteral("lsd"), accountId + QLatin1Char(':'), QStringLiteral("--config"), manager.configPath(),
         QStringLiteral("--contimeout"), QStringLiteral("8s"), QStringLiteral("--timeout"), QStringLiteral("8s")});
    if (!test) {
        // Any run error other than a timeout is reported as a missing engine.
        const vfs::FailureKind kind = test.error().kind == platform::ProcessError::Kind::TimedOut
                                          ? vfs::FailureKind::TimedOut
                                          : vfs::FailureKind::EngineMissing;
        return putBack({kind, megaTestRunFailureText(test.error(), manager.runTimeLimit())});
    }
    // A nonzero exit is judged by its output; on success the new section stays.
    if (test->exitCode != 0)
        return putBack(classifyMegaTestFailure(test->standardError, test->standardOutput));
    return {};
}

} // namespace halvora::vfs::rclone
