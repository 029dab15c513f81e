// The preferences holder's cache accounting over a real folder tree under a
// temporary HOME: what is measured, what the full clean-up and the
// retention passes delete (only the application's own cache), the limit
// and size texts, the near-full warning and the storage dialog, opening the
// folders through a recording xdg-open, and the cache report.
#include "bootstrap/preferences_wiring.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/z_debug_log_controller.h"
#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "tests/personalization/finished_task.h"
#include "tests/personalization/recording_folder_opener.h"
#include "tests/personalization/temp_home.h"
#include "tests/service_calls/service_calls_fixture.h"
#include "utils/constants/z_routes.h"
#include "utils/helpers/background_task.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/app_folders.h"

#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <unistd.h>

namespace zarvi::test {
namespace {

// Milliseconds in a day, 24 × 60 × 60 × 1000. It is kept in qint64 because file() multiplies it by
// an age in days and hands the result to addMSecs.
constexpr qint64 kDay = 86'400'000;

// Runs every test against its own folder tree, with the real preference hooks installed and the
// service container emptied before and after. Tests plant their files first and then call
// holder(), because creating the holder starts the first measurement. Time comes from the
// inherited clock, so delayed notifications appear only when a test advances it.
class CacheAccountingTest : public ServiceCallsTest {
protected:
    void SetUp() override
    {
        ServiceCallsTest::SetUp();
        ServiceContainer::instance().clear();
        // What earlier tests disposed goes before a window shows: a
        // leftover would still hear the application's activation.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The temporary HOME has to be in place before the preferences are installed and before a
        // holder is created, so that the folders they resolve are the ones in this tree.
        home.emplace();
        tmpRoot = home->tmpRoot;
        documents = home->documents;
        cache = home->cache;
        support = home->support;
        temporary = home->temporary;
        work = home->work;
        // Copied before installPreferences() and before a test swaps in a hook of its own, so
        // TearDown can put back exactly what stood here.
        saved = PreviewSettingController::hooks();
        installPreferences();
        ZDebugLogController::logEnabled().set(false);
        LocaleSettings::instance().setLocale(AppLocale::en);
        ZLoaders::resetForTests();
    }
    void TearDown() override
    {
        // First, because a test may have installed a hook that refers to one of its local
        // variables, which no longer exist once the test body has ended. The container is then
        // cleared while the temporary folders are still there.
        PreviewSettingController::hooks() = saved;
        ServiceContainer::instance().clear();
        ZLoaders::resetForTests();
        home.reset();
        ServiceCallsTest::TearDown();
    }

    // The holder as the start-up registers it, once its first measurement
    // has been made.
    PreviewSettingController& holder()
    {
        // The factory runs on find(), not on lazyPut(). The wait looks for the holder's own log
        // line, and since the log is counted from its start, a second call in the same test would
        // return without waiting for a new measurement.
        ServiceContainer& container = ServiceContainer::instance();
        container.lazyPut<PreviewSettingController>(
            [this, &container] { return new PreviewSettingController(container, nullptr, &store); }, true);
        PreviewSettingController& created = container.find<PreviewSettingController>();
        EXPECT_TRUE(waitUntil([&] { return loggedLine(QStringLiteral("✅ Tổng dung lượng cache")) >= 1; }));
        return created;
    }
    int loggedLine(const QString& fragment) const
    {
        // Counts lines that contain the fragment, not lines equal to it. Callers compare with an
        // exact number to prove that something was logged once, or with 0 to prove it was not
        // logged.
        return int(std::count_if(debugLines.begin(), debugLines.end(),
                                 [&](const QString& line) { return line.contains(fragment); }));
    }

    // A file of `bytes` bytes, modified `ageDays` days before the clock's now.
    QString file(const QString& path, int bytes = 10, double ageDays = 0) const
    {
        // Parent folders are made on demand, so tests can name deep paths directly. EXPECT is used
        // rather than ASSERT because a fatal assertion cannot be used in a function that returns a
        // value.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(QByteArray(bytes, 'x'));
        f.close();
        // The file is closed and opened again before its time is set, since flushing the written
        // bytes would otherwise move the modification time. ReadWrite keeps the content, where
        // WriteOnly would truncate it. An age of 8 gives now minus 691,200,000 ms; an age of 0
        // leaves the time the write produced.
        if (ageDays > 0) {
            EXPECT_TRUE(f.open(QIODevice::ReadWrite));
            EXPECT_TRUE(
                f.setFileTime(clock.now().addMSecs(-qint64(ageDays * kDay)), QFileDevice::FileModificationTime));
            f.close();
        }
        return path;
    }
    // QFileInfo::exists follows a link and reports false when its target is gone, so the link
    // itself is asked about as well. Without that, a link left dangling would look as if it had
    // been deleted.
    static bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

