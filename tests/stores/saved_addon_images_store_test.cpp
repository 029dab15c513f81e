/*
 * Tests the store of saved result images: a JSON list per key plus a global one, an in-memory
 * cache over them, and maps that link addresses, file ids and processes to original file names.
 * Saves and loads run against a store in a temporary folder with a fake clock, and tests compare
 * the cached list with the raw JSON. The lookups are checked source by source, down to the open
 * workspace and the local database. The functions under test are static, so their store, cache,
 * services and workspace source have to be reset between tests.
 */
#include "../support/temp_dir.h"
#include "common/services/file_operation/last_import_directory_service.h"
#include "core/clock.h"
#include "core/service_container.h"
#include "data/local/database.h"
#include "data/local/local_database_service.h"
#include "data/local/stored_records.h"
#include "data/storage/saved_addon_images_store.h"
#include "utils/storage/key_value_store.h"
#include "utils/storage/retention_preference.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

constexpr qint64 kHourMs = 3'600'000;

// Callers leave unknown values as empty strings, so one test can ask by a single kind of key; the
// task is run to its end here.
std::optional<QString> findName(const QString& id, const QString& originId, const QString& processId,
                                const QString& resultUrl, const QString& sourceUrl, const QString& uuid)
{
    return QCoro::waitFor(
        SavedAddonImagesStore::findOriginalFileName(id, originId, processId, resultUrl, sourceUrl, uuid));
}

QStringList findPaths(const QString& fileId, const QString& imageUrl, const QString& uuid)
{
    return QCoro::waitFor(SavedAddonImagesStore::findLocalOriginalPathCandidates(fileId, imageUrl, uuid));
}
const QString kUuidName = QStringLiteral("3f2a1b4c-1234-4abc-9def-0123456789ab.jpg");

class SavedAddonImagesStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ASSERT_TRUE(store.open(dir.path()));
        // One day is the limit that the 25 h and 23 h ages in the expiry tests are built around.
        store.write(QStringLiteral("IMAGE_RETENTION_DAYS"), 1);
        SavedAddonImagesStore::setStore(&store);
        LastImportDirectoryService::setStore(&store);
        SavedAddonImagesStore::resetCache();
    }
    void TearDown() override
    {
        // The cached lists are dropped while the store is still set, and the store pointers are
        // cleared before the members they point to go away.
        SavedAddonImagesStore::resetCache();
        SavedAddonImagesStore::setStore(nullptr);
        LastImportDirectoryService::setStore(nullptr);
        Clock::setInstance(nullptr);
    }

    qint64 now() const { return clock.nowMsSinceEpoch(); }

    // Builds a stored entry by hand, with the address as the only thing that locates the image;
    // such an entry is kept without a file on disk.
    QJsonObject entry(const QString& uuid, qint64 savedAt,
                      const QString& url = QStringLiteral("https://cdn.example/a.jpg"))
    {
        return QJsonObject{{"uuid", uuid},         {"fileName", uuid + ".jpg"}, {"originalFileName", "beach.jpg"},
                           {"fullPath", ""},       {"originalFullPath", ""},    {"imageUrl", url},
                           {"imageEditedUrl", ""}, {"fileId", QJsonValue()},    {"savedAt", double(savedAt)}};
    }

    ImageModelPtr remoteImage(const QString& uuid, const QString& url, const QString& name = {})
    {
        // A missing name is passed as no value at all and not as an empty text; the workspace test
        // sets the empty text itself.
        auto image = ImageModel::create(uuid, std::nullopt, name.isEmpty() ? std::optional<QString>() : name);
        image->imageUrl = url;
        return image;
    }

    QStringList uuids(const SavedImageList& list)
    {
        QStringList out;
        for (const auto& image : list)
            out.append(image->uuid);
        return out;
    }

    QJsonArray storedList(const QString& key)
    {
        return store.read(QStringLiteral("saved_addon_images_") + key).toArray();
    }

    FakeClock clock;
    test::TempDir dir;
    KeyValueStore store;
};

