// The rendered-photo list and its flattened records.
#include "tests/service_calls/service_calls_fixture.h"

#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Builds list items and serves them as a scripted page, so each test controls exactly which fields
// the client has to read.
class RenderPhotos : public ServiceCallsTest {
protected:
    QJsonObject item(const QString& id, QJsonObject extra = {})
    {
        QJsonObject base{{"id", id},
                         {"image_process_id", "p-" + id},
                         {"status", "completed"},
                         {"user_id", "u-1"},
                         {"service_name", "face-retouch"},
                         {"image_original_url", "  http://cdn.test/before/" + id + ".png  "}};
        // insert replaces a key that is already there, so `extra` can override a base field as
        // well as add new ones; item b below blanks its before address this way.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            base.insert(it.key(), it.value());
        return base;
    }
    // The reply is scripted for one request and must be set before the call starts. A test can
    // therefore call page() repeatedly, each time with its own items.
    std::shared_ptr<CallOutcome<QList<RenderPhotoModel>>> page(const QJsonArray& items)
    {
        service().script(QStringLiteral("ai-addons/list-render-photos"), 200,
                         QJsonObject{{"success", true}, {"data", items}}, 1);
        return run(addons->getRenderPhotos(1));
    }
};

TEST_F(RenderPhotos, PagesOfTwentyFromTheService)
{
    auto first = run(addons->getRenderPhotos(1));
    ASSERT_TRUE(first->value) << first->serviceError().toStdString();
    // The full first page and the 5 items on page 3 fit a list of 45: 20 + 20 + 5.
    EXPECT_EQ(first->value->size(), 20);
    const QJsonObject body = service().requestsTo(QStringLiteral("ai-addons/list-render-photos"))[0].jsonBody();
    // The whole body is compared, which fixes the page size and the sort field and shows that
    // nothing else is sent.
    EXPECT_EQ(body, (QJsonObject{{"page", 1}, {"limit", 20}, {"order_by", "created_at"}}));

    auto last = run(addons->getRenderPhotos(3));
    ASSERT_TRUE(last->value);
    EXPECT_EQ(last->value->size(), 5);
    const RenderPhotoModel& photo = last->value->first();
    EXPECT_TRUE(photo.imageUrl.startsWith(service().baseUrl().toString() + QStringLiteral("renders/")));
    // The file name is derived from the picture's address, and the service names each result after
    // its process id.
    EXPECT_EQ(photo.fileName, photo.processId + QStringLiteral(".png"));
    // The result picture is there to download.
    EXPECT_EQ(get(QUrl(photo.imageUrl).path().mid(1)).status, 200);
}

TEST_F(RenderPhotos, ItemsAreFlattenedWithLenientValues)
{
    // Each item covers its own cases. a has values inside photo_data and a competing prompt
    // outside it; b has numbers and truth values as text; c has no photo_data, only top-level
    // fields; d and e have unusual truth values and an address without a file name.
    const QJsonArray items{
        item(QStringLiteral("a"), {{"photo_data", QJsonObject{{"amount", 0.5},
                                                              {"level", 3},
                                                              {"skin_lighting", true},
                                                              {"prompt", "inner"},
                                                              {"keep_glasses", "1"},
                                                              {"asian", true}}},
                                   {"prompt", "outer"}}),
        item(QStringLiteral("b"),
             {{"photo_data", QJsonObject{{"image_url", " http://cdn.test/r/%E1%BA%A3nh%20m%E1%BB%9Bi.png "},
                                         {"level", "3"},
                                         {"skin_lightening", false},
                                         {"skin_lighting", true},
                                         {"keep_glasses", " TRUE "}}},
              {"image_original_url", "   "}}),
        item(QStringLiteral("c"),
             {{"level", "high"}, {"keep_glasses", "0"}, {"reference_image_url", " http://r.test/x.png "}}),
        item(QStringLiteral("d"), {{"keep_glasses", "yes"}}),
        item(QStringLiteral("e"), {{"keep_glasses", 2}, {"image_original_url", "http://cdn.test/dir/"}}),
    };
    auto outcome = page(items);
    ASSERT_TRUE(outcome->value) << outcome->serviceError().toStdString();
    const QList<RenderPhotoModel>& photos = *outcome->value;
    ASSERT_EQ(photos.size(), 5);

    // a: no image_url in photo_data: the before address, trimmed, is the result.
    EXPECT_EQ(photos[0].imageUrl, QStringLiteral("http://cdn.test/before/a.png"));
    EXPECT_EQ(photos[0].fileName, QStringLiteral("a.png"));
    // The amount is kept as text, so the JSON number 0.5 becomes the string 0.5.
    EXPECT_EQ(photos[0].amount, QStringLiteral("0.5"));
    EXPECT_EQ(photos[0].level, 3);
    // a carries only the key skin_lighting, which is accepted when skin_lightening is absent. b
    // carries both with opposite values, and there skin_lightening wins.
    EXPECT_EQ(photos[0].skinLightening, true);
    EXPECT_EQ(photos[0].asian, true);
    EXPECT_EQ(photos[0].prompt, QStringLiteral("inner")) << "the model's prompt comes from the request data";
    ASSERT_TRUE(photos[0].settings);
    // The settings keep the prompt of the item itself, while the model's own field took the one
    // inside photo_data, so both survive.
    EXPECT_EQ(photos[0].settings->value("prompt").toString(), QStringLiteral("outer"));
    EXPECT_EQ(photos[0].settings->value("status").toString(), QStringLiteral("completed"));
    EXPECT_EQ(photos[0].keepGlasses, true);

    // b: a percent-encoded name is decoded once; a blank before address is none.
    EXPECT_EQ(photos[1].fileName, QString::fromUtf8("ảnh mới.png"));
    EXPECT_FALSE(photos[1].beforeImageUrl);
    // Here the level came as the text 3 and is read as a number.
    EXPECT_EQ(photos[1].level, 3);
    EXPECT_EQ(photos[1].skinLightening, false);
    EXPECT_EQ(photos[1].keepGlasses, true);

    // The text high is no number: the level is left empty and the page does not fail.
    EXPECT_FALSE(photos[2].level);
    // c has no photo_data, so its text 0 was read from the item itself.
    EXPECT_EQ(photos[2].keepGlasses, false);
    EXPECT_EQ(photos[2].referenceImageUrl, QStringLiteral("http://r.test/x.png"));
    EXPECT_FALSE(photos[3].keepGlasses) << "yes is no truth value";
    // Numbers count as true unless they are zero, so 2 is true.
    EXPECT_EQ(photos[4].keepGlasses, true);
    EXPECT_EQ(photos[4].fileName, QString()) << "an address ending in / has no file name";
}

