#pragma once
// Version texts: major.minor.patch, optionally "-" and pre-release
// identifiers, optionally "+" and build identifiers; identifiers are ASCII
// letters, digits and "-", separated by ".".
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi {

struct SemanticVersion {
    // Decimal digit texts, compared as numbers of any length.
    QString major;
    QString minor;
    QString patch;
    QStringList preRelease;
    QStringList build;

    bool isPreRelease() const { return !preRelease.isEmpty(); }
    bool hasBuild() const { return !build.isEmpty(); }
    // major.minor.patch alike.
    bool sameRelease(const SemanticVersion& other) const;

    // The whole text must have the form (no leading "v", no spaces).
    static std::optional<SemanticVersion> parseStrict(QStringView text);
    // Parses the version at the start of `text`; `consumed` gets its length.
    static std::optional<SemanticVersion> parsePrefix(QStringView text, qsizetype* consumed);

    // major.minor.patch with the single pre-release identifier "0": the
    // lowest version of that release.
    SemanticVersion firstPreRelease() const;
    // The next version that may break compatibility: the next major, or for
    // major 0 the next minor.
    SemanticVersion nextBreaking() const;

    QString toString() const;
};

// The version order: numbers, then a release above its pre-releases, then
// the pre-release lists, then no build below a build, then the build lists.
int compareSemanticVersions(const SemanticVersion& a, const SemanticVersion& b);
// Element by element: numeric identifiers as numbers, below non-numeric
// ones; others by character codes; a shorter list is below when all shared
// elements are equal.
int compareIdentifierLists(const QStringList& a, const QStringList& b);
// Two texts of decimal digits as numbers ("10" > "9", "007" == "7").
int compareDigitTexts(QStringView a, QStringView b);
bool isAllDigits(QStringView text);

} // namespace zarvi
