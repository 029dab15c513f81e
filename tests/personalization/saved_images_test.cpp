// The saved-images holder over real files under a temporary HOME and the
// test's key-value store: gathering from the prompt thumbnails and the
// saved lists, overlapping loads, unchanged reloads, deletion of only the
// application's own copies, the selection and the 5 GB allowance.
#include "bootstrap/preferences_wiring.h"
#include "common/widgets/upload/saved_images_usage.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/services/preferences/saved_images_controller.h"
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

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

namespace zarvi::test {
namespace {

// Runs the saved-images holder without its page, on real files under a temporary home and on lists
// written straight into the key-value store. Tests create files with file(), list them with
// save(), and get the holder from holder(), which builds it on first use and returns once its load
// and its total have settled. What is written after that becomes visible through load(). The
// selection, deletion, allowance and folder tests then call the holder directly and compare its
// items, the disk, the stored lists and the notices. The stores and popups are static, so each
// test starts and ends by resetting them.
class SavedImagesTest : public ServiceCallsTest {
protected:
    void SetUp() override
    {
        ServiceCallsTest::SetUp();
        ServiceContainer::instance().clear();
        // What earlier tests disposed goes before a window shows: a
        // leftover would still hear the application's activation.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        home.emplace();
        SavedAddonImagesStore::setStore(&store);
        SavedImagesMeter::setStore(&store);
        LocaleSettings::instance().setLocale(AppLocale::en);
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        thumbnails = home->documents + QStringLiteral("/prompt_thumbnails");
        QDir().mkpath(thumbnails);
    }
    void TearDown() override
    {
        // The holder goes first, while the store and the home that it reads are still in place.
        container.clear();
        ServiceContainer::instance().clear();
        SavedImagesMeter::setStore(nullptr);
        SavedAddonImagesStore::setStore(nullptr);
        ZLoaders::resetForTests();
        ZFullScreenLoader::resetForTests();
        home.reset();
        ServiceCallsTest::TearDown();
    }

    // Writes a file of exactly `bytes` bytes, so totals can be added up by hand, and returns its
    // path for use in save(). An age of 0 keeps the present time.
    QString file(const QString& path, int bytes = 10, int ageMinutes = 0) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(QByteArray(bytes, 'x'));
        f.close();
        if (ageMinutes > 0) {
            // The time is set on a second opening, after the content has been written and closed,
            // since writing would renew it. ReadWrite keeps the content.
            EXPECT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * ageMinutes), QFileDevice::FileModificationTime);
            f.close();
        }
        return path;
    }
    // An entry at the end of a saved list, as the store keeps it:
    // `fullPath` (may be blank), the shown names and the user's file.
    void save(const QString& key, const QString& fullPath, const QString& originalFileName = {},
              const QString& originalFullPath = {}, const QString& fileName = {})
    {
        const QString storeKey = QString::fromLatin1(SavedAddonImagesStore::kListKeyPrefix) + key;
        // A stored value that is not a list reads as an empty array, so saving over it would
        // replace it. Elements of a real list stay, broken ones included.
        QJsonArray list = store.read(storeKey).toArray();
        list.append(QJsonObject{{QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {QStringLiteral("fileName"), fileName},
                                {QStringLiteral("originalFileName"), originalFileName},
                                {QStringLiteral("fullPath"), fullPath},
                                {QStringLiteral("originalFullPath"), originalFullPath},
                                {QStringLiteral("imageUrl"), QJsonValue::Null},
                                {QStringLiteral("imageEditedUrl"), QString()},
                                {QStringLiteral("fileId"), QJsonValue::Null},
                                {QStringLiteral("savedAt"), double(clock.nowMsSinceEpoch())}});
        store.write(storeKey, list);
        SavedAddonImagesStore::resetCache(); // read again at the next load
    }
    // Built in the test's own container, as its registration builds it.
    SavedImagesController& holder()
    {
        // Later calls return the same holder without loading again. A test that needs a fresh one
        // clears the container first.
        if (!container.isRegistered<SavedImagesController>()) {
            container.put(new SavedImagesController(container), true);
            container.alias<SavedImagesUsage, SavedImagesController>();
        }
        SavedImagesController& created = container.find<SavedImagesController>();
        // The generation check matters at the start: before the first load has begun the flag may
        // be down as well, and the wait would end too early.
        EXPECT_TRUE(waitUntil([&] { return !created.isLoading.value() && created.loadGeneration > 0; }));
        settle(created);
        return created;
    }
    // Waits for the total size, which is settled separately from the list.
    void settle(SavedImagesController& images)
    {
        auto done = run(images.settledTotalUsedBytes());
        EXPECT_TRUE(done->done);
    }
    void load(SavedImagesController& images) { ASSERT_TRUE(run(images.loadSavedImages())->done); }
    static QStringList names(const SavedImagesController& images)
    {
        QStringList list;
        for (const SavedImageItem& item : images.items.values())
            list.append(item.name);
        return list;
    }
    static QStringList paths(const SavedImagesController& images)
    {
        QStringList list;
        for (const SavedImageItem& item : images.items.values())
            list.append(item.path);
        return list;
    }

    std::optional<TempHome> home;
    QString thumbnails;
    ServiceContainer container;
};

