// Pictures of the catalogue and favourites screens in Vietnamese, English
// and Chinese, written by scripts/pictures (catalogue/)
// for looking at. Each picture is checked for texts cut off by their label.
#include "common/widgets/header/z_section_header.h"
#include "common/widgets/upload/addon_before_after_preview.h"
#include "common/widgets/z_text_app_field.h"
#include "core/service_container.h"
#include "localization/locale_settings.h"
#include "tests/catalogue/catalogue_screens_support.h"
#include "tests/support/pictures.h"
#include "tools/local_service/service_state.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_loaders.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The suffix ends the name of each picture, so three languages give three pictures such as
// catalogue_vi and catalogue_zh_CN, and it labels the failures of its pass.
struct Locale {
    AppLocale locale;
    const char* suffix;
};
const Locale kLocales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};

class CataloguePictures : public CatalogueScreensTest {
protected:
    // Polls the cards until the previews of the visible ones have settled; a card that is not
    // visible cannot hold up the wait. A timeout fails the test but returns from this helper
    // alone, so save() still goes on to write its picture.
    void waitForPictures()
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                for (AddonCard* card : window->findChildren<AddonCard*>())
                    if (card->isVisible() && !card->preview()->isSettled())
                        return false;
                return true;
            },
            15000));
    }
    // Labels on screen whose one-line text is wider than the label. The
    // frame's title and subtitle shorten themselves with an ellipsis by
    // design and are left out.
    QStringList clippedLabels() const
    {
        QStringList clipped;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Wrapped labels may run over several lines, a picture label has no text to cut, and
            // measuring rich text would count its tags as letters.
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
                label->textFormat() == Qt::RichText || !label->pixmap().isNull())
                continue;
            bool inSectionHeader = false;
            // A label can sit at any depth inside the header, so the whole chain of parents is
            // searched up to the window.
            for (QWidget* w = label->parentWidget(); w && !inSectionHeader; w = w->parentWidget())
                inSectionHeader = qobject_cast<ZSectionHeader*>(w) != nullptr;
            if (inSectionHeader)
                continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            // One pixel of slack for rounding: a text 101 wide in a label 100 wide passes, 102 is
            // reported.
            if (needed > label->contentsRect().width() + 1)
                clipped.append(label->text());
        }
        return clipped;
    }
    void save(const QString& name)
    {
        // The screen must be laid out before the cards are looked at, and the clock moves only
        // after the pictures are in. The second settle() handles what the clock step set off, so
        // the grab shows a screen at rest.
        settle();
        waitForPictures();
        clock.advance(400); // notifications and dialogs at the end of their slides
        settle();
        window->repaint();
        const QImage picture = test::grabPicture(window.get());
        test::writePicture(picture, QStringLiteral("catalogue"), name);
        QSet<QRgb> colours;
        // Every seventh pixel both ways is enough to tell a drawn screen from a blank one: 1440 by
        // 900 gives 206 by 129 samples. The picture is already written by now, so it can be looked
        // at even when a check fails.
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 7)
                colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 8) << name.toStdString() << ": more than a flat page";
        EXPECT_EQ(clippedLabels(), QStringList()) << name.toStdString();
    }
    void restart()
    {
        // The window goes first, because its screens were built with the holder and the container
        // emptied below. The null controller then makes the next openScreen() start a new holder,
        // unless the test starts one itself.
        window.reset();
        settle();
        ServiceContainer::instance().clear();
        controller = nullptr;
        ZLoaders::resetForTests();
        service().clearSwitches();
    }
};

