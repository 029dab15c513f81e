// The catalogue and favourites screens: what the grid shows, the search
// field, the card's click rule, opening an add-on and its version gate,
// the preloads and the image cache's address rule.
#include "common/widgets/button_primary.h"
#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/upload/addon_before_after_preview.h"
#include "common/widgets/z_load_error_widget.h"
#include "common/widgets/z_text_app_field.h"
#include "core/frame.h"
#include "core/service_container.h"
#include "data/repositories/addon_repository.h"
#include "features/services/preferences/saved_images_controller.h"
#include "localization/locale_settings.h"
#include "tests/catalogue/catalogue_screens_support.h"
#include "tests/support/pictures.h"
#include "tools/local_service/service_state.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_clock_animation.h"
#include "utils/storage/key_value_store.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace zarvi;
using namespace zarvi::test;

namespace {

local_service::ServiceState& stateOf(local_service::LocalPhotoService& service)
{
    return local_service::ServiceState::of(service);
}

// The first card that starts below the grid's first screen; none when all
// fit on it.
AddonCard* firstCardBelowTheScreen(AddonsGrid* grid)
{
    // Positions are compared without the scroll offset, so this is meant for a grid scrolled to
    // its top. A row that starts on the first screen and runs past its lower edge does not count.
    const int shown = grid->scrollArea()->viewport()->height();
    for (AddonCard* card : grid->flow()->cards())
        if (card->y() > shown)
            return card;
    return nullptr;
}

QString dialogText(QWidget* root)
{
    // The line break after each text keeps two neighbouring labels from running together into a
    // match that neither of them shows.
    QString all;
    for (QLabel* label : root->findChildren<QLabel*>())
        all += label->text() + QLatin1Char('\n');
    return all;
}

TEST_F(CatalogueScreensTest, TheCatalogueShowsOneCardPerAddonInOrder)
{
    openScreen(ZRoutes::addons);
    ASSERT_NE(grid(), nullptr);
    EXPECT_EQ(grid()->view(), AddonsGrid::View::cards);
    const QList<AddonCard*> cards = grid()->flow()->cards();
    ASSERT_EQ(cards.size(), 26);
    EXPECT_EQ(cards.first()->addon()->key, QStringLiteral("upscale"));
    EXPECT_EQ(cards.last()->addon()->key, QStringLiteral("bodyshape"));
    // 24 between cards and rows, left aligned.
    EXPECT_EQ(cards.at(1)->x() - cards.at(0)->x(), AddonCard::kWidth + AddonCardFlow::kSpacing);
    // With n columns, card n is the first of the second row. It starts one card and one gap down,
    // 344 + 24 = 368, and back at the left edge.
    const int columns = grid()->flow()->columnsFor(grid()->flow()->width());
    EXPECT_EQ(cards.at(columns)->y(), AddonCard::kHeight + AddonCardFlow::kSpacing);
    EXPECT_EQ(cards.at(columns)->x(), 0);
    EXPECT_EQ(cards.first()->size(), QSize(258, 344));
}

TEST_F(CatalogueScreensTest, WhatAnEmptyGridShows)
{
    // `arrange` prepares the service before the holder is started, so that the very first load
    // meets the stall or the failure.
    struct Case {
        const char* name;
        QString route;
        std::function<void(local_service::LocalPhotoService&)> arrange;
        AddonsGrid::View expected;
    };
    const Case cases[] = {
        {"first load of the catalogue", ZRoutes::addons,
         [](local_service::LocalPhotoService& s) { s.setStalled(kListPath); }, AddonsGrid::View::spinner},
        {"first load seen from the favourites", ZRoutes::addonFavorite,
         [](local_service::LocalPhotoService& s) { s.setStalled(kListPath); }, AddonsGrid::View::spinner},
        {"failed first load", ZRoutes::addons,
         [](local_service::LocalPhotoService& s) { s.failNext(kListPath, 500, 500, QStringLiteral("Catalogue down")); },
         AddonsGrid::View::loadError},
        {"the favourites never show the error", ZRoutes::addonFavorite,
         [](local_service::LocalPhotoService& s) { s.failNext(kListPath, 500, 500, QStringLiteral("Catalogue down")); },
         AddonsGrid::View::emptyFavorites},
        {"loaded catalogue without favourites", ZRoutes::addonFavorite, [](local_service::LocalPhotoService&) {},
         AddonsGrid::View::emptyFavorites},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a first load of its own, so the window, the container's entries and the
        // holder are all dropped. The switches of the case before are cleared as well.
        window.reset();
        settle();
        ServiceContainer::instance().clear();
        controller = nullptr;
        service().clearSwitches();
        c.arrange(service());
        startController();
        // A stalled load does not end, so the spinner cases wait until the service holds the
        // request. The others wait until the load is over.
        if (c.expected == AddonsGrid::View::spinner)
            ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }, 15000));
        else
            ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }, 15000));
        // No waiting for a list here: in most of the cases there is none to come.
        openScreen(c.route, false);
        ASSERT_NE(grid(), nullptr);
        EXPECT_EQ(grid()->view(), c.expected);
        if (c.expected == AddonsGrid::View::loadError) {
            EXPECT_TRUE(grid()->loadErrorView()->message().contains(QStringLiteral("Catalogue down")));
        }
        // The stall is lifted before the held request is let go, and the load is seen to its end,
        // so that nothing is still running when the next case takes the holder away.
        service().setStalled(kListPath, false);
        service().releaseStalled(504);
        ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }, 15000));
    }
}

