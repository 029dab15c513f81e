// The identity of photos, the lookup of a photo's latest copy and the
// "[RENDER_PHOTO]" debug lines.
#include "tests/gallery/gallery_fixture.h"

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Sets the three fields that identity is judged by, in the order in which they are tried: uuid,
// id, address.
RenderPhotoModel photo(const QString& uuid, const QString& id, const QString& imageUrl)
{
    RenderPhotoModel made;
    made.uuid = uuid;
    made.id = id;
    made.imageUrl = imageUrl;
    return made;
}

struct SameCase {
    const char* name;
    RenderPhotoModel a, b;
    bool same;
};

class PhotoIdentity : public ::testing::TestWithParam<SameCase> {};

// Each pair is compared in both directions, since the answer must not depend on which photo comes
// first, even when just one of them has a uuid.
TEST_P(PhotoIdentity, UuidThenIdThenAddress)
{
    EXPECT_EQ(AddonRenderPhotoController::isSamePhoto(GetParam().a, GetParam().b), GetParam().same);
    EXPECT_EQ(AddonRenderPhotoController::isSamePhoto(GetParam().b, GetParam().a), GetParam().same);
}

// The first field that both photos carry decides, and later ones are not consulted: different
// uuids are different photos even at the same address "a". With a uuid on one side, the ids
// decide. Blank counts as missing and spaces around a value are ignored, so " u1 " equals "u1".
// Two photos with nothing to compare are not the same.
INSTANTIATE_TEST_SUITE_P(
    Gallery, PhotoIdentity,
    ::testing::Values(SameCase{"SameUuid", photo(" u1 ", "x", "a"), photo("u1", "y", "b"), true},
                      SameCase{"OtherUuidSameAddress", photo("u1", "", "a"), photo("u2", "", "a"), false},
                      SameCase{"OneUuidThenId", photo("u1", "i1", "a"), photo("", "i1", "b"), true},
                      SameCase{"OneUuidOtherId", photo("u1", "i1", "a"), photo("", "i2", "a"), false},
                      SameCase{"AddressOnly", photo("", "", " a "), photo("  ", "", "a"), true},
                      SameCase{"OtherAddress", photo("", "", "a"), photo("", "", "b"), false},
                      SameCase{"Nothing", photo("", "", ""), photo("", "", ""), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Of the five photos the third repeats "u1" and is dropped, which leaves four. The two empty ones
// both stay, because neither is the same as anything.
TEST(PhotoLists, DeduplicationKeepsTheFirstAndEqualityFollowsIdentity)
{
    const QList<RenderPhotoModel> page{photo("u1", "u1", "a"), photo("u2", "u2", "b"), photo("u1", "u1", "c"),
                                       photo("", "", ""), photo("", "", "")};
    const QList<RenderPhotoModel> kept = AddonRenderPhotoController::deduplicate(page);
    ASSERT_EQ(kept.size(), 4);
    // Address "a" and not "c": the earlier copy wins and the later one does not update it.
    EXPECT_EQ(kept.at(0).imageUrl, QStringLiteral("a"));
    // The two photos with a uuid are taken apart from the empty ones, which would make any
    // comparison false.
    const QList<RenderPhotoModel> named = kept.mid(0, 2);
    EXPECT_TRUE(AddonRenderPhotoController::areListsEqual(named, named));
    EXPECT_FALSE(AddonRenderPhotoController::areListsEqual(named, named.mid(1)));
    // A photo with neither uuid nor address is like no other, not even itself.
    EXPECT_FALSE(AddonRenderPhotoController::areListsEqual(kept, kept));
    // The same photos in another order do not make an equal list, since photos are compared
    // position by position.
    QList<RenderPhotoModel> swapped = named;
    swapped.swapItemsAt(0, 1);
    EXPECT_FALSE(AddonRenderPhotoController::areListsEqual(named, swapped));
}

struct ShortCase {
    const char* name;
    QString url;
    QString expected;
};

// The digits run 0 to 9 over and over, so a cut that is off by one changes the text. A run of one
// repeated letter would hide it.
QString digits(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'0' + i % 10));
    return text;
}

class ShortUrl : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortUrl, KeepsNinetySixCharactersWhole)
{
    EXPECT_EQ(AddonRenderPhotoController::shortUrl(GetParam().url), GetParam().expected);
}

