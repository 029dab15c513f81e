/*
 * Parses version texts and orders them. The numbers stay digit texts throughout, so their length
 * is unlimited and no conversion can overflow. parsePrefix does the reading and parseStrict adds
 * the demand that nothing is left over. Ordering goes through compareSemanticVersions, which
 * builds on the digit and identifier-list comparisons; firstPreRelease and nextBreaking derive the
 * limits that version ranges need.
 */
#include "utils/version/semantic_version.h"

namespace zarvi {

namespace {

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

bool isIdentifierChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
}

// Returns `from` itself when there is no digit, which is how parsePrefix notices a missing number.
qsizetype scanDigits(QStringView text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9')
        ++i;
    return i;
}

// Identifiers separated by "." starting at `from`; the end of the scan, or
// -1 when an identifier is empty.
qsizetype scanIdentifiers(QStringView text, qsizetype from, QStringList* out)
{
    qsizetype i = from;
    while (true) {
        const qsizetype start = i;
        while (i < text.size() && isIdentifierChar(text[i]))
            ++i;
        if (i == start)
            return -1;
        out->append(text.mid(start, i - start).toString());
        // A dot is consumed only if another identifier follows. In "1.0.0-alpha." the scan stops
        // before the last dot: parsePrefix accepts 1.0.0-alpha, while parseStrict rejects the text
        // because a character remains.
        if (i < text.size() && text[i] == QLatin1Char('.') && i + 1 < text.size() && isIdentifierChar(text[i + 1])) {
            ++i;
            continue;
        }
        return i;
    }
}

} // namespace

bool isAllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    return true;
}

// Both texts must be plain digits. Leading zeros go first, but one digit stays, so "000" becomes
// "0". After that the longer text is the larger number, and texts of equal length order by their
// characters as they do by value: "007" becomes "7" and is below "10" by length alone.
int compareDigitTexts(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return sign(a.compare(b));
}

int compareIdentifierLists(const QStringList& a, const QStringList& b)
{
    const qsizetype shared = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < shared; ++i) {
        // Numbers must be recognised on both sides before comparing: "2" is below "11" as a number
        // but above it as text. Against "rc", "11" is the lower one.
        const bool aNumeric = isAllDigits(a[i]);
        const bool bNumeric = isAllDigits(b[i]);
        int c = 0;
        if (aNumeric && bNumeric)
            c = compareDigitTexts(a[i], b[i]);
        else if (aNumeric != bNumeric)
            c = aNumeric ? -1 : 1;
        else
            c = sign(QStringView(a[i]).compare(QStringView(b[i]))); // UTF-16 code units
        if (c != 0)
            return c;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int compareSemanticVersions(const SemanticVersion& a, const SemanticVersion& b)
{
    for (auto part : {&SemanticVersion::major, &SemanticVersion::minor, &SemanticVersion::patch}) {
        if (const int c = compareDigitTexts(a.*part, b.*part))
            return c;
    }
    // This has to precede the list comparison, where an empty pre-release list is the shorter one
    // and would put 1.0.0 below 1.0.0-rc.
    if (a.isPreRelease() != b.isPreRelease())
        return a.isPreRelease() ? -1 : 1;
    if (const int c = compareIdentifierLists(a.preRelease, b.preRelease))
        return c;
    // Builds take part in the order, so a result of 0 needs equal builds as well: 1.0.0 is below
    // 1.0.0+1, which is below 1.0.0+2.
    if (a.hasBuild() != b.hasBuild())
        return a.hasBuild() ? 1 : -1;
    return compareIdentifierLists(a.build, b.build);
}

bool SemanticVersion::sameRelease(const SemanticVersion& other) const
{
    return compareDigitTexts(major, other.major) == 0 && compareDigitTexts(minor, other.minor) == 0 &&
           compareDigitTexts(patch, other.patch) == 0;
}

// Stops without error at the first character that cannot continue the version, so "1.2.0<2.0.0"
// yields 1.2.0 with `consumed` 5. `consumed` is written on success only. Leading zeros are
// accepted and kept in the texts.
std::optional<SemanticVersion> SemanticVersion::parsePrefix(QStringView text, qsizetype* consumed)
{
    SemanticVersion version;
    qsizetype i = 0;
    QString* parts[] = {&version.major, &version.minor, &version.patch};
    for (int p = 0; p < 3; ++p) {
        if (p > 0) {
            if (i >= text.size() || text[i] != QLatin1Char('.'))
                return std::nullopt;
            ++i;
        }
        const qsizetype end = scanDigits(text, i);
        if (end == i)
            return std::nullopt;
        *parts[p] = text.mid(i, end - i).toString();
        i = end;
    }
    if (i < text.size() && text[i] == QLatin1Char('-')) {
        const qsizetype end = scanIdentifiers(text, i + 1, &version.preRelease);
        if (end < 0)
            return std::nullopt;
        i = end;
    }
    // The build part is read last, and "-" is an identifier character, so "1.0.0+5-rc" has the
    // build "5-rc" and no pre-release.
    if (i < text.size() && text[i] == QLatin1Char('+')) {
        const qsizetype end = scanIdentifiers(text, i + 1, &version.build);
        if (end < 0)
            return std::nullopt;
        i = end;
    }
    *consumed = i;
    return version;
}

std::optional<SemanticVersion> SemanticVersion::parseStrict(QStringView text)
{
    qsizetype consumed = 0;
    std::optional<SemanticVersion> version = parsePrefix(text, &consumed);
    if (!version || consumed != text.size())
        return std::nullopt;
    return version;
}

// "0" is lowest because numeric identifiers sort below others, no number is smaller, and a shorter
// list sorts below its extensions: 2.0.0-0 is below both 2.0.0-0.1 and 2.0.0-alpha.
SemanticVersion SemanticVersion::firstPreRelease() const
{
    return SemanticVersion{major, minor, patch, {QStringLiteral("0")}, {}};
}

namespace {
// Adds one in the text itself, carrying from the right: "199" becomes "200". If the carry leaves
// the front, a digit is added: "99" turns to "00" and then "100".
QString increment(const QString& digits)
{
    QString out = digits;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out[i] != QLatin1Char('9')) {
            out[i] = QChar(out[i].unicode() + 1);
            return out;
        }
        out[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + out;
}
} // namespace

// Pre-release and build are dropped: 1.4.2-rc gives 2.0.0, 0.4.2 gives 0.5.0 and 0.0.3 gives
// 0.1.0.
SemanticVersion SemanticVersion::nextBreaking() const
{
    const QString zero = QStringLiteral("0");
    if (compareDigitTexts(major, zero) == 0)
        return SemanticVersion{zero, increment(minor), zero, {}, {}};
    return SemanticVersion{increment(major), zero, zero, {}, {}};
}

QString SemanticVersion::toString() const
{
    QString text = major + QLatin1Char('.') + minor + QLatin1Char('.') + patch;
    if (isPreRelease())
        text += QLatin1Char('-') + preRelease.join(QLatin1Char('.'));
    if (hasBuild())
        text += QLatin1Char('+') + build.join(QLatin1Char('.'));
    return text;
}

} // namespace zarvi
