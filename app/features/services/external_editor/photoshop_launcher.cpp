/*
 * Finds the image editor's executable in two stages, the remembered folder first and then a scan
 * of the install places, and starts it with a script. findInstall is the hub:
 * hasResolvableInstall, the set-up flag and runJsx all go through it, so each of them may write
 * the folder a scan found into the store. The candidates of a scan are ranked by the year their
 * folder names show. A lookup that finds nothing gives an empty optional; only a start turns that
 * into a failure with a key and a text for the user.
 */
#include "features/services/external_editor/photoshop_launcher.h"

#include "core/exception_text.h"
#include "data/models/auth_user_profile.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "features/services/external_editor/photoshop_open_action.h"
#include "platform/external_editor.h"
#include "platform/plugins.h"
#include "platform/process_launcher.h"
#include "utils/failures/app_failure.h"
#include "utils/network/network_hooks.h"
#include "utils/storage/key_value_store.h"

#include <QRegularExpression>
#include <algorithm>

namespace zarvi {
namespace {

void debugLine(const QString& line)
{
    Network::debug(line);
}

// Without a separator the whole text is the last component; a path ending in a separator gives an
// empty one.
QString lastComponent(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

// The key is worked out on every call, so a sign-in or sign-out switches to another remembered
// folder at once. No repository, no user and an empty e-mail all fall through to the bare key.
QString PhotoshopLauncher::storageKeyForUser()
{
    try {
        if (AuthenticationRepository* session = AuthenticationRepository::find()) {
            const std::optional<AuthUserProfile> user = session->authUser();
            if (user && user->email && !user->email->isEmpty())
                return *user->email + QLatin1Char('_') + kInstallDirKey;
        }
    } catch (...) {
        logUnexpected(QStringLiteral("reading the user of the install folder key"), std::current_exception());
        // A user record that cannot be read counts as nobody.
    }
    return kInstallDirKey;
}

std::optional<QString> PhotoshopLauncher::getSavedInstallDir(KeyValueStore& store)
{
    const QJsonValue value = store.read(storageKeyForUser());
    // A stored value that is not a text counts as nothing saved, the same as an empty one.
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QCoro::Task<> PhotoshopLauncher::setSavedInstallDir(KeyValueStore& store, QString folder)
{
    // Nothing is awaited here, and QCoro starts a task at once, so the store is already changed
    // when the call returns.
    const QString trimmed = folder.trimmed();
    const QString key = storageKeyForUser();
    if (trimmed.isEmpty())
        store.remove(key);
    else
        store.write(key, trimmed);
    co_return;
}

// A name without a separator has no folder and gives an empty text, which setSavedInstallDir would
// take as a request to forget the folder.
QString PhotoshopLauncher::folderOf(const QString& filePath)
{
    const qsizetype slash = std::max(filePath.lastIndexOf(QLatin1Char('\\')), filePath.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : filePath.left(slash);
}

// Tries the patterns from the most to the least telling, and the order matters: "Adobe Photoshop
// CC 2019" fits both the year and the CC test and must give 2019, not 2013. Only the name of the
// folder directly holding the executable is read, so digits elsewhere in the path do not count.
int PhotoshopLauncher::installReleaseYear(const QString& exePath)
{
    const QString name = lastComponent(folderOf(exePath));
    // The look-arounds demand exactly four digits, so a longer number holding 2019 somewhere
    // inside is not taken for a year.
    static const QRegularExpression year(QStringLiteral("(?<!\\d)((?:19|20)\\d\\d)(?!\\d)"));
    if (const QRegularExpressionMatch match = year.match(name); match.hasMatch())
        return match.captured(1).toInt();
    // Creative Suite: CS (2003) to CS6 (2012).
    static const QRegularExpression suite(QStringLiteral("\\bCS(\\d?)\\b"));
    if (const QRegularExpressionMatch match = suite.match(name); match.hasMatch()) {
        // Indexed by the suite number; slot 0 is filler. A plain "CS" counts as number 1 and gives
        // 2003, "CS6" reads slot 6 and gives 2012, and a number outside 1 to 6 gives 0 instead of
        // reading past the table.
        static const int years[] = {2003, 2003, 2005, 2007, 2008, 2010, 2012};
        const int number = match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
        return number >= 1 && number <= 6 ? years[number] : 0;
    }
    static const QRegularExpression cloud(QStringLiteral("\\bCC\\b"));
    if (cloud.match(name).hasMatch())
        return 2013; // the first Creative Cloud release has no year in its name
    // A bare major version: 14 was 2013 and each one since a year later.
    static const QRegularExpression version(QStringLiteral("(?<![\\d.])(\\d{1,2})(?:\\.\\d+)*(?![\\d.])"));
    // Takes the first one or two digit number with its dotted tail: "26.1.0" captures 26. Three
    // digits in a row do not match.
    if (const QRegularExpressionMatch match = version.match(name); match.hasMatch()) {
        const int major = match.captured(1).toInt();
        // 26 gives 1999 + 26 = 2025.
        if (major >= 14)
            return 1999 + major;
        if (major >= 1)
            return 1995 + major; // 7.0 was 2002
    }
    // No year known: newestFirst puts such an install behind every one whose folder shows a year.
    return 0;
}

QStringList PhotoshopLauncher::newestFirst(QStringList exePaths)
{
    // With equal years the greater path comes first. "Program Files" is followed by a separator
    // and "Program Files (x86)" by a space, which is the lower character, so the former wins.
    // Equal paths compare as false, as the sort requires.
    std::stable_sort(exePaths.begin(), exePaths.end(), [](const QString& a, const QString& b) {
        const int yearA = installReleaseYear(a);
        const int yearB = installReleaseYear(b);
        if (yearA != yearB)
            return yearA > yearB;
        return QString::compare(a, b, Qt::CaseSensitive) > 0;
    });
    return exePaths;
}

// The platform's editor interface decides whether the path names the editor; an empty answer means
// no. On a system without that interface every path is refused.
QCoro::Task<std::optional<PhotoshopInstall>> PhotoshopLauncher::_installFromDir(QString path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    platform::ExternalEditor* editor = platform::plugin<platform::ExternalEditor>();
    if (!editor)
        co_return std::nullopt;
    const QString exe = co_await editor->executableAt(trimmed);
    if (exe.isEmpty())
        co_return std::nullopt;
    co_return PhotoshopInstall{exe};
}

QCoro::Task<std::optional<PhotoshopInstall>> PhotoshopLauncher::_findWindowsProgramFiles()
{
    platform::ExternalEditor* editor = platform::plugin<platform::ExternalEditor>();
    if (!editor)
        co_return std::nullopt;
    const QStringList found = co_await editor->installCandidates();
    QStringList candidates;
    for (const QString& exe : found)
        if (!exe.trimmed().isEmpty())
            candidates.append(exe);
    // Tested after the blank entries are dropped, because constFirst below needs a list that is
    // not empty.
    if (candidates.isEmpty())
        co_return std::nullopt;
    co_return PhotoshopInstall{newestFirst(candidates).constFirst()};
}

// A saved folder that still works wins even when a newer install exists, as no scan is made then.
// One that no longer works is replaced by the scan's find; when the scan finds nothing either, the
// stale entry stays in the store.
QCoro::Task<std::optional<PhotoshopInstall>> PhotoshopLauncher::findInstall(KeyValueStore& store)
{
    const QString saved = getSavedInstallDir(store).value_or(QString()).trimmed();
    std::optional<PhotoshopInstall> install;
    if (!saved.isEmpty()) {
        auto fromSaved = _installFromDir(saved);
        install = co_await fromSaved;
        debugLine((install ? QStringLiteral("[PhotoshopLauncher] using saved install dir: ")
                           : QStringLiteral("[PhotoshopLauncher] saved install dir invalid: ")) +
                  saved);
    }
    if (install)
        co_return install;
    auto scan = _findWindowsProgramFiles();
    install = co_await scan;
    if (!install)
        co_return std::nullopt;
    debugLine(QStringLiteral("[PhotoshopLauncher] using Program Files: ") + install->exePath);
    // Saved so that the next lookup ends at the remembered folder without a scan.
    auto save = setSavedInstallDir(store, folderOf(install->exePath));
    co_await save;
    co_return install;
}

QCoro::Task<std::optional<QString>> PhotoshopLauncher::detectProgramFilesInstallDir()
{
    const std::optional<PhotoshopInstall> scanned = co_await _findWindowsProgramFiles();
    if (!scanned)
        co_return std::nullopt;
    co_return folderOf(scanned->exePath);
}

QCoro::Task<bool> PhotoshopLauncher::isValidInstallDir(QString path)
{
    const std::optional<PhotoshopInstall> install = co_await _installFromDir(path);
    co_return install.has_value();
}

// More than a question: the lookup may save a folder on the way.
QCoro::Task<bool> PhotoshopLauncher::hasResolvableInstall(KeyValueStore& store)
{
    const std::optional<PhotoshopInstall> install = co_await findInstall(store);
    co_return install.has_value();
}

QCoro::Task<bool> PhotoshopLauncher::needsInstallDirSetup(KeyValueStore& store)
{
    const bool resolvable = co_await hasResolvableInstall(store);
    co_return !resolvable;
}

// One flag for the whole process, made on the first call. It starts as false, so no set-up is
// asked for until a refresh has finished.
Observable<bool>& PhotoshopLauncher::installDirSetupNeeded()
{
    static Observable<bool> needed{false};
    return needed;
}

QCoro::Task<> PhotoshopLauncher::refreshWindowsSetupState(KeyValueStore& store)
{
    // The flag is set once, after the lookup has ended, so observers see no value in between; a
    // lookup that throws leaves the old one.
    const bool needed = co_await needsInstallDirSetup(store);
    installDirSetupNeeded().set(needed);
}

namespace {

ShownFailure startFailure(const QString& key)
{
    return ShownFailure::worded(key, PhotoshopOpenAction::photoshopErrorMessage(key));
}

} // namespace

QCoro::Task<Result<PhotoshopInstall>> PhotoshopLauncher::runJsx(KeyValueStore& store, QString scriptPath)
{
    platform::ExternalEditor* editor = platform::plugin<platform::ExternalEditor>();
    // Tested before the lookup, which would give the same empty answer on such a system and have
    // the user told that the editor is not found.
    if (!editor || !editor->canLaunch())
        co_return startFailure(kUnsupportedPlatform);
    const std::optional<PhotoshopInstall> install = co_await findInstall(store);
    if (!install)
        co_return startFailure(kNotFound);
    co_return co_await _runWindows(*install, scriptPath);
}

// Success means that the process was started; whether the script ran to its end is not known here.
QCoro::Task<Result<PhotoshopInstall>> PhotoshopLauncher::_runWindows(PhotoshopInstall install, QString scriptPath)
{
    if (install.exePath.isEmpty())
        co_return startFailure(kNotFound);
    platform::ProcessLauncher* launcher = platform::plugin<platform::ProcessLauncher>();
    // A missing launcher is turned into a failed start, so both cases share the report below.
    const platform::ProcessLauncher::Started started =
        launcher ? launcher->startDetached(install.exePath, {scriptPath})
                 : platform::ProcessLauncher::Started{false, QStringLiteral("no process launcher")};
    if (!started.ok) {
        debugLine(QStringLiteral("[PhotoshopLauncher] Windows start failed: ") + started.error);
        co_return startFailure(kOpenFailed);
    }
    co_return install;
}

bool PhotoshopLauncher::isAutomationDeniedError(const QString& text)
{
    static const QStringList signs = {
        QStringLiteral("not authorized"),
        QStringLiteral("not allowed"),
        QStringLiteral("(-1743)"),
        QStringLiteral("-1743"),
        QStringLiteral("erraeeventnotpermitted"),
        QStringLiteral("erraeventnotpermitted"),
        QStringLiteral("osstatus -1743"),
        QStringLiteral("apple event"),
        QStringLiteral("không được phép"),
        QStringLiteral("chưa được cấp quyền"),
    };
    // The signs are compared with lower-cased text, so a new one must be written in lower case or
    // it can never match.
    const QString lower = text.toLower();
    return std::any_of(signs.begin(), signs.end(), [&](const QString& sign) { return lower.contains(sign); });
}

} // namespace zarvi