TEST_F(SavedAddonImagesStoreTest, LoadDropsEntriesOlderThanTheRetentionPeriodAndRewritesTheList)
{
    // With a one-day period the 25 h entry is past the limit and the 23 h entry is inside it;
    // loading also writes the shortened list back.
    store.write(QStringLiteral("saved_addon_images_head-swap"),
                QJsonArray{entry("old", now() - 25 * kHourMs), entry("recent", now() - 23 * kHourMs)});
    const auto list = SavedAddonImagesStore::getRxSavedImages(QStringLiteral("head-swap"));
    EXPECT_EQ(uuids(*list), QStringList{"recent"});
    ASSERT_EQ(storedList("head-swap").size(), 1);
    EXPECT_EQ(storedList("head-swap").at(0).toObject().value("uuid").toString(), "recent");
}

TEST_F(SavedAddonImagesStoreTest, SavePurgesEntriesThatExpiredSinceTheyWereLoaded)
{
    const QString key = QStringLiteral("fashion-tryon");
    SavedAddonImagesStore::saveImage(key, remoteImage("a", "https://cdn.example/a.jpg"));
    // The two hours between a and b let the limit fall between them at the third save, which works
    // on a list that is already cached.
    clock.advance(2 * kHourMs);
    SavedAddonImagesStore::saveImage(key, remoteImage("b", "https://cdn.example/b.jpg"));
    clock.advance(23 * kHourMs); // a is 25 h old, b 23 h
    const auto list = SavedAddonImagesStore::saveImage(key, remoteImage("c", "https://cdn.example/c.jpg"));
    EXPECT_EQ(uuids(*list), (QStringList{"c", "b"}));
    EXPECT_EQ(storedList(key).size(), 2);
}

TEST_F(SavedAddonImagesStoreTest, RetentionIsReadFromTheStoreAndIsAtLeastOneDay)
{
    struct Case {
        QJsonValue stored;
        qint64 days;
    };
    // Fractions are cut, so 7.9 gives 7; texts are trimmed and parsed; 0, negative and unusable
    // values end at the minimum of one day.
    const Case cases[] = {
        {0, 1},
        {7, 7},
        {7.9, 7},
        {-3, 1},
        {QStringLiteral(" 30 "), 30},
        {1e10, 10'000'000'000LL}, // beyond an int: still that many days
        {QStringLiteral("10000000000"), 10'000'000'000LL},
        {1e300, 1}, // beyond any integer: as if absent
        {-1e300, 1},
        {QJsonValue(QJsonValue::Null), 1},
    };
    for (const Case& c : cases) {
        store.write(QStringLiteral("IMAGE_RETENTION_DAYS"), c.stored);
        EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), c.days) << c.stored.toVariant().toString().toStdString();
    }
}

namespace {
struct FixedRetention : RetentionPreference {
    explicit FixedRetention(int days) : days(days) {}
    int preferredRetentionDays() const override { return days; }
    QString preferredRetentionText() const override { return {}; }
    int days;
};
} // namespace

// The period comes from the preferences of the container set, not from the
// program's container; with none set only the stored key counts.
TEST_F(SavedAddonImagesStoreTest, RetentionFollowsThePreferencesOfTheContainerSet)
{
    store.write(QStringLiteral("IMAGE_RETENTION_DAYS"), 4);
    // The 40 of the program's container must not show up in any result: the three reads give 4, 12
    // and 4.
    ServiceContainer::instance().put<RetentionPreference>(new FixedRetention(40), true);
    ServiceContainer local;
    local.put<RetentionPreference>(new FixedRetention(12), true);
    EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), 4);
    SavedAddonImagesStore::setServices(&local);
    EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), 12);
    // local lives on the stack, so the pointer is taken back before it goes; the program's
    // container outlives the test, so its entry is removed by hand.
    SavedAddonImagesStore::setServices(nullptr);
    ServiceContainer::instance().remove<RetentionPreference>();
    EXPECT_EQ(SavedAddonImagesStore::_getRetentionDays(), 4);
}