TEST_F(CatalogueScreensTest, TheRetryKeepsTheErrorViewBusyUntilTheLoadEnds)
{
    // Only the first load is to fail. The two retries below get their outcome from the stall and
    // then from the service's ordinary answer.
    service().failNext(kListPath, 502, 502, QStringLiteral("Connection refused"));
    startController();
    ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }, 15000));
    openScreen(ZRoutes::addons, false);
    ASSERT_EQ(grid()->view(), AddonsGrid::View::loadError);
    // For a 502 the view shows the translated connection message and not the service's own text,
    // whereas the 500 in WhatAnEmptyGridShows comes through with its wording.
    EXPECT_EQ(grid()->loadErrorView()->message(), t().general().connectionError());

    // Holding the reply gives the test time to look at the busy state, which would otherwise be
    // over as soon as the answer came.
    service().setStalled(kListPath);
    grid()->loadErrorView()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }, 15000));
    EXPECT_EQ(grid()->view(), AddonsGrid::View::loadError) << "a user-requested reload keeps the error view";
    EXPECT_TRUE(controller->isRefreshing.value());
    EXPECT_TRUE(grid()->loadErrorView()->retryButton()->isLoading());
    service().setStalled(kListPath, false);
    // The first retry ends in a failure too. The button must come to rest again, and the error
    // view has to stay for another attempt.
    service().releaseStalled(504);
    ASSERT_TRUE(waitUntil([&] { return !controller->loadInFlight; }, 15000));
    EXPECT_FALSE(controller->isRefreshing.value());
    EXPECT_FALSE(grid()->loadErrorView()->retryButton()->isLoading());
    EXPECT_EQ(grid()->view(), AddonsGrid::View::loadError);

    // With neither a stall nor a failure arranged, the second retry loads the list and the cards
    // take the place of the error.
    grid()->loadErrorView()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return grid()->view() == AddonsGrid::View::cards; }, 15000));
}

TEST_F(CatalogueScreensTest, SearchFieldTakesFiftyCharactersAndClearsBackToAll)
{
    openScreen(ZRoutes::addons);
    settle();
    AddonSearchField* field = searchField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->width(), AddonSearchField::kDesktopWidth);
    EXPECT_FALSE(field->clearButton()->isVisible());

    QLineEdit* editor = field->field()->lineEdit();
    ASSERT_NE(editor, nullptr);
    // Ten of the sixty characters are dropped. The holder's search text is checked beside the
    // field's, because the grid is filtered by the holder.
    QTest::keyClicks(editor, QString(60, QLatin1Char('x')));
    EXPECT_EQ(field->field()->text().size(), AddonController::kSearchMaxLength);
    EXPECT_EQ(controller->searchText.value().size(), 50);
    EXPECT_EQ(grid()->view(), AddonsGrid::View::noResult);
    EXPECT_TRUE(field->clearButton()->isVisible());

    field->clearButton()->click();
    settle();
    EXPECT_TRUE(field->field()->text().isEmpty());
    EXPECT_EQ(grid()->flow()->cards().size(), 26);
    EXPECT_FALSE(field->clearButton()->isVisible());

    editor->setFocus();
    // Typing after the clearing shows that the editor itself was emptied: with old characters left
    // in front, the search would not come down to these two cards.
    QTest::keyClicks(editor, QStringLiteral("swap"));
    EXPECT_EQ(grid()->flow()->cards().size(), 2);
}

TEST_F(CatalogueScreensTest, AnOpenedCardShowsItsPictureAfterASearchIsCleared)
{
    openScreen(ZRoutes::addons);
    settle();
    // Opening an add-on puts its fresh details in place of the listed record;
    // a search and its clearing bring the listed record back to the card.
    AddonCard* card = grid()->cardFor(QStringLiteral("remove-object"));
    ASSERT_NE(card, nullptr);
    // The copy has the same content but is another object, which is what the card sees when fresh
    // details replace the listed record.
    controller->replaceShownAddon(std::make_shared<AddonModel>(*card->addon()));
    settle();
    QLineEdit* editor = searchField()->field()->lineEdit();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("Remove"));
    settle();
    searchField()->clearButton()->click();
    settle();
    ASSERT_EQ(grid()->flow()->cards().size(), 26);
    for (AddonCard* shown : grid()->flow()->cards()) {
        // A widget inside a hidden one also counts as not visible. Asking for the card first tells
        // a hidden card from a card whose preview alone is missing.
        ASSERT_TRUE(shown->isVisible()) << shown->addon()->key.toStdString();
        EXPECT_TRUE(shown->preview()->isVisible()) << shown->addon()->key.toStdString() << " shows no picture";
    }
}

TEST_F(CatalogueScreensTest, TheFavouritesFieldSearchesTheFavouritesOnly)
{
    openScreen(ZRoutes::addonFavorite);
    // Each toggle is run to its end before the next begins, so both stars are set when the cards
    // are counted.
    for (const QString& key : {QStringLiteral("upscale"), QStringLiteral("portrait")})
        run(controller->toggleFavorite(shown(key)));
    settle();
    ASSERT_EQ(grid()->flow()->cards().size(), 2);
    AddonSearchField* field = searchField();
    ASSERT_NE(field, nullptr);
    // Capitals find the add-on with the key portrait, so the search does not regard case. The text
    // goes to favoriteSearchText and leaves the catalogue's list at its full 26.
    QTest::keyClicks(field->field()->lineEdit(), QStringLiteral("PORT"));
    EXPECT_EQ(controller->favoriteSearchText.value(), QStringLiteral("PORT"));
    EXPECT_EQ(keys(controller->favoriteAddons.values()), QStringList{"portrait"});
    EXPECT_EQ(controller->addons.size(), 26) << "the catalogue's list is untouched";
    EXPECT_EQ(grid()->flow()->cards().size(), 1);
}

