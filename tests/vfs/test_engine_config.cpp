/*
 * Checks the remote-section editing of the engine's configuration file, first as pure string
 * functions and then through EngineConfig writing real files. Data-driven rows fix exact expected
 * text for replacing, appending, removing and extracting a section, including CRLF files, byte
 * order marks and header-like text that is not a header. File tests cover permissions, name rules,
 * invalid UTF-8, read and write failures, the lock, concurrent writers and a writer killed
 * mid-rewrite. ForkedChildren runs writers in separate processes and kills and reaps whatever is
 * left. init gives every test and row a fresh temporary folder, so configPath starts absent each
 * time.
 */
#include <csignal>

#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "WaitLimits.h"
#include "vfs/rclone/EngineConfig.h"

using halvora::vfs::rclone::EngineConfig;
using halvora::test::failureOf;
using halvora::test::kCommandWaitLimit;
using halvora::test::msecs;
using halvora::test::readFile;
using halvora::test::writeFile;

namespace {

// Builds one complete section as bytes, always ending in a line feed; for example sectionOf("gd",
// "new") is "[gd]\ntype = local\nvalue = new\n". Tests concatenate these to predict a file's exact
// bytes.
QByteArray sectionOf(const QByteArray& name, const QByteArray& value) {
    return "[" + name + "]\ntype = local\nvalue = " + value + "\n";
}

// How long a forked writer may take; far above what it needs, so only a hung one reaches it.
constexpr std::chrono::seconds kChildLimit{120};

// The children a test forks to run the writer as another instance of the application would: plain
// blocking code in a process of its own. Whatever still runs when the test leaves, passed or
// failed, is killed and reaped.
class ForkedChildren {
public:
    ForkedChildren() = default;
    // Copying is deleted so two objects never kill and reap the same process ids.
    ForkedChildren(const ForkedChildren&) = delete;
    // Only ids still in m_pids are killed, because wait() erases every child it has collected; a
    // child past its limit stays listed and ends here.
    ~ForkedChildren() {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Runs work in a child that ends with its result; the parent gets the child's id.
    template <typename Work> pid_t fork(Work work) {
        // In the child (pid 0) the work's return value becomes the exit code through _exit, which
        // skips the atexit handlers and static destructors of the copied test process. A failed
        // fork (-1) is returned but not recorded.
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work());
        if (pid > 0)
            m_pids.push_back(pid);
        return pid;
    }

    // The child's wait status, or nothing when it has not ended within limit (it is killed then).
    std::optional<int> wait(pid_t pid, std::chrono::milliseconds limit = kChildLimit) {
        // Polls with WNOHANG every 5 ms instead of blocking, so a hung child costs at most limit.
        // A waitpid error also drops the id and yields nothing.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid || done < 0) {
                std::erase(m_pids, pid);
                // Returns the raw status; callers decode it with WIFEXITED, WEXITSTATUS or
                // WIFSIGNALED.
                return done == pid ? std::optional<int>(status) : std::nullopt;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                qWarning("child %d did not end within %lld ms; killing it", int(pid), qlonglong(limit.count()));
                return std::nullopt; // the destructor kills it
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    // Children forked and not yet collected by wait().
    std::vector<pid_t> m_pids;
};

} // namespace

class EngineConfigTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void replacesOrAppendsSection_data();
    void replacesOrAppendsSection();

    void removesSectionAndPutsItBack_data();
    void removesSectionAndPutsItBack();
    void writesSectionIntoFile_data();
    void writesSectionIntoFile();
    void fileIsPrivateAfterRewrite();
    void refusesBadRemoteName_data();
    void refusesBadRemoteName();
    void leavesInvalidUtf8FileUnchanged_data();
    void leavesInvalidUtf8FileUnchanged();
    void leavesUnreadableFileUnchanged();
    void writeFailureKeepsFile();
    void waitsForLockHeldElsewhere();
    void concurrentWritersKeepEachOthersSections();
    void killedRewriteLeavesOldOrNewContent();

private:
    // The file lives inside the per-test folder; init does not create it, so each test decides
    // whether it exists.
    QString configPath() const { return m_dir->filePath(QStringLiteral("rclone.conf")); }

