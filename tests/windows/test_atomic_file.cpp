// The locked, atomic rewrite of a file: replace, read back, a second writer waiting on the lock, a
// writer that ignores the lock, non-ASCII paths.
#include "WinCheck.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/win32/AtomicFile.h"
#include "platform/win32/WideText.h"

using namespace halvora::platform;
using namespace std::chrono_literals;

namespace {

// A fresh folder below the temporary folder, its name with non-ASCII letters.
std::filesystem::path freshFolder(const std::string& name) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::filesystem::path folder =
        std::filesystem::path(temp) / win32::widen("halvora-\xc3\xa5tomic-\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0-" +
                                                   name + "-" + std::to_string(GetCurrentProcessId()));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!win32::makeDirectories(folder))
        ::wincheck::fail(__FILE__, __LINE__, "cannot create the test folder");
    return folder;
}

std::string contentOf(const std::filesystem::path& path) {
    const auto content = win32::readFileIfExists(path);
    if (!content)
        ::wincheck::fail(__FILE__, __LINE__, "read failed: " + content.error());
    return content->value_or("<none>");
}

void put(const std::filesystem::path& path, const std::string& content) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    WIN_CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WIN_CHECK(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
}

win32::ContentTransform appending(const std::string& line) {
    return [line](const std::optional<std::string>& current) -> std::expected<std::string, std::string> {
        return current.value_or("") + line;
    };
}

// A manual-reset event; waits on it are bounded.
class Event {
public:
    Event()
        : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(m_handle); }
    void set() { SetEvent(m_handle); }
    bool wait(std::chrono::milliseconds limit) {
        return WaitForSingleObject(m_handle, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle;
};

bool endsWithOsError(const std::string& text) {
    const auto at = text.rfind(" (os error ");
    return at != std::string::npos && text.back() == ')' && at > 0;
}

} // namespace

WIN_TEST(rewriteCreatesAndReplacesAFile) {
    const auto folder = freshFolder("replace");
    const win32::FileRewrite file{.path = folder / L"rclone.conf"};
    WIN_COMPARE_TEXT(contentOf(file.path), "<none>");
    WIN_CHECK(win32::rewriteFile(file, appending("[gdrive-1]\n")).has_value());
    WIN_COMPARE_TEXT(contentOf(file.path), "[gdrive-1]\n");
    WIN_CHECK(win32::rewriteFile(file, appending("[mega-1]\n")).has_value());
    WIN_COMPARE_TEXT(contentOf(file.path), "[gdrive-1]\n[mega-1]\n");
    // Nothing is left beside the file but its lock file.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++entries;
    WIN_CHECK(entries == 2);
    WIN_CHECK(std::filesystem::exists(file.lockFilePath()));
}

WIN_TEST(transformThatRefusesLeavesTheFile) {
    const auto folder = freshFolder("refuse");
    const win32::FileRewrite file{.path = folder / L"rclone.conf"};
    put(file.path, "old");
    const auto done = win32::rewriteFile(file, [](const std::optional<std::string>&) {
        return std::expected<std::string, std::string>(std::unexpected("no such section"));
    });
    WIN_CHECK(!done);
    WIN_COMPARE_TEXT(done.error(), "no such section");
    WIN_COMPARE_TEXT(contentOf(file.path), "old");
}

WIN_TEST(secondWriterWaitsForTheLockAndKeepsTheFirstChange) {
    const auto folder = freshFolder("lock");
    Event firstHasRead, letFirstGo, firstDone, secondDone;
    win32::FileRewrite first{.path = folder / L"rclone.conf"};
    first.onStep = [&](win32::RewriteStep step) {
        if (step == win32::RewriteStep::Read) {
            firstHasRead.set();
            // Bounded: the writer goes on if the test never gives the word.
            letFirstGo.wait(10s);
        }
    };
    std::expected<void, std::string> firstResult, secondResult;
    std::jthread firstWriter([&] {
        firstResult = win32::rewriteFile(first, appending("first\n"));
        firstDone.set();
    });
    WIN_CHECK(firstHasRead.wait(10s));

    // A writer that cannot wait long is told who holds the file.
    win32::FileRewrite impatient{.path = first.path, .description = "The configuration file", .lockTimeout = 100ms};
    const auto refused = win32::rewriteFile(impatient, appending("impatient\n"));
    WIN_CHECK(!refused);
    WIN_COMPARE_TEXT(refused.error(), "The configuration file " + win32::narrow(first.path.wstring()) +
                                          " is being written by another program; it was left unchanged");

    win32::FileRewrite second{.path = first.path};
    std::atomic<bool> secondHasRead = false;
    second.onStep = [&](win32::RewriteStep step) {
        if (step == win32::RewriteStep::Read)
            secondHasRead = true;
    };
    std::jthread secondWriter([&] {
        secondResult = win32::rewriteFile(second, appending("second\n"));
        secondDone.set();
    });
    const bool secondWaited = !secondDone.wait(300ms) && !secondHasRead;
    letFirstGo.set();
    const bool bothEnded = firstDone.wait(10s) && secondDone.wait(10s);
    firstWriter.join();
    secondWriter.join();
    WIN_CHECK(secondWaited); // it was still waiting on the lock
    WIN_CHECK(bothEnded);
    WIN_CHECK(firstResult.has_value() && secondResult.has_value());
    WIN_COMPARE_TEXT(contentOf(first.path), "first\nsecond\n");
}