TEST_F(SavedImagesTest, GatheringReadsThePromptFolderFirstAndEachPathOnce)
{
    SavedImagesController& images = holder();
    // This matches none of the sort orders, so the items stay in the order they were gathered,
    // which is what the test looks at first.
    images.setSort(QStringLiteral("unsorted"));
    const QString prompt = file(thumbnails + QStringLiteral("/p1.jpg"), 30, 50);
    // This file and the next two must be left out: one is empty, one has the addon_ prefix and one
    // is a GIF.
    file(thumbnails + QStringLiteral("/empty.png"), 0);
    file(thumbnails + QStringLiteral("/addon_x.png"), 10);
    file(thumbnails + QStringLiteral("/anim.gif"), 10);
    const QString shared = file(home->support + QStringLiteral("/saved/shared.png"), 40, 40);
    const QString own = file(home->documents + QStringLiteral("/saved/own.webp"), 50, 30);
    const QString user = file(home->pictures + QStringLiteral("/holiday.png"), 60, 20);
    save(QStringLiteral("global_addon_images"), shared, QStringLiteral("Global name.png"));
    // The same path stands in two lists. The global list is read first, so the item keeps the name
    // given there and is counted once.
    save(QStringLiteral("head-swap"), shared, QStringLiteral("Addon name.png"));
    save(QStringLiteral("head-swap"), prompt, QStringLiteral("Not this.png")); // already listed
    // With a blank fullPath the entry falls back to the original path, and with no stored name the
    // item is called after the file, holiday.png.
    save(QStringLiteral("head-swap"), QStringLiteral("  "), QString(), user); // blank fullPath
    // Without an original name the stored fileName is shown, so the item is shown.webp although
    // the file is own.webp.
    save(QStringLiteral("face-swap"), own, QString(), QString(), QStringLiteral("shown.webp"));
    // A listed file that is empty, like the missing one in the next entry, yields no item.
    save(QStringLiteral("face-swap"), file(home->support + QStringLiteral("/zero.png"), 0));
    save(QStringLiteral("face-swap"), home->support + QStringLiteral("/gone.png"));
    load(images);
    // Unsorted: the gathering order, the prompt folder, then the lists, the
    // global one first.
    EXPECT_EQ(paths(images), (QStringList{prompt, shared, user, own}));
    EXPECT_EQ(names(images), (QStringList{QStringLiteral("Prompt_p1.jpg"), QStringLiteral("Global name.png"),
                                          QStringLiteral("holiday.png"), QStringLiteral("shown.webp")}));
    EXPECT_EQ(images.totalUsedBytes(), 30 + 40 + 60 + 50);
    images.setSort(SavedImagesController::kNewest);
    // By age the files are 20, 30, 40 and 50 minutes old, newest first; by size they are 30, 40,
    // 50 and 60 bytes. The two orders differ, so neither can pass for the other.
    EXPECT_EQ(paths(images), (QStringList{user, own, shared, prompt}));
    images.setSort(SavedImagesController::kSmallest);
    EXPECT_EQ(paths(images), (QStringList{prompt, shared, own, user}));

    // One reading of the lists: the reference-image zone gets the same total.
    auto total = run(SavedImagesMeter::currentTotalBytes(ServiceContainer::instance()));
    // The program's container has no holder at this point, so 30 + 40 + 60 + 50 = 180 has to come
    // from the stored lists and the folder.
    EXPECT_EQ(total->value, 180);
    EXPECT_EQ(container.findOrNull<SavedImagesUsage>(), &images);
    // The screens' holder is registered in the program's container the same way.
    SavedImagesController& registered = SavedImagesController::ensureRegistered(ServiceContainer::instance());
    EXPECT_EQ(ServiceContainer::instance().findOrNull<SavedImagesUsage>(), &registered);
}