    // Replaced by every init; the unique_ptr deletes the previous QTemporaryDir, which removes its
    // folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void EngineConfigTest::init() {
    // QTemporaryDir fills XXXXXX with random characters, so each case gets its own folder under
    // the test root.
    m_dir = std::make_unique<QTemporaryDir>(halvora::test::testRoot() + QStringLiteral("/case-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

// The rows pin these rules: a header is a whole line equal to "[name]", the old section runs from
// that line to the next header or the end, and a section that another one follows gets one empty
// line after it.
void EngineConfigTest::replacesOrAppendsSection_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Every row writes the section "[<name>]\ntype = new\n".
    QTest::newRow("empty file") << ""
                                << "gd"
                                << "[gd]\ntype = new\n";
    // The content lacks a final line feed, so one is added before the appended section.
    QTest::newRow("appended after a last line without line feed") << "[a]\ntype = x"
                                                                  << "gd"
                                                                  << "[a]\ntype = x\n[gd]\ntype = new\n";
    QTest::newRow("appended after a line feed") << "[a]\ntype = x\n"
                                                << "gd"
                                                << "[a]\ntype = x\n[gd]\ntype = new\n";
    // "type = old", "key = 1" and the empty line all go; one empty line is put back before [b].
    QTest::newRow("first of three") << "[gd]\ntype = old\nkey = 1\n\n[b]\ntype = y\n[c]\ntype = z\n"
                                    << "gd"
                                    << "[gd]\ntype = new\n\n[b]\ntype = y\n[c]\ntype = z\n";
    // No empty line separated [gd] from [c] before, yet the replacement is still followed by one.
    QTest::newRow("middle: one empty line follows") << "[a]\ntype = x\n[gd]\ntype = old\n[c]\ntype = z\n"
                                                    << "gd"
                                                    << "[a]\ntype = x\n[gd]\ntype = new\n\n[c]\ntype = z\n";
    // "# head" and the empty line before [gd] stay, but "; before c" sits inside the old section
    // and is replaced with it.
    QTest::newRow("middle: comments around stay")
        << "# head\n[a]\ntype = x\n\n[gd]\ntype = old\n\n; before c\n[c]\ntype = z\n"
        << "gd"
        << "# head\n[a]\ntype = x\n\n[gd]\ntype = new\n\n[c]\ntype = z\n";
    // A last section is replaced through the end of the file, trailing comment and empty lines
    // included, and gets no empty line after it.
    QTest::newRow("last: replaced to the end") << "[a]\ntype = x\n\n[gd]\ntype = old\n# trailing\n\n"
                                               << "gd"
                                               << "[a]\ntype = x\n\n[gd]\ntype = new\n";
    QTest::newRow("last without line feed") << "[a]\ntype = x\n[gd]\ntype = old"
                                            << "gd"
                                            << "[a]\ntype = x\n[gd]\ntype = new\n";
    // "[mega-10]" does not match the name mega-1, because the whole header line must be equal, not
    // just its start.
    QTest::newRow("mega-1 before mega-10") << "[mega-1]\ntype = old\n[mega-10]\ntype = ten\n"
                                           << "mega-1"
                                           << "[mega-1]\ntype = new\n\n[mega-10]\ntype = ten\n";
    QTest::newRow("mega-1 after mega-10") << "[mega-10]\ntype = ten\n[mega-1]\ntype = old\n"
                                          << "mega-1"
                                          << "[mega-10]\ntype = ten\n[mega-1]\ntype = new\n";
    QTest::newRow("mega-10 only: mega-1 appended") << "[mega-10]\ntype = ten\n"
                                                   << "mega-1"
                                                   << "[mega-10]\ntype = ten\n[mega-1]\ntype = new\n";
    QTest::newRow("header text in a comment is no header") << "# copied from [gd]\n[a]\ntype = x\n"
                                                           << "gd"
                                                           << "# copied from [gd]\n[a]\ntype = x\n[gd]\ntype = new\n";
    // "[gd]x" has text after the bracket, so it is not a header and the section is appended.
    QTest::newRow("header text as a whole value is no header")
        << "[a]\ntype = x\ndescription =\n[gd]x\n"
        << "gd"
        << "[a]\ntype = x\ndescription =\n[gd]x\n[gd]\ntype = new\n";
    QTest::newRow("header text inside a value, section later") << "[a]\ndescription = see [gd]\n[gd]\ntype = old\n"
                                                               << "gd"
                                                               << "[a]\ndescription = see [gd]\n[gd]\ntype = new\n";
    QTest::newRow("header text at the end of a line") << "[a]\nnote = [gd]"
                                                      << "gd"
                                                      << "[a]\nnote = [gd]\n[gd]\ntype = new\n";
    // The surrounding lines keep CRLF; the new section and its following empty line use bare line
    // feeds as given.
    QTest::newRow("CRLF file: middle section") << "[a]\r\ntype = x\r\n[gd]\r\ntype = old\r\n[c]\r\ntype = z\r\n"
                                               << "gd"
                                               << "[a]\r\ntype = x\r\n[gd]\ntype = new\n\n[c]\r\ntype = z\r\n";
    QTest::newRow("CRLF file: last section") << "[a]\r\ntype = x\r\n[gd]\r\ntype = old\r\n"
                                             << "gd"
                                             << "[a]\r\ntype = x\r\n[gd]\ntype = new\n";
    QTest::newRow("CRLF file: appended") << "[a]\r\ntype = x\r\n"
                                         << "gd"
                                         << "[a]\r\ntype = x\r\n[gd]\ntype = new\n";
    // A byte order mark in front does not stop the first line from counting as the [gd] header.
    QTest::newRow("byte order mark before the first header") << "\uFEFF[gd]\ntype = old\n[b]\ntype = y\n"
                                                             << "gd"
                                                             << "\uFEFF[gd]\ntype = new\n\n[b]\ntype = y\n";
    QTest::newRow("non-ASCII name and values") << "[a]\nuser = jürgen\n[drive-ü]\ntype = old\n"
                                               << "drive-ü"
                                               << "[a]\nuser = jürgen\n[drive-ü]\ntype = new\n";
}

void EngineConfigTest::replacesOrAppendsSection() {
    QFETCH(QString, content);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // Builds the same section text that every row's expected value assumes.
    const QString section = QLatin1Char('[') + name + QStringLiteral("]\ntype = new\n");
    QCOMPARE(halvora::vfs::rclone::replaceRemoteSection(content, name, section), expected);
}

// Removal takes the header through the line before the next header or the end, empty lines
// included; with no matching header the content is returned unchanged, even without a final line
// feed.
void EngineConfigTest::removesSectionAndPutsItBack_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first of three") << "[gd]\ntype = old\ntoken = t\n\n[b]\ntype = y\n[c]\ntype = z\n"
                                    << "gd"
                                    << "[b]\ntype = y\n[c]\ntype = z\n";
    QTest::newRow("middle") << "[a]\ntype = x\n\n[gd]\ntype = old\n\n[c]\ntype = z\n"
                            << "gd"
                            << "[a]\ntype = x\n\n[c]\ntype = z\n";
    QTest::newRow("last, without line feed") << "[a]\ntype = x\n[gd]\ntype = old"
                                             << "gd"
                                             << "[a]\ntype = x\n";
    QTest::newRow("the only one") << "[gd]\ntype = old\n"
                                  << "gd"
                                  << "";
    QTest::newRow("none: kept as it is") << "[a]\ntype = x"
                                         << "gd"
                                         << "[a]\ntype = x";
    QTest::newRow("mega-1 before mega-10") << "[mega-1]\ntype = old\n[mega-10]\ntype = ten\n"
                                           << "mega-1"
                                           << "[mega-10]\ntype = ten\n";
    QTest::newRow("header text in values and comments is no header")
        << "# copied from [gd]\n[a]\nnote = [gd]\ndescription =\n[gd]x\n[gd]\ntype = old\n"
        << "gd"
        << "# copied from [gd]\n[a]\nnote = [gd]\ndescription =\n[gd]x\n";
    // The byte order mark stays in front of what becomes the first section.
    QTest::newRow("byte order mark before the first header") << "\uFEFF[gd]\ntype = old\n[b]\ntype = y\n"
                                                             << "gd"
                                                             << "\uFEFF[b]\ntype = y\n";
    QTest::newRow("CRLF file") << "[a]\r\ntype = x\r\n[gd]\r\ntype = old\r\n[c]\r\ntype = z\r\n"
                               << "gd"
                               << "[a]\r\ntype = x\r\n[c]\r\ntype = z\r\n";
}

void EngineConfigTest::removesSectionAndPutsItBack() {
    QFETCH(QString, content);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(halvora::vfs::rclone::removeRemoteSection(content, name), expected);
    // A section taken out before it was replaced, put back, gives the content it came from.
    const std::optional<QString> section = halvora::vfs::rclone::remoteSection(content, name);
    // Every row that contains the section changes under removal, so a section is found exactly
    // when the removal changed something.
    QCOMPARE(section.has_value(), expected != content);
    if (section) {
        // Replaces the original with a placeholder, then puts the extracted text back; equality
        // with the original shows remoteSection returns exactly the bytes that, passed to
        // replaceRemoteSection, restore them.
        const QString replaced =
            halvora::vfs::rclone::replaceRemoteSection(content, name, QLatin1Char('[') + name + QStringLiteral("]\nnew\n"));
        QCOMPARE(halvora::vfs::rclone::replaceRemoteSection(replaced, name, *section), content);
    }
}

// A null "before" means no file is written, while an empty but non-null array creates an empty
// file; the two rows separate those cases.
void EngineConfigTest::writesSectionIntoFile_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray section = sectionOf("gd", "new");
    QTest::newRow("missing file") << QByteArray() << section;
    QTest::newRow("empty file") << QByteArray("") << section;
    // The rewritten file keeps CRLF around the new section, which is followed by one bare empty
    // line before [c].
    QTest::newRow("CRLF file of another tool")
        << QByteArray("[a]\r\ntype = x\r\n[gd]\r\ntype = old\r\n[c]\r\ntype = z\r\n")
        << "[a]\r\ntype = x\r\n" + section + "\n[c]\r\ntype = z\r\n";
    // The byte order mark bytes remain first in the rewritten file.
    QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF[gd]\ntype = old\n") << "\xEF\xBB\xBF" + section;
    QTest::newRow("non-ASCII bytes kept")
        << QByteArray("[a]\npass = \xC3\xA9\xE2\x82\xAC\n") << "[a]\npass = \xC3\xA9\xE2\x82\xAC\n" + section;
}

