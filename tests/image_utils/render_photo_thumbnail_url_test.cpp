// The one rule that turns a content-network address into a thumbnail address.
#include "utils/image/render_photo_thumbnail_url.h"

#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

const RenderPhotoHosts kHosts{QStringLiteral("cdn.zarvi.test"), QStringLiteral("thumb.zarvi.test")};

struct ThumbCase {
    const char* name;
    const char* url;
    int width, height;
    const char* expected;
};

class ThumbnailUrl : public ::testing::TestWithParam<ThumbCase> {};

TEST_P(ThumbnailUrl, FollowsTheContentNetworkRule)
{
    const ThumbCase& t = GetParam();
    EXPECT_EQ(buildRenderPhotoThumbnailUrl(QString::fromUtf8(t.url), {.width = t.width, .height = t.height}, kHosts),
              QString::fromUtf8(t.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ThumbnailUrl,
    ::testing::Values(
        // Width first, always https, the encoded path and the query kept.
        ThumbCase{"Example", "http://cdn.zarvi.test/renders/a%20b.jpg?v=2", 258, 375,
                  "https://thumb.zarvi.test/258x375/renders/a%20b.jpg?v=2"},
        ThumbCase{"Square", "https://cdn.zarvi.test/renders/a.png", 800, 800,
                  "https://thumb.zarvi.test/800x800/renders/a.png"},
        ThumbCase{"OtherHostTrimmed", "   https://other.test/a b.png?x=1#top  ", 258, 375,
                  "https://other.test/a b.png?x=1#top"},
        ThumbCase{"CapitalSchemeAndHost", "HTTPS://CDN.Zarvi.TEST/Renders/A.png", 10, 20,
                  "https://thumb.zarvi.test/10x20/Renders/A.png"},
        ThumbCase{"PortAndFragmentDroppedQueryKept", "https://cdn.zarvi.test:8443/a.png?w=1&h=2#frag", 10, 20,
                  "https://thumb.zarvi.test/10x20/a.png?w=1&h=2"},
        ThumbCase{"UserInformationDropped", "https://user:pw@cdn.zarvi.test/a.png", 10, 20,
                  "https://thumb.zarvi.test/10x20/a.png"},
        ThumbCase{"ClampedSides", "https://cdn.zarvi.test/a.png", 0, 5000, "https://thumb.zarvi.test/1x4096/a.png"},
        ThumbCase{"ClampedTheOtherWay", " https://cdn.zarvi.test/a.png ", 9000, -3,
                  "https://thumb.zarvi.test/4096x1/a.png"},
        ThumbCase{"EmptyPath", "https://cdn.zarvi.test", 10, 20, "https://cdn.zarvi.test"},
        ThumbCase{"RootPath", "https://cdn.zarvi.test/?v=1", 10, 20, "https://cdn.zarvi.test/?v=1"},
        ThumbCase{"TwoLeadingSlashesKeepOne", "https://cdn.zarvi.test//a.png", 258, 375,
                  "https://thumb.zarvi.test/258x375//a.png"},
        ThumbCase{"EmptyQueryMarkKept", "https://cdn.zarvi.test/a.png?", 10, 20,
                  "https://thumb.zarvi.test/10x20/a.png?"},
        ThumbCase{"RelativePath", " renders/a.png ", 10, 20, "renders/a.png"},
        ThumbCase{"LocalFile", "/home/u/a.png", 10, 20, "/home/u/a.png"},
        ThumbCase{"FileAddress", "file:///home/u/a.png", 10, 20, "file:///home/u/a.png"},
        ThumbCase{"DataAddress", "data:image/png;base64,iVBORw0KGgo=", 10, 20, "data:image/png;base64,iVBORw0KGgo="},
        ThumbCase{"OtherScheme", "ftp://cdn.zarvi.test/a.png", 10, 20, "ftp://cdn.zarvi.test/a.png"},
        ThumbCase{"ContentHostAsSubdomain", "https://x.cdn.zarvi.test/a.png", 10, 20, "https://x.cdn.zarvi.test/a.png"},
        ThumbCase{"Unparsable", " http://cdn.zarvi.test:99999/a.png ", 10, 20, "http://cdn.zarvi.test:99999/a.png"},
        ThumbCase{"Blank", "   ", 10, 20, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThumbnailHosts, AContentHostSettingWithCapitalsOrAPortNeverMatches)
{
    for (const char* setting : {"CDN.zarvi.test", "cdn.zarvi.test:443", "https://cdn.zarvi.test", ""}) {
        SCOPED_TRACE(setting);
        const RenderPhotoHosts hosts{QString::fromUtf8(setting), QStringLiteral("thumb.zarvi.test")};
        for (const char* url : {"https://cdn.zarvi.test/a.png", "https://CDN.zarvi.test:443/a.png"})
            EXPECT_EQ(buildRenderPhotoThumbnailUrl(QString::fromUtf8(url), {.width = 10, .height = 20}, hosts),
                      QString::fromUtf8(url));
    }
}

TEST(ThumbnailHosts, TheLocalServiceAsThumbnailServiceKeepsItsSchemeAndPort)
{
    const RenderPhotoHosts hosts{QStringLiteral("127.0.0.1"), QStringLiteral("http://127.0.0.1:8123")};
    EXPECT_EQ(buildRenderPhotoThumbnailUrl(QStringLiteral("http://127.0.0.1:8123/results/r.png"),
                                           {.width = 20, .height = 10}, hosts),
              QStringLiteral("http://127.0.0.1:8123/20x10/results/r.png"));
    // The source's port is not the thumbnail's: any port of the content host.
    EXPECT_EQ(buildRenderPhotoThumbnailUrl(QStringLiteral("http://127.0.0.1:9000/results/r.png?v=3#x"),
                                           {.width = 20, .height = 10}, hosts),
              QStringLiteral("http://127.0.0.1:8123/20x10/results/r.png?v=3"));
    // Another host stays as it is.
    EXPECT_EQ(
        buildRenderPhotoThumbnailUrl(QStringLiteral("http://127.0.0.2:8123/r.png"), {.width = 20, .height = 10}, hosts),
        QStringLiteral("http://127.0.0.2:8123/r.png"));
}

TEST(ThumbnailHosts, WithoutAUsableThumbnailHostNothingIsRewritten)
{
    for (const char* thumbnail : {"", "  ", "ftp://thumb.zarvi.test", "http://"}) {
        SCOPED_TRACE(thumbnail);
        const RenderPhotoHosts hosts{QStringLiteral("cdn.zarvi.test"), QString::fromUtf8(thumbnail)};
        EXPECT_EQ(buildRenderPhotoThumbnailUrl(QStringLiteral(" https://cdn.zarvi.test/a.png "),
                                               {.width = 10, .height = 20}, hosts),
                  QStringLiteral("https://cdn.zarvi.test/a.png"));
    }
}

} // namespace
} // namespace zarvi::test
