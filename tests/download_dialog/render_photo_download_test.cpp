// Rendered photos as the export dialog's records: one entry per distinct
// result address, the current and the preselected photos, the original
// name from the photo's data or the saved-image store, the export file id,
// the local source file, and the refusal of a used-up daily export count.
#include "features/gallery/detail/render_photo_download.h"
#include "localization/locale_settings.h"
#include "tests/download_dialog/download_test_support.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QJsonObject>

using namespace zarvi;
using namespace zarvi::test;

namespace {

RenderPhotoModel photo(const QString& uuid, const QString& url, const QString& fileName = QStringLiteral("r.png"))
{
    RenderPhotoModel p;
    p.uuid = uuid;
    p.imageUrl = url;
    p.fileName = fileName;
    p.id = QStringLiteral("id-") + uuid;
    return p;
}

// Runs a task that must complete without a held wait. If it suspends, the expectation fails and
// the result is empty. The holder is shared because the coroutine may still write to it after this
// function has returned.
template <typename T>
std::optional<T> finish(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    const Started run = startTask([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
        o->emplace(co_await std::move(t));
    }(std::move(task), out));
    EXPECT_TRUE(*run.done);
    return *out;
}

class RenderPhotoDownloadTest : public ::testing::Test {
protected:
    // The locale is fixed because the refusal test compares English notice text.
    void SetUp() override { LocaleSettings::instance().setLocale(AppLocale::en); }

    RenderPhotoDownload::Lookups lookups()
    {
        RenderPhotoDownload::Lookups l;
        l.findOriginalFileName = [this](QString id, QString originId, QString processId, QString resultUrl,
                                        QString sourceUrl, QString uuid) -> QCoro::Task<std::optional<QString>> {
            // The order recorded here is the order the store test compares against: id, origin id,
            // process id, result address, source address, uuid.
            storeAsked.append(QStringList{id, originId, processId, resultUrl, sourceUrl, uuid});
            std::optional<QString> answer = storeName;
            co_return answer;
        };
        l.localOriginals = [this](QString, QString, QString) -> QCoro::Task<QStringList> {
            QStringList answer = locals;
            co_return answer;
        };
        // Returns the photo unchanged, so the records are built from exactly the data the test
        // passed in.
        l.resolveLatest = [](const RenderPhotoModel& p) { return p; };
        l.quota = [this]() -> HeaderQuotaReadings* { return &quota; };
        l.errorNotice = [this](QString title, QString message) {
            notices.append(title + QStringLiteral(": ") + message);
        };
        return l;
    }
    std::optional<AddonDownloadModalParams> prepare(const QList<RenderPhotoModel>& photos,
                                                    const RenderPhotoModel& current,
                                                    std::optional<QList<RenderPhotoModel>> selected = std::nullopt)
    {
        // `finish` wraps the task's own optional in a second one. `value_or` folds them together,
        // so an empty result means either a refusal or a task that did not end; the latter also
        // fails the expectation in `finish`.
        return finish(RenderPhotoDownload::prepare(photos, current, std::move(selected), lookups()))
            .value_or(std::nullopt);
    }
    ImageModelPtr convert(const RenderPhotoModel& p)
    {
        // A null record stands for a task that did not end, which is why the first conversion test
        // asserts the pointer before reading from it.
        return finish(RenderPhotoDownload::renderPhotoToImageModel(p, lookups())).value_or(nullptr);
    }

    FakeQuota quota;
    std::optional<QString> storeName;
    QStringList locals;
    QList<QStringList> storeAsked;
    QStringList notices;
};

TEST_F(RenderPhotoDownloadTest, OneEntryPerResultAddressAndTheCurrentOrTheFirst)
{
    const RenderPhotoModel a = photo(QStringLiteral("a"), QStringLiteral("https://cdn/x/a.png"));
    // Differs from the first address only by outer spaces, so it must count as the same result
    // once trimmed.
    const RenderPhotoModel again = photo(QStringLiteral("a2"), QStringLiteral(" https://cdn/x/a.png "));
    const RenderPhotoModel blank = photo(QStringLiteral("blank"), QStringLiteral("  "));
    const RenderPhotoModel b = photo(QStringLiteral("b"), QStringLiteral("https://cdn/x/b.png"));
    // Four photos go in and two come out: the padded repeat and the blank address are dropped,
    // leaving a and b in list order. The current photo b then gives the initial address.
    const std::optional<AddonDownloadModalParams> params = prepare({a, again, blank, b}, b);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->imageUrls,
              (QStringList{QStringLiteral("https://cdn/x/a.png"), QStringLiteral("https://cdn/x/b.png")}));
    ASSERT_EQ(params->images.size(), 2) << "the repeated photo's record is never built";
    EXPECT_EQ(params->images.at(0)->uuid, QStringLiteral("a"));
    EXPECT_EQ(params->images.at(1)->uuid, QStringLiteral("b"));
    EXPECT_EQ(params->initialUrl, QStringLiteral("https://cdn/x/b.png"));
    EXPECT_EQ(params->addonFunction, QStringLiteral("render_photo"));
    EXPECT_FALSE(params->initialSelectedIndices);