void EngineConfigTest::writesSectionIntoFile() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // Only a null array skips creating the file.
    if (!before.isNull())
        writeFile(configPath(), before);
    const auto written = EngineConfig(configPath()).writeRemoteSection(QStringLiteral("gd"), sectionOf("gd", "new"));
    // written converts to false on failure; failureOf(written) supplies the message shown when it
    // does.
    QVERIFY2(written, failureOf(written));
    QCOMPARE(readFile(configPath()), after);
}

void EngineConfigTest::fileIsPrivateAfterRewrite() {
    // A file another tool left readable by everyone is closed by the next rewrite.
    writeFile(configPath(), sectionOf("a", "x"));
    // Leaves the file readable by group and others, as another tool might.
    QFile::setPermissions(configPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const auto written = EngineConfig(configPath()).writeRemoteSection(QStringLiteral("gd"), sectionOf("gd", "new"));
    QVERIFY2(written, failureOf(written));
    // The User flags describe the running process's own access and would duplicate the Owner bits,
    // so they are masked out before comparing.
    const QFile::Permissions mode =
        QFileInfo(configPath()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // Only owner read and write remain: group and other access are removed by the rewrite.
    QCOMPARE(mode, QFile::ReadOwner | QFile::WriteOwner);
}

void EngineConfigTest::refusesBadRemoteName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    // Tail of each character-rule message, so a row's expected error is the prefix, the name and
    // this text; for "a]" that gives "The remote name \"a]\" cannot be used: ...".
    const QString rule = QStringLiteral("\" cannot be used: it must not contain a line break, \"[\" or \"]\"");
    QTest::newRow("empty") << QString() << QStringLiteral("The remote name is empty");
    QTest::newRow("line feed") << QStringLiteral("a\n[b") << QStringLiteral("The remote name \"a\n[b") + rule;
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("The remote name \"a\rb") + rule;
    QTest::newRow("opening bracket") << QStringLiteral("a[b") << QStringLiteral("The remote name \"a[b") + rule;
    QTest::newRow("closing bracket") << QStringLiteral("a]") << QStringLiteral("The remote name \"a]") + rule;
    // A name starting with a hyphen is refused with its own message.
    QTest::newRow("leading hyphen") << QStringLiteral("--config")
                                    << QStringLiteral("The remote name \"--config\" cannot be used: it must not start "
                                                      "with \"-\"");
}

void EngineConfigTest::refusesBadRemoteName() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    // writeRemoteSection is callable on a const EngineConfig, so one object serves both phases.
    const EngineConfig config(configPath());
    // Nothing is created for a bad name, and an existing file is not touched.
    auto written = config.writeRemoteSection(name, QLatin1Char('[') + name + QStringLiteral("]\ntype = local\n"));
    QVERIFY(!written);
    QCOMPARE(written.error(), error);
    // With no file present the refusal must not create one.
    QVERIFY(!QFileInfo::exists(configPath()));

    // Second phase: an existing file must keep its bytes after the refusal.
    writeFile(configPath(), sectionOf("a", "x"));
    written = config.writeRemoteSection(name, QLatin1Char('[') + name + QStringLiteral("]\ntype = local\n"));
    QVERIFY(!written);
    QCOMPARE(readFile(configPath()), sectionOf("a", "x"));
}

