// Names, labels, icon search, engine arguments and engine exit texts of a drive.

#include <QSet>

#include "TestEnvironment.h"
#include "platform/Paths.h"
#include "vfs/AccountId.h"
#include "vfs/DriveLetter.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/MountArguments.h"

using namespace halvora::vfs::rclone;
using halvora::platform::FileSystemLayer;
using halvora::vfs::DriveLetter;
using halvora::vfs::invalidDriveLetterText;
using halvora::vfs::isDriveLetter;

// Both types are fetched with QFETCH in data-driven rows (the customName and driver columns), so
// Qt's meta-type system must know them before those columns are added.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(FileSystemLayer)

class TestDriveNaming : public QObject {
    Q_OBJECT

private slots:
    // One ASCII letter of either case is valid. Empty input, two characters, digits, punctuation,
    // a letter with a colon and any path are refused, as are the ASCII neighbours just outside the
    // ranges: '[' after Z and '`' before a.
    void driveLetter_data() {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper") << "G" << true;
        QTest::newRow("lower") << "g" << true;
        QTest::newRow("A") << "A" << true;
        QTest::newRow("z") << "z" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("two letters") << "GG" << false;
        QTest::newRow("digit") << "1" << false;
        QTest::newRow("colon") << ":" << false;
        QTest::newRow("slash") << "/" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("letter and colon") << "G:" << false;
        // An accented letter and a fullwidth G are letters to a Unicode test such as
        // QChar::isLetter, so these rows pass only if the check holds to the ASCII ranges.
        QTest::newRow("non-ASCII letter") << QStringLiteral("\u00c4") << false;
        QTest::newRow("fullwidth letter") << QStringLiteral("\uff27") << false;
        QTest::newRow("after Z") << "[" << false;
        QTest::newRow("before a") << "`" << false;
        QTest::newRow("a path") << "../x" << false;
    }
    // isDriveLetter and DriveLetter::parse must agree on every row. A parsed letter keeps the case
    // it was given ("g" stays "g"), and a refusal carries exactly invalidDriveLetterText of the
    // input.
    void driveLetter() {
        QFETCH(QString, letter);
        QFETCH(bool, valid);
        QCOMPARE(isDriveLetter(letter), valid);
        // Only a letter is ever a DriveLetter; anything else is refused with the letter named.
        const auto parsed = DriveLetter::parse(letter);
        QCOMPARE(parsed.has_value(), valid);
        if (parsed)
            QCOMPARE(parsed->text(), letter);
        else
            QCOMPARE(parsed.error(), invalidDriveLetterText(letter));
    }

    // The refusal quotes the input in double quotes and names the allowed range: for "1" the text
    // holds "\"1\"" and "A to Z".
    void invalidLetterTextNamesTheLetter() {
        const QString text = invalidDriveLetterText(QStringLiteral("1"));
        QVERIFY(text.contains(QStringLiteral("\"1\"")));
        QVERIFY(text.contains(QStringLiteral("A to Z")));
    }

