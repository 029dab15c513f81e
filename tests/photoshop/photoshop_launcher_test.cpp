// The external editor's launcher: which install it finds and remembers for
// whom, the order of installs, the set-up state, refused automation, and a
// real detached start of a stand-in editor.
#include "photoshop_test_support.h"
#include "localization/locale_settings.h"
#include "platform/linux/external_editor_linux.h"
#include "platform/linux/process_launcher_linux.h"
#include "utils/failures/app_failure.h"

#include <QFile>
#include <QFileInfo>

using namespace zarvi;
using namespace zarvi::test;

namespace {

const QString kFound2024 = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop 2024\\Photoshop.exe");
// The folder is what gets stored, while findInstall hands back the executable inside it. Change
// this constant together with the one above, or the stored value and the found path no longer
// belong together.
const QString kFound2024Folder = QStringLiteral("C:\\Program Files\\Adobe\\Adobe Photoshop 2024");
// The key is the e-mail, an underscore and the bare key. It is spelled out here so that a change
// in how storageKeyForUser joins them shows up as a failure.
const QString kUserKey = QStringLiteral("thao@zarvi.test_PHOTOSHOP_INSTALL_DIR");

class PhotoshopLauncherTest : public PhotoshopTest {};

TEST_F(PhotoshopLauncherTest, TheFolderIsKeptPerUser)
{
    // The key is worked out from the current session at the moment of the call, so the same call
    // gives a different key after each sign-in below with nothing to refresh in between.
    EXPECT_EQ(PhotoshopLauncher::storageKeyForUser(), "PHOTOSHOP_INSTALL_DIR") << "nobody signed in";
    signIn(QStringLiteral("thao@zarvi.test"));
    EXPECT_EQ(PhotoshopLauncher::storageKeyForUser(), kUserKey);
    signIn(QStringLiteral("minh@zarvi.test"));
    EXPECT_EQ(PhotoshopLauncher::storageKeyForUser(), "minh@zarvi.test_PHOTOSHOP_INSTALL_DIR");
    // A session that has no e-mail must use the bare key. Joining an empty e-mail in front would
    // give "_PHOTOSHOP_INSTALL_DIR", a third key that neither kind of user reads.
    signIn(QString());
    EXPECT_EQ(PhotoshopLauncher::storageKeyForUser(), "PHOTOSHOP_INSTALL_DIR") << "a user without an e-mail";
    signIn(QStringLiteral(""));
    EXPECT_EQ(PhotoshopLauncher::storageKeyForUser(), "PHOTOSHOP_INSTALL_DIR");
    // Clearing the container takes the session itself away, which is a different state from a user
    // without an e-mail. The key must still be computable then.
    ServiceContainer::instance().clear();
    EXPECT_EQ(PhotoshopLauncher::storageKeyForUser(), "PHOTOSHOP_INSTALL_DIR") << "no session at all";
}

TEST_F(PhotoshopLauncherTest, SavingTrimsAndAnEmptyFolderRemovesTheKey)
{
    signIn(QStringLiteral("thao@zarvi.test"));
    bool done = false;
    // ASSERT_TRUE in here returns from the lambda and not from the test, so a failed save is
    // reported and the checks after it still run.
    auto save = [&](const QString& folder) {
        // The awaited call yields no value, but runTask needs one to fill in, hence the wrapper
        // that returns true. The wrapper takes parameters instead of capturing: parameters live in
        // the coroutine's frame, while captures would be read from the temporary lambda object.
        ASSERT_TRUE(runTask(
            [](KeyValueStore& kv, QString f) -> QCoro::Task<bool> {
                co_await PhotoshopLauncher::setSavedInstallDir(kv, f);
                co_return true;
            }(store, folder),
            done));
    };
    // Whitespace goes from both ends, the newline included, and the blanks inside "Adobe Photoshop
    // 2025" stay.
    save(QStringLiteral("  D:\\Apps\\Adobe Photoshop 2025 \n"));
    EXPECT_EQ(store.readString(kUserKey), "D:\\Apps\\Adobe Photoshop 2025");
    EXPECT_EQ(PhotoshopLauncher::getSavedInstallDir(store), std::optional<QString>("D:\\Apps\\Adobe Photoshop 2025"));
    // A signed-in user's folder must not leak to the bare key, where it would be picked up by a
    // run with nobody signed in.
    EXPECT_FALSE(store.contains(QStringLiteral("PHOTOSHOP_INSTALL_DIR")));
    // Three blanks trim to nothing, which removes the key instead of storing an empty folder. This
    // is how a remembered folder is forgotten again.
    save(QStringLiteral("   "));
    EXPECT_FALSE(store.contains(kUserKey));
    EXPECT_EQ(PhotoshopLauncher::getSavedInstallDir(store), std::nullopt);
}

TEST_F(PhotoshopLauncherTest, FindTakesTheSavedFolderThenTheScanThenNothing)
{
    // One row is one starting state and what must be left afterwards. The rows cover the saved
    // folder being accepted, refused or absent, with and without a scan result.
    struct Case {
        const char* name;
        QString saved; // stored under the user's key before
        bool savedStillValid; // the platform takes it
        QStringList scanned;
        std::optional<QString> found;
        QString savedAfter; // under the user's key afterwards ("" none)
        // Zero proves that an accepted saved folder ends the search before the scan. One proves
        // that the scan is not repeated.
        int scans;
        // An empty text means that the row leaves the log unchecked.
        QString line;
    };
    const QString savedFolder = QStringLiteral("D:\\Tools\\Photoshop");
    const QString savedExe = QStringLiteral("D:\\Tools\\Photoshop\\Photoshop.exe");
    // Take the second row: D:\Tools\Photoshop is saved but refused, one scan gives the 2024
    // executable, and the 2024 folder overwrites the saved one. In the last row the scan is empty
    // too, so the refused folder stays saved and can resolve again once it is back.
    const QList<Case> cases = {
        {"valid saved folder",
         savedFolder,
         true,
         {kFound2024},
         savedExe,
         savedFolder,
         0,
         "[PhotoshopLauncher] using saved install dir: D:\\Tools\\Photoshop"},
        {"invalid saved folder, the scan's result replaces it",
         savedFolder,
         false,
         {kFound2024},
         kFound2024,
         kFound2024Folder,
         1,
         "[PhotoshopLauncher] saved install dir invalid: D:\\Tools\\Photoshop"},
        {"nothing saved, the scan's result is saved",
         QString(),
         false,
         {kFound2024},
         kFound2024,
         kFound2024Folder,
         1,
         "[PhotoshopLauncher] using Program Files: " + kFound2024},
        {"nothing anywhere", QString(), false, {}, std::nullopt, QString(), 1, QString()},
        {"invalid saved folder and no scan result: it stays",
         savedFolder,
         false,
         {},
         std::nullopt,
         savedFolder,
         1,
         "[PhotoshopLauncher] saved install dir invalid: D:\\Tools\\Photoshop"},
    };
    signIn(QStringLiteral("thao@zarvi.test"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInEditor* editor = useStandIn();
        editor->candidates = c.scanned;
        if (c.savedStillValid)
            editor->accepted.insert(savedFolder, savedExe);
        // The row before leaves its own folder under this key. Without the removal, "nothing
        // saved" would start with a saved one.
        store.remove(kUserKey);
        // The folder is written with a blank on both sides, so the row also shows that the value
        // is trimmed when it is read and not just when it is saved.
        if (!c.saved.isEmpty())
            store.write(kUserKey, QStringLiteral(" ") + c.saved + QStringLiteral(" "));
        // Two rows expect the same "saved install dir invalid" line. A line left over from the
        // earlier one would let the later one pass without logging.
        debugLines.clear();

        std::optional<PhotoshopInstall> install;
        ASSERT_TRUE(runTask(PhotoshopLauncher::findInstall(store), install));
        EXPECT_EQ(install ? std::optional<QString>(install->exePath) : std::nullopt, c.found);
        // Trimmed here because a saved folder that is kept may still be stored with the blanks
        // written above, as in the row where the scan finds nothing.
        EXPECT_EQ(store.readString(kUserKey).trimmed(), c.savedAfter);
        EXPECT_EQ(editor->scans, c.scans);
        if (!c.saved.isEmpty()) {
            EXPECT_EQ(editor->asked, QStringList{c.saved}) << "the saved folder is asked trimmed";
        }
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(logged(c.line)) << debugLines.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_FALSE(store.contains(QStringLiteral("PHOTOSHOP_INSTALL_DIR"))) << "nothing under the bare key";
    }
}

// The second user has nothing under their own key, so their search goes to the scan again and
// saves its result separately. The first user's entry must come through that unchanged.
TEST_F(PhotoshopLauncherTest, ASecondUserGetsTheSameInstallSavedUnderTheirOwnKey)
{
    StandInEditor* editor = useStandIn();
    editor->candidates = {kFound2024};
    std::optional<PhotoshopInstall> install;
    signIn(QStringLiteral("thao@zarvi.test"));
    ASSERT_TRUE(runTask(PhotoshopLauncher::findInstall(store), install));
    signIn(QStringLiteral("minh@zarvi.test"));
    ASSERT_TRUE(runTask(PhotoshopLauncher::findInstall(store), install));
    ASSERT_TRUE(install);
    EXPECT_EQ(install->exePath, kFound2024);
    EXPECT_EQ(store.readString(kUserKey), kFound2024Folder);
    EXPECT_EQ(store.readString(QStringLiteral("minh@zarvi.test_PHOTOSHOP_INSTALL_DIR")), kFound2024Folder);
    // After the sign-out the same search saves under the bare key, so a run without a user is
    // remembered as well.
    signOut();
    ASSERT_TRUE(runTask(PhotoshopLauncher::findInstall(store), install));
    EXPECT_EQ(store.readString(QStringLiteral("PHOTOSHOP_INSTALL_DIR")), kFound2024Folder) << "nobody: the bare key";
}

TEST_F(PhotoshopLauncherTest, TheNewestVersionWinsTextOrderOnlyBreaksTies)
{
    const QString pf = QStringLiteral("C:\\Program Files\\Adobe\\");
    const QString x86 = QStringLiteral("C:\\Program Files (x86)\\Adobe\\");
    // Builds the full path because the ordering works on executable paths. The root takes part in
    // it when two versions are equal.
    auto exe = [](const QString& root, const char* folder) {
        return root + QLatin1String(folder) + QStringLiteral("\\Photoshop.exe");
    };
    struct Case {
        QStringList candidates;
        QString winner;
    };
    // Plain text order would put "CC 2019" above "2020", since C sorts after 2, yet the later year
    // has to win. "26.0" beats "2024" because it counts as 2025, and "CC" beats "CS6" as 2013
    // against 2012. With 2024 under both roots the years tie, and the backslash after "Program
    // Files" sorts above the blank before "(x86)".
    const QList<Case> cases = {
        {{exe(pf, "Adobe Photoshop 2023"), exe(pf, "Adobe Photoshop 2025")}, exe(pf, "Adobe Photoshop 2025")},
        {{exe(pf, "Adobe Photoshop 2025"), exe(pf, "Adobe Photoshop CS6")}, exe(pf, "Adobe Photoshop 2025")},
        {{exe(pf, "Adobe Photoshop CC 2019"), exe(pf, "Adobe Photoshop 2020")}, exe(pf, "Adobe Photoshop 2020")},
        {{exe(x86, "Adobe Photoshop 2024"), exe(pf, "Adobe Photoshop 2024")}, exe(pf, "Adobe Photoshop 2024")},
        {{exe(pf, "Adobe Photoshop 2023"), exe(x86, "Adobe Photoshop 2025")}, exe(x86, "Adobe Photoshop 2025")},
        {{exe(pf, "Adobe Photoshop CS5"), exe(pf, "Adobe Photoshop CS6")}, exe(pf, "Adobe Photoshop CS6")},
        {{exe(pf, "Adobe Photoshop CC"), exe(pf, "Adobe Photoshop CS6")}, exe(pf, "Adobe Photoshop CC")},
        {{exe(pf, "Adobe Photoshop 26.0"), exe(pf, "Adobe Photoshop 2024")}, exe(pf, "Adobe Photoshop 26.0")},
        {{exe(pf, "Adobe Photoshop (Beta)"), exe(pf, "Adobe Photoshop 7.0")}, exe(pf, "Adobe Photoshop 7.0")},
        // Equal years: the plain folder's separator sorts after the space.
        {{exe(pf, "Adobe Photoshop 2025 (Beta)"), exe(pf, "Adobe Photoshop 2025")}, exe(pf, "Adobe Photoshop 2025")},
    };
    for (const Case& c : cases) {
        // Both orders of the pair are tried, so a winner can't come from merely keeping the order
        // in which the scan listed the installs.
        for (const QStringList& order : {c.candidates, QStringList{c.candidates.rbegin(), c.candidates.rend()}}) {
            EXPECT_EQ(PhotoshopLauncher::newestFirst(order).constFirst(), c.winner) << order.join(" | ").toStdString();
            StandInEditor* editor = useStandIn();
            editor->candidates = order;
            std::optional<QString> folder;
            ASSERT_TRUE(runTask(PhotoshopLauncher::detectProgramFilesInstallDir(), folder));
            EXPECT_EQ(folder, std::optional<QString>(PhotoshopLauncher::folderOf(c.winner)));
        }
    }
    // Nobody is signed in here, so the bare key is where a save would have landed. Saving belongs
    // to findInstall, not to detection.
    EXPECT_FALSE(store.contains(QStringLiteral("PHOTOSHOP_INSTALL_DIR"))) << "detecting saves nothing";

    struct Year {
        const char* folder;
        int year;
    };
    // A four-digit year is taken as it stands, a known edition name or version number is mapped to
    // a year, and a name with neither gives 0. So "14.0" and "CC" both come out as 2013, and a
    // folder called just "Adobe Photoshop" ranks below the dated ones.
    for (const Year& y : std::initializer_list<Year>{{"Adobe Photoshop 2025", 2025},
                                                     {"Adobe Photoshop CC 2019", 2019},
                                                     {"Adobe Photoshop CS6", 2012},
                                                     {"Adobe Photoshop CS", 2003},
                                                     {"Adobe Photoshop CC", 2013},
                                                     {"Adobe Photoshop 26.0", 2025},
                                                     {"Adobe Photoshop 14.0", 2013},
                                                     {"Adobe Photoshop", 0}})
        EXPECT_EQ(PhotoshopLauncher::installReleaseYear(exe(pf, y.folder)), y.year) << y.folder;
}

TEST_F(PhotoshopLauncherTest, APickedPathIsTrimmedAndTestedByThePlatform)
{
    StandInEditor* editor = useStandIn();
    // The map goes from the path asked about to the executable it stands for. A picked file and a
    // picked folder are separate entries, and the capitals show that the file's name is passed on
    // unchanged.
    editor->accepted.insert(QStringLiteral("D:\\PS\\PHOTOSHOP.EXE"), QStringLiteral("D:\\PS\\PHOTOSHOP.EXE"));
    editor->accepted.insert(QStringLiteral("D:\\PS"), QStringLiteral("D:\\PS\\Photoshop.exe"));
    struct Case {
        QString path;
        bool valid;
    };
    for (const Case& c : QList<Case>{{QStringLiteral(" D:\\PS\\PHOTOSHOP.EXE "), true},
                                     {QStringLiteral("D:\\PS"), true},
                                     {QStringLiteral("D:\\Empty"), false},
                                     {QStringLiteral("   "), false},
                                     {QString(), false}}) {
        // Starts as the opposite of what is expected, so a task that sets nothing fails the check.
        bool valid = !c.valid;
        ASSERT_TRUE(runTask(PhotoshopLauncher::isValidInstallDir(c.path), valid));
        EXPECT_EQ(valid, c.valid) << c.path.toStdString();
    }
    // Five paths go in and three questions come out, in call order and already trimmed. The blank
    // and the null path are turned down before the platform is asked.
    EXPECT_EQ(editor->asked, (QStringList{"D:\\PS\\PHOTOSHOP.EXE", "D:\\PS", "D:\\Empty"}))
        << "an empty path never reaches the platform";
}

TEST_F(PhotoshopLauncherTest, OnLinuxNothingIsFoundNoPathIsTakenAndAStartIsUnsupported)
{
    platform::registerPlugin<platform::ExternalEditor>(engine->registrar(),
                                                       new platform::linux_impl::LinuxExternalEditor);
    platform::registerPlugin<platform::ProcessLauncher>(engine->registrar(),
                                                        new platform::linux_impl::LinuxProcessLauncher);
    // The folder and both spellings of the executable really exist, so a refusal can't be put down
    // to a missing file.
    TempDir folder;
    QFile exe(folder.filePath(QStringLiteral("Photoshop.exe")));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    QFile upper(folder.filePath(QStringLiteral("PHOTOSHOP.EXE")));
    ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
    upper.close();
    for (const QString& path : {folder.path(), exe.fileName(), upper.fileName(), QString()}) {
        bool valid = true;
        ASSERT_TRUE(runTask(PhotoshopLauncher::isValidInstallDir(path), valid));
        EXPECT_FALSE(valid) << path.toStdString();
    }
    // Nobody is signed in, so this is the key findInstall reads. Even a remembered folder that
    // exists must not resolve here.
    store.write(QStringLiteral("PHOTOSHOP_INSTALL_DIR"), folder.path());
    // Starts with a value in it, so the nullopt below has to come from the finished search.
    std::optional<PhotoshopInstall> install = PhotoshopInstall{};
    ASSERT_TRUE(runTask(PhotoshopLauncher::findInstall(store), install));
    EXPECT_EQ(install, std::nullopt);
    QString code;
    ASSERT_TRUE(runStarting(PhotoshopLauncher::runJsx(store, folder.filePath(QStringLiteral("a.jsx"))), code));
    EXPECT_EQ(code, PhotoshopLauncher::kUnsupportedPlatform);

    bool refreshed = false;
    ASSERT_TRUE(runTask(
        [](KeyValueStore& kv) -> QCoro::Task<bool> {
            co_await PhotoshopLauncher::refreshWindowsSetupState(kv);
            co_return true;
        }(store),
        refreshed));
    // The refresh searches for an install and finds none, so it must raise the flag that asks for
    // a folder.
    EXPECT_TRUE(PhotoshopLauncher::installDirSetupNeeded().value());
}

// With no editor plugin registered the start ends with the same key as on Linux. The "not found"
// key is kept for a platform that was searched without success.
TEST_F(PhotoshopLauncherTest, WithoutAnyPlatformEditorAStartIsUnsupported)
{
    QString code;
    ASSERT_TRUE(runStarting(PhotoshopLauncher::runJsx(store, QStringLiteral("/tmp/x.jsx")), code));
    EXPECT_EQ(code, PhotoshopLauncher::kUnsupportedPlatform);
    std::optional<PhotoshopInstall> install = PhotoshopInstall{};
    ASSERT_TRUE(runTask(PhotoshopLauncher::findInstall(store), install));
    EXPECT_EQ(install, std::nullopt);
}

TEST_F(PhotoshopLauncherTest, AFailedStartIsAValueWithTheTextTheUserIsShown)
{
    // Starts as a success, so the failure checked below can only come from the run. The outcome
    // carries a key for code to compare and a translated text for the user.
    Result<PhotoshopInstall> outcome = PhotoshopInstall{};
    ASSERT_TRUE(runTask(PhotoshopLauncher::runJsx(store, QStringLiteral("/tmp/x.jsx")), outcome));
    ASSERT_TRUE(outcome.isFailure()) << "not thrown";
    EXPECT_EQ(outcome.failureKey(), PhotoshopLauncher::kUnsupportedPlatform);
    EXPECT_EQ(outcome.failureText(), t().error().photoshop().unsupported_platform());
}

// A stand-in editor: a shell script that writes its first argument beside
// itself (whole, then renamed) and ends.
QString writeStandInEditor(const QString& folder, const QString& name = QStringLiteral("Photoshop.exe"))
{
    // The file is named like the Windows program but is a shell script. Linux goes by the #! line
    // and the execute permission, not by the extension.
    const QString path = QDir(folder).filePath(name);
    QFile script(path);
    // An empty path tells the caller that nothing was written, and the caller asserts on it before
    // going further.
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // The order matters to whoever waits for argument.txt. The rename comes last, so once that
    // name exists its text is complete and count.txt has been written too.
    script.write("#!/bin/sh\n"
                 "dir=$(dirname \"$0\")\n"
                 "printf '%s' \"$1\" > \"$dir/argument.partial\"\n"
                 "printf '%s' \"$#\" > \"$dir/count.txt\"\n"
                 "mv \"$dir/argument.partial\" \"$dir/argument.txt\"\n");
    script.close();
    // Without the execute permission the Linux launcher refuses the file, and the case would end
    // as a failed start.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST_F(PhotoshopLauncherTest, AStartRunsTheFoundEditorDetachedWithTheScriptPath)
{
    TempDir install;
    const QString exe = writeStandInEditor(install.path());
    ASSERT_FALSE(exe.isEmpty());
    StandInEditor* editor = useStandIn();
    editor->candidates = {exe};
    platform::registerPlugin<platform::ProcessLauncher>(engine->registrar(),
                                                        new platform::linux_impl::LinuxProcessLauncher);
    signIn(QStringLiteral("thao@zarvi.test"));
    TempDir work;
    const QString script = work.filePath(QStringLiteral("Thảo Nguyễn 的 ảnh/zarvi_ps_1a2b3c4d5e6f \"x\".jsx"));

    // A successful start is reported as an empty code, so the variable must begin with something
    // else.
    QString code = QStringLiteral("not run");
    ASSERT_TRUE(runStarting(PhotoshopLauncher::runJsx(store, script), code));
    EXPECT_EQ(code, QString()) << "started";
    const QString recorded = install.filePath(QStringLiteral("argument.txt"));
    // The start is detached and runJsx ends without waiting for the program, so the recorded
    // argument has to be polled for.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(recorded); }));
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), script);
    QFile count(install.filePath(QStringLiteral("count.txt")));
    ASSERT_TRUE(count.open(QIODevice::ReadOnly));
    EXPECT_EQ(count.readAll(), "1") << "one argument, whole";
    EXPECT_EQ(store.readString(kUserKey), install.path()) << "the found folder is saved for the user";
}

TEST_F(PhotoshopLauncherTest, AStartThatFailsIsOpenFailedAndNoInstallIsNotFound)
{
    // An editor is registered but its scan is empty. That is "not found", unlike having no editor
    // plugin at all.
    StandInEditor* editor = useStandIn();
    QString code;
    ASSERT_TRUE(runStarting(PhotoshopLauncher::runJsx(store, QStringLiteral("/tmp/a.jsx")), code));
    EXPECT_EQ(code, PhotoshopLauncher::kNotFound);

    // Found, but not a program that can run.
    TempDir install;
    const QString exe = install.filePath(QStringLiteral("Photoshop.exe"));
    QFile plain(exe);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    editor->candidates = {exe};
    ASSERT_TRUE(runStarting(PhotoshopLauncher::runJsx(store, QStringLiteral("/tmp/a.jsx")), code));
    // A missing process launcher and a refused program share one key for the user. The log line is
    // what tells the two apart.
    EXPECT_EQ(code, PhotoshopLauncher::kOpenFailed) << "no process launcher";
    EXPECT_TRUE(logged(QStringLiteral("[PhotoshopLauncher] Windows start failed: no process launcher")));

    platform::registerPlugin<platform::ProcessLauncher>(engine->registrar(),
                                                        new platform::linux_impl::LinuxProcessLauncher);
    debugLines.clear();
    ASSERT_TRUE(runStarting(PhotoshopLauncher::runJsx(store, QStringLiteral("/tmp/a.jsx")), code));
    EXPECT_EQ(code, PhotoshopLauncher::kOpenFailed);
    EXPECT_TRUE(
        logged(QStringLiteral("[PhotoshopLauncher] Windows start failed: the program is not an executable file")))
        << debugLines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PhotoshopLauncherTest, TheSetUpStateFollowsWhetherAnInstallResolves)
{
    StandInEditor* editor = useStandIn();
    // Wraps the refresh for runTask and returns whether it finished, so that the asserts stay in
    // the test's body, where they can end the test.
    auto refresh = [this] {
        bool done = false;
        return runTask(
            [](KeyValueStore& kv) -> QCoro::Task<bool> {
                co_await PhotoshopLauncher::refreshWindowsSetupState(kv);
                co_return true;
            }(store),
            done);
    };
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(PhotoshopLauncher::installDirSetupNeeded().value());
    editor->candidates = {kFound2024};
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(PhotoshopLauncher::installDirSetupNeeded().value());
    bool resolvable = false;
    ASSERT_TRUE(runTask(PhotoshopLauncher::hasResolvableInstall(store), resolvable));
    EXPECT_TRUE(resolvable) << debugLines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PhotoshopLauncherTest, RefusedAutomationIsRecognisedInEveryWording)
{
    struct Case {
        const char* text;
        bool denied;
    };
    // A message counts as refused when a known phrase or code occurs anywhere in it, whatever the
    // case of its letters, as "APPLE EVENT" shows. The last three rows guard the other side: an
    // ordinary start failure, a different error number and an empty text must not be taken for a
    // refusal.
    const Case cases[] = {
        {"Not authorized to send Apple events to Adobe Photoshop 2025.", true},
        {"execution error: Not allowed (-1743)", true},
        {"OSStatus -1743", true},
        {"errAEEventNotPermitted", true},
        {"errAEventNotPermitted", true},
        {"The APPLE EVENT was refused", true},
        {"Zarvi không được phép điều khiển Photoshop", true},
        {"Ứng dụng chưa được cấp quyền", true},
        {"Photoshop could not be started", false},
        {"error -1728", false},
        {"", false},
    };
    // The texts are read as UTF-8 because the Vietnamese wordings would not match in a single-byte
    // encoding.
    for (const Case& c : cases)
        EXPECT_EQ(PhotoshopLauncher::isAutomationDeniedError(QString::fromUtf8(c.text)), c.denied) << c.text;
}

TEST(LinuxProcessLauncher, RefusesAnythingButAnAbsoluteExecutable)
{
    TempDir folder;
    QFile plain(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    platform::linux_impl::LinuxProcessLauncher launcher;
    // The six are an empty path, a bare name, a relative path, a folder, a file without execute
    // permission and a missing file. "sh" would be found through PATH, so its refusal shows that
    // no such lookup happens. The folder matters because folders usually carry execute permission
    // as well.
    for (const QString& program : {QString(), QStringLiteral("sh"), QStringLiteral("bin/sh"), folder.path(),
                                   plain.fileName(), folder.filePath(QStringLiteral("gone"))}) {
        const platform::ProcessLauncher::Started started = launcher.startDetached(program, {});
        EXPECT_FALSE(started.ok) << program.toStdString();
        EXPECT_FALSE(started.error.isEmpty());
    }
}

} // namespace

#include "bootstrap/external_editor_wiring.h"
#include "features/services/preferences/preview_setting_controller.h"

namespace {

// The preferences' editor fields, refreshed through the hook the bootstrap
// installs.
TEST_F(PhotoshopLauncherTest, ThePreferencesShowWhetherAnInstallWasFound)
{
    // The hooks are shared by the whole program, so a copy is kept and put back at the end.
    // Otherwise later cases would run with the bootstrap's hooks.
    const PreferenceHooks saved = PreviewSettingController::hooks();
    installExternalEditor();
    StandInEditor* editor = useStandIn();
    // Without a session: the holder's own start asks the service for nothing
    // (a refused request would start a sign-out that outlives the case).
    ServiceContainer::instance().remove<AuthenticationRepository>();
    auto* preferences = new PreviewSettingController(ServiceContainer::instance(), nullptr, &store);
    ServiceContainer::instance().put<PreviewSettingController>(preferences);
    preferences = &ServiceContainer::instance().find<PreviewSettingController>();

    editor->candidates = {kFound2024};
    // The hook starts the search and returns before the fields are filled, so they are waited for.
    // The detected flag is the signal, and the path is read after it.
    PreviewSettingController::hooks().loadPhotoshopInstallDir();
    ASSERT_TRUE(waitUntil([&] { return preferences->photoshopDetected.value(); }));
    EXPECT_EQ(preferences->photoshopPath.value(), kFound2024);
    EXPECT_EQ(store.readString(QStringLiteral("PHOTOSHOP_INSTALL_DIR")), kFound2024Folder);

    // The install went away: the saved folder is passed over and nothing is found.
    editor->candidates.clear();
    PreviewSettingController::hooks().loadPhotoshopInstallDir();
    ASSERT_TRUE(waitUntil([&] { return !preferences->photoshopDetected.value(); }));
    EXPECT_EQ(preferences->photoshopPath.value(), QString());
    PreviewSettingController::hooks() = saved;
}

} // namespace