TEST_F(SavedAddonImagesStoreTest, ALongRetentionKeepsOldImages)
{
    // Ten billion days, and the largest integer: nothing has expired, and
    // the period times a day in ms does not wrap around.
    for (const double days : {1e10, 9.2e18}) {
        // Without this the second turn would get the list cached by the first and never apply the
        // new period.
        SavedAddonImagesStore::resetCache();
        // Ten billion days times 86,400,000 ms is 8.64e17 and fits in 64 bits, but 9.2e18 days
        // times the same does not; a wrapped product could make the three-year-old entry look
        // expired.
        store.write(QStringLiteral("IMAGE_RETENTION_DAYS"), days);
        const QJsonArray stored{entry("years-old", now() - 3 * 365 * 24 * kHourMs), entry("recent", now())};
        store.write(QStringLiteral("saved_addon_images_head-swap"), stored);
        const auto list = SavedAddonImagesStore::getRxSavedImages(QStringLiteral("head-swap"));
        EXPECT_EQ(uuids(*list), (QStringList{"years-old", "recent"})) << days;
        EXPECT_EQ(storedList("head-swap"), stored) << "the list is not rewritten";
    }
}

TEST_F(SavedAddonImagesStoreTest, MalformedOrLostEntriesAreSkippedAndTheRestIsKept)
{
    dir.dir().mkpath(".");
    const QString existing = dir.filePath("kept.jpg");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    QJsonObject badTime = entry("bad-time", now());
    badTime.insert("savedAt", "yesterday");
    QJsonObject badText = entry("bad-text", now());
    badText.insert("fileName", 42);
    QJsonObject lost = entry("lost", now(), QString());
    // Without an address the entry depends on its file: gone.jpg was never created, so it is
    // dropped, while the next entry is kept because kept.jpg exists once the blanks around its
    // path are trimmed.
    lost.insert("imageUrl", QJsonValue());
    lost.insert("fullPath", dir.filePath("gone.jpg"));
    QJsonObject local = entry("local", now(), QString());
    local.insert("imageUrl", QJsonValue());
    local.insert("fullPath", "  " + existing + "  ");
    const QJsonArray stored{badTime, "not an object", badText, lost, local, entry("remote", now())};

    // The synchronous read and the one that checks files on the thread pool
    // keep the same entries.
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "loaded in the background" : "loaded synchronously");
        SavedAddonImagesStore::resetCache();
        // Written again for each turn, because the first load has already replaced the stored list
        // with its two valid entries.
        store.write(QStringLiteral("saved_addon_images_addon"), stored);
        const auto list = inBackground
                              ? QCoro::waitFor(SavedAddonImagesStore::loadRxSavedImages(QStringLiteral("addon")))
                              : SavedAddonImagesStore::getRxSavedImages(QStringLiteral("addon"));
        EXPECT_EQ(uuids(*list), (QStringList{"local", "remote"}));
        EXPECT_EQ(storedList("addon").size(), 2);
        EXPECT_EQ(SavedAddonImagesStore::getRxSavedImages(QStringLiteral("addon")), list) << "the list is cached";
    }
}

TEST_F(SavedAddonImagesStoreTest, SavingAgainMovesTheEntryToTheFrontOfBothLists)
{
    const QString key = QStringLiteral("head-swap");
    auto first = remoteImage("u1", "https://cdn.example/1.jpg", "me.jpg");
    SavedAddonImagesStore::saveImage(key, first);
    clock.advance(1000);
    SavedAddonImagesStore::saveImage(key, remoteImage("u2", "https://cdn.example/2.jpg", "you.jpg"));
    clock.advance(1000);
    // The same uuid with a new address and no name: the address and the time are replaced, the
    // name me.jpg is kept.
    auto again = remoteImage("u1", "https://cdn.example/1b.jpg");
    const auto list = SavedAddonImagesStore::saveImage(key, again);

    // Each save also goes to this list, and both lists hold the same object, so one update shows
    // in both.
    const auto global = SavedAddonImagesStore::getRxSavedImages(QStringLiteral("global_addon_images"));
    EXPECT_EQ(uuids(*list), (QStringList{"u1", "u2"}));
    EXPECT_EQ(uuids(*global), (QStringList{"u1", "u2"}));
    EXPECT_EQ(list->at(0).get(), first.get()); // the record is updated, not copied
    EXPECT_EQ(global->at(0).get(), first.get());
    EXPECT_EQ(first->imageUrl.value_or(QString()), "https://cdn.example/1b.jpg");
    EXPECT_EQ(first->originalFileName.value_or(QString()), "me.jpg");
    EXPECT_EQ(first->savedAt.value_or(0), now());
    EXPECT_EQ(storedList(key).at(0).toObject().value("uuid").toString(), "u1");
    EXPECT_EQ(storedList("global_addon_images").size(), 2);
}

