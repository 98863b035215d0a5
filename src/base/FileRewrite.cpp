#include "base/FileRewrite.h"

#include <algorithm>
#include <thread>

namespace halvora::base {

namespace {

// What a rewrite starts from.
struct Snapshot {
    /// Nothing when there is no file.
    std::optional<std::string> content;
    /// Taken from the backup of a save that did not end.
    bool fromBackup = false;
};

// The file's content as the next save should start from. Where the file is missing but the backup
// of a save in progress is there, the save is waited for; a save that never ends (its program
// died between the renames) left the backup as the last content.
std::expected<Snapshot, std::string> readSnapshot(RewriteFiles& files, const RewriteRules& rules,
                                                  const std::function<void(RewriteStep)>& step) {
    auto current = files.readFile();
    if (!current)
        return std::unexpected(current.error());
    if (*current || !rules.hasBackup || !files.backupExists())
        return Snapshot{*current, false};
    const auto deadline = std::chrono::steady_clock::now() + rules.saveWait;
    do {
        step(RewriteStep::WaitingForSave);
        current = files.readFile();
        if (!current)
            return std::unexpected(current.error());
        if (*current || !files.backupExists())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    // Read again: the save may have ended between the last two looks.
    current = files.readFile();
    if (!current)
        return std::unexpected(current.error());
    if (*current || !files.backupExists())
        return Snapshot{*current, false};
    const auto backup = files.readBackup();
    if (!backup)
        return std::unexpected(backup.error());
    return Snapshot{*backup, true};
}

// Whether the file is still as it was when the snapshot was taken.
bool isUnchanged(RewriteFiles& files, const Snapshot& snapshot) {
    const auto now = files.readFile();
    if (!now)
        return false;
    if (!snapshot.fromBackup)
        return *now == snapshot.content;
    const auto backup = files.readBackup();
    return !*now && backup && *backup == snapshot.content;
}

} // namespace

std::expected<void, std::string> rewriteLockedFile(RewriteFiles& files, const RewriteRules& rules,
                                                   const ContentTransform& transform, const ContentCheck& isWritten) {
    const auto step = [&](RewriteStep reached) {
        if (rules.onStep)
            rules.onStep(reached);
    };
    for (int attempt = 0; attempt < std::max(1, rules.attempts); ++attempt) {
        const auto snapshot = readSnapshot(files, rules, step);
        if (!snapshot)
            return std::unexpected(snapshot.error());
        step(RewriteStep::Read);
        const auto updated = transform(snapshot->content);
        if (!updated)
            return std::unexpected(updated.error());

        if (auto staged = files.stage(*updated); !staged)
            return staged;
        step(RewriteStep::BeforeCommit);
        // A writer that ignores the lock may have saved since the read: its content would be lost.
        // The window between this look and the move is as small as it can be made from outside.
        if (rules.hasBackup && !isUnchanged(files, *snapshot)) {
            files.discardStaged();
            continue;
        }
        if (auto committed = files.commitStaged(); !committed)
            return committed;
        step(RewriteStep::AfterCommit);
        if (!isWritten)
            return {};
        // Such a writer may also have saved from what it held in memory right after the move.
        const auto written = files.readFile();
        if (written && *written && isWritten(**written))
            return {};
    }
    return std::unexpected(rules.shownName +
                           " kept being changed by another program while it was written. Please try again in a "
                           "moment.");
}

} // namespace halvora::base
