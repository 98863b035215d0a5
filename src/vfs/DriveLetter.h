#pragma once

#include <cstddef>
#include <expected>

#include <QString>

namespace halvora::vfs {

/// Whether a text is one ASCII letter, A to Z in either case: the only drive letters there are.
bool isDriveLetter(const QString& letter);

/// The refusal of a letter that is not a single ASCII letter.
QString invalidDriveLetterText(const QString& letter);

/// A drive letter, A to Z, as the user chose it (in either case: letters name the same drive in
/// either case). It becomes part of a path and a mount point, so only a checked one exists.
class DriveLetter {
public:
    /// The letter, when the text is one; otherwise invalidDriveLetterText().
    static std::expected<DriveLetter, QString> parse(const QString& text);

    /// A letter written in the code ("G"): checked when the program is compiled.
    template <std::size_t N>
    // Not explicit: a literal is as good as a checked text.
    consteval DriveLetter(const char (&text)[N])
        : m_letter(text[0]) {
        static_assert(N == 2, "a drive letter is one character");
        if (!((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
            throw "not a drive letter"; // stops the compilation: consteval
    }

    /// The letter as given: "G".
    QString text() const { return QString(QChar(m_letter)); }

    bool operator==(const DriveLetter&) const = default;

private:
    explicit DriveLetter(char16_t letter)
        : m_letter(letter) {}

    char16_t m_letter;
};

} // namespace halvora::vfs