TEST_F(SavedImagesTest, OfTwoLoadsBackToBackOnlyTheSecondPublishesAndClearsTheFlag)
{
    SavedImagesController& images = holder();
    EXPECT_TRUE(images.items.isEmpty());
    EXPECT_EQ(images.formattedUsedStorage(), QStringLiteral("0.0 MB"));
    save(QStringLiteral("global_addon_images"), file(home->support + QStringLiteral("/a.png"), 10));
    int publishes = 0;
    QList<bool> loading;
    // Connected after holder() has returned, so the first load of the empty list isn't counted.
    QObject::connect(&images.items, &ObservableBase::changed, [&] { ++publishes; });
    QObject::connect(&images.isLoading, &ObservableBase::changed, [&] { loading.append(images.isLoading.value()); });
    auto first = start(finished(images.loadSavedImages()));
    // Each load's file work runs on the pool; a load whose work is done
    // before it awaits it ends at once. So the first may end before the
    // second starts, and the second may end within its start. While both
    // are running the flag stays up; either way the end state below holds.
    const bool firstRunning = !first->done;
    auto second = start(finished(images.loadSavedImages()));
    if (firstRunning && !second->done) {
        EXPECT_EQ(loading, QList<bool>{true});
    }
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    // One publish either way. If the second load overtakes the first, the first result is dropped;
    // if the first had already ended, the second finds the same list and publishes nothing. The
    // flag also goes up and down once, as a load over a non-empty list doesn't raise it.
    EXPECT_EQ(publishes, 1);
    EXPECT_EQ(loading, (QList<bool>{true, false}));
    EXPECT_EQ(images.items.values().size(), 1);

    // A reload of a non-empty list shows no loading state.
    load(images);
    EXPECT_EQ(loading, (QList<bool>{true, false}));
}

