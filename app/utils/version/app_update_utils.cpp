/*
 * Decides from version texts whether an update exists and whether an add-on accepts the installed
 * client, and reads the force flag and notes out of loosely typed JSON. evaluate filters out
 * unusable releases, then lets compareReleaseToInstalled order the two versions, with build
 * numbers as the tie-breaker. Update checks and add-on support both rest on compareVersions, which
 * yields an order for texts that are not versions too. The functions keep no state between calls.
 */
#include "utils/version/app_update_utils.h"

#include "utils/response/json_reader.h"
#include "utils/version/version_constraint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace zarvi {

namespace {

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The text form of a notes value; null is no text.
QString noteText(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull() ? QString() : json::textForm(value);
}

// One operator character anywhere makes the entry a constraint; "1.2.0" has none and is a minimum
// version. "=" and "~" count although VersionConstraint has no such operators, so "~1.2.0" matches
// nothing instead of being taken for a minimum.
bool isConstraintEntry(const QString& entry)
{
    // "any" is a constraint too: it allows every version.
    if (entry == QLatin1String("any"))
        return true;
    for (QChar c : entry) {
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=') || c == QLatin1Char('^') ||
            c == QLatin1Char('~'))
            return true;
    }
    return false;
}

} // namespace

bool AppUpdateEvaluation::isForceUpdate() const
{
    return release && AppUpdateUtils::isForceUpdate(*release);
}

bool AppUpdateEvaluation::hasDownloadUrl() const
{
    return release && !release->downloadUrl.trimmed().isEmpty();
}

bool AppUpdateUtils::isReleaseActionable(const AppReleaseModel& release)
{
    return release.isActive && !release.id.isEmpty() && !release.version.trimmed().isEmpty();
}

AppUpdateEvaluation AppUpdateUtils::evaluate(const QString& installedVersion,
                                             const std::optional<AppReleaseModel>& release)
{
    AppUpdateEvaluation evaluation;
    evaluation.installedVersion = installedVersion;
    evaluation.release = release;
    if (!release || !isReleaseActionable(*release)) {
        evaluation.status = AppUpdateStatus::unavailable;
        return evaluation;
    }
    const QString remote = release->version.trimmed();
    evaluation.remoteVersion = remote;
    // A positive result means the release is newer. With "1.2.0+9" installed and release 1.2.0 of
    // build "10", the versions tie, the builds compare as numbers, 10 above 9, and an update is
    // reported.
    const int c = compareReleaseToInstalled(installedVersion.trimmed(), release->buildNumber.trimmed(), remote);
    evaluation.status = c > 0 ? AppUpdateStatus::updateAvailable : AppUpdateStatus::upToDate;
    return evaluation;
}

int AppUpdateUtils::compareReleaseToInstalled(const QString& installed, const QString& releaseBuild,
                                              const QString& remoteVersion)
{
    if (const int c = compareVersions(remoteVersion, stripBuildMetadata(installed)))
        return c;
    if (releaseBuild.isEmpty())
        return 0;
    // A build missing on either side leaves the tie at 0, so an installed "1.2.0" is not asked to
    // update to build 10 of the same version.
    const std::optional<QString> installedBuild = extractBuildMetadata(installed);
    if (installedBuild && *installedBuild != releaseBuild)
        return compareVersions(releaseBuild, *installedBuild);
    return 0;
}

int AppUpdateUtils::compareVersions(const QString& a, const QString& b)
{
    const std::optional<SemanticVersion> va = tryParseVersion(a);
    const std::optional<SemanticVersion> vb = tryParseVersion(b);
    if (va && vb)
        return compareSemanticVersions(*va, *vb);
    if (isAllDigits(a) && isAllDigits(b))
        return compareDigitTexts(a, b);
    // A version against some other text ends here as well: "1.2.0" is below "nightly" because "1"
    // has the lower character code.
    return sign(QStringView(a).compare(QStringView(b)));
}