TEST_F(CatalogueScreensTest, HoveringShowsTheWholeDescription)
{
    openScreen(ZRoutes::addons);
    AddonCard* card = grid()->cardFor(QStringLiteral("upscale"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isDescriptionCut());
    // The events are sent to the card directly, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), card->mapToGlobal(QPointF(20, 20)));
    QApplication::sendEvent(card, &enter);
    clock.advance(AddonCard::kHoverMs + ZClockAnimation::kFrameMs); // the last frame of the move
    EXPECT_DOUBLE_EQ(card->hoverValue(), 1.0);
    EXPECT_FALSE(card->isDescriptionCut());
    QEvent leave(QEvent::Leave);
    // Leaving runs the same way back: after the full time the value is exactly 0 and the
    // description is cut again.
    QApplication::sendEvent(card, &leave);
    clock.advance(AddonCard::kHoverMs + ZClockAnimation::kFrameMs); // the last frame of the move
    EXPECT_DOUBLE_EQ(card->hoverValue(), 0.0);
    EXPECT_TRUE(card->isDescriptionCut());
}

// The two limits from both sides: 1366 is the first desktop width and 768 the first tablet width.
// At 767 the width is 0, which stands for no field.
TEST(AddonSearchFieldWidth, ByWindowWidth)
{
    EXPECT_EQ(AddonSearchField::widthFor(1366), 400);
    EXPECT_EQ(AddonSearchField::widthFor(1365), 300);
    EXPECT_EQ(AddonSearchField::widthFor(768), 300);
    EXPECT_EQ(AddonSearchField::widthFor(767), 0);
}

TEST_F(CatalogueScreensTest, TheCardClickRule)
{
    // A click opens when the left button is held for less than 300 ms and moves no more than 24
    // pixels. The travel is a straight distance: {15, 20} makes the root of 225 + 400, which is
    // 25, and is refused although neither direction alone passes 24.
    struct Case {
        const char* name;
        qint64 heldMs;
        QPoint travel;
        Qt::MouseButton button;
        bool opens;
    };
    const Case cases[] = {
        {"a short click", 120, {}, Qt::LeftButton, true},  {"299 ms and 24 px", 299, {24, 0}, Qt::LeftButton, true},
        {"held 300 ms", 300, {}, Qt::LeftButton, false},   {"dragged 25 px", 60, {15, 20}, Qt::LeftButton, false},
        {"a right click", 60, {}, Qt::RightButton, false}, {"a middle click", 60, {}, Qt::MiddleButton, false},
    };
    openScreen(ZRoutes::addons);
    // Held in the details fetch, so each opening stays visible.
    const QString details = QStringLiteral("ai-addons/addon-01-upscale");
    // The stall stays on for the whole loop. Releasing a held request does not lift it, so the
    // second opening is held like the first.
    service().setStalled(details);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddonCard* card = grid()->cardFor(QStringLiteral("upscale"));
        ASSERT_NE(card, nullptr);
        ASSERT_FALSE(grid()->isOpening());
        // A real press reaches the innermost widget under the pointer, so that one is looked up.
        // The preview itself serves when it has no child at this point.
        QWidget* target = card->preview()->childAt(100, 200) ? card->preview()->childAt(100, 200) : card->preview();
        // The point is given in the preview's coordinates and the event needs the target's, hence
        // the subtraction of the target's own origin.
        click(target, QPoint(100, 200) - target->mapTo(card->preview(), QPoint()), c.heldMs, c.travel, c.button);
        EXPECT_EQ(grid()->isOpening(), c.opens);
        if (c.opens) {
            // The first request must have arrived before the second click, or a count of 1
            // afterwards would prove nothing.
            ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }, 15000));
            // A second click while it opens is ignored.
            click(target, QPoint(100, 200) - target->mapTo(card->preview(), QPoint()));
            settle();
            EXPECT_EQ(service().stalledCount(), 1);
            // The details fetch ends in a failure here, and the page opens with the listed record
            // all the same, as AFailedDetailsFetchOpensTheListsRecord checks.
            service().releaseStalled(504);
            ASSERT_TRUE(waitForOpening());
            EXPECT_EQ(routeNames().count(ZRoutes::addonDetail), 1);
            // Back to a fresh catalogue for the next case.
            navigator->offNamed(ZRoutes::addons);
            settle();
        }
    }
    service().setStalled(details, false);
}

TEST_F(CatalogueScreensTest, ClicksOnTheHeaderRowOpenOnceAndTheStarTogglesOnly)
{
    openScreen(ZRoutes::addons);
    AddonCard* card = grid()->cardFor(QStringLiteral("swapface"));
    ASSERT_NE(card, nullptr);
    // The star toggles and opens nothing.
    click(card->favoriteIcon(), QPoint(10, 10));
    // The icon lies on the card, so its click must not reach the card's own click handling. This
    // is asked right after the click, before any waiting.
    EXPECT_FALSE(grid()->isOpening());
    // The wait covers the reply as well as the flag on the record, so that the favourites are
    // complete when they are compared.
    ASSERT_TRUE(waitUntil([&] { return card->addon()->isFavoriteAddon && !controller->loadInFlight; }, 15000));
    EXPECT_EQ(card->favoriteIcon()->starAsset(), FavoriteIcon::kOnAsset);
    EXPECT_EQ(keys(controller->favoriteAddons.values()), QStringList{"swapface"});

    // Counted before the click, so requests from earlier steps do not matter. The id used in this
    // path is the addon-05-swapface named below.
    const int detailsBefore = int(service().requestsTo(QStringLiteral("ai-addons/") + *card->addon()->id).size());
    // The header row lies on top of the card. If both acted on the click, the details would be
    // fetched twice and the count would rise by two.
    click(card->headerRow(), QPoint(40, 10));
    EXPECT_TRUE(grid()->isOpening());
    ASSERT_TRUE(waitForOpening());
    EXPECT_EQ(int(service().requestsTo(QStringLiteral("ai-addons/addon-05-swapface")).size()), detailsBefore + 1)
        << "one click, one opening";
    EXPECT_EQ(routeNames().count(ZRoutes::addonDetail), 1);
}