    // The fixture tree; each entry says whether a full clean-up removes it.
    struct Entry {
        QString path;
        bool goesOnClear;
    };
    // Each file has a chosen size so that sums identify which files were counted. The files that
    // go add up to 50 + 60 + 70 + 80 + 90 + 11 + 12 = 373 bytes in 7 files, the numbers the
    // clean-up test expects. Changing a size or adding an entry means changing the totals in the
    // tests that use the tree.
    QList<Entry> buildTree()
    {
        // Lies beside the application's folders and is reached from them only through the two
        // links made below. If a walk followed a link, this file would be counted or deleted.
        const QString outside = home->root.filePath(QStringLiteral("outside"));
        file(outside + QStringLiteral("/keep.bin"));
        QList<Entry> tree = {
            // our stores stay
            {file(documents + QStringLiteral("/default.sqlite"), 100), false},
            {file(documents + QStringLiteral("/default.sqlite-wal"), 20), false},
            {file(documents + QStringLiteral("/zarvi_storage.json"), 30), false},
            {file(documents + QStringLiteral("/zarvi_storage.json.bak"), 30), false},
            {file(documents + QStringLiteral("/prompt_thumbnails/p1.jpg")), false},
            // support: user data, excluded names and extensions stay
            {file(support + QStringLiteral("/merged_images/undo_result_1.png"), 500), false},
            {file(support + QStringLiteral("/remove_object_masks/mask.png"), 40), false},
            {file(support + QStringLiteral("/inpaint_white_mask_masks/mask.png"), 40), false},
            {file(support + QStringLiteral("/remove_object_working/work.png"), 40), false},
            {file(support + QStringLiteral("/a/b/prompt_thumbnails/t.jpg"), 40), false},
            {file(support + QStringLiteral("/mobile_sam_models/encoder.onnx"), 40), false},
            {file(support + QStringLiteral("/state.json"), 7), false},
            {file(support + QStringLiteral("/x.lock"), 7), false},
            {file(support + QStringLiteral("/other.sqlite"), 7), false},
            // support: cache goes
            {file(support + QStringLiteral("/stale/old.bin"), 50), true},
            {file(support + QStringLiteral("/preview.png"), 60), true},
            // cache folder
            {file(cache + QStringLiteral("/img.bin"), 70), true},
            {file(cache + QStringLiteral("/sub/data.lock"), 5), false},
            // temporary folder, the network cache and the editor's work folder
            {file(temporary + QStringLiteral("/addon_preview.png"), 80), true},
            {file(temporary + QStringLiteral("/network_cache/abc"), 90), true},
            {file(temporary + QStringLiteral("/config.json"), 9), false},
            {file(work + QStringLiteral("/zarvi_ps_1.png"), 11), true},
            {file(work + QStringLiteral("/zarvi_ps_1.json"), 12), true},
            // the temporary root is not ours
            {file(tmpRoot + QStringLiteral("/zarvi_x"), 13), false},
            {file(tmpRoot + QStringLiteral("/feedback_1.png"), 13), false},
            {file(tmpRoot + QStringLiteral("/zarvi_temp2/keep.bin"), 13), false},
            {file(tmpRoot + QStringLiteral("/zarvi_photoshop/keep.bin"), 13), false},
            {outside + QStringLiteral("/keep.bin"), false},
        };
        QDir().mkpath(support + QStringLiteral("/empty"));
        // An empty folder goes in a full clean-up although it holds no file, but it adds nothing
        // to the number of files reported.
        tree.append({support + QStringLiteral("/empty"), true});
        // One link to a folder and one to a file, in two different cache areas. Both links must
        // survive the clean-up, as must the file they lead to.
        EXPECT_TRUE(QFile::link(outside, support + QStringLiteral("/outside_link")));
        EXPECT_TRUE(QFile::link(outside + QStringLiteral("/keep.bin"), temporary + QStringLiteral("/linked.bin")));
        tree.append({support + QStringLiteral("/outside_link"), false});
        tree.append({temporary + QStringLiteral("/linked.bin"), false});
        return tree;
    }

