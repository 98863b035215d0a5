#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// The rewrite of a whole file that a writer ignoring its lock file may save at the same time (the
// engine with its configuration), written once for every platform over the few file operations
// that each platform supplies.
namespace halvora::base {

/// The steps of a rewrite at which another writer may get in the way.
enum class RewriteStep {
    /// Only the backup of a save in progress is there; the rewrite waits for the save to end.
    WaitingForSave,
    /// The current content has been read.
    Read,
    /// The new content is written beside the file and about to replace it.
    BeforeCommit,
    /// The new content has replaced the file.
    AfterCommit,
};

/// The file operations of a rewrite, on one file, while its lock file is held. Failures are texts
/// to show.
class RewriteFiles {
public:
    virtual ~RewriteFiles() = default;
    /// The file's bytes; nothing when there is no file.
    virtual std::expected<std::optional<std::string>, std::string> readFile() = 0;
    /// Whether the backup of a save in progress is there.
    virtual bool backupExists() = 0;
    /// The backup's bytes; nothing when there is none.
    virtual std::expected<std::optional<std::string>, std::string> readBackup() = 0;
    /// Writes the new content beside the file, complete on disk.
    virtual std::expected<void, std::string> stage(const std::string& content) = 0;
    /// Drops what stage() wrote.
    virtual void discardStaged() = 0;
    /// Moves what stage() wrote over the file in one step.
    virtual std::expected<void, std::string> commitStaged() = 0;
};

struct RewriteRules {
    /// Whether a program saves the file without the lock, keeping the old file as a backup while it
    /// moves its new one in.
    bool hasBackup = false;
    /// How long a rewrite waits for such a save to end before it takes the backup for the content.
    std::chrono::milliseconds saveWait = std::chrono::seconds(2);
    /// How many times a rewrite starts again because the file changed under it before it gives up.
    int attempts = 5;
    /// Called at each step: lets a test make another writer act at a chosen point.
    std::function<void(RewriteStep)> onStep{};
    /// What the file is and where, as the failure texts name it: "The configuration file C:\...".
    std::string shownName = "The file";
};

/// The rules of a platform's description of a file to rewrite: its saveWait, attempts and onStep.
template <typename File> RewriteRules rewriteRulesOf(const File& file, bool hasBackup, std::string shownName) {
    return {.hasBackup = hasBackup,
            .saveWait = file.saveWait,
            .attempts = file.attempts,
            .onStep = file.onStep,
            .shownName = std::move(shownName)};
}

using ContentTransform =
    std::function<std::expected<std::string, std::string>(const std::optional<std::string>& current)>;
using ContentCheck = std::function<bool(const std::string& content)>;

/// Rewrites a file whose lock file the caller holds: reads it (a save in progress is waited for, one
/// that never ended left its backup as the content), lets transform make the new content, stages it
/// and, unless the file changed since it was read, commits it; with isWritten the file is read back
/// and rewritten when the new content is not there. Each of these starts again, at most
/// `attempts` times.
/// @return nothing, the transform's text, an operation's text, or "<shownName> kept being changed
///         by another program while it was written. Please try again in a moment."
std::expected<void, std::string> rewriteLockedFile(RewriteFiles& files, const RewriteRules& rules,
                                                   const ContentTransform& transform,
                                                   const ContentCheck& isWritten = {});

} // namespace halvora::base
