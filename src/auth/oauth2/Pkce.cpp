/*
 * Makes the random values of one PKCE sign-in. Random words from the system generator are cut to
 * the wanted byte count and encoded as unpadded base64url, and the challenge is the SHA-256 of the
 * verifier's UTF-8 bytes in the same encoding, so makePkceValues must set the verifier before
 * deriving the challenge.
 */
#include "auth/oauth2/Pkce.h"

#include <vector>

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace halvora::auth::oauth2 {

namespace {

constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QString randomBase64Url(int count) {
    // QRandomGenerator::system() reads the operating system's secure source (getrandom on Linux).
    std::vector<quint32> words((count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    // Whole 32-bit words are drawn and only the first count bytes are kept: count 5 fills 2 words
    // (8 bytes) and uses 5.
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), count);
    return QString::fromLatin1(bytes.toBase64(base64Url));
}

QString codeChallengeS256(const QString& verifier) {
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64Url));
}

PkceValues makePkceValues() {
    PkceValues values;
    values.verifier = randomBase64Url(32);
    values.challenge = codeChallengeS256(values.verifier);
    values.state = randomBase64Url(16);
    return values;
}

} // namespace halvora::auth::oauth2