// Spaces are trimmed before the length is measured, so 96 digits with a space on each side still
// stay whole. At 97 the text becomes the first 48 characters, an ellipsis and the last 24, 73 in
// all.
INSTANTIATE_TEST_SUITE_P(
    Gallery, ShortUrl,
    ::testing::Values(
        ShortCase{"Empty", QString(), QStringLiteral("(empty)")},
        ShortCase{"Blank", QStringLiteral("   "), QStringLiteral("(empty)")},
        ShortCase{"Trimmed", QStringLiteral("  http://h/a.png "), QStringLiteral("http://h/a.png")},
        ShortCase{"NinetySix", digits(96), digits(96)},
        ShortCase{"NinetySixWithSpaces", QStringLiteral(" ") + digits(96) + QStringLiteral(" "), digits(96)},
        ShortCase{"NinetySeven", digits(97), digits(97).left(48) + QStringLiteral("…") + digits(97).right(24)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderPhotoLines, ADataBlockWithoutSettingsNamesThePresentFields)
{
    RenderPhotoModel made = photo("u1", "u1", " http://h/r.png ");
    made.processId = QStringLiteral("p1");
    made.fileName = QStringLiteral("r.png");
    made.status = QStringLiteral("completed");
    made.serviceName = QStringLiteral("face-retouch");
    made.processTime = 12.5;
    // A blank date prints as "(empty)" while one that was not set prints as "(null)", so the log
    // tells the two apart.
    made.createdAt = QStringLiteral("  ");
    made.templateId = 3;
    // False is a value that was set, so it gets a line. Flags that were left unset are missing
    // from the photo_data part.
    made.asian = false;
    EXPECT_EQ(AddonRenderPhotoController::renderPhotoDataBlock(made, QStringLiteral("grid")),
              (QStringList{"[RENDER_PHOTO] data (grid)", "  id: u1", "  uuid: u1", "  image_process_id: p1",
                           "  image_origin_id: (null)", "  fileName: r.png", "  status: completed",
                           "  service_name: face-retouch", "  image_original_url: (null)", "  created_at: (empty)",
                           "  updated_at: (null)", "  process_time: 12.5", "  photo_data:",
                           "    image_url: http://h/r.png", "    template_id: 3", "    asian: false"}));
    EXPECT_EQ(AddonRenderPhotoController::renderPhotoDataBlock(made, QString()).first(),
              QStringLiteral("[RENDER_PHOTO] data"));

    // Once there are settings, the photo_data part lists them instead of the record's fields, so
    // template_id and asian are gone. QJsonObject keeps its keys sorted, which fixes the order
    // expected below, and a null entry still gets a line.
    made.settings = QJsonObject{{"level", 2}, {"prompt", " sea "}, {"note", QJsonValue::Null}, {"keep", true}};
    const QStringList lines = AddonRenderPhotoController::renderPhotoDataLines(made);
    // Takes everything after the heading, so an extra line at the end would fail too. These lines
    // lack the block's two-space indent, hence "photo_data:" without leading spaces.
    EXPECT_EQ(lines.mid(lines.indexOf(QStringLiteral("photo_data:")) + 1),
              (QStringList{"  keep: true", "  level: 2", "  note: (null)", "  prompt: sea"}));
}

TEST(RenderPhotoLines, AListLineCountsReferenceImages)
{
    RenderPhotoModel first = photo("u1", "u1", "a");
    first.referenceImageUrl = QStringLiteral("http://h/ref.png");
    RenderPhotoModel blank = photo("u2", "u2", "b");
    // A blank address does not count as a reference image, so of three photos one is counted.
    blank.referenceImageUrl = QStringLiteral("  ");
    const QStringList lines = AddonRenderPhotoController::listFetchedLines({first, blank, photo("u3", "u3", "c")});
    EXPECT_EQ(lines.first(), QStringLiteral("[RENDER_PHOTO] list_fetched count=3 with_reference_image_url=1"));
    EXPECT_EQ(lines.at(1), QStringLiteral("[RENDER_PHOTO] data (list_sample)"));
    // An empty list has no photo to show as a sample, so the count line stands alone.
    EXPECT_EQ(AddonRenderPhotoController::listFetchedLines({}),
              QStringList{"[RENDER_PHOTO] list_fetched count=0 with_reference_image_url=0"});
}

TEST_F(GalleryTest, ASelectionLineDescribesTheGallerysLatestCopy)
{
    AddonRenderPhotoController& photos = open();
    // A copy, so the edits below leave the gallery's own photo as it was. The uuid is kept and
    // links the two.
    RenderPhotoModel stale = photos.photos.at(1);
    stale.imageUrl = QStringLiteral("http://old/") + digits(120);
    stale.beforeImageUrl.reset();

    // The index is passed from zero and printed from one: 1 of 20 appears as "2/20". The previous
    // uuid is printed trimmed.
    const QStringList lines = AddonRenderPhotoController::selectionLines(&photos, 20, 1, stale, QStringLiteral("grid"),
                                                                         QStringLiteral(" prev-1 "), true, false);
    const RenderPhotoModel& latest = photos.photos.at(1);
    // The addresses are those of the gallery's photo, not the ones in the outdated copy. The
    // dereference below relies on the fixture giving the second photo a before picture.
    EXPECT_EQ(lines.first(), QStringLiteral("[RENDER_PHOTO] select | source=grid | index=2/20 | prevUuid=prev-1 | "
                                            "shift=true | after=") +
                                 AddonRenderPhotoController::shortUrl(latest.imageUrl) + QStringLiteral(" | before=") +
                                 AddonRenderPhotoController::shortUrl(*latest.beforeImageUrl) +
                                 QStringLiteral(" | reference_image_url=(empty)"));
    EXPECT_EQ(lines.at(1), QStringLiteral("[RENDER_PHOTO] data (grid)"));

    // Without a uuid the address finds it; unknown photos stay themselves.
    RenderPhotoModel byAddress = photo("", "", QStringLiteral(" ") + latest.imageUrl);
    EXPECT_EQ(AddonRenderPhotoController::resolveLatestRenderPhoto(&photos, byAddress).uuid, latest.uuid);
    const RenderPhotoModel unknown = photo("nobody", "", "http://h/none.png");
    EXPECT_EQ(AddonRenderPhotoController::resolveLatestRenderPhoto(&photos, unknown).uuid, QStringLiteral("nobody"));
    // Parts without a value are left out: index, previous uuid, shift and before are all missing
    // here. The reference image differs and is printed as "(empty)".
    EXPECT_EQ(AddonRenderPhotoController::selectionLines(&photos, std::nullopt, std::nullopt, unknown, "strip").first(),
              QStringLiteral("[RENDER_PHOTO] select | source=strip | after=http://h/none.png | "
                             "reference_image_url=(empty)"));
}

} // namespace