    // Each row splits the account id into its provider kind, then builds the label from that kind
    // and the display name, and the icon name from the kind alone. A known kind gives "<provider
    // name> (<display name>)". Any other kind gives a fixed prefix, a dash and the display name.
    void names_data() {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<std::optional<QString>>("customName");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        const std::optional<QString> none;
        QTest::newRow("gdrive") << "gdrive-1" << none << "gdrive"
                                << "Google Drive (gdrive-1)"
                                << "gdrive.ico";
        // An empty custom name and one of only spaces both fall back to the account id. Any other
        // custom name is used as it stands, leading and trailing spaces included.
        QTest::newRow("empty custom name") << "gdrive-1" << std::optional<QString>(QString()) << "gdrive"
                                           << "Google Drive (gdrive-1)"
                                           << "gdrive.ico";
        QTest::newRow("custom name of spaces")
            << "gdrive-1" << std::optional<QString>(QStringLiteral("   ")) << "gdrive"
            << "Google Drive (gdrive-1)"
            << "gdrive.ico";
        QTest::newRow("custom name kept untrimmed")
            << "gdrive-1" << std::optional<QString>(QStringLiteral("  Work  ")) << "gdrive"
            << "Google Drive (  Work  )"
            << "gdrive.ico";
        QTest::newRow("onedrive") << "onedrive-1700000000000" << none << "onedrive"
                                  << "OneDrive (onedrive-1700000000000)"
                                  << "onedrive.ico";
        QTest::newRow("dropbox") << "dropbox-1" << std::optional<QString>(QStringLiteral("Team")) << "dropbox"
                                 << "Dropbox (Team)"
                                 << "dropbox.ico";
        // With no dash the whole id is the kind ("mega" gives "mega"). With several dashes only
        // the part before the first dash counts ("pcloud-eu-1700000000000" gives "pcloud").
        QTest::newRow("mega without dash") << "mega" << none << "mega"
                                           << "Mega (mega)"
                                           << "mega.ico";
        QTest::newRow("pcloud europe") << "pcloud-eu-1700000000000" << none << "pcloud"
                                       << "pCloud (pcloud-eu-1700000000000)"
                                       << "pcloud.ico";
        QTest::newRow("yandex") << "yandex-1" << none << "yandex"
                                << "Yandex Disk (yandex-1)"
                                << "yandex.ico";
        QTest::newRow("unknown kind") << "box-1" << none << "box"
                                      << "Driftmount-box-1"
                                      << "box.ico";
        QTest::newRow("unknown kind, custom name") << "box-1" << std::optional<QString>(QStringLiteral("Mine")) << "box"
                                                   << "Driftmount-Mine"
                                                   << "box.ico";
        // Kind names are matched with case: "GDrive" is not taken for "gdrive" and gets the prefix
        // label, while its icon name keeps the capitals ("GDrive.ico").
        QTest::newRow("kind in capitals") << "GDrive-1" << none << "GDrive"
                                          << "Driftmount-GDrive-1"
                                          << "GDrive.ico";
        // A leading dash leaves an empty kind, so the icon name is only ".ico", and the label
        // still carries the whole id "-1" after the prefix dash.
        QTest::newRow("leading dash") << "-1" << none << ""
                                      << "Driftmount--1"
                                      << ".ico";
    }
    void names() {
        QFETCH(QString, accountId);
        QFETCH(std::optional<QString>, customName);
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        // On every row remoteArgument is the whole account id plus one colon, whatever the kind:
        // "gdrive-1" becomes "gdrive-1:".
        const QString providerId = halvora::vfs::AccountId::split(accountId).providerId;
        QCOMPARE(providerId, kind);
        QCOMPARE(volumeLabel(providerId, displayName(accountId, customName)), label);
        QCOMPARE(iconFileName(providerId), icon);
        QCOMPARE(remoteArgument(accountId), accountId + u':');
    }

    // Candidates come in pairs, the provider's icon and then the generic icon.ico. The pair under
    // "<resourceDir>/icons" comes first, then the pair in the development folder. A folder that is
    // empty or relative adds nothing.
    void iconCandidates_data() {
        QTest::addColumn<QString>("resourceDir");
        QTest::addColumn<QString>("developmentIconsDir");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("resources, then the development folder")
            << "/res"
            << "/dev/icons"
            << QStringList{"/res/icons/gdrive.ico", "/res/icons/icon.ico", "/dev/icons/gdrive.ico",
                           "/dev/icons/icon.ico"};
        // No development folder is the product's setting: no bare file name may stand in for it.
        QTest::newRow("no development folder") << "/res"
                                               << "" << QStringList{"/res/icons/gdrive.ico", "/res/icons/icon.ico"};
        // An unknown or relative folder would name a file below the current directory, where another
        // user may have put one.
        QTest::newRow("unknown resource directory")
            << ""
            << "/dev/icons" << QStringList{"/dev/icons/gdrive.ico", "/dev/icons/icon.ico"};
        // "." and "icons" are both relative, so neither adds a pair and the list is empty, with no
        // paths resolved against the current directory.
        QTest::newRow("relative folders") << "."
                                          << "icons" << QStringList{};
        QTest::newRow("nothing known") << ""
                                       << "" << QStringList{};
    }
    void iconCandidates() {
        QFETCH(QString, resourceDir);
        QFETCH(QString, developmentIconsDir);
        QFETCH(QStringList, candidates);
        QCOMPARE(volumeIconCandidates(resourceDir, developmentIconsDir, "gdrive.ico"), candidates);
    }