    std::optional<TempHome> home;
    QString tmpRoot, documents, cache, support, temporary, work;
    PreferenceHooks saved;
};

// Adds up to 507 bytes. Following the two links would add 10 bytes each and give 527. The files of
// 7 bytes in the support folder are left out, while data.lock (5) and config.json (9) count
// although no clean-up deletes them: being measured and being deletable are separate rules.
TEST_F(CacheAccountingTest, TheMeasureCountsOnlyCacheAndTheStoresDatabaseFiles)
{
    buildTree();
    PreviewSettingController& preferences = holder();
    // documents: the database's files (100 + 20); cache: 70 + 5; temporary,
    // work folder included once: 80 + 90 + 9 + 11 + 12; support: 50 + 60.
    // Links are not followed; merged images, masks and working images are
    // user data, not cache.
    EXPECT_EQ(preferences.cacheUsedBytes.value(), 120 + 75 + 202 + 110);
    EXPECT_EQ(preferences.cacheSizeText.value(), QStringLiteral("507 B"));
    // The measurement writes to the same holder that tracks edits to the preferences form, and
    // must not make the form look edited.
    EXPECT_FALSE(preferences.isFormChanged.value()) << "a new size is never a change";
}

// Compares the tree after a full clean-up with the flag of each entry, in both directions, so a
// file wrongly kept fails just as one wrongly deleted does. It then checks what the user is told:
// the new size, the log line, the closed loader and the notification.
TEST_F(CacheAccountingTest, ClearingRemovesExactlyTheApplicationsOwnCache)
{
    const QList<Entry> tree = buildTree();
    PagesWindow pages;
    PreviewSettingController& preferences = holder();
    int reloads = 0;
    // Replaced after the holder exists, so that only calls made from here on are counted. The
    // saved images must be reloaded once per clean-up, not once per folder.
    PreviewSettingController::hooks().reloadSavedImages = [&] { ++reloads; };
    auto outcome = run(preferences.clearAllCache());
    ASSERT_TRUE(outcome->done);
    for (const Entry& entry : tree)
        EXPECT_EQ(exists(entry.path), !entry.goesOnClear) << entry.path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/stale"))) << "a folder left empty goes";
    EXPECT_TRUE(QFileInfo(temporary).isDir()) << "the folders themselves stay";
    // What is left to measure is the database's files (120), the lock file in the cache folder (5)
    // and the json file in the temporary folder (9), 134 bytes in all.
    EXPECT_EQ(preferences.cacheUsedBytes.value(), 120 + 5 + 9) << "measured again afterwards";
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(loggedLine(QStringLiteral("🗑️ Tổng: xóa 7 file – giải phóng 373 B")), 1);
    EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
    // The notification is queued with a delay on the test clock; without this step the list would
    // still be empty.
    clock.advance(ZLoaders::kShowDelayMs);
    ASSERT_FALSE(ZLoaders::notifications().isEmpty());
    EXPECT_EQ(ZLoaders::notifications().values().last().message, QStringLiteral("Freed 373 B (7 files)"));
}

// Ages of 6 and 8 days stand on either side of the limit, and the entries aged 30 days show that
// protected files stay however old they are. A json file of 8 days stays in the cache folder but
// goes from the work folder, which has a rule of its own.
TEST_F(CacheAccountingTest, ARetentionOfSevenDaysDeletesOlderCacheFilesOnly)
{
    struct Case {
        QString path;
        double ageDays;
        bool goes;
    };
    const QList<Case> cases = {
        {cache + QStringLiteral("/old.bin"), 8, true},
        {cache + QStringLiteral("/recent.bin"), 6, false},
        {cache + QStringLiteral("/old.json"), 8, false},
        {temporary + QStringLiteral("/deep/old.png"), 8, true},
        {temporary + QStringLiteral("/recent.png"), 6, false},
        {temporary + QStringLiteral("/old.lock"), 8, false},
        {support + QStringLiteral("/old.bin"), 8, true},
        {support + QStringLiteral("/recent.bin"), 6, false},
        {support + QStringLiteral("/merged_images/undo_step.png"), 30, false},
        {support + QStringLiteral("/remove_object_masks/m.png"), 30, false},
        {support + QStringLiteral("/prompt_thumbnails/t.jpg"), 30, false},
        {work + QStringLiteral("/old.json"), 8, true}, // the work folder's own pass
        {work + QStringLiteral("/recent.psd"), 6, false},
        {tmpRoot + QStringLiteral("/zarvi_old"), 30, false},
        {documents + QStringLiteral("/default.sqlite"), 30, false},
    };
    // Planted before the holder is created, with 10 bytes each, so the total in the log is ten
    // times the number of files deleted.
    for (const Case& c : cases)
        file(c.path, 10, c.ageDays);
    PreviewSettingController& preferences = holder();
    preferences.retentionText.set(QStringLiteral("7 day"));
    auto outcome = run(preferences.applyCacheRetentionPolicy());
    ASSERT_TRUE(outcome->done);
    for (const Case& c : cases)
        EXPECT_EQ(exists(c.path), !c.goes) << c.path.toStdString();
    // Only old.png was in this folder, so deleting it leaves the folder empty and the pass removes
    // the folder too.
    EXPECT_FALSE(QFileInfo::exists(temporary + QStringLiteral("/deep"))) << "left empty by the pass";
    // The four are old.bin in the cache folder, deep/old.png, old.bin in the support folder and
    // old.json in the work folder: 4 × 10 = 40 bytes. They are reported in a single line although
    // they lie in different folders.
    EXPECT_EQ(loggedLine(QStringLiteral("🗑️ Đã xóa 4 file – 40 B")), 1);
}

TEST_F(CacheAccountingTest, AZarviTempPlantedByAnotherUserIsNeitherUsedNorCleaned)
{
    // Another user of the machine makes "zarvi_temp" in the shared
    // temporary folder first, with a link in it to the victim's pictures;
    // neither the full clean-up nor the retention pass may delete them.
    const QString planted = tmpRoot + QStringLiteral("/zarvi_temp");
    const QString pictures = home->pictures;
    // At 40 and 400 days both photos are far past the limit of seven days, so a retention pass
    // that reached them through a link would delete them. The full clean-up does not look at age
    // at all.
    const QStringList photos = {file(pictures + QStringLiteral("/holiday.jpg"), 10, 40),
                                file(pictures + QStringLiteral("/2019/wedding.png"), 10, 400)};
    // Sets mode 0777 explicitly, because a folder made by mkpath has its mode reduced by the
    // process's umask.
    const auto openFolder = [](const QString& path) {
        return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther);
    };
    // One way of occupying the name before the application resolves its folders. The plant
    // functions capture the test's locals by reference and run inside the loop below. A failed
    // ASSERT in one leaves only that function, not the test.
    struct Attack {
        const char* name;
        std::function<void()> plant;
        QStringList planted; // entries the attacker made inside
    };
    QList<Attack> attacks = {
        {"open to everyone, a link inside",
         [&] {
             ASSERT_TRUE(QDir().mkpath(planted));
             ASSERT_TRUE(openFolder(planted));
             ASSERT_TRUE(QFile::link(pictures, planted + QStringLiteral("/photoshop")));
             file(planted + QStringLiteral("/planted_old.png"), 10, 40);
         },
         {planted + QStringLiteral("/photoshop"), planted + QStringLiteral("/planted_old.png")}},
        {"a link itself", [&] { ASSERT_TRUE(QFile::link(pictures, planted)); }, {}},
    };
    if (::geteuid() == 0) {
        // As root the suite can plant as a real second user would.
        attacks.append({"another user's, closed", [&] {
                            ASSERT_TRUE(QDir().mkpath(planted));
                            ASSERT_TRUE(QFile::link(pictures, planted + QStringLiteral("/photoshop")));
                            // lchown changes the link itself; chown would follow it and change the
                            // owner of the pictures folder. The planted folder changes owner last,
                            // once its content is in place.
                            ASSERT_EQ(::lchown(QFile::encodeName(planted + QStringLiteral("/photoshop")).constData(),
                                               65534, 65534),
                                      0);
                            ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
                        },
                        {planted + QStringLiteral("/photoshop")}});
    }
    // Created before anything is planted, so the passes in the loop are made by a holder that
    // already exists and have to cope with a folder that changed under it.
    PreviewSettingController& preferences = holder();
    preferences.retentionText.set(QStringLiteral("7 day"));
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // The order matters. QFile::remove takes away a link without touching its target and fails
        // harmlessly on a folder. If the link were still there, removeRecursively would work
        // through it and empty the pictures folder. Links inside a real folder are removed, not
        // entered.
        QFile::remove(planted); // the link of the case before
        QDir(planted).removeRecursively();
        attack.plant();

