#include "platform/SystemEvents.h"

namespace halvora::platform {

namespace {

// NetworkManager's NM_STATE_CONNECTED_GLOBAL: the network reaches the internet.
constexpr uint kConnectedGlobal = 70;

} // namespace

void SystemEvents::onPrepareForSleep(bool sleeping) {
    if (!sleeping)
        emit resumed();
}

void SystemEvents::onNetworkStateChanged(uint state) {
    const uint before = m_networkState;
    m_networkState = state;
    if (state >= kConnectedGlobal && before < kConnectedGlobal)
        emit reconnected();
}

} // namespace halvora::platform