    // The candidates' order is their priority: the first candidate present is chosen. So the
    // generic icon in resources beats the provider's icon in the development folder.
    void firstExistingIconWins_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("provider icon in resources")
            << QStringList{"/res/icons/gdrive.ico", "/dev/icons/gdrive.ico"} << "/res/icons/gdrive.ico";
        QTest::newRow("application icon beats the development folder")
            << QStringList{"/res/icons/icon.ico", "/dev/icons/gdrive.ico"} << "/res/icons/icon.ico";
        QTest::newRow("provider icon in the development folder beats its fallback")
            << QStringList{"/dev/icons/gdrive.ico", "/dev/icons/icon.ico"} << "/dev/icons/gdrive.ico";
        QTest::newRow("last fallback") << QStringList{"/dev/icons/icon.ico"} << "/dev/icons/icon.ico";
        // With no file present firstExisting gives no value, which value_or turns into the empty
        // string this row expects.
        QTest::newRow("nothing") << QStringList{} << QString();
    }
    void firstExistingIconWins() {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        // The existence check is a lambda over this set, so the choice is tested without touching
        // the file system.
        const QSet<QString> files(present.begin(), present.end());
        const std::optional<QString> found =
            halvora::platform::firstExisting(volumeIconCandidates("/res", "/dev/icons", "gdrive.ico"),
                                             [&](const QString& path) { return files.contains(path); });
        QCOMPARE(found.value_or(QString()), chosen);
    }

    // On FUSE the list adds --devname (the remote again) and --cache-dir after --volname and the
    // request limits. The poll interval is last. With no limit of its own the cache size is "20G".
    void linuxMountArguments() {
        MountCommand command{"gdrive-1:",
                             "/home/u/Halvora/G",
                             "/home/u/.config/com.halvora.skyferry/rclone.conf",
                             "Google Drive (gdrive-1)",
                             QStringLiteral("/home/u/.cache/halvora/engine/gdrive-1")};
        const QStringList expected{
            "mount",
            "gdrive-1:",
            "/home/u/Halvora/G",
            "--config",
            "/home/u/.config/com.halvora.skyferry/rclone.conf",
            "--vfs-cache-mode",
            "full",
            "--vfs-cache-max-size",
            "20G",
            "--vfs-read-chunk-size",
            "32M",
            "--dir-perms",
            "0777",
            "--file-perms",
            "0777",
            "--volname",
            "Google Drive (gdrive-1)",
            "--tpslimit",
            "8",
            "--tpslimit-burst",
            "10",
            "--devname",
            "gdrive-1:",
            "--cache-dir",
            "/home/u/.cache/halvora/engine/gdrive-1",
            "--vfs-cache-poll-interval",
            "30s",
        };
        QCOMPARE(mountArguments(command, FileSystemLayer::Fuse), expected);
        // The cache's limit replaces the product's value in its place.
        command.cacheMaxSize = "64M";
        QStringList limited = expected;
        limited[limited.indexOf("--vfs-cache-max-size") + 1] = "64M";
        QCOMPARE(mountArguments(command, FileSystemLayer::Fuse), limited);
    }

    // Without a cache directory no --cache-dir appears. On WinFsp the "-o" security option comes
    // before --volname, and there is no --devname.
    void windowsMountArguments() {
        MountCommand command{"gdrive-1:", "G:", "C:\\Users\\u\\AppData\\Roaming\\com.halvora.skyferry\\rclone.conf",
                             "Google Drive (Work)", std::nullopt};
        // No "--allow-other", which the engine does not support on Windows, and no "-o volicon=",
        // which WinFsp ignores: the drive's icon comes from the registry.
        const QStringList base{
            "mount",
            "gdrive-1:",
            "G:",
            "--config",
            "C:\\Users\\u\\AppData\\Roaming\\com.halvora.skyferry\\rclone.conf",
            "--vfs-cache-mode",
            "full",
            "--vfs-cache-max-size",
            "20G",
            "--vfs-read-chunk-size",
            "32M",
            "--dir-perms",
            "0777",
            "--file-perms",
            "0777",
            "-o",
            // The owner only: not everyone ("WD") on the machine.
            "FileSecurity=D:P(A;;FA;;;OW)",
            "--volname",
            "Google Drive (Work)",
            "--tpslimit",
            "8",
            "--tpslimit-burst",
            "10",
        };
        const QStringList poll{"--vfs-cache-poll-interval", "30s"};
        QCOMPARE(mountArguments(command, FileSystemLayer::WinFsp), base + poll);
        // A cache directory adds --cache-dir between the request limits and the poll interval,
        // which stays last in this group.
        command.cacheDir = QStringLiteral("C:\\cache");
        const QStringList cache{"--cache-dir", "C:\\cache"};
        QCOMPARE(mountArguments(command, FileSystemLayer::WinFsp), base + cache + poll);
        // The bandwidth limit, then the remote control on a free loopback port, after all of that;
        // its credentials never appear here.
        command.bandwidthLimit = QStringLiteral("977k:off");
        command.remoteControl = true;
        const QStringList control{"--bwlimit", "977k:off", "--rc", "--rc-addr", "127.0.0.1:0"};
        QCOMPARE(mountArguments(command, FileSystemLayer::WinFsp), base + cache + poll + control);
        QCOMPARE(mountArguments(command, FileSystemLayer::Fuse).last(5), control);
    }

    // Driver-missing words depend on the layer. "winfsp" and "cgofuse" mean WinFsp is missing, and
    // "fusermount" and "cgofuse" mean FUSE is missing, all in lower case. The other layer's word
    // is ordinary text. "already exists" means already mounted on both layers, "directory already
    // mounted" only on FUSE, and a driver word wins over either.
    void engineExit_data() {
        QTest::addColumn<QByteArray>("errorOutput");
        QTest::addColumn<FileSystemLayer>("driver");
        QTest::addColumn<bool>("alreadyMounted");
        QTest::addColumn<QString>("text");
        const QString winFsp = fileSystemMissingText(FileSystemLayer::WinFsp);
        const QString fuse = fileSystemMissingText(FileSystemLayer::Fuse);
        // Empty output gets this text; the letter "G" passed in engineExit shows up as "G:".
        const QString immediately = QStringLiteral("Mount failed immediately. Make sure drive letter G: is free.");
        QTest::newRow("winfsp") << QByteArray("Fatal error: cannot find winfsp\n") << FileSystemLayer::WinFsp << false
                                << winFsp;
        QTest::newRow("cgofuse") << QByteArray("cgofuse: cannot find FUSE") << FileSystemLayer::WinFsp << false
                                 << winFsp;
        // Only the lower-case "winfsp" counts, so "WinFsp missing" is reported as "Mount failed: "
        // plus the text.
        QTest::newRow("WinFsp in capitals is other text")
            << QByteArray("WinFsp missing") << FileSystemLayer::WinFsp << false << "Mount failed: WinFsp missing";
        QTest::newRow("driver missing beats already exists")
            << QByteArray("winfsp: already exists") << FileSystemLayer::WinFsp << false << winFsp;
        QTest::newRow("already exists") << QByteArray("mountpoint G: already exists") << FileSystemLayer::WinFsp
                                        << true << QString();
        QTest::newRow("directory already mounted is other text for WinFsp")
            << QByteArray("directory already mounted") << FileSystemLayer::WinFsp << false
            << "Mount failed: directory already mounted";
        QTest::newRow("fusermount") << QByteArray("Fatal error: failed to mount FUSE fs: fusermount: exec: "
                                                  "\"fusermount\": executable file not found in $PATH\n")
                                    << FileSystemLayer::Fuse << false << fuse;
        QTest::newRow("cgofuse on Linux")
            << QByteArray("cgofuse: cannot find FUSE") << FileSystemLayer::Fuse << false << fuse;
        QTest::newRow("winfsp on Linux is other text")
            << QByteArray("winfsp") << FileSystemLayer::Fuse << false << "Mount failed: winfsp";
        QTest::newRow("fusermount is other text for WinFsp")
            << QByteArray("fusermount") << FileSystemLayer::WinFsp << false << "Mount failed: fusermount";
        QTest::newRow("directory already mounted")
            << QByteArray("Fatal error: directory already mounted, use --allow-non-empty to mount anyway: /m/G\n")
            << FileSystemLayer::Fuse << true << QString();
        QTest::newRow("already exists on Linux")
            << QByteArray("already exists") << FileSystemLayer::Fuse << true << QString();
        // Other text is trimmed of surrounding spaces, tabs and line breaks (the "\r\n\t" at the
        // end included) before "Mount failed: " is put in front.
        QTest::newRow("other text trimmed")
            << QByteArray("\n  Failed to create file system: bad token \r\n\t") << FileSystemLayer::Fuse << false
            << "Mount failed: Failed to create file system: bad token";
        // Only spaces is not empty output: trimming leaves nothing, and the result is "Mount
        // failed: " with nothing after. So emptiness is judged before trimming.
        QTest::newRow("white space only")
            << QByteArray(" \n\t ") << FileSystemLayer::Fuse << false << "Mount failed: ";
        QTest::newRow("empty") << QByteArray() << FileSystemLayer::Fuse << false << immediately;
        QTest::newRow("empty, WinFsp") << QByteArray() << FileSystemLayer::WinFsp << false << immediately;
        // Output that is not valid UTF-8 counts as empty even though it holds "winfsp" and
        // "fusermount". The decoding check therefore decides before any word is looked for.
        QTest::newRow("invalid UTF-8 counts as empty")
            << QByteArray("winfsp \xff\xfe fusermount") << FileSystemLayer::Fuse << false << immediately;
        // Valid multi-byte UTF-8 is decoded into the text, not dropped or escaped.
        QTest::newRow("valid UTF-8 kept") << QByteArray("Fehler: \xc3\xbc") << FileSystemLayer::Fuse << false
                                          << QStringLiteral("Mount failed: Fehler: \u00fc");
    }
    // Already-mounted rows check only the variant's alternative. The others read the MountFailure
    // text with std::get, which throws bad_variant_access if the outcome holds another
    // alternative.
    void engineExit() {
        QFETCH(QByteArray, errorOutput);
        QFETCH(FileSystemLayer, driver);
        QFETCH(bool, alreadyMounted);
        QFETCH(QString, text);
        const auto outcome = classifyEngineExit(errorOutput, QStringLiteral("G"), driver);
        QCOMPARE(std::holds_alternative<AlreadyMounted>(outcome), alreadyMounted);
        if (!alreadyMounted)
            QCOMPARE(std::get<MountFailure>(outcome).text, text);
    }

    void driverMissingTexts() {
        // Said before a mount when WinFsp's entry or DLL is missing, and for the engine's own words.
        QCOMPARE(fileSystemMissingText(FileSystemLayer::WinFsp),
                 QStringLiteral("WinFsp is not installed. Install it from winfsp.dev, then mount again."));
        // The FUSE text must name both "FUSE 3" and the name "fuse3".
        const QString fuse = fileSystemMissingText(FileSystemLayer::Fuse);
        QVERIFY(fuse.contains("FUSE 3"));
        QVERIFY(fuse.contains("fuse3"));
    }

    // The letter keeps the case it was given: "g" appears as "g:".
    void letterInUseNamesTheLetter() {
        const QString text = letterInUseText(QStringLiteral("g"));
        QVERIFY(text.contains(QStringLiteral("g:")));
        QVERIFY(text.contains(QStringLiteral("in use by another drive")));
    }
};

HALVORA_TEST_MAIN(TestDriveNaming)
#include "test_drive_naming.moc"