TEST_F(CatalogueScreensTest, TheVersionGate)
{
    // All cases are measured against the installed 1.4.2. `required` is the text the dialog must
    // contain and stays empty where the page opens.
    struct Case {
        const char* name;
        QJsonArray versions;
        bool opens;
        QString required; // shown in the dialog
    };
    // An entry without an operator is a minimum: 1.5.0 is above 1.4.2 and blocks, 1.3.0 is below
    // and opens. The part after the plus sign is dropped, so 1.4.2+7 equals the installed version.
    // For the dialog the operators are taken off and the entries joined, so ^2.0.0 and ~3.1.0 read
    // as 2.0.0, 3.1.0.
    const Case cases[] = {
        {"a minimum above the installed version", QJsonArray{QStringLiteral(">=9.0.0")}, false,
         QStringLiteral("9.0.0")},
        {"a blank entry", QJsonArray{QStringLiteral(" ")}, true, {}},
        {"a build suffix is ignored", QJsonArray{QStringLiteral("1.4.2+7")}, true, {}},
        {"a plain minimum above", QJsonArray{QStringLiteral("1.5.0")}, false, QStringLiteral("1.5.0")},
        {"a plain minimum below", QJsonArray{QStringLiteral("1.3.0")}, true, {}},
        {"a range", QJsonArray{QStringLiteral(">=1.2.0 <2.0.0")}, true, {}},
        {"a caret of another major", QJsonArray{QStringLiteral("^2.0.0"), QStringLiteral("~3.1.0")}, false,
         QStringLiteral("2.0.0, 3.1.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        settle();
        ServiceContainer::instance().clear();
        controller = nullptr;
        // Edited before openScreen(), so the list the new holder loads already carries the
        // versions of this case.
        stateOf(service()).editAddon(QStringLiteral("portrait"))->supportedAppVersions = c.versions;
        openScreen(ZRoutes::addons);
        AddonCard* card = grid()->cardFor(QStringLiteral("portrait"));
        ASSERT_NE(card, nullptr);
        card->_triggerClick();
        ASSERT_TRUE(waitForOpening());
        if (c.opens) {
            EXPECT_EQ(routeNames().count(ZRoutes::addonDetail), 1);
            EXPECT_FALSE(routeNames().contains(ZRoutes::addons)) << "the catalogue is replaced";
        } else {
            // A blocked opening leaves the catalogue where it was and lays the dialog over it.
            EXPECT_FALSE(routeNames().contains(ZRoutes::addonDetail));
            EXPECT_TRUE(routeNames().contains(ZRoutes::addons));
            QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("ZAddonVersionUpdateDialog"));
            ASSERT_NE(dialog, nullptr);
            const QString text = dialogText(dialog);
            // The user has to see both sides of the comparison, the version in use and the one
            // asked for.
            EXPECT_TRUE(text.contains(kInstalled)) << text.toStdString();
            EXPECT_TRUE(text.contains(c.required)) << text.toStdString();
        }
    }
}

TEST(InstalledVersion, StoredElseBuildWithoutDevElseDefault)
{
    TempDir folder;
    // A store of its own, so the entries written here stay out of the one the program uses.
    KeyValueStore store;
    ASSERT_TRUE(store.open(folder.path()));
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString build;
        QString expected;
    };
    // The stored version is trimmed and wins over the build's. A blank one counts as missing, and
    // then the build's is taken without its (dev) mark. When nothing is left of that either, as
    // with a bare (dev), the answer is 1.0.0.
    const Case cases[] = {
        {"stored", QStringLiteral(" 1.4.2 "), QStringLiteral("9.9.9"), QStringLiteral("1.4.2")},
        {"build with (dev)", std::nullopt, QStringLiteral("1.4.2 (dev)"), QStringLiteral("1.4.2")},
        {"blank stored", QStringLiteral("  "), QStringLiteral("2.0.0"), QStringLiteral("2.0.0")},
        {"nothing", std::nullopt, QStringLiteral("(dev)"), QStringLiteral("1.0.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the entry makes a case without a stored version differ from the one that stores
        // only blanks.
        store.remove(QStringLiteral("appVersion"));
        if (c.stored)
            store.write(QStringLiteral("appVersion"), *c.stored);
        EXPECT_EQ(AddonsGrid::installedVersionFrom(&store, c.build), c.expected);
    }
}

TEST_F(CatalogueScreensTest, OpeningPassesTheFreshRecordAndTheRouteItCameFrom)
{
    // Only the service knows this text, so finding it in the opened record shows that the details
    // were fetched anew.
    stateOf(service()).editAddon(QStringLiteral("upscale"))->detailsDescriptionEn = QStringLiteral("Fresh details");
    openScreen(ZRoutes::addons);
    const AddonModelPtr listed = controller->addons.at(0);
    // The toggle changes the flag on the record itself and does not replace it: the base list
    // still holds this same object at the end.
    run(controller->toggleFavorite(listed));
    run(grid()->_handleAddonClick(listed));
    ASSERT_TRUE(waitForOpening());
    const QVariantMap arguments = navigator->top()->arguments.toMap();
    const AddonModelPtr opened = arguments.value(QStringLiteral("addon")).value<AddonModelPtr>();
    ASSERT_TRUE(opened);
    // These are pointers, so the comparison is of objects: the page gets a new record and not the
    // clicked one with changed fields.
    EXPECT_NE(opened, listed);
    EXPECT_EQ(opened->description, QStringLiteral("Fresh details"));
    EXPECT_TRUE(opened->isFavoriteAddon) << "the clicked record's favourite flag is kept";
    EXPECT_EQ(arguments.value(QStringLiteral("currentRoute")).toString(), ZRoutes::addons);
    EXPECT_EQ(controller->addons.at(0), opened) << "the card shows the new details";
    // This is why a search and its clearing put the older record back on the card: the shown list
    // is built again from the base list.
    EXPECT_EQ(controller->allAddons.at(0), listed) << "the base list keeps the old record";
}

TEST_F(CatalogueScreensTest, AFailedDetailsFetchOpensTheListsRecord)
{
    openScreen(ZRoutes::addonFavorite);
    // The record is taken from the catalogue's list, as this user has no favourites. The click
    // handler is called directly and needs no card for it.
    const AddonModelPtr listed = controller->addons.at(2);
    service().failNext(QStringLiteral("ai-addons/") + *listed->id, 500, 500, QStringLiteral("Details down"));
    run(grid()->_handleAddonClick(listed));
    ASSERT_TRUE(waitForOpening());
    const QVariantMap arguments = navigator->top()->arguments.toMap();
    // The very object that was clicked is handed on, so a failed fetch costs the user the fresh
    // details but not the page.
    EXPECT_EQ(arguments.value(QStringLiteral("addon")).value<AddonModelPtr>(), listed);
    EXPECT_EQ(arguments.value(QStringLiteral("currentRoute")).toString(), ZRoutes::addonFavorite);
}

TEST_F(CatalogueScreensTest, TheCatalogueScreenLoadsAfterItsFirstFrameAndOnResume)
{
    openScreen(ZRoutes::addons);
    // Taken after the screen has opened and settled, so its own first load is already in the
    // count.
    const int before = listRequests();
    auto* screen = qobject_cast<AddonsScreen*>(topPage());
    ASSERT_NE(screen, nullptr);
    clock.advance(2000);
    // Going inactive must not load anything; only the return to active does, and then with a
    // single request.
    screen->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(listRequests(), before);
    screen->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return listRequests() == before + 1 && !controller->loadInFlight; }, 15000));
}

