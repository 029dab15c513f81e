// The local photo service's strict row checks of the portrait add-ons'
// submits, over real HTTP: rows the client builds are taken, a wrong key,
// type or value is refused with 400 naming it, and a switch changes an
// add-on's configuration.
#include "tests/portrait_tools/portrait_tools_support.h"
#include "tools/local_service/service_state.h"
#include "utils/constants/enums.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;

namespace {

using local_service::ServiceState;

// Submits one-row batches to the local photo service through the client's AddonRepository and
// compares each reply with the outcome a table expects. The fixture stores one file per test, and
// its address and id go into the rows. A table entry with a null key must be accepted; otherwise
// the refusal must carry that key in its error data. The tests share the service state behind
// state(), which they also use to read template numbers, change an add-on's configuration and
// store a picture with real dimensions.
QByteArray pngBytes(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

class BatchRowChecks : public PortraitToolsTest {
protected:
    // The base set-up has to run first, because state() looks the service up through service().
    void SetUp() override
    {
        PortraitToolsTest::SetUp();
        // Far above the 25 rows of the largest table, so that no row is turned down for the number
        // of submits before it instead of for its content.
        state().concurrentLimit = 1000;
        // The content is plain text, not a decodable picture. That is enough for rows that only
        // name an address and an id; the retouch test stores a real PNG because its boxes are
        // measured against the picture. The file is stored under upscale, yet rows of other
        // add-ons name it too and are accepted.
        const auto& file = state().storeFile(QStringLiteral("face.png"), "image/png", QByteArray("png-bytes"),
                                             QStringLiteral("addon"), QStringLiteral("upscale"));
        fileId = file.id;
        url = state().fileUrl(file);
    }
    local_service::ServiceState& state() { return local_service::ServiceState::of(service()); }
    // Sends exactly one row per batch, so a refusal can only be about that row. The run() helper
    // hands back the finished reply, which lets the tables be walked in a plain loop.
    AddonBatchSubmitResponse submit(Addons addon, const QJsonObject& row)
    {
        return run(ServiceContainer::instance().find<AddonRepository>().submit(addon, {row}));
    }
    // Works on its own copy of the row, adding the address and, unless told otherwise, the file
    // id. Passing false leaves file_id out altogether, which is a different case from sending it
    // as null.
    QJsonObject withImage(QJsonObject row, bool fileKey = true) const
    {
        row.insert("image_url", url);
        if (fileKey)
            row.insert("file_id", fileId);
        return row;
    }
    QString fileId;
    QString url;
};

TEST_F(BatchRowChecks, RowsAreCheckedKeyByKey)
{
    // Read from the service's own list, so the accepted portrait rows do not depend on a fixed
    // number. The list must have at least one entry. The order is held as text and turned back
    // with toInt() where a row needs it.
    const QString firstPortraitOrder = QString::number(state().addon("portrait")->templates.first().order);
    // The rows are built here from url and fileId, so both must be set already. Neighbouring
    // entries mark the edges: scale 2 and 4 pass while 3 and the text "4" do not; a null file_id
    // passes while an absent one is refused; age 0 passes and -1 does not. A portrait row takes a
    // template or a prompt: with both the reply names prompt, with neither it names template_id.
    const struct {
        const char* name;
        Addons addon;
        QJsonObject row;
        const char* wrongKey; // null: accepted
    } cases[] = {
        {"upscale 4", Addons::upscale, withImage({{"scale", 4}}), nullptr},
        {"upscale null file", Addons::upscale,
         QJsonObject{{"image_url", url}, {"file_id", QJsonValue::Null}, {"scale", 2}}, nullptr},
        {"upscale 3", Addons::upscale, withImage({{"scale", 3}}), "scale"},
        {"upscale text scale", Addons::upscale, withImage({{"scale", "4"}}), "scale"},
        {"upscale unknown key", Addons::upscale, withImage({{"scale", 2}, {"scale_factor", 2}}), "scale_factor"},
        {"upscale no file key", Addons::upscale, withImage({{"scale", 2}}, false), "file_id"},
        {"upscale unknown file", Addons::upscale, QJsonObject{{"image_url", url}, {"file_id", "nope"}, {"scale", 2}},
         "file_id"},
        {"upscale foreign address", Addons::upscale,
         QJsonObject{{"image_url", "https://elsewhere.test/a.png"}, {"file_id", fileId}, {"scale", 2}}, "image_url"},
        {"prompt edit", Addons::promptEdit, withImage({{"prompt", "sky"}}), nullptr},
        {"prompt edit blank", Addons::promptEdit, withImage({{"prompt", "   "}}), "prompt"},
        {"prompt edit 4001", Addons::promptEdit, withImage({{"prompt", QString(4001, QLatin1Char('a'))}}), "prompt"},
        {"portrait template", Addons::portrait, withImage({{"template_id", firstPortraitOrder.toInt()}}), nullptr},
        {"portrait prompt", Addons::portrait, withImage({{"prompt", "calm"}}), nullptr},
        {"portrait unknown template", Addons::portrait, withImage({{"template_id", 999}}), "template_id"},
        {"portrait both", Addons::portrait, withImage({{"template_id", firstPortraitOrder.toInt()}, {"prompt", "x"}}),
         "prompt"},
        {"portrait neither", Addons::portrait, withImage({}), "template_id"},
        {"restore full", Addons::restoreColorize,
         QJsonObject{{"image_url", url}, {"draw_hair", true}, {"signature", false}, {"prompt", "old"}, {"age", 0}},
         nullptr},
        {"restore negative age", Addons::restoreColorize, QJsonObject{{"image_url", url}, {"age", -1}}, "age"},
        {"restore text switch", Addons::restoreColorize, QJsonObject{{"image_url", url}, {"asian", "yes"}}, "asian"},
        {"restore no address", Addons::restoreColorize, QJsonObject{{"asian", true}}, "image_url"},
        {"body shape 4", Addons::bodyShape, withImage({{"level", 4}}), nullptr},
        {"body shape 0", Addons::bodyShape, withImage({{"level", 0}}), "level"},
        {"body shape 2.5", Addons::bodyShape, withImage({{"level", 2.5}}), "level"},
        {"enhance face", Addons::enhanceFace, QJsonObject{{"image_url", url}}, nullptr},
        {"enhance face with prompt", Addons::enhanceFace, QJsonObject{{"image_url", url}, {"prompt", "x"}}, "prompt"},
    };
    for (const auto& c : cases) {
        const AddonBatchSubmitResponse reply = submit(c.addon, c.row);
        if (!c.wrongKey) {
            EXPECT_TRUE(reply.success) << c.name << ": " << reply.getCombinedErrorMessage().toStdString();
            // An accepted row has no error to look into, so the checks below are skipped.
            continue;
        }
        EXPECT_FALSE(reply.success) << c.name;
        // Stops the whole test, not just this row, because the next lines dereference the error.
        ASSERT_TRUE(reply.error) << c.name;
        EXPECT_EQ(reply.error->i18nKey, QStringLiteral("error.validation.invalid_field")) << c.name;
        // The key is looked for with its quotation marks. Without them a message about
        // "scale_factor" would also satisfy a search for scale.
        EXPECT_TRUE(reply.error->message.contains(QLatin1Char('"') + QLatin1String(c.wrongKey) + QLatin1Char('"')))
            << c.name << ": " << reply.error->message.toStdString();
        // With no data the empty object yields an empty key, so the comparison fails with the
        // row's name instead of reading an empty optional.
        const QJsonObject data = reply.error->data.value_or(QJsonObject());
        EXPECT_EQ(data.value("key").toString(), QLatin1String(c.wrongKey)) << c.name;
    }
}

TEST_F(BatchRowChecks, ASwitchedOffRestoreOptionIsRefused)
{
    // Two options are switched off with a real false, the third is given the text "no". The last
    // row below shows that the text does not switch asian off.
    ASSERT_TRUE(state().setAddonConfig(
        QStringLiteral("restore-colorize"),
        QJsonObject{{"supports_signature", false}, {"supports_prompt", false}, {"supports_asian", "no"}}));
    // An unknown add-on name is reported by the return value.
    EXPECT_FALSE(state().setAddonConfig(QStringLiteral("no-such-addon"), {}));
    // The signature row sends false and is still refused: with the option off the key itself is
    // not allowed, whatever its value.
    const struct {
        QJsonObject row;
        const char* wrongKey;
    } cases[] = {
        {QJsonObject{{"image_url", url}, {"signature", false}}, "signature"},
        {QJsonObject{{"image_url", url}, {"prompt", "old"}}, "prompt"},
        {QJsonObject{{"image_url", url}, {"asian", true}, {"draw_hair", false}}, nullptr},
    };
    for (const auto& c : cases) {
        const AddonBatchSubmitResponse reply = submit(Addons::restoreColorize, c.row);
        // One comparison covers both outcomes: a null key expects success, any other key expects a
        // refusal.
        EXPECT_EQ(reply.success, !c.wrongKey) << (c.wrongKey ? c.wrongKey : "accepted");
        if (c.wrongKey) {
            ASSERT_TRUE(reply.error);
            EXPECT_EQ(reply.error->data.value_or(QJsonObject()).value("key").toString(), QLatin1String(c.wrongKey));
        }
    }
}

TEST_F(BatchRowChecks, RetouchRowsNameTheirImageInsideSourceImage)
{
    // A decodable picture, 200 by 100 pixels, gives the service a size to hold the boxes against.
    const auto& picture = state().storeFile(QStringLiteral("two.png"), "image/png", pngBytes(QSize(200, 100)),
                                            QStringLiteral("addon"), QStringLiteral("face-retouch"));
    // The box runs from (10, 10) to (50, 60), inside 200 by 100. The copies below change only the
    // box: 250 passes the width of 200, and the other list has three numbers where four are
    // needed.
    const QJsonObject inside{{"original_file", state().fileUrl(picture)},
                             {"file_id", picture.id},
                             {"xyxy", QJsonArray{QJsonArray{10, 10, 50, 60}}}};
    QJsonObject outside = inside;
    outside.insert("xyxy", QJsonArray{QJsonArray{10, 10, 250, 60}});
    QJsonObject threeCorners = inside;
    threeCorners.insert("xyxy", QJsonArray{QJsonArray{10, 10, 50}});
    const ServiceState::Template first = state().addon("face-retouch")->templates.at(0);
    const ServiceState::Template second = state().addon("face-retouch")->templates.at(1);
    // The table depends on this. With equal categories the two-template map would collapse into
    // one key, and the wrong-category row would be a correct one.
    ASSERT_NE(first.category, second.category);
    const int makeupOrder = state().addon("makeup-retouch")->templates.first().order;
    // A complete skin row that is accepted with a null prompt and no template, so the two variants
    // below each differ from a valid row.
    QJsonObject skinRow{{"image_url", url},       {"file_id", fileId},        {"prompt", QJsonValue::Null},
                        {"smooth_skin", true},    {"skin_lightening", false}, {"white_pink_skin", false},
                        {"facial_detail", false}, {"skin_tone", false}};
    QJsonObject skinWithoutFlag = skinRow;
    // The removed flag was false, and its absence is still refused: a flag that is off must be
    // sent, not left out.
    skinWithoutFlag.remove("skin_tone");
    QJsonObject skinTextPrompt = skinRow;
    // Unlike a portrait row, a skin row may carry a prompt and a template together.
    skinTextPrompt.insert("prompt", "soft");
    skinTextPrompt.insert("template_id", state().addon("skin-retouch")->templates.first().order);
    // A face row maps category to template order and needs at least one template or a non-empty
    // prompt; with neither, the reply names template. The prompt key must be there even when
    // templates are chosen or the map is empty. Makeup takes a single template_id instead and
    // refuses the template map, even an empty one.
    const struct {
        const char* name;
        Addons addon;
        QJsonObject row;
        const char* wrongKey;
    } cases[] = {
        {"face two categories", Addons::faceRetouch,
         QJsonObject{{"source_image", inside},
                     {"template", QJsonObject{{first.category, first.order}, {second.category, second.order}}},
                     {"prompt", "a, b"}},
         nullptr},
        {"face prompt only", Addons::faceRetouch,
         QJsonObject{{"source_image", inside}, {"template", QJsonObject{}}, {"prompt", "soft"}}, nullptr},
        {"face nothing chosen", Addons::faceRetouch,
         QJsonObject{{"source_image", inside}, {"template", QJsonObject{}}, {"prompt", ""}}, "template"},
        {"face wrong category", Addons::faceRetouch,
         QJsonObject{
             {"source_image", inside}, {"template", QJsonObject{{second.category, first.order}}}, {"prompt", ""}},
         "template"},
        {"face box outside", Addons::faceRetouch,
         QJsonObject{{"source_image", outside}, {"template", QJsonObject{}}, {"prompt", "x"}}, "source_image"},
        {"face three corners", Addons::faceRetouch,
         QJsonObject{{"source_image", threeCorners}, {"template", QJsonObject{}}, {"prompt", "x"}}, "source_image"},
        {"face flat row", Addons::faceRetouch,
         QJsonObject{{"image_url", url}, {"file_id", fileId}, {"template", QJsonObject{}}, {"prompt", "x"}}, "file_id"},
        {"face no prompt key", Addons::faceRetouch, QJsonObject{{"source_image", inside}, {"template", QJsonObject{}}},
         "prompt"},
        {"makeup template", Addons::makeupRetouch, QJsonObject{{"source_image", inside}, {"template_id", makeupOrder}},
         nullptr},
        {"makeup prompt", Addons::makeupRetouch, QJsonObject{{"source_image", inside}, {"prompt", "red"}}, nullptr},
        {"makeup neither", Addons::makeupRetouch, QJsonObject{{"source_image", inside}}, "template_id"},
        {"makeup template map", Addons::makeupRetouch,
         QJsonObject{{"source_image", inside}, {"prompt", "red"}, {"template", QJsonObject{}}}, "template"},
        {"skin flags", Addons::skinRetouch, skinRow, nullptr},
        {"skin prompt and template", Addons::skinRetouch, skinTextPrompt, nullptr},
        {"skin missing flag", Addons::skinRetouch, skinWithoutFlag, "skin_tone"},
    };
    for (const auto& c : cases) {
        const AddonBatchSubmitResponse reply = submit(c.addon, c.row);
        if (!c.wrongKey) {
            EXPECT_TRUE(reply.success) << c.name << ": " << reply.getCombinedErrorMessage().toStdString();
            continue;
        }
        EXPECT_FALSE(reply.success) << c.name;
        ASSERT_TRUE(reply.error) << c.name;
        // Only the key in the error data is compared here; the message is printed to help when a
        // row fails.
        EXPECT_EQ(reply.error->data.value_or(QJsonObject()).value("key").toString(), QLatin1String(c.wrongKey))
            << c.name << ": " << reply.error->message.toStdString();
    }
}

} // namespace