TEST_F(SavedImagesTest, AnUnchangedReloadKeepsOrderAndNamesAndTheSelectionDropsVanishedItems)
{
    const QString a = file(home->support + QStringLiteral("/a.png"), 10, 30);
    const QString b = file(home->support + QStringLiteral("/b.png"), 20, 10);
    save(QStringLiteral("global_addon_images"), a, QStringLiteral("A.png"));
    save(QStringLiteral("global_addon_images"), b, QStringLiteral("B.png"));
    SavedImagesController& images = holder();
    EXPECT_EQ(names(images), (QStringList{QStringLiteral("B.png"), QStringLiteral("A.png")}));
    const QList<SavedImageItem> before = images.items.values();
    // Set on the value itself and not through setSort(), so the list isn't sorted again. By size a
    // (10 bytes) would come before b (20 bytes), so a reload that sorted would be noticed.
    images.sortBy.set(SavedImagesController::kSmallest); // not applied
    // Changes the name in the cached record. The paths are the same, so the reload counts as
    // unchanged and the items keep their old names.
    SavedAddonImagesStore::getRxSavedImages(QStringLiteral("global_addon_images"))->values().first()->originalFileName =
        QStringLiteral("Renamed.png");
    load(images);
    EXPECT_EQ(images.items.values(), before);

    images.toggleSelectAll();
    // Selecting all follows the shown order, newest first: b is 10 minutes old and a is 30.
    EXPECT_EQ(images.selectedIds.value(), (QStringList{b, a}));
    // Just the file goes. Its entry is still in the stored list, so the load has to drop the item
    // because the file is missing.
    QFile::remove(b);
    load(images);
    EXPECT_EQ(images.selectedIds.value(), QStringList{a}) << "the vanished item left the selection";
    images.toggleSelectAll(); // 1 of 1 selected: empties
    EXPECT_TRUE(images.selectedIds.value().isEmpty());
    images.toggleSelect(a);
    images.toggleSelect(a);
    EXPECT_TRUE(images.selectedIds.value().isEmpty());
}

// The stored lists are read into records on the thread pool: the warning of
// a malformed element comes from the thread that parses, never the UI
// thread, and the list still loads.
TEST_F(SavedImagesTest, TheStoredListsAreParsedOffTheUiThread)
{
    const QString kept = file(home->support + QStringLiteral("/saved/kept.png"), 10);
    const QString key = QString::fromLatin1(SavedAddonImagesStore::kListKeyPrefix) + QStringLiteral("head-swap");
    // A number where the uuid should be text makes this element malformed. It is written before
    // save(), which then appends the good entry behind it.
    store.write(key, QJsonArray{QJsonObject{{QStringLiteral("uuid"), 5}}});
    save(QStringLiteral("head-swap"), kept, QStringLiteral("Kept.png"));

    // A message handler is a plain function pointer, so the lambda can't capture anything and has
    // to reach these through static variables.
    static QList<QThread*> parsers;
    static QtMessageHandler previous = nullptr;
    parsers.clear();
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QStringLiteral("Skipping a malformed saved image")))
            parsers.append(QThread::currentThread());
        // Passes each message on to the handler that was installed before, so other logging still
        // works meanwhile.
        if (previous)
            previous(type, context, text);
    });
    SavedImagesController& images = holder();
    // holder() has waited for the load, so the warning has been recorded by now. The old handler
    // comes back before the checks, as a failed ASSERT would leave the test early.
    qInstallMessageHandler(previous);
    EXPECT_EQ(names(images), QStringList{QStringLiteral("Kept.png")});
    ASSERT_EQ(parsers.size(), 1) << "the malformed element is met once";
    EXPECT_NE(parsers.first(), QCoreApplication::instance()->thread());
}