TEST_F(CatalogueScreensTest, CardsShowTheirPicturesAndTheListIsPreloadedOnce)
{
    openScreen(ZRoutes::addons);
    ASSERT_TRUE(waitUntil([&] { return grid()->precacheRuns() == 1; }, 5000));
    AddonCard* card = grid()->cardFor(QStringLiteral("upscale"));
    ASSERT_TRUE(waitUntil([&] { return card->preview()->isSettled(); }, 15000));
    EXPECT_EQ(card->preview()->layout(), AddonBeforeAfterPreview::Layout::comparison);
    // A reply without change and a toggled star preload nothing again.
    clock.advance(2000);
    load(false);
    // Toggling a star changes a record in the list but no picture address, so there is nothing new
    // to fetch.
    run(controller->toggleFavorite(card->addon()));
    settle();
    EXPECT_EQ(grid()->precacheRuns(), 1);
}

TEST(CardPreloads, OnlyUsableAddressesAndTheMainPictureAsLastResort)
{
    // Builds a record with just the three addresses, so that a case differs from its neighbours in
    // nothing else.
    auto addon = [](std::optional<QString> before, std::optional<QString> after, std::optional<QString> image) {
        auto model = std::make_shared<AddonModel>();
        model->key = QStringLiteral("k");
        model->beforePreviewUrl = before;
        model->afterPreviewUrl = after;
        model->imageUrl = image;
        return model;
    };
    struct Case {
        const char* name;
        AddonModelPtr addon;
        QStringList expected;
    };
    // The main picture steps in only when both sides are blank or missing. In the second case the
    // sides are filled in but unusable, so the result is empty although the main picture's address
    // would do. An address needs http or https and something after it, and blanks around it are
    // cut off.
    const Case cases[] = {
        {"both sides, trimmed",
         addon(QStringLiteral(" https://cdn.test/b.png "), QStringLiteral("http://cdn.test/a.png"),
               QStringLiteral("https://cdn.test/m.png")),
         {"https://cdn.test/b.png", "http://cdn.test/a.png"}},
        {"ftp and a scheme alone are not used",
         addon(QStringLiteral("ftp://cdn.test/b.png"), QStringLiteral("https:"),
               QStringLiteral("https://cdn.test/m.png")),
         {}},
        {"blank sides fall back to the main picture",
         addon(QStringLiteral("   "), std::nullopt, QStringLiteral("https://cdn.test/m.png")),
         {"https://cdn.test/m.png"}},
        {"a file address is never read", addon(std::nullopt, std::nullopt, QStringLiteral("file:///etc/hostname")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AddonsGrid::precacheAddresses({c.addon}), c.expected);
    }
}

TEST_F(CatalogueScreensTest, TheImageCacheTakesOnlyWebAddresses)
{
    TempDir cacheDir;
    ZarviCacheManager cache(cacheDir.filePath(QStringLiteral("network_cache")));
    const QString served = service().baseUrl().toString() + QStringLiteral("assets/addons/upscale/before.png");
    // The file really exists, so refusing its path and its file address is down to the form of the
    // address and not to a missing file.
    const QString local = writePicture(QStringLiteral("local.png"), QSize(8, 8));
    struct Case {
        const char* name;
        QString url;
        bool kept;
    };
    const Case cases[] = {
        {"http", served, true},
        {"file", QUrl::fromLocalFile(local).toString(), false},
        {"ftp", QStringLiteral("ftp://127.0.0.1/x.png"), false},
        {"no scheme", local, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = run(cache.getSingleFile(c.url));
        // The outer value tells that the call finished, the inner one whether it gave a file. A
        // refused address therefore ends in an empty result and not in a failure.
        ASSERT_TRUE(outcome->value.has_value());
        EXPECT_EQ(outcome->value->has_value(), c.kept);
    }
    // One of the four addresses was taken, and the refused ones left no entry behind.
    EXPECT_EQ(cache.entryCount(), 1);
}

TEST_F(CatalogueScreensTest, ALargeCatalogueBuildsEveryCard)
{
    // Set before the holder's first load. It is ten times the ordinary 26, and the name checked
    // below has to belong to the key it was found by.
    stateOf(service()).setCatalogueSize(260);
    openScreen(ZRoutes::addons);
    ASSERT_EQ(controller->addons.size(), 260);
    EXPECT_EQ(grid()->flow()->cards().size(), 260);
    EXPECT_EQ(grid()->cardFor(QStringLiteral("bodyshape-10"))->addon()->name, QStringLiteral("Body Shape 10"));
}

} // namespace

// A card passing by in a scroll keeps its texts laid out in lines and its
// badge's icon between frames: later frames show the pixels of the first,
// and a new record's texts are laid out again.
TEST_F(CatalogueScreensTest, ACardKeepsItsLinesAndBadgeBetweenFrames)
{
    openScreen(ZRoutes::addons);
    AddonCard* shown = grid()->cardFor(QStringLiteral("upscale"));
    ASSERT_NE(shown, nullptr);
    // A copy, so that the changes below do not reach the record the catalogue holds.
    auto addon = std::make_shared<AddonModel>(*shown->addon());
    addon->isPopularAddon = true;
    // Texts by language would take the place of the plain description, so they are removed for the
    // long one to show.
    addon->descriptionsByLanguage.reset();
    addon->description = QStringLiteral("A description long enough to take more than the two lines a card shows "
                                        "while the pointer is elsewhere, so that its end is cut.");
    AddonCard card(addon, nullptr, {});
    AddonBeforeAfterPreview* preview = card.preview();
    // Both sides must be done before the first grab; a picture arriving between two grabs would
    // make them differ for a reason that has nothing to do with the kept lines.
    ASSERT_TRUE(waitUntil([&] { return preview->beforeSide()->isFinished() && preview->afterSide()->isFinished(); }));
    card.resize(AddonCard::kWidth, AddonCard::kHeight);
    const QImage first = card.grab().toImage();
    const QImage later = card.grab().toImage();
    EXPECT_EQ(first, later);
    // Two empty cards would be equal as well, so the picture is also checked for real content.
    EXPECT_GT(distinctColours(first), 200) << "the photo, the texts and the badge";
    // Another record of the add-on: its own name shows.
    auto renamed = std::make_shared<AddonModel>(*addon);
    renamed->name = QStringLiteral("Another name");
    // Without this the names by language would still be shown and the new name would not appear.
    renamed->namesByLanguage.reset();
    card.setAddon(renamed);
    const QImage again = card.grab().toImage();
    EXPECT_NE(again, later);
    // Being different from before is not enough: the kept lines must be those of the new record,
    // which a card without any history shows.
    AddonCard fresh(renamed, nullptr, {});
    ASSERT_TRUE(waitUntil(
        [&] { return fresh.preview()->beforeSide()->isFinished() && fresh.preview()->afterSide()->isFinished(); }));
    fresh.resize(AddonCard::kWidth, AddonCard::kHeight);
    EXPECT_EQ(fresh.grab().toImage(), again) << "as a card made for the new record draws it";
}

// The cards just below the first screen are drawn on the pool before they
// scroll into sight (again when their pictures arrive): they show the
// pixels of a card drawn at its first paint, and that paint copies them.
TEST_F(CatalogueScreensTest, CardsBelowTheScreenAreDrawnAheadAsAtTheirFirstPaint)
{
    // A list this long is sure to reach below the first screen; firstCardBelowTheScreen() gives
    // null when all the cards fit.
    stateOf(service()).setCatalogueSize(260);
    openScreen(ZRoutes::addons);
    ASSERT_TRUE(waitUntil([&] { return grid()->precacheRuns() == 1; }, 5000));
    AddonCard* below = firstCardBelowTheScreen(grid());
    ASSERT_NE(below, nullptr);
    AddonBeforeAfterSlider* slider = below->preview()->slider();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Four conditions, since the work runs in stages: the photos have arrived, the card
            // holds its shade, no drawing of the comparison is under way and its result is kept.
            return below->preview()->isSettled() && below->holdsPictures() && !slider->picture().isPreparing() &&
                   slider->picture().isHeld();
        },
        15000));
    EXPECT_TRUE(slider->visibleRegion().isEmpty()) << "never painted";
    // Both counts are read before anything paints the card, so they hold only what was drawn
    // ahead. The comparison may have been drawn more than once, as pictures arriving later renew
    // it.
    const int shades = below->pictureDrawCount();
    const int comparisons = slider->picture().drawCount();
    EXPECT_EQ(shades, 1);
    EXPECT_GE(comparisons, 1);

    // This card is outside the grid and is not drawn ahead there. It shows what an ordinary first
    // paint gives for the same record.
    AddonCard drawn(below->addon(), controller, {});
    ASSERT_TRUE(waitUntil([&] { return drawn.preview()->isSettled(); }, 15000));
    drawn.resize(below->size());
    // (Compared as pixels: the two grabs may differ in format alone.)
    const auto pixels = [](AddonCard& card) {
        return card.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    EXPECT_EQ(pixels(*below), pixels(drawn));
    // The grab above was the card's first paint. A higher count would mean that the work done
    // ahead was thrown away and repeated.
    EXPECT_EQ(below->pictureDrawCount(), shades) << "the paint copies the shade drawn ahead";
    EXPECT_EQ(slider->picture().drawCount(), comparisons) << "and the comparison";
}

