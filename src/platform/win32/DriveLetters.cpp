#include "platform/win32/DriveLetters.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <windows.h>

namespace halvora::platform::win32 {

namespace {

std::wstring rootOf(char letter) {
    return {wchar_t(std::toupper(static_cast<unsigned char>(letter))), L':', L'\\'};
}

struct Look {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<unsigned long> outcome;
    std::chrono::steady_clock::time_point deadline;
};

struct Looks {
    std::mutex mutex;
    std::map<char, std::shared_ptr<Look>> running;
};

Looks& looks() {
    // Never destroyed: a stuck look may still end while the process exits.
    static Looks* const instance = new Looks;
    return *instance;
}

} // namespace

bool driveLetterInUse(char letter) {
    const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z')
        return false;
    if (GetLogicalDrives() & (1u << (upper - 'A')))
        return true;
    return GetDriveTypeW(rootOf(upper).c_str()) != DRIVE_NO_ROOT_DIR;
}

std::optional<unsigned long> lookWithin(char key, std::chrono::milliseconds timeout,
                                        std::function<unsigned long()> work) {
    Looks& all = looks();
    std::shared_ptr<Look> look;
    {
        const std::lock_guard lock(all.mutex);
        std::shared_ptr<Look>& running = all.running[key];
        if (running) {
            look = running;
        } else {
            look = running = std::make_shared<Look>();
            look->deadline = std::chrono::steady_clock::now() + timeout;
            try {
                std::thread([key, look, work = std::move(work)] {
                    const unsigned long outcome = work();
                    {
                        const std::lock_guard lock(looks().mutex);
                        const auto entry = looks().running.find(key);
                        if (entry != looks().running.end() && entry->second == look)
                            looks().running.erase(entry);
                    }
                    const std::lock_guard lock(look->mutex);
                    look->outcome = outcome;
                    look->finished.notify_all();
                }).detach();
            } catch (const std::system_error&) {
                // No thread to look with: an error, never "no answer", which would get the drive taken down.
                all.running.erase(key);
                return ERROR_NOT_ENOUGH_MEMORY;
            }
        }
    }
    const auto until = std::min(look->deadline, std::chrono::steady_clock::now() + timeout);
    std::unique_lock lock(look->mutex);
    look->finished.wait_until(lock, until, [&] { return look->outcome.has_value(); });
    return look->outcome;
}

std::optional<unsigned long> lookAtDriveRoot(char letter, std::chrono::milliseconds timeout) {
    const char key = char(std::toupper(static_cast<unsigned char>(letter)));
    return lookWithin(key, timeout, [key]() -> unsigned long {
        // Listing the root asks the drive's file system itself, never a cache.
        WIN32_FIND_DATAW found{};
        const std::wstring pattern = rootOf(key) + L'*';
        const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            // An empty root folder has nothing to find, and answered all the same.
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND ? 0 : error;
        }
        FindClose(search);
        return 0;
    });
}

} // namespace halvora::platform::win32