// A stored list that is empty, not a list, or holds broken elements costs no
// other list anything: every good image shows, a value that is no list is
// left as it was, and of a list only its broken elements go.
TEST_F(SavedImagesTest, AnEmptyOrCorruptStoredListLosesNothing)
{
    const QString key = QString::fromLatin1(SavedAddonImagesStore::kListKeyPrefix) + QStringLiteral("head-swap");
    struct Case {
        const char* what;
        QJsonValue stored;
        bool goodEntryInIt; // a good entry is appended to the list
    };
    // The first three values must survive a load exactly as stored. In the last one, 42 is no
    // object and the other element has a number as its path; both have to go while the good entry
    // stays.
    const QList<Case> cases = {
        {"an empty list", QJsonArray{}, false},
        {"text", QStringLiteral("[{\"uuid\": \"cut off"), false},
        {"an object", QJsonObject{{QStringLiteral("uuid"), QStringLiteral("x")}}, false},
        {"broken elements", QJsonArray{42, QJsonObject{{QStringLiteral("fullPath"), 7}}}, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise holder() would return the last round's holder with its old items. The cache
        // and both lists are emptied for the same reason.
        container.clear();
        SavedAddonImagesStore::resetCache();
        store.remove(key);
        store.remove(QString::fromLatin1(SavedAddonImagesStore::kListKeyPrefix) +
                     QStringLiteral("global_addon_images"));
        ++round;
        const QString global = file(home->support + QStringLiteral("/saved/global%1.png").arg(round), 10);
        save(QStringLiteral("global_addon_images"), global, QStringLiteral("Global.png"));
        // Written before the good entry is added, because save() appends to whatever list is
        // stored.
        store.write(key, c.stored);
        QStringList expected{QStringLiteral("Global.png")};
        if (c.goodEntryInIt) {
            save(QStringLiteral("head-swap"), file(home->support + QStringLiteral("/saved/good%1.png").arg(round), 10),
                 QStringLiteral("Good.png"));
            expected.append(QStringLiteral("Good.png"));
        }
        const QJsonValue before = store.read(key);
        SavedImagesController& images = holder();
        QStringList shown = names(images);
        // Sorted by name, since both files are made at nearly the same moment and their order by
        // time says nothing.
        shown.sort();
        EXPECT_EQ(shown, expected);
        if (c.goodEntryInIt) {
            const QJsonArray after = store.read(key).toArray();
            // Three elements were stored, 42, the object and the good entry, and the load has
            // written back a list of one.
            ASSERT_EQ(after.size(), 1) << "only the broken elements went";
            EXPECT_EQ(after.first().toObject().value(QStringLiteral("originalFileName")).toString(),
                      QStringLiteral("Good.png"));
        } else {
            EXPECT_EQ(store.read(key), before) << "the stored value is left as it was";
        }
    }
}

TEST_F(SavedImagesTest, DeletingRemovesOnlyTheApplicationsOwnCopies)
{
    // Lies outside the application's folders and is reached through a link inside them, so a
    // deletion that followed the link would show here.
    const QString outside = home->root.filePath(QStringLiteral("outside/target.png"));
    file(outside, 10);
    struct Case {
        QString path;
        bool fileGoes;
    };
    const QString documentsLink = home->documents + QStringLiteral("/linked.png");
    // A path counts as the application's own by folder, not by its leading text: the _backup
    // folder begins with the same characters as the documents folder but is a different one. The
    // merged_images folder is spared although it lies in the support folder.
    QList<Case> cases = {
        {file(home->documents + QStringLiteral("/saved/a.png")), true},
        {file(home->support + QStringLiteral("/saved/b.png")), true},
        {file(thumbnails + QStringLiteral("/p.png")), true},
        {file(home->documents + QStringLiteral("_backup/c.png")), false}, // sibling "zarvi_backup"
        {file(home->pictures + QStringLiteral("/d.png")), false},
        {file(home->support + QStringLiteral("/merged_images/undo.png")), false},
        {documentsLink, false},
    };
    ASSERT_TRUE(QFile::link(outside, documentsLink));
    // The thumbnail is found by reading its folder, so it needs no entry; the other files have to
    // be listed to show up.
    for (const Case& c : cases)
        if (!c.path.startsWith(thumbnails))
            save(QStringLiteral("head-swap"), c.path);
    // The user's own file, listed by its original path.
    const QString userFile = file(home->pictures + QStringLiteral("/mine.png"));
    save(QStringLiteral("head-swap"), QString(), QString(), userFile);
    // The user's file is in two lists but makes one item, and both entries have to go when it is
    // deleted.
    save(QStringLiteral("global_addon_images"), QString(), QString(), userFile);

    PagesWindow pages;
    SavedImagesController& images = holder();
    // Seven cases and the user's file make 8 items.
    ASSERT_EQ(images.items.values().size(), cases.size() + 1) << paths(images).join(QLatin1Char('\n')).toStdString();
    images.toggleSelectAll();
    // A selected id without an item must not stop the deletion. It still counts in the notice
    // below.
    images.selectedIds.update([](QStringList& ids) { ids.append(QStringLiteral("/no/such/item.png")); });
    container.lazyPut<PreviewSettingController>(
        [this] { return new PreviewSettingController(container, nullptr, &store); }, true);
    (void)container.find<PreviewSettingController>();
    auto measurements = [&] {
        return std::count_if(debugLines.begin(), debugLines.end(), [](const QString& line) {
            return line.contains(QStringLiteral("✅ Tổng dung lượng cache"));
        });
    };
    // Counted beforehand, because creating the controller may already have logged a measurement;
    // only an increase says anything.
    const auto measuredBefore = measurements();
    QLabel page;
    // Starts behind the question the page would ask, so no dialog has to be answered here.
    ASSERT_TRUE(run(images._deleteSelectedItems(&page))->done);
    // exists() follows a link to its target, while isSymLink() looks at the link itself. Together
    // they still find linked.png if its target were gone.
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path) || QFileInfo(c.path).isSymLink(), !c.fileGoes) << c.path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link's target is never deleted";
    EXPECT_TRUE(QFileInfo::exists(userFile));
    EXPECT_TRUE(images.items.isEmpty());
    EXPECT_TRUE(images.selectedIds.value().isEmpty());
    for (const QString& key : {QStringLiteral("head-swap"), QStringLiteral("global_addon_images")})
        EXPECT_TRUE(SavedAddonImagesStore::getRxSavedImages(key)->isEmpty()) << key.toStdString();
    // Notices appear after a delay on the test's clock, so there is none to read until it has been
    // moved.
    clock.advance(ZLoaders::kShowDelayMs);
    ASSERT_FALSE(ZLoaders::notifications().isEmpty());
    // The number is that of the selected ids: 7 cases, the user's file and the made-up id give 9,
    // although just three files left the disk.
    EXPECT_EQ(ZLoaders::notifications().values().last().message,
              QStringLiteral("Deleted %1 cached images successfully.").arg(cases.size() + 2));
    ASSERT_TRUE(waitUntil([&] { return measurements() > measuredBefore; })) << "the cache is measured again";

    // Nothing comes back: the entries went with the files.
    load(images);
    // Several files are still there, such as d.png in the pictures folder. They would be listed
    // again if their entries had stayed.
    EXPECT_EQ(paths(images), QStringList{}) << paths(images).join(QLatin1Char(',')).toStdString();
}

