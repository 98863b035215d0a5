/*
 * Translates each FailureKind to and from the fixed name it carries outside the process. Both
 * directions scan the same table, so a name always maps back to the kind it was made from.
 */
#include "vfs/Failure.h"

#include <array>
#include <utility>

namespace halvora::vfs {

namespace {

// Each enumerator has one row. A name listed twice would make failureKindNamed return the kind of
// the first row that has it.
constexpr std::array<std::pair<FailureKind, QLatin1StringView>, 9> kNames{{
    {FailureKind::Other, QLatin1StringView("other")},
    {FailureKind::NeedsSignIn, QLatin1StringView("needs-sign-in")},
    {FailureKind::NeedsSecondFactor, QLatin1StringView("needs-second-factor")},
    {FailureKind::Network, QLatin1StringView("network")},
    {FailureKind::EngineMissing, QLatin1StringView("engine-missing")},
    {FailureKind::BackendMissing, QLatin1StringView("backend-missing")},
    {FailureKind::LetterBusy, QLatin1StringView("letter-busy")},
    {FailureKind::NotMounted, QLatin1StringView("not-mounted")},
    {FailureKind::TimedOut, QLatin1StringView("timed-out")},
}};

} // namespace

QString failureKindName(FailureKind kind) {
    for (const auto& [known, name] : kNames) {
        if (known == kind)
            return QString(name);
    }
    // A kind with no row, such as an integer cast to the enum outside its range, is named "other".
    return QStringLiteral("other");
}

std::optional<FailureKind> failureKindNamed(const QString& name) {
    for (const auto& [kind, known] : kNames) {
        if (name == known)
            return kind;
    }
    // The comparison is exact and case-sensitive: "Network" or "network " gives nothing.
    return std::nullopt;
}

} // namespace halvora::vfs