WIN_TEST(fileChangedUnderTheRewriteIsReadAgain) {
    const auto folder = freshFolder("changed");
    win32::FileRewrite file{.path = folder / L"rclone.conf", .backupPath = folder / L"rclone.conf.old"};
    put(file.path, "[gdrive-1]\ntoken = old\n");
    int transforms = 0;
    bool saved = false;
    file.onStep = [&](win32::RewriteStep step) {
        // The engine saves a refreshed token without our lock, between our read and our move.
        if (step == win32::RewriteStep::BeforeCommit && !saved) {
            saved = true;
            put(file.path, "[gdrive-1]\ntoken = refreshed\n");
        }
    };
    const auto done = win32::rewriteFile(file, [&](const std::optional<std::string>& current) {
        ++transforms;
        return std::expected<std::string, std::string>(current.value_or("") + "[mega-1]\n");
    });
    WIN_CHECK(done.has_value());
    WIN_CHECK(transforms == 2);
    WIN_COMPARE_TEXT(contentOf(file.path), "[gdrive-1]\ntoken = refreshed\n[mega-1]\n");
}

WIN_TEST(rewriteIsReadBackAndDoneAgainWhenLost) {
    const auto folder = freshFolder("readback");
    win32::FileRewrite file{.path = folder / L"rclone.conf"};
    put(file.path, "[a]\n");
    int overwrites = 0;
    file.onStep = [&](win32::RewriteStep step) {
        // A save from memory right after our move drops our section, once.
        if (step == win32::RewriteStep::AfterCommit && overwrites++ == 0)
            put(file.path, "[a]\n[engine]\n");
    };
    const auto isWritten = [](const std::string& content) { return content.find("[b]\n") != std::string::npos; };
    WIN_CHECK(win32::rewriteFile(file, appending("[b]\n"), isWritten).has_value());
    WIN_COMPARE_TEXT(contentOf(file.path), "[a]\n[engine]\n[b]\n");

    // A file that keeps being changed is given up on with a text that says so.
    file.attempts = 2;
    file.onStep = [&](win32::RewriteStep step) {
        if (step == win32::RewriteStep::AfterCommit)
            put(file.path, "[engine only]\n");
    };
    const auto given = win32::rewriteFile(file, appending("[c]\n"), isWritten);
    WIN_CHECK(!given);
    WIN_CHECK(given.error().find("kept being changed by another program") != std::string::npos);
}

WIN_TEST(saveInProgressIsWaitedForThenItsBackupTaken) {
    const auto folder = freshFolder("backup");
    win32::FileRewrite file{
        .path = folder / L"rclone.conf", .backupPath = folder / L"rclone.conf.old", .saveWait = 200ms};
    // A save that died between its two renames: only the backup is left.
    put(file.backupPath, "[gdrive-1]\n");
    int waits = 0;
    file.onStep = [&](win32::RewriteStep step) { waits += step == win32::RewriteStep::WaitingForSave; };
    WIN_CHECK(win32::rewriteFile(file, appending("[mega-1]\n")).has_value());
    WIN_CHECK(waits > 0);
    WIN_COMPARE_TEXT(contentOf(file.path), "[gdrive-1]\n[mega-1]\n");
}

