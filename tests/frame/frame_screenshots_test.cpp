// The signed-in frame at the three widths in the three languages: each
// shows its texts whole, fits the window and is not blank. With
// --pictures=<folder> they are also written to <folder>/frame/ for looking
// at (scripts/pictures).
#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/layout/z_page_not_found_screen.h"
#include "common/widgets/layout/z_site_template.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "features/services/update/app_controller.h"
#include "frame_fixture.h"
#include "tests/support/pictures.h"
#include "utils/constants/z_routes.h"
#include "utils/theme/z_app_theme.h"
#include "utils/version/app_repository.h"

#include <QGridLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Fixed readings, 3 of 20 for the day and 1 of 5 for exports, so that the usage chips have the
// same text in every picture.
struct Quota : HeaderQuotaReadings {
    ObservableBase changes;
    const ObservableBase& quotaChanges() const override { return changes; }
    std::optional<int> dailyUsed() const override { return 3; }
    std::optional<int> dailyLimit() const override { return 20; }
    std::optional<int> exportUsed() const override { return 1; }
    std::optional<int> exportLimit() const override { return 5; }
};
// The count of 3 makes a badge appear, and the pulse counter stays at 0, so no pulse animation is
// caught half way in a picture.
struct Badge : TaskBadgeSource {
    Observable<int> count{3};
    Observable<int> pulse{0};
    Observable<int>& badgeCount() override { return count; }
    Observable<int>& badgePulse() override { return pulse; }
};

// A stand-in card of the catalogue: a gradient picture and a name.
class SampleCard : public QWidget {
public:
    // Four cards of the minimum width, three gaps of 16 and the side margins of 24 need 4 * 100 +
    // 48 + 48 = 496, which is less than the 640 of the narrowest window.
    SampleCard(QString name, QColor tint) : m_name(std::move(name)), m_tint(tint) { setMinimumSize(100, 200); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The inset of half a pixel puts the one-pixel outline on whole pixels and keeps its right
        // and bottom edges inside the widget.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(card, QColor(0x16, 0x16, 0x18));
        p.setPen(QPen(QColor(0x26, 0x26, 0x2A), 1));
        p.drawPath(card);
        // The 52 left free below hold the name. At the minimum height of 200 the picture runs from
        // y 8 to 148 and the name box from 156 to 192.
        const QRectF picture = QRectF(rect()).adjusted(8, 8, -8, -52);
        QLinearGradient g(picture.topLeft(), picture.bottomRight());
        g.setColorAt(0, m_tint);
        g.setColorAt(1, m_tint.darker(320));
        QPainterPath pic;
        pic.addRoundedRect(picture, 8, 8);
        p.fillPath(pic, g);
        p.setFont(ZAppTheme::font(14, 500));
        p.setPen(zPalette().textPrimary);
        p.drawText(QRectF(14, height() - 44, width() - 28, 36), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    }

private:
    QString m_name;
    QColor m_tint;
};

// Builds the page in the global container. Only Chinese has sample texts of its own; the
// Vietnamese round shows the English ones inside a Vietnamese frame.
QWidget* samplePage(bool chinese)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    ZSectionHeader::Options title;
    title.title = chinese ? QString::fromUtf8("AI 工具") : QStringLiteral("AI Tools");
    title.subtitle = chinese ? QString::fromUtf8("选择一个工具开始编辑你的照片")
                             : QStringLiteral("Pick a tool to start editing your photos");
    title.pushToHeader = true;
    column->addWidget(new ZSectionHeader(title));
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    const QStringList names = chinese ? QStringList{QString::fromUtf8("超清放大"), QString::fromUtf8("背景替换"),
                                                    QString::fromUtf8("人像光效"), QString::fromUtf8("换脸"),
                                                    QString::fromUtf8("皮肤修饰"), QString::fromUtf8("证件照"),
                                                    QString::fromUtf8("物体移除"), QString::fromUtf8("风格迁移")}
                                      : QStringList{QStringLiteral("Upscale"),        QStringLiteral("Background"),
                                                    QStringLiteral("Portrait light"), QStringLiteral("Face swap"),
                                                    QStringLiteral("Skin retouch"),   QStringLiteral("ID photo"),
                                                    QStringLiteral("Remove object"),  QStringLiteral("Style transfer")};
    // One tint for each of the eight names. The loop below runs over the names and indexes this
    // array unchecked, so a ninth name needs a ninth tint.
    const QColor tints[] = {QColor(0xD9, 0x2D, 0x20), QColor(0x25, 0x57, 0xC7), QColor(0xF7, 0x90, 0x09),
                            QColor(0x7A, 0x2E, 0xD8), QColor(0xE0, 0x4F, 0x8A), QColor(0x12, 0xA1, 0x8C),
                            QColor(0x5C, 0x6B, 0x80), QColor(0xB4, 0x23, 0x18)};
    // Fills rows of four: index 5, "ID photo", lands in row 1, column 1.
    for (int i = 0; i < names.size(); ++i)
        grid->addWidget(new SampleCard(names.at(i), tints[i]), i / 4, i % 4);
    // The stretch gives the grid the height that the title does not use, so the cards grow with
    // the window.
    column->addLayout(grid, 1);
    ZSiteTemplate::Options options;
    options.content = content;
    options.showGradientOverlay = true;
    return new ZSiteTemplate(ServiceContainer::instance(), options);
}

