#pragma once

#include <expected>
#include <utility>

#include <QString>
#include <QUrl>

#include "auth/oauth2/AuthorizationFlow.h"
#include "commands/CommandContext.h"

namespace halvora::test {

/// The application's side that start_auth reaches: its browser, here the given opener. Asked to
/// exit, it does nothing.
class StandInApp : public commands::AppControl {
public:
    explicit StandInApp(auth::oauth2::UrlOpener open)
        : m_open(std::move(open)) {}
    void requestExit() override {}
    std::expected<void, QString> openUrl(const QUrl& url) override { return m_open(url); }

private:
    auth::oauth2::UrlOpener m_open;
};

} // namespace halvora::test