// Each row is a different kind of invalid UTF-8 named by its row; any of them makes the write
// refuse.
void EngineConfigTest::leavesInvalidUtf8FileUnchanged_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("stray byte") << QByteArray("[a]\npass = \xFF\n");
    QTest::newRow("Latin-1 text") << QByteArray("[a]\nuser = j\xFCrgen\n");
    QTest::newRow("cut at the end") << QByteArray("[a]\npass = \xE2\x82");
    QTest::newRow("overlong encoding") << QByteArray("[a]\npass = \xC0\xAF\n");
    QTest::newRow("encoded surrogate") << QByteArray("[a]\npass = \xED\xA0\x80\n");
}

void EngineConfigTest::leavesInvalidUtf8FileUnchanged() {
    QFETCH(QByteArray, content);
    writeFile(configPath(), content);
    const auto written = EngineConfig(configPath()).writeRemoteSection(QStringLiteral("gd"), sectionOf("gd", "new"));
    QVERIFY(!written);
    QCOMPARE(
        written.error(),
        QStringLiteral("The configuration file %1 is not valid UTF-8 text; it was left unchanged").arg(configPath()));
    // The file's bytes are identical, not re-encoded or partly rewritten.
    QCOMPARE(readFile(configPath()), content);
}

void EngineConfigTest::leavesUnreadableFileUnchanged() {
    // Root reads any file, so a folder in the file's place stands for a file that cannot be read.
    QVERIFY(QDir().mkpath(configPath()));
    // A file inside the folder lets the test show the folder's contents survive.
    writeFile(configPath() + QStringLiteral("/inside"), "kept");
    const auto written = EngineConfig(configPath()).writeRemoteSection(QStringLiteral("gd"), sectionOf("gd", "new"));
    QVERIFY(!written);
    // The message is the operating system's error text passed through unchanged.
    QCOMPARE(written.error(), QStringLiteral("Is a directory (os error 21)"));
    QCOMPARE(readFile(configPath() + QStringLiteral("/inside")), QByteArray("kept"));
}