        // Resolved afresh after planting. The result must be a different folder, still under the
        // temporary root and closed to other users (0700). The planted path is compared in its
        // canonical form, so in the case of a plain link it is the pictures folder that must not
        // be chosen.
        const AppFolders folders = AppFolders::resolveNow();
        EXPECT_FALSE(folders.temporary.isEmpty());
        EXPECT_NE(folders.temporary, QFileInfo(planted).canonicalFilePath());
        EXPECT_TRUE(CacheFilePolicy::isInside(folders.temporary, QFileInfo(tmpRoot).canonicalFilePath()));
        EXPECT_EQ(test::modeOf(folders.temporary), 0700);
        EXPECT_FALSE(folders.workFolder.startsWith(QFileInfo(pictures).canonicalFilePath()));

        // Retention runs first, while old files are still there for it to judge by age; the full
        // clean-up follows on whatever is left.
        ASSERT_TRUE(run(preferences.applyCacheRetentionPolicy())->done);
        ASSERT_TRUE(run(preferences.clearAllCache())->done);
        for (const QString& photo : photos)
            EXPECT_TRUE(QFileInfo::exists(photo)) << photo.toStdString();
        // What was planted is not the program's to delete either.
        for (const QString& entry : {planted + QStringLiteral("/photoshop"), planted + QStringLiteral("/planted_old.png")})
            if (attack.planted.contains(entry)) {
                // exists() counts the link itself, so this holds for the planted link as well as
                // for the planted file, which at 40 days is also past the retention limit.
                EXPECT_TRUE(exists(entry)) << entry.toStdString();
            }
    }
}

