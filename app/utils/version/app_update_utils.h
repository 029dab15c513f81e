#pragma once
// Whether the installed version is older than the latest release, whether
// that release is mandatory, which release notes fit the user's language,
// and whether the installed version is among those an add-on supports.
#include "utils/constants/enums.h"
#include "utils/version/app_release_model.h"
#include "utils/version/semantic_version.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvi {

struct AppUpdateEvaluation {
    AppUpdateStatus status = AppUpdateStatus::unavailable;
    QString installedVersion; // as passed in
    std::optional<QString> remoteVersion; // the release's trimmed version; none when unavailable
    std::optional<AppReleaseModel> release;

    bool isForceUpdate() const;
    bool hasDownloadUrl() const;
};

class AppUpdateUtils {
public:
    static AppUpdateEvaluation evaluate(const QString& installedVersion, const std::optional<AppReleaseModel>& release);
    // A true value under "force_update", "forceUpdate", "is_force",
    // "is_mandatory" or "mandatory" of the release's metadata: JSON true,
    // the text "true" (any case, blanks around) or a number other than 0.
    static bool isForceUpdate(const AppReleaseModel& release);
    // The notes for `languageCode`: the code itself, "zh-CN" for Chinese,
    // "vi", "en", then the first non-blank entry; none when all are blank.
    static std::optional<QString> releaseNotesForLocale(const QJsonObject& notes, const QString& languageCode);
    // Whether `installedVersion` is among `supportedVersions` (minimum
    // versions, exact versions or constraints); an empty list supports all.
    static bool isAppVersionSupported(const QString& installedVersion, const QStringList& supportedVersions);

    // The steps, public for their own tests.
    static bool isReleaseActionable(const AppReleaseModel& release);
    static int compareReleaseToInstalled(const QString& installed, const QString& releaseBuild,
                                         const QString& remoteVersion);
    // Version order when both texts are versions; numeric order when both
    // are plain digit texts (build numbers: 10 above 9); else the texts by
    // character codes.
    static int compareVersions(const QString& a, const QString& b);
    static std::optional<SemanticVersion> tryParseVersion(const QString& candidate);
    static QString stripBuildMetadata(const QString& text);
    static std::optional<QString> extractBuildMetadata(const QString& text);
};

} // namespace zarvi