    const RenderPhotoModel stranger = photo(QStringLiteral("s"), QStringLiteral("https://cdn/x/s.png"));
    // A current photo outside the list cannot be shown, so the first listed address is used
    // instead.
    EXPECT_EQ(prepare({a, b}, stranger)->initialUrl, QStringLiteral("https://cdn/x/a.png"));
    EXPECT_FALSE(prepare({blank}, blank)) << "nothing to export: nothing opens";
    // An empty list is turned down silently, unlike a used-up count, which raises a notice.
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(RenderPhotoDownloadTest, TheInitialSelectionKeepsOnlyListedPhotos)
{
    const RenderPhotoModel a = photo(QStringLiteral("a"), QStringLiteral("https://cdn/x/a.png"));
    const RenderPhotoModel b = photo(QStringLiteral("b"), QStringLiteral("https://cdn/x/b.png"));
    const RenderPhotoModel c = photo(QStringLiteral("c"), QStringLiteral("https://cdn/x/c.png"));
    const RenderPhotoModel stranger = photo(QStringLiteral("s"), QStringLiteral("https://cdn/x/s.png"));
    // When no selected photo is listed, the selection is absent rather than an empty list.
    EXPECT_FALSE(prepare({a, b}, a, QList<RenderPhotoModel>{stranger})->initialSelectedIndices);
    // Indices follow the order of the selection, not of the photos: c gives 2, the stranger is
    // skipped, a gives 0, and the second c adds nothing.
    EXPECT_EQ(prepare({a, b, c}, a, QList<RenderPhotoModel>{c, stranger, a, c})->initialSelectedIndices,
              (QList<int>{2, 0}));
}

TEST_F(RenderPhotoDownloadTest, ALimitOfZeroNeverRefusesAndAUsedUpOneDoes)
{
    const RenderPhotoModel a = photo(QStringLiteral("a"), QStringLiteral("https://cdn/x/a.png"));
    // The limit comes first, then the used count: 40 used against a limit of 0 still passes, so 0
    // does not act as a ceiling.
    quota.set(0, 40);
    EXPECT_TRUE(prepare({a}, a));
    // Nine of ten leaves one export and passes; ten of ten below is the first refused value, which
    // pins the boundary.
    quota.set(10, 9);
    EXPECT_TRUE(prepare({a}, a));
    quota.set(10, 10);
    EXPECT_FALSE(prepare({a}, a));
    // Exactly one notice also shows that the two accepted calls above raised none.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.at(0).startsWith(QStringLiteral("Retry: ")));
    EXPECT_TRUE(notices.at(0).contains(QStringLiteral("10 images")));
}

TEST_F(RenderPhotoDownloadTest, APlainOriginalNameIsTakenWithoutAskingTheStore)
{
    RenderPhotoModel p = photo(QStringLiteral("u1"), QStringLiteral("https://cdn/x/r.png"));
    // Both names are usable, so this pins the precedence of `original_name` over `file_name`. The
    // colon and question mark must reach the record unchanged.
    p.settings = QJsonObject{{QStringLiteral("file_name"), QStringLiteral("second.png")},
                             {QStringLiteral("original_name"), QStringLiteral("Kitchen: evening?.jpg")}};
    // A different name waits in the store, so a needless lookup would show up in `storeAsked`, and
    // in the record if its answer were used.
    storeName = QStringLiteral("from store.png");
    const ImageModelPtr record = convert(p);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileName, QStringLiteral("Kitchen: evening?.jpg"));
    EXPECT_EQ(record->originalFileName, QStringLiteral("Kitchen: evening?.jpg"));
    EXPECT_TRUE(storeAsked.isEmpty());
}