TEST_F(SavedImagesTest, TheAllowanceWarnsAtEightyPercentOnceAndOpensTheDialogAtTheLimit)
{
    PagesWindow pages;
    Navigator* navigator = pages.navigator;

    SavedImagesController& images = holder();
    // Sets the used size through one made-up item, runs the check and returns how many warnings
    // appeared and whether the dialog opened. Notices are cleared first, so each step counts its
    // own, and the dialog is closed again for the next step.
    auto checkAt = [&](qint64 bytes) {
        images.items.assign({SavedImageItem{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), bytes, {}}});
        ZLoaders::resetForTests();
        images.checkStorageWarning();
        clock.advance(ZLoaders::kShowDelayMs);
        int warnings = 0;
        for (const ZNotificationModel& n : ZLoaders::notifications().values())
            warnings += n.title == QStringLiteral("Cache almost full") ? 1 : 0;
        const bool dialog = ZFullScreenLoader::isStorageDialogOpen();
        if (dialog) {
            navigator->back();
            EXPECT_TRUE(waitUntil([] { return !ZFullScreenLoader::isStorageDialogOpen(); }));
        }
        return std::pair{warnings, dialog};
    };
    struct Step {
        qint64 bytes;
        int warnings;
        bool dialog;
    };
    // The steps run in order on one holder, as the warning is remembered between them. The limit
    // is 5 x 1024^3 = 5,368,709,120 bytes and 80% of it is 4,294,967,296; both bounds are
    // inclusive. One byte below 80% arms the warning again, so 4,500,000,000 warns a second time.
    // At the limit the dialog takes the place of the warning and doesn't use it up.
    for (const Step& step : std::initializer_list<Step>{
             {5'368'709'120LL, 0, true},
             {4'294'967'296LL, 1, false}, // exactly 0.8
             {4'800'000'000LL, 0, false}, // still shown
             {4'294'967'295LL, 0, false}, // below: re-armed
             {4'500'000'000LL, 1, false},
             {6'000'000'000LL, 0, true},
         }) {
        const auto [warnings, dialog] = checkAt(step.bytes);
        EXPECT_EQ(warnings, step.warnings) << step.bytes;
        EXPECT_EQ(dialog, step.dialog) << step.bytes;
    }
    // 4,400,000,000 bytes are 4.098 GB at 1024^3 bytes each, shown as 4.1, and 81.96% of the
    // limit, shown as 82%.
    images.items.assign(
        {SavedImageItem{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), 4'400'000'000LL, {}}});
    EXPECT_EQ(images.formattedUsedStorage(), QStringLiteral("4.1 GB"));
    // The steps above left the warning marked as shown, so without this no notice would come.
    images.storageWarningShown = false;
    ZLoaders::resetForTests();
    images.checkStorageWarning();
    clock.advance(ZLoaders::kShowDelayMs);
    ASSERT_EQ(ZLoaders::notifications().values().size(), 1);
    EXPECT_EQ(ZLoaders::notifications().values().first().message,
              QStringLiteral("Using 4.1 GB / 5 GB (82%). Please clear cache."));

    // On the saved-images page itself neither the warning nor the dialog appears. The mark is
    // lowered first, so the silence can't come from an earlier warning; elsewhere these two sizes
    // would bring one of each.
    navigator->toNamed(ZRoutes::savedImages);
    images.storageWarningShown = false;
    for (const qint64 bytes : {4'500'000'000LL, 6'000'000'000LL}) {
        const auto [warnings, dialog] = checkAt(bytes);
        EXPECT_EQ(warnings, 0) << bytes;
        EXPECT_FALSE(dialog) << bytes;
    }
}

TEST_F(SavedImagesTest, AHolderClosedDuringItsLoadIsNotResumed)
{
    // The holder's first load has ended on an empty folder, so an item seen later could come just
    // from the load that is interrupted below.
    SavedImagesController& images = holder();
    file(thumbnails + QStringLiteral("/late.jpg"), 10);
    // Every thread of the background pool waits meanwhile, so the load's
    // gathering cannot end before the holder closes.
    QThreadPool* pool = backgroundPool();
    const int threads = pool->maxThreadCount();
    // (The semaphores are shared: a job may still be inside acquire() when the test ends.)
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    // One blocking job for each thread of the pool: it reports that it runs, then waits to be let
    // go.
    for (int i = 0; i < threads; ++i)
        pool->start([started, release] {
            started->release();
            release->acquire();
        });
    // Waits until all the blockers are running. Before that a free thread could still take up the
    // load's work.
    started->acquire(threads);
    auto loading = start(finished(images.loadSavedImages()));
    // Noted now but asserted after the release: a failed ASSERT at this point would end the test
    // with the pool's threads still blocked.
    const bool waited = !loading->done;
    // Closing while the load is waiting has to end it with CancelledError, even though the
    // gathering itself goes on and finishes after the release.
    images.close();
    release->release(threads);
    ASSERT_TRUE(waited) << "the load waits for its gathering off the UI thread";
    ASSERT_TRUE(waitUntil([&] { return loading->done; }));
    EXPECT_TRUE(loading->errorAs<CancelledError>()) << "ended where it waited";
    EXPECT_TRUE(images.items.isEmpty()) << "the gathered list reached nobody";
}

TEST_F(SavedImagesTest, SizesAsShown)
{
    struct Case {
        qint64 bytes;
        const char* item;
        const char* used;
    };
    // An item's size picks the fitting unit, so 1,536 bytes are 1.5 KB. The used total starts at
    // MB, so the same number shows as 0.0 MB. 3,355,443 bytes are just under 3.2 MB and round to
    // it, and GB begins at exactly 1024^3.
    for (const Case& c : std::initializer_list<Case>{{512, "512 B", "0.0 MB"},
                                                     {1'536, "1.5 KB", "0.0 MB"},
                                                     {3'355'443, "3.2 MB", "3.2 MB"},
                                                     {1'073'741'824LL, "1.0 GB", "1.0 GB"}}) {
        const SavedImageItem item{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), c.bytes, {}};
        EXPECT_EQ(item.formattedSize(), QString::fromLatin1(c.item)) << c.bytes;
        EXPECT_EQ(SavedImagesAllowance::formatUsedStorage(c.bytes), QString::fromLatin1(c.used)) << c.bytes;
    }
}

TEST_F(SavedImagesTest, TheDevelopmentFolderButtonOpensThePromptFolderThenTheItemsFoldersOfOurOwn)
{
    RecordingFolderOpener opener(*home);
    // With the folder gone, the opener can be handed it only if the button creates it first.
    QDir(thumbnails).removeRecursively(); // made again by the button
    // Ages of 1 to 4 minutes fix the order of the items, and with it the order in which their
    // folders are opened.
    save(QStringLiteral("global_addon_images"), file(home->documents + QStringLiteral("/saved/a.png"), 10, 1));
    save(QStringLiteral("global_addon_images"), file(home->support + QStringLiteral("/saved/b.png"), 10, 2));
    save(QStringLiteral("global_addon_images"), file(home->support + QStringLiteral("/saved/c.png"), 10, 3));
    save(QStringLiteral("global_addon_images"), file(home->pictures + QStringLiteral("/d.png"), 10, 4));
    PagesWindow pages;
    SavedImagesController& images = holder();
    ASSERT_EQ(images.items.values().size(), 4);
    // The notice counts the folders that opened, in the user's language.
    struct Case {
        QByteArray exitCode;
        AppLocale locale;
        QString message;
    };
    // With exit code 3 the script still records each folder but reports failure, so the same three
    // paths are expected while the notice counts 0.
    for (const Case& c :
         {Case{"0", AppLocale::vi, QStringLiteral("Đã mở 3 thư mục ảnh đã lưu trong File Manager")},
          Case{"3", AppLocale::zhCn, QStringLiteral("已在文件管理器中打开 0 个已保存图片文件夹")},
          Case{"0", AppLocale::en, QStringLiteral("Opened 3 saved-image folders in the file manager")}}) {
        LocaleSettings::instance().setLocale(c.locale);
        home->env.set("FAKE_OPEN_EXIT", c.exitCode);
        ZLoaders::resetForTests();
        ASSERT_TRUE(run(images.openAllSavedImagesFolders())->done);
        // Four items lead to two folders: b.png and c.png share one, and the pictures folder isn't
        // the application's own. With the prompt folder in front that makes three. Reading the
        // record also removes it, so the next round starts from none.
        EXPECT_EQ(opener.takeOpened(), (QStringList{thumbnails, home->documents + QStringLiteral("/saved"),
                                                    home->support + QStringLiteral("/saved")}));
        clock.advance(ZLoaders::kShowDelayMs);
        ASSERT_EQ(ZLoaders::notifications().values().size(), 1);
        EXPECT_EQ(ZLoaders::notifications().values().first().message, c.message);
    }
}

} // namespace
} // namespace zarvi::test
