/*
 * Checks and parses a drive letter given as text at run time; the letter keeps the case the user
 * gave it.
 */
#include "vfs/DriveLetter.h"

namespace halvora::vfs {

bool isDriveLetter(const QString& letter) {
    if (letter.size() != 1)
        return false;
    // A single UTF-16 unit is compared against the ASCII ranges only, so accented or non-Latin
    // letters are refused.
    const char16_t c = letter.front().unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

QString invalidDriveLetterText(const QString& letter) {
    return QStringLiteral("Invalid drive letter \"%1\": choose a single letter from A to Z.").arg(letter);
}

std::expected<DriveLetter, QString> DriveLetter::parse(const QString& text) {
    if (!isDriveLetter(text))
        return std::unexpected(invalidDriveLetterText(text));
    return DriveLetter(text.front().unicode());
}

} // namespace halvora::vfs