// A list that arrives while the grid is out of sight (another page on top)
// is preloaded and drawn ahead once the grid is shown again.
TEST_F(CatalogueScreensTest, AListThatArrivedOutOfSightIsPreloadedWhenTheGridIsShown)
{
    openScreen(ZRoutes::addons);
    ASSERT_TRUE(waitUntil([&] { return grid()->precacheRuns() == 1; }, 5000));
    // Hidden before the new list arrives, so that the grid gets its records while out of sight.
    grid()->hide();
    stateOf(service()).setCatalogueSize(260);
    clock.advance(2000);
    load(true);
    // The cards are built even while the grid is hidden; only the preloading and the drawing ahead
    // are put off.
    ASSERT_TRUE(waitUntil([&] { return grid()->flow()->cards().size() == 260; }));
    // The frame after the new list: the grid's own call came first.
    bool framed = false;
    // Waiting for a frame gives the grid its chance to preload. Checked at once, a count of 1
    // would only mean that it had not come to it yet.
    afterNextFrame(grid(), [&framed] { framed = true; });
    ASSERT_TRUE(waitUntil([&] { return framed; }));
    EXPECT_EQ(grid()->precacheRuns(), 1) << "nothing is preloaded out of sight";

    grid()->show();
    ASSERT_TRUE(waitUntil([&] { return grid()->precacheRuns() == 2; }, 5000));
    AddonCard* below = firstCardBelowTheScreen(grid());
    ASSERT_NE(below, nullptr);
    // The drawing is done on other threads and may be finished or still running at this moment, so
    // either state will do.
    EXPECT_TRUE(below->holdsPictures() || below->preview()->slider()->picture().isPreparing())
        << "the cards below the first screen are drawn ahead";
}

