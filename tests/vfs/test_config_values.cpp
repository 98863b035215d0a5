// Values written into a section must come back from the real engine exactly as given, also after the
// engine has saved the file itself (as a token refresh does); a value for which that cannot hold is
// refused with a text that names the field.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "RealEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "WaitLimits.h"
#include "vfs/rclone/EngineConfig.h"

using halvora::vfs::rclone::configLine;
using halvora::test::EngineRun;
using halvora::test::kCommandWaitLimit;
using halvora::test::runEngine;

namespace {

// What the engine reads from the file: `rclone config dump`, or nothing when it refuses the file.
std::optional<QJsonObject> engineDump(const QString& configPath) {
    // Runs the real engine on the file; a non-zero exit counts as the engine refusing the file.
    const EngineRun dump = runEngine(
        {QStringLiteral("config"), QStringLiteral("dump"), QStringLiteral("--config"), configPath}, kCommandWaitLimit);
    if (dump.exitCode != 0)
        return std::nullopt;
    // Output that is not JSON gives an empty object rather than no value, so the comparisons below
    // fail instead.
    return QJsonDocument::fromJson(dump.standardOutput.toUtf8()).object();
}

// Lets the engine save the file itself: it rewrites every section.
bool engineSaves(const QString& configPath) {
    // Setting a note in the [other] section makes the engine write the file itself, so the [acct]
    // line becomes the engine's own rendering of the value.
    return runEngine({QStringLiteral("config"), QStringLiteral("update"), QStringLiteral("other"),
                      QStringLiteral("note"), QStringLiteral("saved"), QStringLiteral("--config"), configPath},
                     kCommandWaitLimit)
               .exitCode == 0;
}

} // namespace

class ConfigValuesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds a user value and either an empty refusal, meaning configLine must accept the
    // value and the engine must read it back unchanged, or a fragment the refusal text must
    // contain.
    void engineReadsValuesBackExactly_data() {
        QTest::addColumn<QString>("value");
        // Empty: written as it is; otherwise the refusal names the field and this is in it.
        QTest::addColumn<QString>("refusal");

        QTest::newRow("address") << "user@example.com"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
        // A backtick anywhere is refused: leading, trailing, inside or enclosing.
        QTest::newRow("leading backtick") << "`evil@example.org"
                                          << "backtick";
        QTest::newRow("trailing backtick") << "evil@example.org`"
                                           << "backtick";
        QTest::newRow("backtick inside") << "a`b@example.org"
                                         << "backtick";
        QTest::newRow("in backticks") << "`x`"
                                      << "backtick";
        // Three double quotes are refused only at the start; the next row has them inside and is
        // accepted.
        QTest::newRow("three quotes") << "\"\"\"abcdef@example.org"
                                      << "three double quotes";
        QTest::newRow("three quotes inside") << "a\"\"\"b@example.org"
                                             << "";
        QTest::newRow("double quotes") << "\"quoted\"@example.org"
                                       << "";
        QTest::newRow("one double quote") << "\""
                                          << "";
        QTest::newRow("single quotes") << "o'brien@example.org"
                                       << "";
        // Spaces at either end are refused, the no-break space U+00A0 included, while the spaces
        // and tab inside later rows are kept.
        QTest::newRow("leading space") << " user@example.com"
                                       << "start or end with a space";
        QTest::newRow("trailing space") << "user@example.com "
                                        << "start or end with a space";
        QTest::newRow("trailing no-break space") << "user@example.com\u00a0"
                                                 << "start or end with a space";
        QTest::newRow("spaces inside") << "a b  c"
                                       << "";
        QTest::newRow("tab inside") << "a\tb"
                                    << "";
        // A leading hash or semicolon, brackets, equals signs and colons are all accepted and must
        // come back as given.
        QTest::newRow("hash") << "#user@example.com"
                              << "";
        QTest::newRow("semicolon") << ";user@example.com"
                                   << "";
        QTest::newRow("hash and semicolon inside") << "a #b ;c"
                                                   << "";
        QTest::newRow("equals and colon") << "a=b:c"
                                          << "";
        QTest::newRow("brackets") << "[other]"
                                  << "";
        QTest::newRow("non-ASCII") << "jörg@exämple.org 用户"
                                   << "";
        QTest::newRow("looks obscured") << "Vbl6RI-l-uDWimX0aL-pqHPEHA"
                                        << "";
        // Written as is, the line feed would put "[evil]" on a line of its own in the file built
        // below; both kinds of line break are refused.
        QTest::newRow("line feed") << "a@b.c\n[evil]"
                                   << "line break";
        QTest::newRow("carriage return") << "a@b.c\rx"
                                         << "line break";
        // Built with QChar(0) because a C string literal would end at the NUL and leave only "a".
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) << "control character";
    }
    void engineReadsValuesBackExactly() {
        QFETCH(QString, value);
        QFETCH(QString, refusal);

        // The third argument names the field in a refusal, so every refusal must begin with "The
        // e-mail address ".
        const auto line = configLine(QStringLiteral("user"), value, QStringLiteral("e-mail address"));
        if (!refusal.isEmpty()) {
            // If the value is accepted when it should not be, the failure message shows the line
            // that was produced.
            QVERIFY2(!line, qPrintable(line.value_or(QString())));
            QVERIFY2(line.error().startsWith(QStringLiteral("The e-mail address ")), qPrintable(line.error()));
            QVERIFY2(line.error().contains(refusal), qPrintable(line.error()));
            return;
        }
        QVERIFY2(line, qPrintable(line.error()));

        QTemporaryDir dir(halvora::test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const QString config = dir.filePath(QStringLiteral("rclone.conf"));
        // The [other] section gives engineSaves a section to change; the text is encoded as UTF-8
        // for the non-ASCII row.
        halvora::test::writeFile(config, ("[acct]\ntype = mega\n" + *line + "\n[other]\ntype = local\n").toUtf8());
        const auto read = engineDump(config);
        QVERIFY2(read, "the engine reads the file");
        // The dump must return the value character for character, for example "a b  c" with both
        // inner spaces.
        QCOMPARE(read->value("acct").toObject().value("user").toString(), value);

        // The second read checks that the engine's own save keeps the value as well.
        QVERIFY(engineSaves(config));
        const auto reread = engineDump(config);
        // On failure the message is the file as the engine left it.
        QVERIFY2(reread, qPrintable(QString::fromUtf8(halvora::test::readFile(config))));
        QCOMPARE(reread->value("acct").toObject().value("user").toString(), value);
    }
};

HALVORA_TEST_MAIN(ConfigValuesTest)
#include "test_config_values.moc"
