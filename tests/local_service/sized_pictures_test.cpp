// The thumbnail host serves a sized copy of every picture the catalogue
// points at, as it does of results and rendered photos: the program asks
// for "<w>x<h>/<the picture's path>" wherever it shows a picture smaller
// than its own size.
#include "tests/local_service/picture_calls.h"

#include <QJsonArray>
#include <QUrl>

namespace zarvi::test {
namespace {

class CataloguePicturesSized : public PictureCallsFixture, public ::testing::WithParamInterface<int> {
protected:
    // The paths of the pictures the first add-on's details point at: its
    // cover, its before and after pictures and its templates'.
    QStringList cataloguePictures()
    {
        const HttpReply listed = getJson(QStringLiteral("ai-addons/list-addons"));
        const QJsonArray addons = listed.body.value(QStringLiteral("data")).toArray();
        QStringList paths;
        for (const QJsonValue& listedAddon : addons) {
            const HttpReply details = getJson(QStringLiteral("ai-addons/") + listedAddon[QStringLiteral("id")].toString());
            const QJsonObject addon = details.body.value(QStringLiteral("data")).toObject();
            const QJsonArray templates = addon.value(QStringLiteral("templates")).toArray();
            if (templates.isEmpty())
                continue;
            for (const char* field : {"addon_url", "addon_before_url", "addon_after_url"})
                paths.append(QUrl(addon.value(QLatin1String(field)).toString()).path().mid(1));
            paths.append(QUrl(templates.first()[QStringLiteral("image_url")].toString()).path().mid(1));
            break;
        }
        return paths;
    }
};

TEST_P(CataloguePicturesSized, EachCataloguePictureHasASizedCopy)
{
    const int side = GetParam();
    const QStringList paths = cataloguePictures();
    ASSERT_EQ(paths.size(), 4) << "no add-on with templates in the catalogue";
    for (const QString& path : paths) {
        ASSERT_TRUE(path.startsWith(QLatin1String("assets/"))) << path.toStdString();
        const Download original = download(address(path).toString());
        ASSERT_EQ(original.status, 200) << path.toStdString();
        const QSize full = readerView(original.bytes).second;

        const QString sizedPath = QStringLiteral("%1x%1/").arg(side) + path;
        const Download sized = download(address(sizedPath).toString());
        ASSERT_EQ(sized.status, 200) << sizedPath.toStdString();
        EXPECT_EQ(sized.contentType, QByteArray("image/png"));
        const QSize made = readerView(sized.bytes).second;
        EXPECT_EQ(made, full.scaled(side, side, Qt::KeepAspectRatio)) << sizedPath.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ThumbnailHost, CataloguePicturesSized, ::testing::Values(256, 512, 800));

} // namespace
} // namespace zarvi::test