// A scroll step copies the cards' drawn pictures instead of drawing them
// again; a hover draws the shade again; cards far out of sight give their
// pictures back and draw them again when they return.
TEST_F(CatalogueScreensTest, ScrolledCardsCopyTheirPicturesAndFarOnesGiveThemBack)
{
    stateOf(service()).setCatalogueSize(260);
    openScreen(ZRoutes::addons);
    AddonCard* first = grid()->flow()->cards().first();
    // The photos must be in before the draws are counted, as a picture arriving later would cause
    // another draw.
    ASSERT_TRUE(waitUntil([&] { return first->preview()->isSettled(); }, 15000));
    window->repaint();
    const int draws = first->pictureDrawCount();
    EXPECT_GE(draws, 1);
    EXPECT_TRUE(first->holdsPictures());
    // Kept for the end of the test, where the card has to look the same after its pictures were
    // given back.
    const QImage before = first->grab().toImage();

    QScrollBar* bar = grid()->scrollArea()->verticalScrollBar();
    // At 240 a card 344 high still has at least 104 pixels in sight, so both steps really paint
    // it.
    for (int value = 120; value <= 240; value += 120) { // the card still in sight
        bar->setValue(value);
        window->repaint();
    }
    EXPECT_EQ(first->pictureDrawCount(), draws) << "scroll steps copy the drawn shade and texts";
    // The shade changes with the hover value and cannot be copied from the picture at rest, which
    // costs exactly one more draw.
    first->setHoverValue(1.0);
    window->repaint();
    EXPECT_EQ(first->pictureDrawCount(), draws + 1);
    // Back to rest, because the picture kept in `before` shows the card without a hover.
    first->setHoverValue(0.0);
    window->repaint();

    // In one jump the first card is far away and the last one in sight, so both sides of the rule
    // can be checked: pictures are given back at a distance and held where they are seen.
    bar->setValue(bar->maximum());
    window->repaint();
    EXPECT_FALSE(first->holdsPictures()) << "far out of sight";
    EXPECT_TRUE(grid()->flow()->cards().last()->holdsPictures());
    bar->setValue(0);
    // The pictures are there again after this repaint, drawn anew since the earlier ones were
    // given back.
    window->repaint();
    EXPECT_TRUE(first->holdsPictures());
    EXPECT_EQ(first->grab().toImage(), before) << "drawn again as it was";
}

// The catalogue page built for a container of its own reloads the saved
// images holder of that container when it is first drawn; the program's
// container gets none.
TEST_F(CatalogueScreensTest, TheCataloguePageReloadsTheSavedImagesOfItsContainer)
{
    // Declared before the screen, so it outlives it. The two frame controllers are made for this
    // container and not for the program's.
    ServiceContainer local;
    SidebarController::instance(local);
    ZHeaderController::instance(local);
    AddonController& catalogue = startController();
    {
        // The block ends the screen's life before local.clear() takes away the entries it works
        // with.
        AddonsScreen screen(local, &catalogue);
        screen.resize(1440, 900);
        screen.show();
        // A failed EXPECT lets the test run on, so the container is still cleared in order below.
        EXPECT_TRUE(waitUntil([&] { return local.isRegistered<SavedImagesController>(); }));
        EXPECT_FALSE(ServiceContainer::instance().isRegistered<SavedImagesController>());
    }
    settle();
    local.clear();
}

namespace {

// How two pictures of one size differ: the largest difference of one
// channel on the edges of what `b` shows (pixels within 2 of one at least
// 16 levels apart in a channel, where antialiasing blends) and elsewhere,
// and how many pixels differ at all.
struct PixelDifference {
    // The two maxima are kept apart so that a test can allow rounding on edges and still ask for
    // exact pixels on plain areas.
    int onEdges = 0;
    int elsewhere = 0;
    int pixels = 0;
};
// The largest step in one channel and not the sum: a change of 1 in red, green and blue together
// counts as 1.
int channelDifference(QRgb p, QRgb q)
{
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                     std::abs(qAlpha(p) - qAlpha(q))});
}
// Walks over the pixels of `a`, so `b` has to be at least as large. Swapping the pictures can
// change the result, since the edges are looked for in `b` alone.
PixelDifference differenceOf(const QImage& a, const QImage& b)
{
    PixelDifference d;
    const QRect inside = b.rect();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int most = channelDifference(a.pixel(x, y), b.pixel(x, y));
            // Equal pixels leave here, which saves the search of the surroundings for nearly all
            // of a picture that matches.
            if (most == 0)
                continue;
            ++d.pixels;
            bool edge = false;
            // Looks at the 5 by 5 square around the pixel and stops at the first strong step.
            // Places outside the picture are left out, so its border does not count as an edge.
            for (int dy = -2; dy <= 2 && !edge; ++dy)
                for (int dx = -2; dx <= 2 && !edge; ++dx)
                    edge = inside.contains(x + dx, y + dy) &&
                           channelDifference(b.pixel(x, y), b.pixel(x + dx, y + dy)) >= 16;
            // A reference to the field that fits the pixel, so the next line raises either
            // maximum.
            int& largest = edge ? d.onEdges : d.elsewhere;
            largest = std::max(largest, most);
        }
    return d;
}

QImage pixelsOf(QWidget& widget)
{
    // Comparing QImages takes the format into account too, so both sides are brought to the same
    // one first.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A popular add-on with its name and description in Vietnamese and English
// (other languages show the English ones).
AddonModelPtr popularInTwoLanguages(const AddonModel& from)
{
    // Works on a copy; the record in the holder's list keeps its own texts.
    auto addon = std::make_shared<AddonModel>(from);
    addon->isPopularAddon = true;
    addon->namesByLanguage = QJsonObject{{QStringLiteral("vi"), QStringLiteral("Làm nét ảnh")},
                                         {QStringLiteral("en"), QStringLiteral("Sharpen")}};
    addon->descriptionsByLanguage =
        QJsonObject{{QStringLiteral("vi"), QStringLiteral("Làm ảnh rõ nét hơn trong một lần bấm.")},
                    {QStringLiteral("en"), QStringLiteral("Makes a photo sharper in one click.")}};
    return addon;
}

bool settledCard(AddonCard& card)
{
    return card.preview()->isSettled();
}

} // namespace

