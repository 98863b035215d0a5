#pragma once

#include <memory>

#include <QString>
#include <QStringList>

namespace halvora::platform {

/// Collects what changes below a folder, at any depth, folders made later included, without
/// reading the tree again (Linux: inotify). Nothing runs in the background: the system queues the
/// changes until takeChanges() picks them up, from whatever thread, one at a time.
class FolderTreeWatch {
public:
    /// Starts watching; a folder that does not exist yet is not watched (isWatching() is false).
    explicit FolderTreeWatch(const QString& root);
    ~FolderTreeWatch();
    FolderTreeWatch(const FolderTreeWatch&) = delete;
    FolderTreeWatch& operator=(const FolderTreeWatch&) = delete;

    /// Whether every change is seen. Without it (no such facility, the system's limit on watches
    /// reached, the folder gone) the caller has to read the tree itself.
    bool isWatching() const;

    struct Changes {
        /// Changes were lost (the system's queue ran over, or the watch ended): read the whole tree.
        bool lost = false;
        /// Files that were written, made, moved or removed, and folders that were made, moved in or
        /// moved out (whose whole content changed with them); each once.
        QStringList paths;
    };
    /// What changed since the last call (or since the watch started).
    Changes takeChanges();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace halvora::platform