std::optional<SemanticVersion> AppUpdateUtils::tryParseVersion(const QString& candidate)
{
    const QString text = candidate.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (std::optional<SemanticVersion> version = SemanticVersion::parseStrict(text))
        return version;
    // Second try for a build part that breaks the grammar: "1.2.0+a_b" fails the strict parse and
    // is then read as 1.2.0. Text without "+" comes back unchanged and is not parsed twice.
    const QString beforeBuild = stripBuildMetadata(text);
    if (!beforeBuild.isEmpty() && beforeBuild != text)
        return SemanticVersion::parseStrict(beforeBuild);
    return std::nullopt;
}

QString AppUpdateUtils::stripBuildMetadata(const QString& text)
{
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    return plus < 0 ? text.trimmed() : text.left(plus).trimmed();
}

std::optional<QString> AppUpdateUtils::extractBuildMetadata(const QString& text)
{
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    if (plus < 0)
        return std::nullopt;
    const QString build = text.mid(plus + 1).trimmed();
    if (build.isEmpty())
        return std::nullopt;
    return build;
}

bool AppUpdateUtils::isForceUpdate(const AppReleaseModel& release)
{
    // One true key is enough; a false under an earlier key does not cancel a true under a later
    // one.
    for (const char* key : {"force_update", "forceUpdate", "is_force", "is_mandatory", "mandatory"}) {
        const QJsonValue value = release.metadata.value(QLatin1String(key));
        if (value.isBool() && value.toBool())
            return true;
        if (value.isString() && value.toString().trimmed().toLower() == QLatin1String("true"))
            return true;
        if (value.isDouble() && value.toDouble() != 0)
            return true;
    }
    return false;
}

std::optional<QString> AppUpdateUtils::releaseNotesForLocale(const QJsonObject& notes, const QString& languageCode)
{
    if (notes.isEmpty())
        return std::nullopt;
    QStringList candidates{languageCode};
    // For "zh-TW" the order becomes "zh-TW", "zh-CN", "vi", "en". A code that appears twice just
    // repeats a failed lookup.
    if (languageCode.startsWith(QLatin1String("zh")))
        candidates << QStringLiteral("zh-CN");
    candidates << QStringLiteral("vi") << QStringLiteral("en");
    for (const QString& candidate : candidates) {
        const QString text = noteText(notes.value(candidate)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    // QJsonObject iterates in key order, so this last resort picks by key and not by the order in
    // which the service wrote the notes.
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        const QString text = noteText(it.value()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

bool AppUpdateUtils::isAppVersionSupported(const QString& installedVersion, const QStringList& supportedVersions)
{
    QStringList entries;
    for (const QString& entry : supportedVersions) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            entries << trimmed;
    }
    // Tested after blank entries were dropped, so a list holding just " " counts as empty and
    // supports the client.
    if (entries.isEmpty())
        return true;
    QString current = installedVersion;
    // The marker goes before the build part is cut and the text trimmed: "1.4.0 (dev)" and
    // "1.4.0+7 (dev)" both become "1.4.0".
    current.remove(QStringLiteral("(dev)"));
    current = stripBuildMetadata(current.trimmed());
    if (current.isEmpty())
        return true;
    const std::optional<SemanticVersion> parsed = tryParseVersion(current);

    // Entries are alternatives: the first match answers true, and a failed one just moves on to
    // the next.
    for (const QString& entry : entries) {
        const QString release = stripBuildMetadata(entry);
        // Plain text equality comes first, so a current version that does not parse can still
        // match an entry of the same name.
        if (release == current)
            return true;
        if (!isConstraintEntry(entry)) {
            // A bare entry is a minimum: with 1.4.0 installed, "1.2.0" matches and "1.5.0" does
            // not.
            if (!release.isEmpty() && compareVersions(current, release) >= 0)
                return true;
            continue;
        }
        if (!parsed)
            continue;
        const std::optional<VersionConstraint> constraint = VersionConstraint::parse(entry);
        if (constraint && constraint->allows(*parsed))
            return true;
    }
    return false;
}

} // namespace zarvi