TEST_F(SavedAddonImagesStoreTest, ImageWithoutPathOrAddressChangesNothing)
{
    const auto list = SavedAddonImagesStore::saveImage(QStringLiteral("addon"), remoteImage("x", "   "));
    EXPECT_TRUE(list->isEmpty());
    // A blank address counts as none, and an image without a place to load from must not even
    // create the key.
    EXPECT_FALSE(store.contains(QStringLiteral("saved_addon_images_addon")));
}

TEST_F(SavedAddonImagesStoreTest, UuidLikeNamesAreNeverRemembered)
{
    auto image = remoteImage("u", "https://cdn.example/x/" + kUuidName, kUuidName);
    image->originalFileName = kUuidName;
    image->fileId = "file-1";
    SavedAddonImagesStore::saveImage(QStringLiteral("addon"), image);
    SavedAddonImagesStore::recordResultImageOriginalName(QStringLiteral("https://cdn.example/y.jpg"), kUuidName);
    // The leading blanks test that the name is trimmed before it is checked for the UUID form.
    SavedAddonImagesStore::recordProcessOriginalName(QStringLiteral("p1"), "  " + kUuidName);
    for (const char* map : {"addon_url_name_map", "addon_fileid_name_map", "addon_process_name_map"})
        EXPECT_TRUE(store.read(QString::fromLatin1(map)).toObject().isEmpty()) << map;
    // The saved entry for u is still in the list, but its name has the UUID form too, so the
    // lookup must give nothing.
    EXPECT_FALSE(findName("file-1", {}, "p1", {}, {}, "u").has_value());
}

TEST_F(SavedAddonImagesStoreTest, RemoveMatchesByFileIdAndByPath)
{
    const QString key = QStringLiteral("product-background");
    auto byId = remoteImage("a", "https://cdn.example/a.jpg");
    byId->fileId = "f1";
    auto byPath = remoteImage("b", "https://cdn.example/b.jpg");
    byPath->fullPath = "/photos/b.jpg";
    SavedAddonImagesStore::saveImage(key, byId);
    SavedAddonImagesStore::saveImage(key, byPath);
    SavedAddonImagesStore::saveImage(key, remoteImage("c", "https://cdn.example/c.jpg"));
    // The probe has no uuid; its file id matches a and its path matches b, so one call removes
    // both.
    auto probe = ImageModel::create(QString(), QStringLiteral("f1"));
    probe->fullPath = "/photos/b.jpg";
    const auto list = SavedAddonImagesStore::removeImage(key, probe);
    EXPECT_EQ(uuids(*list), QStringList{"c"});
    // Removal touches only the list it was called for; the global one keeps all three.
    EXPECT_EQ(SavedAddonImagesStore::getRxSavedImages("global_addon_images")->size(), 3);
}