TEST_F(RenderPhotos, OneBadItemFailsTheWholePage)
{
    // Only the status is removed, so the failure can have no other cause, and the sound item
    // before it shows that no partial list comes back.
    QJsonObject broken = item(QStringLiteral("x"));
    broken.remove(QStringLiteral("status"));
    auto missing = page({item(QStringLiteral("a")), broken});
    EXPECT_TRUE(missing->serviceError().startsWith(QStringLiteral("Unexpected error occurred: ")))
        << missing->serviceError().toStdString();
    EXPECT_FALSE(missing->value);

    // Not every field is lenient: keep_glasses accepts the text TRUE, but asian has to be a real
    // boolean, and the text true fails the page.
    auto mistyped = page({item(QStringLiteral("a"), {{"photo_data", QJsonObject{{"asian", "true"}}}})});
    EXPECT_TRUE(mistyped->serviceError().startsWith(QStringLiteral("Unexpected error occurred: ")));

    // HTTP 200 is not enough. A body with success false fails the call, and its message ends up at
    // the end of the error text.
    service().script(QStringLiteral("ai-addons/list-render-photos"), 200,
                     QJsonObject{{"success", false}, {"message", "later"}}, 1);
    EXPECT_EQ(run(addons->getRenderPhotos(1))->serviceError(),
              QStringLiteral("Unexpected error occurred: Failed to fetch render photos: later"));
}

// These helpers are static and need neither the service nor the fixture, so this is a plain TEST.
TEST(RenderPhotoRecord, FileNamesAndTruthValues)
{
    EXPECT_EQ(RenderPhotoModel::fileNameOf(QStringLiteral("  ")), QString());
    // The query is cut off and the last path segment decoded: b%20c.png?x=1 gives b c.png.
    EXPECT_EQ(RenderPhotoModel::fileNameOf(QStringLiteral("http://h.test/a/b%20c.png?x=1")), QStringLiteral("b c.png"));
    EXPECT_EQ(RenderPhotoModel::fileNameOf(QStringLiteral("plain-name.jpg")), QStringLiteral("plain-name.jpg"));
    EXPECT_EQ(RenderPhotoModel::lenientBool(QJsonValue(0)), false);
    EXPECT_EQ(RenderPhotoModel::lenientBool(QJsonValue(QJsonObject{})), std::nullopt);
    // An empty photo_data and an array leave nothing to flatten, and that is reported as no value,
    // not as an empty object.
    EXPECT_EQ(RenderPhotoModel::flatten(QJsonObject{{"photo_data", QJsonObject{}}, {"list", QJsonArray{1}}}),
              std::nullopt);
}

} // namespace
