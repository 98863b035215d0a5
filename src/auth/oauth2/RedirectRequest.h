#pragma once

#include <QByteArray>
#include <QString>

namespace halvora::auth::oauth2 {

/// How the loopback listener treats one request that reached it while it waits for the redirect.
struct RedirectVerdict {
    enum class Kind {
        /// The redirect URI followed by the target is not a URL: answered 500, the wait goes on.
        Malformed,
        /// No "error" and no "code", or not this sign-in's state: answered 404, the wait goes on.
        NotFound,
        /// The provider refused: the failure page, the sign-in ends with value as the provider's error.
        ProviderError,
        /// The authorization code in value: the success page, then the code exchange.
        Code,
    };
    Kind kind = Kind::NotFound;
    QString value;
};

/// Judges a request by its target alone (the path is not looked at). The query's "error", "code" and
/// "state" count with their last value; an "error" wins over a "code".
RedirectVerdict judgeRedirect(const QByteArray& target, const QString& redirectUri, const QString& expectedState);

/// The page shown after a successful sign-in, naming the provider that verified the account.
QByteArray successPage(const QString& providerName);

/// The page shown when the provider refused, with its error as visible text.
QByteArray failurePage(const QString& error);

/// The name of the company that signs users in for a provider ("gdrive" is "Google"), for the success page.
QString signInProviderName(const QString& providerId);

} // namespace halvora::auth::oauth2