TEST_F(CataloguePictures, CatalogueSearchAndErrorInThreeLanguages)
{
    for (const Locale& l : kLocales) {
        SCOPED_TRACE(l.suffix);
        const QString suffix = QString::fromLatin1(l.suffix);
        restart();
        LocaleSettings::instance().setLocale(l.locale);
        openScreen(ZRoutes::addons);
        // One card is hovered beside others at rest, so the picture shows both looks. Its whole
        // description has to fit in each language.
        AddonCard* hovered = grid()->flow()->cards().at(1);
        hovered->setHoverValue(1.0);
        EXPECT_FALSE(hovered->isDescriptionCut());
        save(QStringLiteral("catalogue_") + suffix);

        QTest::keyClicks(searchField()->field()->lineEdit(), QStringLiteral("zzz"));
        ASSERT_EQ(grid()->view(), AddonsGrid::View::noResult);
        save(QStringLiteral("no_result_") + suffix);

        restart();
        // The failure has to be arranged before startController(), whose first load is to meet it.
        // openScreen() is then told not to wait, since its wait needs a list with add-ons in it.
        service().failNext(kListPath, 502, 502, QStringLiteral("Connection refused"));
        startController();
        ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }, 15000));
        openScreen(ZRoutes::addons, false);
        ASSERT_EQ(grid()->view(), AddonsGrid::View::loadError);
        save(QStringLiteral("error_") + suffix);
    }
}

TEST_F(CataloguePictures, FavouritesEmptyAndFilledInThreeLanguages)
{
    for (const Locale& l : kLocales) {
        SCOPED_TRACE(l.suffix);
        const QString suffix = QString::fromLatin1(l.suffix);
        restart();
        // Set before openScreen() starts the holder. restart() clears only the service's switches,
        // so with one user the stars of the vi pass could still be there in the en pass, where an
        // empty view is expected.
        userId = QStringLiteral("user-") + suffix; // favourites of their own
        LocaleSettings::instance().setLocale(l.locale);
        openScreen(ZRoutes::addonFavorite);
        ASSERT_EQ(grid()->view(), AddonsGrid::View::emptyFavorites);
        save(QStringLiteral("favorites_empty_") + suffix);

        for (const QString& key : {QStringLiteral("upscale"), QStringLiteral("background-replace"),
                                   QStringLiteral("lighting-effect"), QStringLiteral("fashion-tryon")})
            run(controller->toggleFavorite(shown(key)));
        settle();
        ASSERT_EQ(grid()->view(), AddonsGrid::View::cards);
        ASSERT_EQ(grid()->flow()->cards().size(), 4);
        save(QStringLiteral("favorites_filled_") + suffix);
    }
}

TEST_F(CataloguePictures, TabletAndMobileWidths)
{
    // A fieldWidth of 0 stands for a search field that is not shown.
    struct Width {
        const char* name;
        int width;
        int fieldWidth;
    };
    const Width widths[] = {{"tablet", 1100, AddonSearchField::kTabletWidth}, {"mobile", 700, 0}};
    for (const Width& w : widths) {
        SCOPED_TRACE(w.name);
        restart();
        LocaleSettings::instance().setLocale(AppLocale::vi);
        // 1100 lies in the tablet range of 768 to 1365, and 700 is below it, where the field gets
        // width 0.
        openScreen(ZRoutes::addons, true, w.width, 860);
        AddonSearchField* field = searchField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->width(), w.fieldWidth);
        EXPECT_EQ(field->field()->isVisible(), w.fieldWidth > 0);
        save(QStringLiteral("catalogue_%1_vi").arg(QString::fromLatin1(w.name)));
    }
}

TEST_F(CataloguePictures, UpdateDialogInThreeLanguages)
{
    // The edit is made in the service, which restart() keeps, so once before the loop is enough
    // for all three languages. With 1.4.2 installed, a minimum of 9.0.0 brings up the dialog.
    local_service::ServiceState::of(service()).editAddon(QStringLiteral("portrait"))->supportedAppVersions =
        QJsonArray{QStringLiteral(">=9.0.0")};
    for (const Locale& l : kLocales) {
        SCOPED_TRACE(l.suffix);
        restart();
        LocaleSettings::instance().setLocale(l.locale);
        openScreen(ZRoutes::addons);
        grid()->cardFor(QStringLiteral("portrait"))->_triggerClick();
        ASSERT_TRUE(waitForOpening());
        // waitForOpening() is also content with the details page, so this makes sure that it was
        // the dialog.
        ASSERT_TRUE(routeNames().contains(QStringLiteral("ZAddonVersionUpdateDialog")));
        save(QStringLiteral("update_dialog_") + QString::fromLatin1(l.suffix));
    }
}

} // namespace