TEST_F(RenderPhotoDownloadTest, AUuidLikeNameAsksTheStoreAndElseKeepsTheFileName)
{
    // A name shaped like a uuid says nothing about the source picture, so it must not be taken as
    // the original name while the store can still be asked.
    const QString uuidName = QStringLiteral("0b7e6f7a-1c2d-4e5f-8a9b-0c1d2e3f4a5b.png");
    RenderPhotoModel p = photo(QStringLiteral("u2"), QStringLiteral("https://cdn/x/r2.png"), uuidName);
    p.originId = QStringLiteral("origin-2");
    p.processId = QStringLiteral("proc-2");
    p.beforeImageUrl = QStringLiteral(" https://cdn/in/source.png ");

    storeName = QStringLiteral(" Living room.png ");
    ImageModelPtr record = convert(p);
    ASSERT_EQ(storeAsked.size(), 1);
    // The source address was set with outer spaces and must reach the store trimmed; the store's
    // own padded answer is trimmed too before it enters the record.
    EXPECT_EQ(storeAsked.at(0), (QStringList{QStringLiteral("id-u2"), QStringLiteral("origin-2"),
                                             QStringLiteral("proc-2"), QStringLiteral("https://cdn/x/r2.png"),
                                             QStringLiteral("https://cdn/in/source.png"), QStringLiteral("u2")}));
    EXPECT_EQ(record->fileName, QStringLiteral("Living room.png"));
    EXPECT_EQ(record->originalFileName, QStringLiteral("Living room.png"));

    // With no stored name, the record keeps the uuid file name but leaves the original name empty,
    // so a reader can tell that none was found.
    storeName.reset();
    record = convert(p);
    EXPECT_EQ(record->fileName, uuidName);
    EXPECT_FALSE(record->originalFileName);
    EXPECT_EQ(record->imageEditedUrl, QStringLiteral("https://cdn/x/r2.png"));
    EXPECT_EQ(record->imageUrl, QStringLiteral("https://cdn/in/source.png")) << "the source is the server address";
    EXPECT_EQ(record->fileId, QStringLiteral("origin-2"));
    // With no local candidates the original path falls back to the source's web address, while
    // `fullPath` stays empty.
    EXPECT_EQ(record->originalFullPath, QStringLiteral("https://cdn/in/source.png"));
    EXPECT_TRUE(record->fullPath.isEmpty());
}

TEST_F(RenderPhotoDownloadTest, TheExportFileIdTakesTheFirstThatIsNotBlank)
{
    struct Case {
        std::optional<QString> origin;
        QString process;
        QString id;
        std::optional<QString> expected;
    };
    // Origin id, process id and id are tried in that order, each trimmed first. In the second row
    // three spaces count as blank, so " p-1 " is taken and returned as "p-1". When all are blank
    // the result is absent, not an empty string.
    const Case cases[] = {
        {QStringLiteral(" o-1 "), QStringLiteral("p-1"), QStringLiteral("i-1"), QStringLiteral("o-1")},
        {QStringLiteral("   "), QStringLiteral(" p-1 "), QStringLiteral("i-1"), QStringLiteral("p-1")},
        {std::nullopt, QString(), QStringLiteral("i-1"), QStringLiteral("i-1")},
        {std::nullopt, QStringLiteral(" "), QStringLiteral("  "), std::nullopt},
    };
    for (const Case& c : cases) {
        RenderPhotoModel p;
        p.originId = c.origin;
        p.processId = c.process;
        p.id = c.id;
        EXPECT_EQ(RenderPhotoDownload::resolveRenderPhotoExportFileId(p), c.expected);
    }
}

TEST_F(RenderPhotoDownloadTest, AnExistingLocalSourceBecomesBothPaths)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("source.jpg"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();
    // The first three candidates must be passed over: a blank, a web address with an upper-case
    // scheme, and a file that was never created. The fourth exists once its outer spaces are
    // trimmed, so it is the one expected in both paths.
    locals = {QStringLiteral("  "), QStringLiteral("HTTPS://cdn/in/source.png"),
              dir.filePath(QStringLiteral("gone.jpg")), QStringLiteral(" ") + file + QStringLiteral(" ")};
    RenderPhotoModel p = photo(QStringLiteral("u3"), QStringLiteral("https://cdn/x/r3.png"));
    p.beforeImageUrl = QStringLiteral("https://cdn/in/source.png");
    const ImageModelPtr record = convert(p);
    // The local file wins over the photo's web source address, which would otherwise fill this
    // path.
    EXPECT_EQ(record->originalFullPath, file);
    EXPECT_EQ(record->fullPath, file);
}

} // namespace