// Units are powers of 1024 in both directions. These functions are static, so the holder is
// created only for the last part, which reads the limit from the form's text.
TEST_F(CacheAccountingTest, TheLimitAndSizeTexts)
{
    // An empty optional means the text is no size at all, which differs from a size of 0: "0 GB"
    // gives 0, while "lots", an empty text and a number too large for qint64 give no value.
    struct Limit {
        QString text;
        std::optional<qint64> bytes;
    };
    // Case and the space before the unit do not matter. "500 mb" is 500 × 1024 × 1024 =
    // 524,288,000, and "2KB" is 2 × 1024 = 2,048.
    for (const Limit& c : std::initializer_list<Limit>{
             {QStringLiteral("500 mb"), 524'288'000LL},
             {QStringLiteral("2KB"), 2'048},
             {QStringLiteral("20 GB"), 21'474'836'480LL},
             {QStringLiteral("1.5 GB"), 5LL * 1'073'741'824LL},
             {QStringLiteral("0 GB"), 0},
             {QStringLiteral("12 B"), 12},
             {QStringLiteral("lots"), std::nullopt},
             {QString(), std::nullopt},
             {QStringLiteral("99999999999999999999 GB"), std::nullopt},
         })
        EXPECT_EQ(PreviewSettingController::_parseSizeToBytes(c.text), c.bytes) << c.text.toStdString();

    struct Format {
        qint64 bytes;
        const char* text;
    };
    // Bytes have no decimals, KB one, MB and GB two. The unit is chosen before rounding:
    // 1,073,741,823 is one byte short of a GB, so it stays in MB, where 1023.999999 is rounded to
    // "1024.00 MB".
    for (const Format& c : std::initializer_list<Format>{{0, "0 B"},
                                                         {1'023, "1023 B"},
                                                         {1'024, "1.0 KB"},
                                                         {1'536, "1.5 KB"},
                                                         {5'242'880, "5.00 MB"},
                                                         {1'073'741'823, "1024.00 MB"},
                                                         {21'474'836'480LL, "20.00 GB"}})
        EXPECT_EQ(PreviewSettingController::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;

    PreviewSettingController& preferences = holder();
    // Text that cannot be parsed falls back to the default limit instead of counting as 0.
    preferences.autoClearCacheText.set(QStringLiteral("no limit"));
    EXPECT_EQ(preferences.cacheMaxBytes(), PreviewSettingController::kDefaultCacheMaxBytes);
    // A text of spaces counts as blank and shows the default wording; otherwise the text is shown
    // as typed, without the spaces around it.
    preferences.autoClearCacheText.set(QStringLiteral("  "));
    EXPECT_EQ(preferences.formattedTotalCacheStorage(), QStringLiteral("20 GB"));
    preferences.autoClearCacheText.set(QStringLiteral(" 8 GB "));
    EXPECT_EQ(preferences.formattedTotalCacheStorage(), QStringLiteral("8 GB"));
}

// Drives the check with sizes set by hand, so no files are needed. The steps form one sequence,
// each depending on the flag the step before left behind, so they cannot be reordered.
TEST_F(CacheAccountingTest, TheWarningShowsOnceUntilReArmedAndTheDialogEveryTime)
{
    PagesWindow pages;
    Navigator* navigator = pages.navigator;

    PreviewSettingController& preferences = holder();
    // With a limit of 1000 bytes, a used size divided by ten is its percentage: 850 is 85 % and
    // 800 lies exactly on the warning threshold.
    preferences.autoClearCacheText.set(QStringLiteral("1000 B"));
    int warnings = 0;
    // Sets a size, runs the check and adds to the running count any warning that became visible.
    // The clock must be advanced before the list is read, and the list emptied afterwards, or one
    // warning would be counted again in the next step.
    auto measureAt = [&](qint64 used) {
        preferences.cacheUsedBytes.set(used);
        preferences.checkCacheWarning();
        clock.advance(ZLoaders::kShowDelayMs);
        for (const ZNotificationModel& n : ZLoaders::notifications().values())
            warnings += n.title == QStringLiteral("Cache almost full") ? 1 : 0;
        // Each snack bar is gone before the next measurement.
        ZLoaders::resetForTests();
    };
    struct Step {
        qint64 used;
        int warningsAfter;
        bool dialog;
    };
    const QList<Step> steps = {
        {850, 1, false}, // 85 %: shown
        {900, 1, false}, // still armed off
        {850, 1, false}, {799, 1, false}, // below 80 %: re-armed
        {800, 2, false}, // exactly 80 %: shown again
        {1000, 2, true}, // at the limit: the dialog, whatever the flag
        {1500, 2, true},
    };
    // Tracing the count: 850 shows the first warning, 900 and the second 850 add none, 799 re-arms
    // without showing anything, and 800 brings the count to 2. At 1000 and 1500 the count stays at
    // 2 and the dialog opens instead.
    for (const Step& step : steps) {
        measureAt(step.used);
        EXPECT_EQ(warnings, step.warningsAfter) << step.used;
        EXPECT_EQ(ZFullScreenLoader::isStorageDialogOpen(), step.dialog) << step.used;
        if (ZFullScreenLoader::isStorageDialogOpen()) {
            // Closes the dialog so that the next step starts without one. Finding it open again at
            // 1500 therefore proves that it was opened anew.
            navigator->back();
            ASSERT_TRUE(waitUntil([] { return !ZFullScreenLoader::isStorageDialogOpen(); }));
        }
    }
    EXPECT_TRUE(preferences.cacheWarningShown) << "the dialog does not touch the flag";

    // The message names used, limit and percentage.
    measureAt(100);
    // The measurement at 100 just before lowered the flag; with it still raised from the steps
    // above, 850 would show nothing. 850 of 1000 gives the 85 % in the message.
    preferences.cacheUsedBytes.set(850);
    preferences.checkCacheWarning();
    clock.advance(ZLoaders::kShowDelayMs);
    ASSERT_EQ(ZLoaders::notifications().values().size(), 1);
    EXPECT_EQ(ZLoaders::notifications().values().first().message,
              QStringLiteral("Using 850 B / 1000 B (85%). Please clear cache."));
    ZLoaders::resetForTests();

    // Nothing on the saved-images page, nor with a limit of 0.
    preferences.cacheUsedBytes.set(100);
    preferences.checkCacheWarning(); // re-arms
    navigator->toNamed(ZRoutes::savedImages);
    // The flag is armed at this point, so elsewhere 850 would warn and 5000 would open the dialog.
    // Seeing neither shows that the page is what holds them back.
    for (const qint64 used : {850LL, 5000LL}) {
        preferences.cacheUsedBytes.set(used);
        preferences.checkCacheWarning();
        clock.advance(ZLoaders::kShowDelayMs);
        EXPECT_TRUE(ZLoaders::notifications().isEmpty()) << used;
        EXPECT_FALSE(ZFullScreenLoader::isStorageDialogOpen()) << used;
    }
    navigator->back();
    // The used size is still 5000 from the loop above, and the saved-images page has been left, so
    // the silence now comes from the limit of 0 alone.
    preferences.autoClearCacheText.set(QStringLiteral("0 GB"));
    preferences.checkCacheWarning();
    clock.advance(ZLoaders::kShowDelayMs);
    EXPECT_TRUE(ZLoaders::notifications().isEmpty());
    EXPECT_FALSE(ZFullScreenLoader::isStorageDialogOpen());
}

// Covers two measurements that overlap, and shows that the folders are walked in the background.
// The tree is made large so that a walk lasts long enough for the event loop to turn meanwhile.
TEST_F(CacheAccountingTest, TheNewestMeasurementSetsTheFieldsAndTheLoopTurnsDuringABigWalk)
{
    // Spreads the files over 100 folders of 200 each. At one byte per file the measured size
    // equals the number of files, so a single missed file shows in the total.
    for (int i = 0; i < 20'000; ++i)
        file(QStringLiteral("%1/bulk/%2/f%3.bin").arg(temporary).arg(i % 100).arg(i), 1);
    PreviewSettingController& preferences = holder();
    EXPECT_EQ(preferences.cacheUsedBytes.value(), 20'000);

    // Two measurements: the older one ends with a stale total.
    // Turns of the UI thread's loop while the pool is busy with the walks.
    int turns = 0;
    // A timer with an interval of 0 fires on each turn of the event loop. A turn counts only while
    // the pool has an active thread, so those after the walks have ended prove nothing and are
    // left out.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (backgroundPool()->activeThreadCount() > 0)
            ++turns;
    });
    ticker.start(0);
    // The new file is written between the two starts. The first walk may or may not meet it; the
    // second starts afterwards and must. Whichever ends last, the field has to show the second
    // result, 20,000 + 5.
    auto first = start(finished(preferences._fillCacheSpace()));
    file(temporary + QStringLiteral("/late.bin"), 5);
    auto second = start(finished(preferences._fillCacheSpace()));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    ticker.stop();
    EXPECT_EQ(preferences.cacheUsedBytes.value(), 20'005);
    EXPECT_GT(turns, 0) << "the UI thread kept turning while the folders were walked";
}

// Follows the opening of folders through its outcomes: no file manager, a folder that cannot be
// made, success, a failing exit code, then the menu's types and the "all" entry. The first part
// calls a static function and needs no holder.
TEST_F(CacheAccountingTest, FoldersOpenThroughXdgOpenWithTheirExitCode)
{
    // No file manager registered yet: nothing opens, and the log says why.
    const QString unopened = support + QStringLiteral("/unopened");
    auto refused = run(PreviewSettingController::openFolderInOS(unopened));
    ASSERT_TRUE(refused->value);
    EXPECT_FALSE(*refused->value);
    EXPECT_EQ(loggedLine(QStringLiteral("❌ Lỗi mở thư mục %1: no file manager").arg(unopened)), 1);

    RecordingFolderOpener opener(*home);

    // A folder that cannot be made is not handed to the file manager.
    const QString blocked = file(support + QStringLiteral("/plain_file")) + QStringLiteral("/inside");
    // The path runs through a regular file, so creating the folder must fail. The empty record
    // shows that the file manager was not called at all, which tells this case apart from one that
    // was called and failed.
    refused = run(PreviewSettingController::openFolderInOS(blocked));
    EXPECT_FALSE(*refused->value);
    EXPECT_TRUE(opener.takeOpened().isEmpty());
    EXPECT_EQ(loggedLine(QStringLiteral("❌ Lỗi mở thư mục %1: the folder cannot be created").arg(blocked)), 1);
    QFile::remove(support + QStringLiteral("/plain_file"));

    // A missing folder is made, then opened; the exit code decides.
    const QString merged = support + QStringLiteral("/merged_images");
    auto opened = run(PreviewSettingController::openFolderInOS(merged));
    ASSERT_TRUE(opened->value);
    EXPECT_TRUE(*opened->value);
    EXPECT_TRUE(QFileInfo(merged).isDir());
    EXPECT_EQ(opener.takeOpened(), QStringList{merged});
    home->env.set("FAKE_OPEN_EXIT", "3");
    opened = run(PreviewSettingController::openFolderInOS(merged));
    EXPECT_FALSE(*opened->value);
    // Drops the record of the failed call, which would otherwise appear in the first comparison of
    // the menu loop below.
    opener.takeOpened();
    home->env.set("FAKE_OPEN_EXIT", "0");

    PagesWindow pages;
    PreviewSettingController& preferences = holder();
    struct Menu {
        QString type;
        QString folder; // empty: nothing opened
    };
    // The "masks" entry opens the support folder itself, not a folder inside it. An unknown type
    // opens nothing, yet its task still ends normally.
    for (const Menu& m : std::initializer_list<Menu>{
             {QStringLiteral("temp"), temporary},
             {QStringLiteral("masks"), support},
             {QStringLiteral("addon_working"), support + QStringLiteral("/remove_object_working")},
             {QStringLiteral("photoshop"), work},
             {QStringLiteral("documents"), documents},
             {QStringLiteral("app_cache"), cache},
             {QStringLiteral("nothing"), QString()}}) {
        ASSERT_TRUE(run(preferences.openCacheFolderByType(m.type))->done);
        EXPECT_EQ(opener.takeOpened(), m.folder.isEmpty() ? QStringList() : QStringList{m.folder})
            << m.type.toStdString();
    }

    // A link to the cache folder in place of the temporary folder is not
    // followed: the private folder that stands in for it is opened, the
    // cache folder once.
    QDir(temporary).removeRecursively();
    // The real folder has to be removed first, as a link cannot be created where something already
    // exists.
    ASSERT_TRUE(QFile::link(cache, temporary));
    // Empties the list so that the single notification counted below can only come from the "all"
    // entry.
    ZLoaders::resetForTests();
    ASSERT_TRUE(run(preferences.openCacheFolderByType(QStringLiteral("all")))->done);
    const QStringList all = opener.takeOpened();
    const QString standIn = AppFolders::resolveNow().temporary;
    EXPECT_TRUE(standIn.startsWith(QFileInfo(tmpRoot).canonicalFilePath() + QStringLiteral("/zarvi_temp-")))
        << standIn.toStdString();
    // The order is part of the expectation. Had the link been followed, the cache folder would
    // stand here a second time in place of the private one. The six paths match the number in the
    // message.
    EXPECT_EQ(all, (QStringList{cache, standIn, merged, support + QStringLiteral("/remove_object_working"), support,
                                documents}));
    clock.advance(ZLoaders::kShowDelayMs);
    ASSERT_EQ(ZLoaders::notifications().values().size(), 1);
    EXPECT_EQ(ZLoaders::notifications().values().first().message,
              QStringLiteral("Đã mở 6 thư mục cache trong File Manager"));
}

// The ages of 3, 1 and 0 days exercise the three wordings for a date, and the files are spread so
// that some sections have content and others have none.
TEST_F(CacheAccountingTest, TheReportListsEachSectionOnlyWhileTheSwitchIsOn)
{
    file(documents + QStringLiteral("/default.sqlite"), 2048, 3);
    file(documents + QStringLiteral("/zarvi_storage.json"), 10, 1);
    file(temporary + QStringLiteral("/a_rather_long_preview_file_name_here.png"), 10, 0);
    file(work + QStringLiteral("/zarvi_ps_1.png"), 10, 10);
    PreviewSettingController& preferences = holder();
    clock.advance(10);
    // Other debug lines are written with the switch off, as holder() relies on one of them; only
    // the report's own lines must be absent.
    EXPECT_EQ(loggedLine(QStringLiteral("[CACHE_LOG]")), 0) << "the switch is off";

    ZDebugLogController::logEnabled().set(true);
    preferences.logCacheInfo();
    // The report is written piece by piece, so the test waits for two of its sections and for the
    // bare prefix as the last line. Reading earlier could catch a report that is only partly
    // written.
    ASSERT_TRUE(waitUntil([&] {
        return loggedLine(QStringLiteral("🎨 Photoshop Workdir Cache")) == 1 &&
               loggedLine(QStringLiteral("💾 Lưu trữ cài đặt")) == 1 &&
               debugLines.last() == QStringLiteral("[CACHE_LOG] ");
    }));
    QStringList report;
    for (const QString& line : std::as_const(debugLines))
        if (line.startsWith(QStringLiteral("[CACHE_LOG] ")) || line.startsWith(QStringLiteral("[CACHE_LOG]")))
            report.append(line);
    // A rule of 46 double strokes between two corners. Three rules and eight sections, each with
    // one head and one foot, fix the frame of the whole report.
    const QString separator = QStringLiteral("[CACHE_LOG] ╬") + QString(46, QChar(0x2550)) + QStringLiteral("╬");
    EXPECT_EQ(report.count(separator), 3);
    EXPECT_EQ(report.filter(QStringLiteral("┌─ ")).size(), 8);
    EXPECT_EQ(report.filter(QStringLiteral("└") + QString(46, QChar(0x2500))).size(), 8);
    // Names are padded to 30 characters and sizes aligned right in 10, so "default.sqlite" is
    // followed by 16 spaces and "2.0 KB" preceded by 4. The date is formatted from the file's
    // actual modification time, because it differs from run to run.
    EXPECT_TRUE(report.contains(QStringLiteral("[CACHE_LOG] │    • %1 %2  │  %3 (3 ngày trước)")
                                    .arg(QStringLiteral("default.sqlite").leftJustified(30),
                                         QStringLiteral("2.0 KB").rightJustified(10),
                                         PreviewSettingController::_formatDate(
                                             QFileInfo(documents + QStringLiteral("/default.sqlite")).lastModified()))))
        << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report.filter(QStringLiteral("• zarvi_storage.json")).first().endsWith(QStringLiteral("(hôm qua)")));
    // The name has 40 characters, more than the column of 30; it is written in full rather than
    // cut, and the columns after it move right.
    EXPECT_TRUE(report.filter(QStringLiteral("• a_rather_long_preview_file_name_here.png"))
                    .first()
                    .endsWith(QStringLiteral("(hôm nay)")));
    // An empty folder: the empty line, a total of 0, no oldest or newest.
    const int masks = report.indexOf(QStringLiteral("[CACHE_LOG] ┌─ 🖌️ Addon Mask Cache (Remove Object)"));
    // indexOf gives -1 when the heading is missing, so the test stops here rather than take a
    // slice of the report from a meaningless position.
    ASSERT_GE(masks, 0);
    // Looks only at the heading and the five lines after it, since other sections may report a
    // missing folder too.
    EXPECT_EQ(report.mid(masks, 6).filter(QStringLiteral("Thư mục không tồn tại")).size(), 1);
    EXPECT_TRUE(report.contains(QStringLiteral("[CACHE_LOG] │  ∅  Chưa có file cache nào")));
    EXPECT_TRUE(report.contains(QStringLiteral("[CACHE_LOG] │  📊 Tổng cộng : 0 file – 0 B")));
    EXPECT_EQ(report.filter(QStringLiteral("File cũ nhất")).size(), 4) << "documents twice, temporary, work folder";
    for (const QString& line : report)
        EXPECT_FALSE(line.contains(QStringLiteral("zarvi_x")));

    // Only the dates' fields, zero-padded.
    EXPECT_EQ(PreviewSettingController::_formatDate(QDateTime(QDate(987, 3, 4), QTime(5, 6))),
              QStringLiteral("987-03-04 05:06"));
}

} // namespace
} // namespace zarvi::test