class FrameScreenshots : public FrameTest {
protected:
    void SetUp() override
    {
        // The base goes first because it empties the container; services put in earlier would be
        // lost.
        FrameTest::SetUp();
        ServiceContainer& c = ServiceContainer::instance();
        c.put<HeaderQuotaReadings>(new Quota, true);
        c.put<TaskBadgeSource>(new Badge, true);
        // The request function answers every call with a null JSON value, so the repository needs
        // no server.
        m_repository = std::make_unique<AppRepository>(
            nullptr, [](JsonGetRequest) -> QCoro::Task<QJsonValue> { co_return QJsonValue(); });
        auto* app = c.put(new AppController(m_repository.get()), true);
        // Lets work queued while the controller was made run out before the release is set by hand
        // below.
        settle();
        AppReleaseModel release = AppReleaseModel::empty();
        release.id = QStringLiteral("rel-130");
        // Higher than the 1.21.1 that the fixture's installedVersion hook reports, so the release
        // stands for a newer version.
        release.version = QStringLiteral("1.30.0");
        release.isActive = true;
        release.platform = QStringLiteral("windows");
        release.channel = QStringLiteral("stable");
        release.downloadUrl = QStringLiteral("https://downloads.example.com/zarvi.exe");
        app->latestRelease().set(release);
    }
    void TearDown() override
    {
        // The controller was given a plain pointer to the repository, so the container is emptied
        // before the repository is destroyed.
        FrameTest::TearDown();
        m_repository.reset();
    }
    // Settles first, because section titles and layout changes arrive through the event loop. The
    // name also names the picture, so each state has to pass one of its own.
    void check(const QString& name)
    {
        settle();
        test::expectShowsWhole(window.get(), name);
        test::writePicture(test::grabPicture(window.get()), QStringLiteral("frame"), name);
    }

private:
    std::unique_ptr<AppRepository> m_repository;
};

// Three languages times three sizes give nine frames; the open drawer at tablet width adds one for
// each language and the page at the end one more, thirteen checks in all.
TEST_F(FrameScreenshots, FrameAtThreeWidthsInTwoLanguages)
{
    struct Size {
        const char* name;
        int width, height;
        ZResponsiveWidget::Frame frame;
    };
    const Size sizes[] = {{"desktop", 1440, 900, ZResponsiveWidget::Frame::desktop},
                          {"tablet", 1024, 768, ZResponsiveWidget::Frame::tablet},
                          {"mobile", 640, 900, ZResponsiveWidget::Frame::mobile}};
    for (AppLocale locale : {AppLocale::vi, AppLocale::en, AppLocale::zhCn}) {
        const bool chinese = locale == AppLocale::zhCn;
        // Set before the page is built, so that its texts are made in this language from the
        // start.
        LocaleSettings::instance().setLocale(locale);
        for (const Size& size : sizes) {
            SCOPED_TRACE(size.name);
            // The flag is captured by value because the fixture stores the builder beyond this
            // round of the loop.
            setPage(ZRoutes::addons, [chinese] { return samplePage(chinese); });
            Navigator& nav = startNavigator(ZRoutes::addons, size.width, size.height);
            // The cast gives null when the top page is no ZSiteTemplate, and the assertion then
            // stops the test before the pointer is used.
            auto* page = qobject_cast<ZSiteTemplate*>(nav.widgetOf(nav.top()->id));
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->currentFrame(), size.frame);
            const QString lang = QLatin1String(appLocaleLanguageCode(locale).data());
            check(QStringLiteral("frame_%1_%2").arg(QLatin1String(size.name), lang));
            if (size.frame == ZResponsiveWidget::Frame::tablet) {
                page->scaffold()->openDrawer();
                // Ends the slide at once, so the drawer's x can be compared with its final 0
                // without waiting for the animation.
                page->scaffold()->finishTransition();
                EXPECT_EQ(page->scaffold()->drawer()->x(), 0);
                check(QStringLiteral("frame_tablet_drawer_%1").arg(lang));
            }
            // Takes the navigator and the page along, so `nav` and `page` are invalid from here
            // on. The language then changes with no page of the previous round left open.
            window.reset();
            settle();
        }
    }
    // The unmatched-route page.
    LocaleSettings::instance().setLocale(AppLocale::en);
    // Borrows the profile route to open the page by a known name; what is checked here is its
    // look, not how a route fails to match.
    setPage(ZRoutes::profile, [] { return new ZPageNotFoundScreen(ServiceContainer::instance()); });
    startNavigator(ZRoutes::profile, 1440, 900);
    check(QStringLiteral("page_not_found"));
}

} // namespace