WIN_TEST(systemFailuresComeAsSystemErrorTexts) {
    const auto folder = freshFolder("failures");
    put(folder / L"plain-file", "x");
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"folder where a file is", folder / L"plain-file"},
        {"below a file", folder / L"plain-file" / L"sub"},
    };
    for (const Case& c : cases) {
        const auto made = win32::makeDirectories(c.path);
        WIN_CHECK(!made);
        WIN_CHECK(endsWithOsError(made.error()));
    }
    const auto nested = folder / L"a" / win32::widen("\xe6\x96\x87") / L"c";
    WIN_CHECK(win32::makeDirectories(nested).has_value());
    WIN_CHECK(win32::makeDirectories(nested).has_value());
    WIN_CHECK(std::filesystem::is_directory(nested));

    // The file's folder is missing: the rewrite says why in the system's words.
    const win32::FileRewrite file{.path = folder / L"missing" / L"rclone.conf"};
    const auto done = win32::rewriteFile(file, appending("x"));
    WIN_CHECK(!done);
    WIN_CHECK(endsWithOsError(done.error()));
    // Reading a folder is an error, not a missing file.
    const auto read = win32::readFileIfExists(folder);
    WIN_CHECK(!read);
    WIN_CHECK(endsWithOsError(read.error()));
}

WIN_TEST(longPathsAreNormalizedAndDevicePathsLeftAlone) {
    const std::wstring deep(300, L'x'); // beyond MAX_PATH, so the long form applies
    const struct {
        std::wstring given;
        std::wstring expected;
    } cases[] = {
        // Short paths stay as they are.
        {L"C:\\short\\rclone.conf", L"C:\\short\\rclone.conf"},
        // A long path gets the prefix, Windows' separators, and no "." or "..".
        {L"C:/a/./b/../" + deep, L"\\\\?\\C:\\a\\" + deep},
        // ".." never climbs above the root, as the system resolves it without the prefix.
        {L"C:\\..\\..\\" + deep, L"\\\\?\\C:\\" + deep},
        {L"\\\\server\\share\\..\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
        // Already long, written with forward slashes: only the separators change, short or long.
        {L"//?/C:/short/rclone.conf", L"\\\\?\\C:\\short\\rclone.conf"},
        {L"//?/C:/" + deep, L"\\\\?\\C:\\" + deep},
        {L"\\\\?\\UNC\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
        // Device paths are the system's own names.
        {L"\\\\.\\pipe\\halvora-" + deep, L"\\\\.\\pipe\\halvora-" + deep},
        {L"\\\\.\\pipe\\halvora", L"\\\\.\\pipe\\halvora"},
        // Relative paths are the system's to resolve against the current folder.
        {L"short\\..\\" + deep, L"short\\..\\" + deep},
    };
    for (const auto& c : cases) {
        const std::wstring actual = win32::longPath(c.given);
        if (actual != c.expected)
            ::wincheck::fail(__FILE__, __LINE__,
                             "longPath(" + win32::narrow(c.given.substr(0, 40)) + "...) gave " +
                                 win32::narrow(actual.substr(0, 60)) + "...");
    }
}

WIN_TEST(pathsBeyondMaxPathAreWrittenAndRead) {
    // A roaming folder deep below a long user name and a redirected profile; written as Qt writes
    // paths, with forward slashes. Wine takes long paths as they are, so this shows that the long
    // form the layer uses for them is a sound one.
    std::wstring deep = freshFolder("long").wstring();
    for (wchar_t part = L'a'; deep.size() < 2 * MAX_PATH; ++part)
        deep += L"/" + std::wstring(60, part);
    const std::filesystem::path folder(deep);
    WIN_CHECK(win32::makeDirectories(folder).has_value());
    WIN_CHECK(win32::makeDirectories(folder).has_value());
    const win32::FileRewrite file{.path = folder / L"rclone.conf"};
    WIN_CHECK(win32::rewriteFile(file, appending("[gdrive-1]\n")).has_value());
    WIN_CHECK(win32::rewriteFile(file, appending("[mega-1]\n")).has_value());
    const auto content = win32::readFileIfExists(file.path);
    WIN_CHECK(content.has_value() && content->has_value());
    WIN_COMPARE_TEXT(**content, "[gdrive-1]\n[mega-1]\n");
    WIN_CHECK(win32::longPath(file.path).starts_with(L"\\\\?\\"));
    WIN_CHECK(win32::longPath(file.path).find(L'/') == std::wstring::npos);
    WIN_CHECK(win32::longPath(L"C:\\short\\rclone.conf") == L"C:\\short\\rclone.conf");
    WIN_CHECK(
        win32::longPath(L"\\\\server\\share\\" + std::wstring(300, L'x')).starts_with(L"\\\\?\\UNC\\server\\share\\"));
}
