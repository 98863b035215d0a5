#include "platform/FolderTreeWatch.h"

namespace halvora::platform {

// Windows could report changes through ReadDirectoryChangesW; until it does, callers read the tree
// each time they ask.
struct FolderTreeWatch::Impl {};

FolderTreeWatch::FolderTreeWatch(const QString&)
    : m_impl(std::make_unique<Impl>()) {}

FolderTreeWatch::~FolderTreeWatch() = default;

bool FolderTreeWatch::isWatching() const {
    return false;
}

FolderTreeWatch::Changes FolderTreeWatch::takeChanges() {
    return {true, {}};
}

} // namespace halvora::platform