void EngineConfigTest::writeFailureKeepsFile() {
    // Root writes anywhere, so the failure comes from a file size limit, set in a child process.
    const QByteArray before = sectionOf("a", "x");
    writeFile(configPath(), before);
    // The child reports its result through this pipe because its exit code only carries a number.
    int reply[2];
    QVERIFY(::pipe(reply) == 0);
    ForkedChildren forked;
    // The limit is set only in the child, so the test process keeps writing freely.
    const pid_t child = forked.fork([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto written =
            EngineConfig(configPath()).writeRemoteSection(QStringLiteral("gd"), sectionOf("gd", QByteArray(8192, 'v')));
        const QByteArray text = written ? QByteArray("written") : written.error().toUtf8();
        // The exit code is 0 only when the whole message reached the pipe.
        return ::write(reply[1], text.constData(), text.size()) == text.size() ? 0 : 1;
    });
    ::close(reply[1]);
    QByteArray text(1024, '\0');
    // Reads before waiting; it returns once the child writes or exits. One read suffices since the
    // message is far below 1024 bytes.
    const ssize_t size = ::read(reply[0], text.data(), text.size());
    ::close(reply[0]);
    const std::optional<int> status = forked.wait(child);
    QVERIFY2(status, "the writer with a file size limit to end");
    QCOMPARE(*status, 0);
    // The old content survives a rewrite that failed part way.
    QCOMPARE(readFile(configPath()), before);
    QCOMPARE(QString::fromUtf8(text.left(size)), QStringLiteral("File too large (os error 27)"));
}