// A card copies its kept pictures (the preview with the shade and texts,
// the badge, the star) instead of drawing them: it shows what drawing the
// shade, texts, badge and star straight over the preview shows, but for
// the rounding of blended pixels (at most 1/255 a channel).
TEST_F(CatalogueScreensTest, ACardFromItsPicturesLooksAsDrawnDirectly)
{
    openScreen(ZRoutes::addons);
    AddonCard* shown = grid()->cardFor(QStringLiteral("upscale"));
    ASSERT_NE(shown, nullptr);
    const AddonModelPtr addon = popularInTwoLanguages(*shown->addon());
    // Made without a holder and outside the grid, so nothing but this test has an influence on its
    // state.
    AddonCard card(addon, nullptr, {});
    card.resize(AddonCard::kWidth, AddonCard::kHeight);
    ASSERT_TRUE(waitUntil([&] { return settledCard(card); }));
    const QImage drawn = pixelsOf(card);

    // The same preview without a card around it: no shade, no texts, no badge and no star. It is
    // the ground the rest is drawn on by hand.
    AddonBeforeAfterPreview bare(*addon, AddonCard::kPlaceholder, AddonCard::kRadius);
    bare.resize(card.size());
    ASSERT_TRUE(waitUntil([&] { return bare.isSettled(); }));
    const QImage preview = pixelsOf(bare);
    // A copy, as the bare preview is needed again below to measure how much the drawing darkened
    // it.
    QImage direct = preview;
    {
        QPainter p(&direct);
        // The order is that of the layers: the shade and texts first, the badge and the star over
        // them.
        card.preview()->overlay()().draw(p, QSizeF(card.size()));
        const QWidget* header = card.headerRow();
        const QString popular = LocaleSettings::instance().currentTranslations().addons().popular();
        AddonCardBadge::draw(p, QPointF(header->pos()) + QPointF(0, (header->height() - 24) / 2.0), popular,
                             AddonCardBadge::icon(AddonModel::kPopularIconPath, 1.0));
        FavoriteIcon* star = card.favoriteIcon();
        // Moves the origin to the star's corner. It comes last, because the badge above is placed
        // in the card's own coordinates.
        p.translate(star->mapTo(&card, QPoint(0, 0)));
        FavoriteIcon::drawFace(p, QSizeF(star->size()), false, star->starAsset(), 1.0);
    }
    const PixelDifference d = differenceOf(drawn, direct);
    // A blended pixel may be rounded twice when it goes through a kept picture, which allows one
    // level on edges. Plain areas have to be equal.
    EXPECT_LE(d.onEdges, 1) << d.pixels << " pixels differ";
    EXPECT_EQ(d.elsewhere, 0) << d.pixels << " pixels differ";

    // What the comparison holds: the shade darkens the bottom, the badge
    // is orange, the star's back darkens the top right.
    const auto darkerBy = [&](QPoint at) { return qGray(preview.pixel(at)) - qGray(direct.pixel(at)); };
    // Two pictures lacking the same layer would match as well, so each layer is shown to be there.
    // This point is 4 pixels above the lower edge, in the middle.
    EXPECT_GT(darkerBy(QPoint(card.width() / 2, card.height() - 4)), 40) << "the shade";
    const QPoint badge = card.headerRow()->pos() + QPoint(4, card.headerRow()->height() / 2);
    // In orange the red is far above the blue; the pixel is taken 4 to the right of the header
    // row's start, inside the badge.
    EXPECT_GT(qRed(direct.pixel(badge)), qBlue(direct.pixel(badge)) + 120) << "the badge";
    const QPoint starCorner = card.favoriteIcon()->mapTo(&card, QPoint(4, 4));
    EXPECT_GT(darkerBy(starCorner), 10) << "the star's back";
}

// The texts and the badge follow the language: a language change draws the
// card's pictures again, as a card made in the new language draws them.
TEST_F(CatalogueScreensTest, ACardsPicturesFollowTheLanguage)
{
    openScreen(ZRoutes::addons);
    AddonCard* shown = grid()->cardFor(QStringLiteral("upscale"));
    ASSERT_NE(shown, nullptr);
    const AddonModelPtr addon = popularInTwoLanguages(*shown->addon());
    // Set before the card is made, so that its first pictures are in Vietnamese and the step to
    // English is a real change.
    LocaleSettings::instance().setLocale(AppLocale::vi);
    AddonCard card(addon, nullptr, {});
    card.resize(AddonCard::kWidth, AddonCard::kHeight);
    ASSERT_TRUE(waitUntil([&] { return settledCard(card); }));
    QImage previous = pixelsOf(card);
    const int draws = card.pictureDrawCount();
    // This grab is a second paint in the same language: it must look the same and must not raise
    // the draw count.
    EXPECT_EQ(pixelsOf(card), previous);
    EXPECT_EQ(card.pictureDrawCount(), draws) << "kept while the language stays";
    // Chinese has no texts of its own in this record and shows the English ones. The step from en
    // to zhCn therefore changes the badge's word alone, and the last step back to vi changes the
    // texts again.
    const struct {
        AppLocale locale;
        bool textsChange; // else the badge alone
    } steps[] = {{AppLocale::en, true}, {AppLocale::zhCn, false}, {AppLocale::vi, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(int(step.locale));
        const int before = card.pictureDrawCount();
        LocaleSettings::instance().setLocale(step.locale);
        // Gives the card the chance to handle what the language change has put in the event queue
        // before it is grabbed.
        QApplication::processEvents();
        const QImage now = pixelsOf(card);
        EXPECT_NE(now, previous);
        // pictureDrawCount() counts the shade with its texts and not the badge, so for Chinese the
        // picture differs while the count stays.
        EXPECT_EQ(card.pictureDrawCount(), before + (step.textsChange ? 1 : 0)) << "the shade's texts drawn again";
        // A card made in the new language has no older pictures to fall back on, so a match means
        // that nothing of the former language was left.
        AddonCard fresh(addon, nullptr, {});
        fresh.resize(card.size());
        ASSERT_TRUE(waitUntil([&] { return settledCard(fresh); }));
        EXPECT_EQ(pixelsOf(fresh), now) << "as a card made in the language draws it";
        // Each step is compared with the one before it and not with the first, as the last step
        // returns to the language of the start.
        previous = now;
    }
}