TEST_F(SavedAddonImagesStoreTest, SavingALocalImageRemembersItsFolder)
{
    const QString path = dir.filePath("face.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto image = ImageModel::create("u", std::nullopt, QStringLiteral("face.jpg"));
    image->fullPath = path;
    SavedAddonImagesStore::saveImage(QStringLiteral("head-swap"), image);
    EXPECT_EQ(LastImportDirectoryService::getLastImportDirectory().value_or(QString()),
              QDir(dir.path()).absolutePath());
}

TEST(SavedAddonImagesKeys, KnownKeysListEverySlugAndKeyOnce)
{
    const auto& keys = SavedAddonImagesStore::knownAddonKeys();
    // Hyphen and underscore spellings are separate keys, as in restore-colorize and
    // restore_colorize, so adding a slug changes this count and perhaps the ends of the list.
    EXPECT_EQ(keys.size(), 52);
    EXPECT_EQ(keys.mid(0, 5),
              (QStringList{"global_addon_images", "addon", "upscale", "restore-colorize", "restore_colorize"}));
    EXPECT_TRUE(keys.contains("ai_enhancement"));
    EXPECT_EQ(keys.mid(keys.size() - 2), (QStringList{"bodyshape", "body_shape"}));
}

// The lookups: each source answers before the later ones.
TEST_F(SavedAddonImagesStoreTest, NameLookupFollowsTheOrderOfTheSources)
{
    auto saved = remoteImage("u9", "https://cdn.example/r/result.png", "from-list.jpg");
    saved->fileId = "f9";
    SavedAddonImagesStore::saveImage(QStringLiteral("head-swap"), saved);
    SavedAddonImagesStore::resetCache(); // the maps were fed by saving: start from the list alone
    store.remove("addon_fileid_name_map");
    store.remove("addon_url_name_map");

    // The question stays the same throughout; each record below feeds a source that ranks higher,
    // so the answer moves from the list to the address, the file id and last the process.
    const auto find = [] {
        return findName("f9", {}, "p9", "https://cdn.example/r/result.png", {}, {}).value_or(QString());
    };
    EXPECT_EQ(find(), "from-list.jpg");
    SavedAddonImagesStore::recordResultImageOriginalName(QStringLiteral("https://cdn.example/r/result.png"),
                                                         "from-url.jpg");
    EXPECT_EQ(find(), "from-url.jpg");
    SavedAddonImagesStore::recordFileIdOriginalName(QStringLiteral("f9"), "from-file-id.jpg");
    EXPECT_EQ(find(), "from-file-id.jpg");
    SavedAddonImagesStore::recordProcessOriginalName(QStringLiteral("p9"), "from-process.jpg");
    EXPECT_EQ(find(), "from-process.jpg");
    // A blank process id counts as not given.
    EXPECT_FALSE(findName({}, {}, " ", {}, {}, {}).has_value());
}

TEST_F(SavedAddonImagesStoreTest, AddressesAreFoundThroughPathAndBaseName)
{
    // Only the query differs between the two addresses, so the match has to ignore it.
    SavedAddonImagesStore::recordResultImageOriginalName(QStringLiteral("https://cdn.example/out/r1.png?sig=1"),
                                                         "mine.jpg");
    EXPECT_EQ(findName({}, {}, {}, "https://cdn.example/out/r1.png?sig=2", {}, {}).value_or(QString()), "mine.jpg");
    SavedAddonImagesStore::saveImage(QStringLiteral("addon"),
                                     remoteImage("u", "https://one.example/x/holiday.png", "holiday-source.jpg"));
    SavedAddonImagesStore::resetCache();
    // Without the address map only the reloaded list can answer, and since host and folder differ,
    // it has to match by holiday.png alone.
    store.remove("addon_url_name_map");
    EXPECT_EQ(findName({}, {}, {}, "https://two.example/y/holiday.png", {}, {}).value_or(QString()),
              "holiday-source.jpg");
}

TEST_F(SavedAddonImagesStoreTest, LocalCandidatesComeInOrderWithoutAddresses)
{
    auto image = remoteImage("u1", "https://cdn.example/1.jpg", "one.jpg");
    // An address can stand in a path field; it is left out, and the capital letters check that the
    // scheme is compared without regard to case.
    image->fullPath = "HTTPS://cdn.example/copy.jpg";
    image->originalFullPath = "/home/me/one.jpg";
    SavedAddonImagesStore::saveImage(QStringLiteral("head-swap"), image);
    auto other = remoteImage("u2", "https://cdn.example/2.jpg", "two.jpg");
    other->fileId = "f2";
    other->fullPath = "/tmp/work/two.jpg";
    other->originalFullPath = "/home/me/two.jpg";
    SavedAddonImagesStore::saveImage(QStringLiteral("head-swap"), other);

    EXPECT_EQ(findPaths({}, {}, "u1"), QStringList{"/home/me/one.jpg"});
    // The original path comes before the working copy. Both are returned although the test creates
    // neither file, so a candidate is no proof that the file exists.
    EXPECT_EQ(findPaths("f2", {}, {}), (QStringList{"/home/me/two.jpg", "/tmp/work/two.jpg"}));
    EXPECT_TRUE(findPaths(" ", "", "  ").isEmpty());
}

// The open workspace is asked after the lists in memory and before the lists
// still to be loaded; for local paths it comes first.
TEST_F(SavedAddonImagesStoreTest, TheOpenWorkspaceAnswersBeforeListsNotYetLoaded)
{
    auto stored = remoteImage("w1", "https://cdn.example/w1.jpg", "from-list.jpg");
    stored->originalFullPath = "/home/me/list.jpg";
    SavedAddonImagesStore::saveImage(QStringLiteral("upscale"), stored);
    // Puts the upscale list back among those not yet loaded; in memory it would answer before the
    // workspace.
    SavedAddonImagesStore::resetCache();
    store.remove("addon_url_name_map");

    auto open = remoteImage("w1", "https://cdn.example/w1.jpg", "from-workspace.jpg");
    open->originalFullPath = "/home/me/workspace.jpg";
    // Comes first in the workspace and matches the uuid, but has no usable name, so the search
    // must go on to the next image.
    auto unnamed = remoteImage("w1", "https://cdn.example/w1.jpg");
    unnamed->originalFileName = QString(); // empty: never falls back to the file name
    unnamed->fileName = QStringLiteral("good-name.jpg");
    // The function refers to local images, so it has to be replaced before the test ends.
    SavedAddonImagesStore::setWorkspaceImagesSource([&] { return QList<ImageModelPtr>{unnamed, open}; });
    EXPECT_EQ(findName({}, {}, {}, {}, {}, "w1").value_or(QString()), "from-workspace.jpg");
    EXPECT_EQ(findPaths({}, {}, "w1"), (QStringList{"/home/me/workspace.jpg", "/home/me/list.jpg"}));

    // A failing workspace is passed over.
    SavedAddonImagesStore::setWorkspaceImagesSource([]() -> QList<ImageModelPtr> { throw std::runtime_error("gone"); });
    // The path lookup above loaded the list; kept in memory it would answer the name first and the
    // failing source would not be asked.
    SavedAddonImagesStore::resetCache();
    EXPECT_EQ(findName({}, {}, {}, {}, {}, "w1").value_or(QString()), "from-list.jpg");
    EXPECT_EQ(findPaths({}, {}, "w1"), QStringList{"/home/me/list.jpg"});
    // TearDown makes no call to clear the source, so the throwing function is removed here.
    SavedAddonImagesStore::setWorkspaceImagesSource({});
}

// Last of all, the local database: the process's image, then images by key,
// then by address; UUID-like names give way to the path's base name.
TEST_F(SavedAddonImagesStoreTest, TheLocalDatabaseIsTheLastSource)
{
    test::TempDir dbDir;
    auto& service = LocalDatabaseService::instance();
    QCoro::waitFor(service.init(dbDir.path()));
    ASSERT_TRUE(service.isOpen());
    auto database = service.database();
    auto writing = database->write([](db::Session& s) {
        ImageEntity byProcess;
        // A name in UUID form is not used; the expected answer street.png comes from the path.
        byProcess.fileName = QStringLiteral("3f2a1b4c-1234-4abc-9def-0123456789ab.png");
        byProcess.fullPath = QStringLiteral("/photos/street.png");
        s.put(byProcess);
        ProcessEntity process;
        process.processId = QStringLiteral("proc-1");
        process.image.set(byProcess);
        s.put(process);
        ImageEntity byKey;
        byKey.remoteId = QStringLiteral("remote-7");
        byKey.fileName = QStringLiteral("portrait.jpg");
        s.put(byKey);
        ImageEntity byUrl;
        // No file name at all, so by-address.png has to come from the path as well.
        byUrl.url = QStringLiteral("https://cdn.example/u.png");
        byUrl.fullPath = QStringLiteral("/photos/by-address.png");
        s.put(byUrl);
    });
    // The coroutine takes the pending write by value and keeps it until it has finished; the
    // lookups below need the data in place.
    QCoro::waitFor([](auto pending) -> QCoro::Task<> { co_await pending; }(std::move(writing)));

    EXPECT_EQ(findName({}, {}, "proc-1", {}, {}, {}).value_or(QString()), "street.png");
    EXPECT_EQ(findName({}, "remote-7", {}, {}, {}, {}).value_or(QString()), "portrait.jpg");
    EXPECT_EQ(findName({}, {}, {}, "https://cdn.example/u.png", {}, {}).value_or(QString()), "by-address.png");
    EXPECT_FALSE(findName("nothing", {}, {}, {}, {}, {}).has_value());
    // A remembered name still comes first.
    SavedAddonImagesStore::recordProcessOriginalName(QStringLiteral("proc-1"), "remembered.png");
    EXPECT_EQ(findName({}, {}, "proc-1", {}, {}, {}).value_or(QString()), "remembered.png");
    // The service is a singleton, so the database is closed before dbDir, which holds its files,
    // is removed.
    QCoro::waitFor(service.close());
}

} // namespace
} // namespace zarvi