void EngineConfigTest::waitsForLockHeldElsewhere() {
    writeFile(configPath(), sectionOf("a", "x"));
    // A zero lock wait makes the write give up at once when the lock is taken.
    const EngineConfig config(configPath(), std::chrono::milliseconds(0));
    QLockFile other(config.lockPath());
    // Holding config.lockPath() through QLockFile is enough to stop the writer, so both use the
    // same lock file.
    QVERIFY(other.tryLock(0));
    // While another writer holds the lock, nothing is written.
    const auto refused = config.writeRemoteSection(QStringLiteral("gd"), sectionOf("gd", "new"));
    QVERIFY(!refused);
    QCOMPARE(refused.error(),
             QStringLiteral("The configuration file %1 is being written by another program; it was left unchanged")
                 .arg(configPath()));
    QCOMPARE(readFile(configPath()), sectionOf("a", "x"));

    other.unlock();
    const auto written = config.writeRemoteSection(QStringLiteral("gd"), sectionOf("gd", "new"));
    QVERIFY2(written, failureOf(written));
    // After unlock the same object succeeds and appends the section.
    QCOMPARE(readFile(configPath()), sectionOf("a", "x") + sectionOf("gd", "new"));
}

void EngineConfigTest::concurrentWritersKeepEachOthersSections() {
    // Several instances write sections of their own at the same moment; each must see the others'
    // sections when it rewrites the file.
    writeFile(configPath(), sectionOf("existing", "kept"));
    // Four writers with 25 sections each write 100 sections besides the existing one.
    constexpr int writers = 4;
    constexpr int sectionsEach = 25;
    // A start gate: each child blocks reading it until every write end is closed, then all see end
    // of file together.
    int start[2];
    QVERIFY(::pipe(start) == 0);
    ForkedChildren forked;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        children.push_back(forked.fork([&, w] {
            ::close(start[1]);
            char go;
            // Every writer starts when the test closes the pipe.
            if (::read(start[0], &go, 1) != 0)
                return 3;
            // A five-minute lock wait makes writers queue behind each other instead of failing.
            const EngineConfig config(configPath(), std::chrono::minutes(5));
            for (int s = 0; s < sectionsEach; ++s) {
                // Names such as "w2-s7" are unique across writers, so each section is appended,
                // never replaced.
                const QByteArray name = QStringLiteral("w%1-s%2").arg(w).arg(s).toLatin1();
                if (!config.writeRemoteSection(QString::fromLatin1(name), sectionOf(name, "v")))
                    return 2;
            }
            return 0;
        }));
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        const std::optional<int> status = forked.wait(child);
        QVERIFY2(status, "a concurrent writer to end");
        // Each child must exit normally with 0; 2 means a write failed, 3 that the gate gave data
        // or an error.
        QVERIFY(WIFEXITED(*status));
        QCOMPARE(WEXITSTATUS(*status), 0);
    }

    // A lost update would leave out sections another writer had already added.
    const QByteArray content = readFile(configPath());
    QVERIFY(content.startsWith(sectionOf("existing", "kept")));
    for (int w = 0; w < writers; ++w) {
        for (int s = 0; s < sectionsEach; ++s) {
            const QByteArray name = QStringLiteral("w%1-s%2").arg(w).arg(s).toLatin1();
            QVERIFY2(content.contains(sectionOf(name, "v")), name.constData());
        }
    }
}

