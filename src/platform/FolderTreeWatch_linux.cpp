/*
 * Watches a folder tree with inotify: one watch per folder, each recorded by watch descriptor with
 * its path. takeChanges drains the non-blocking queue. It turns events into full paths, watches
 * new subfolders and drops the watches of folders moved away. When the queue overflows, the tree
 * is watched afresh. When the root goes away, or the watch limit is hit, watching ends and every
 * call reports lost changes.
 */
#include "platform/FolderTreeWatch.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>

#include <QDir>
#include <QFile>

namespace halvora::platform {

namespace {

// Files are rewritten in place as well as replaced, so writes count as much as names coming and going.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

} // namespace

struct FolderTreeWatch::Impl {
    QByteArray root;
    // The inotify descriptor; -1 while not watching.
    int fd = -1;
    // The root folder's watch descriptor; events on it that end the watch end the whole tree's.
    int rootWatch = -1;
    bool watching = false;
    // Maps each watch descriptor to the path of its folder, so an event's name can be turned into
    // a full path.
    std::unordered_map<int, QByteArray> folders;

    void start() {
        // Stopping first closes any earlier descriptor, so a restart never keeps stale watches.
        stop();
        // Non-blocking, so the read loop in takeChanges ends with EAGAIN once the queue is empty,
        // never waiting.
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0)
            return;
        watching = true;
        addTree(root);
        // Finds the root's watch by its path in the map filled by addTree.
        const auto found =
            std::find_if(folders.begin(), folders.end(), [&](const auto& entry) { return entry.second == root; });
        rootWatch = found == folders.end() ? -1 : found->first;
        // A root that could not be watched, or a tree given up part way, leaves nothing usable, so
        // everything is closed.
        if (rootWatch < 0)
            stop();
    }

    void stop() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        rootWatch = -1;
        watching = false;
        folders.clear();
    }

    // Watches a folder and every folder below it. A folder that vanished meanwhile needs no watch;
    // running out of watches means changes would go unseen, so the whole watch is given up.
    void addTree(const QByteArray& path) {
        const int watch = ::inotify_add_watch(fd, path.constData(), kFolderEvents);
        if (watch < 0) {
            // A missing, non-folder or forbidden entry is skipped alone; any other error, such as
            // the watch limit being reached, ends watching.
            if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
                watching = false;
            return;
        }
        folders[watch] = path;
        const QStringList below = QDir(QFile::decodeName(path))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& name : below) {
            addTree(path + '/' + QFile::encodeName(name));
            if (!watching)
                return;
        }
    }

    // A folder moved away takes its watches along, under paths that no longer hold.
    void removeTree(const QByteArray& path) {
        // The trailing slash keeps a sibling such as "/a/bc" from matching "/a/b".
        const QByteArray prefix = path + '/';
        for (auto entry = folders.begin(); entry != folders.end();) {
            if (entry->second == path || entry->second.startsWith(prefix)) {
                ::inotify_rm_watch(fd, entry->first);
                entry = folders.erase(entry);
            } else {
                ++entry;
            }
        }
    }
};

FolderTreeWatch::FolderTreeWatch(const QString& root)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->root = QFile::encodeName(QDir::cleanPath(root));
    m_impl->start();
}

FolderTreeWatch::~FolderTreeWatch() {
    m_impl->stop();
}

bool FolderTreeWatch::isWatching() const {
    return m_impl->watching;
}

FolderTreeWatch::Changes FolderTreeWatch::takeChanges() {
    Impl& impl = *m_impl;
    Changes changes;
    if (!impl.watching)
        return {true, {}};
    std::set<QByteArray> changed;
    // Aligned so that each event header can be read in place.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(impl.fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        // Zero bytes, or an error such as EAGAIN on an empty queue, ends the drain.
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each event takes its header plus len bytes of name, which gives the next event's
            // offset.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changes.lost = true;
                continue;
            }
            // Checked before the general IN_IGNORED case, because the root's removal ends the
            // watch instead of dropping one entry.
            if (event->wd == impl.rootWatch && (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))) {
                impl.watching = false;
                changes.lost = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                impl.folders.erase(event->wd);
                continue;
            }
            const auto folder = impl.folders.find(event->wd);
            // Events about a watched folder itself carry no name; they are covered by the parent's
            // event about that name.
            if (folder == impl.folders.end() || event->len == 0)
                continue;
            const QByteArray path = folder->second + '/' + QByteArray(event->name);
            // A folder made or moved in gets watches for its whole subtree; one moved out loses
            // them.
            if (event->mask & IN_ISDIR) {
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    impl.addTree(path);
                else if (event->mask & IN_MOVED_FROM)
                    impl.removeTree(path);
            }
            // The set keeps each path once, however many events name it.
            changed.insert(path);
        }
    }
    if (changes.lost) {
        // Folders made while the queue ran over may have no watch yet: watch the tree afresh.
        if (impl.watching)
            impl.start();
        return {true, {}};
    }
    // Watching may have ended during the drain, by the root's removal or by addTree running out of
    // watches.
    if (!impl.watching)
        return {true, {}};
    for (const QByteArray& path : changed)
        changes.paths << QFile::decodeName(path);
    return changes;
}

} // namespace halvora::platform