void EngineConfigTest::killedRewriteLeavesOldOrNewContent() {
    // A writer rewrites a large file over and over. Round n kills it at the n-th change the system
    // reports in the folder (a file created, written, closed or renamed, lock files aside), so the
    // rounds stop it at every step of a rewrite. A writer that truncated the file in place would be
    // caught with the file empty or cut.
    const QByteArray kept = sectionOf("kept", QByteArray(1024 * 1024, 'k'));
    // first is 1.5 MiB and second 768 KiB, so each rewrite changes the size and a truncated file
    // shows.
    const QByteArray first = sectionOf("big", QByteArray(1536 * 1024, 'a'));
    const QByteArray second = sectionOf("big", QByteArray(768 * 1024, 'b'));
    const QByteArray withFirst = kept + first;
    const QByteArray withSecond = kept + second;
    writeFile(configPath(), withFirst);

    for (int round = 1; round <= 16; ++round) {
        // A fresh watch per round starts the change count at zero; IN_CLOEXEC keeps it out of
        // forked children.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_dir->path()).constData(),
                                    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) >= 0);
        // Killed at the end of the round, or by forked when the round fails.
        ForkedChildren forked;
        // Starting with second while the file holds first makes every write a change, alternating
        // forever; only a failed write ends the loop, with code 2.
        const pid_t child = forked.fork([&] {
            const EngineConfig config(configPath(), std::chrono::minutes(5));
            for (int i = 0;; ++i) {
                if (!config.writeRemoteSection(QStringLiteral("big"), i % 2 == 0 ? second : first))
                    return 2;
            }
        });
        int changes = 0;
        // Aligned so records in the buffer can be read as inotify_event.
        alignas(inotify_event) char buffer[16384];
        while (changes < round) {
            // A writer that stopped changing the folder (it failed) must not hold the test.
            pollfd ready{watch, POLLIN, 0};
            // Before a failing check leaves the function the watch is closed, or its descriptor
            // would stay open.
            if (::poll(&ready, 1, msecs(kCommandWaitLimit)) != 1)
                ::close(watch);
            QVERIFY2(ready.revents & POLLIN, "the writer to change the folder again within 30 s");
            const ssize_t size = ::read(watch, buffer, sizeof buffer);
            if (size <= 0)
                ::close(watch);
            QVERIFY(size > 0);
            // Each record is a header plus len name bytes; counting stops at the round's number,
            // so later records in the same read are ignored.
            for (ssize_t at = 0; at < size && changes < round;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // Records with no name concern the folder itself, and lock-file churn is skipped,
                // so only changes to config files count.
                if (event->len > 0 && !QByteArray(event->name).contains(".lock"))
                    ++changes;
            }
        }
        ::kill(child, SIGKILL);
        const std::optional<int> status = forked.wait(child);
        ::close(watch);
        QVERIFY2(status, "the killed writer to end");
        // Dying by signal shows the kill stopped it, not a failed write ending with 2.
        QVERIFY(WIFSIGNALED(*status));

        const QByteArray content = readFile(configPath());
        // The file must hold exactly one whole version; anything else means the kill caught a
        // partial rewrite.
        QVERIFY2(content == withFirst || content == withSecond,
                 qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(content.size())));
    }
}

HALVORA_TEST_MAIN(EngineConfigTest)
#include "test_engine_config.moc"
