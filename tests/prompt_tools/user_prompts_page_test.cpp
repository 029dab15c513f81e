// The saved-prompts page on "/userPrompts": chips, search, count, spinner,
// the cards' edit and delete actions, against the local service's list and
// catalogue; and its pictures in the three languages (with
// --pictures=<folder> written to <folder>/user_prompts/).
#include "common/widgets/button_primary.h"
#include "common/widgets/header/z_header_controller.h"
#include "common/widgets/layout/z_frame_services.h"
#include "common/widgets/prompts/user_prompt_thumbnail.h"
#include "common/widgets/sidebar/sidebar_controller.h"
#include "common/widgets/z_text_app_field.h"
#include "data/local/database.h"
#include "data/local/stored_records.h"
#include "data/repositories/addon_repository.h"
#include "features/catalogue/addon_controller.h"
#include "features/preferences/saved_prompts/prompt_card_widget.h"
#include "features/preferences/saved_prompts/user_prompts_desktop_screen.h"
#include "features/preferences/saved_prompts/user_prompts_screen.h"
#include "features/workspace/settings/shared/save_prompt_dialog.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "tests/support/pictures.h"
#include "tools/local_service/service_state.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QToolButton>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Builds a record as the service stores it, leaving out what is empty. The default for addon is a
// JSON null, which is not undefined, so it is written as "addon": null; a caller who wants the key
// missing passes QJsonValue::Undefined.
QJsonObject prompt(const QString& id, const QString& name, const QString& content, const QJsonValue& addon = {},
                   const QStringList& tags = {})
{
    QJsonObject record{{"name", name}, {"content", content}};
    if (!id.isEmpty())
        record.insert("id", id);
    if (!addon.isUndefined())
        record.insert("addon", addon);
    if (!tags.isEmpty())
        record.insert("tags", QJsonArray::fromStringList(tags));
    return record;
}

// Sets up what the page reads besides its prompts: frame services, sidebar and header controllers,
// and an add-on catalogue loaded from the local service. A test seeds prompts, calls open() to go
// through the real route, then reads the chips and cards as plain lists and compares them.
class UserPromptsPage : public PromptToolsTest {
protected:
    void SetUp() override
    {
        PromptToolsTest::SetUp();
        FrameHooks frame;
        frame.isSigningOut = [] { return false; };
        frame.installedVersion = [] { return QStringLiteral("1.22.0"); };
        FrameServices::install(frame);
        SidebarController::instance(ServiceContainer::instance());
        ZHeaderController::instance(ServiceContainer::instance());
        // Owned by the fixture while the catalogue controller gets a raw pointer, so it is
        // released only after the base class has torn down.
        addonRepository = std::make_unique<AddonRepository>(*client);
        // The catalogue keeps its favourites in the local database.
        auto opened = run([](QString path) -> QCoro::Task<std::shared_ptr<db::Database>> {
            auto opening = db::Database::open(path, storedRecordSchemas());
            std::shared_ptr<db::Database> opened = co_await opening;
            co_return opened;
        }(folder.filePath(QStringLiteral("catalogue.sqlite"))));
        // A fatal failure here skips the test body, but TearDown() still runs, which is why that
        // checks the pointer before closing.
        ASSERT_TRUE(opened) << "the local database did not open";
        database = opened;
        // The repository asks for the database through this function and does not hold a pointer
        // of its own, so it sees what the member holds at that moment.
        addonRepository->setDatabase([this] { return database; });
        AddonController::Options options;
        options.repository = addonRepository.get();
        options.connectedFlag = &connected;
        options.store = &store;
        options.isSigningOut = [] { return false; };
        options.currentUserId = [] { return std::optional<QString>(QStringLiteral("user-1")); };
        // Registered in the program's container because the page is built with that container and
        // looks its catalogue up there.
        catalogue = ServiceContainer::instance().put(new AddonController(ServiceContainer::instance(), options), true);
        // The flag alone is also false before a load has begun, so the list must be filled as
        // well. Chip and card labels take their names from it, and a test that started earlier
        // would see bare keys.
        ASSERT_TRUE(waitUntil([&] { return !catalogue->loadInFlight && !catalogue->allAddons.isEmpty(); }, 15000));
        // The factory is static and outlives the test, so TearDown() has to empty it. The route
        // below builds the outer screen, which takes its content from here.
        UserPromptsScreen::setContentFactory([] { return new UserPromptsDesktopScreen(ServiceContainer::instance()); });
        navigator->setRoutes({RouteDefinition{
            ZRoutes::userPrompts, [] { return new UserPromptsScreen(ServiceContainer::instance()); }, {}, {}}});
    }
    // Reverses the set-up in order: the base class goes first, then the repository that reads the
    // database, and only then is the database closed and waited for.
    void TearDown() override
    {
        UserPromptsScreen::setContentFactory({});
        PromptToolsTest::TearDown();
        FrameServices::reset();
        addonRepository.reset();
        // Empty when opening failed in SetUp(), and then there is nothing to close.
        if (database)
            run([](std::shared_ptr<db::Database> db) -> QCoro::Task<bool> {
                auto closing = db->close();
                co_await closing;
                co_return true;
            }(database));
        database.reset();
    }
    // Opens the route and waits for the page's own fetch.
    UserPromptsDesktopScreen* open()
    {
        navigator->toNamed(ZRoutes::userPrompts);
        settle();
        auto* page = window.findChild<UserPromptsDesktopScreen*>();
        EXPECT_TRUE(page);
        // The flag goes up only for an empty list. With seeded prompts this wait ends at once, and
        // the settle() after it lets the page finish its own fetch and layout.
        EXPECT_TRUE(waitUntil([&] { return !repository->isLoading.value(); }));
        settle();
        return page;
    }
    // The expected label comes from the loaded catalogue and not from a fixed text. An unknown key
    // gives an empty string, so a test checks for that first, or two empty labels could match.
    QString nameOf(const QString& key) const
    {
        for (const AddonModelPtr& addon : catalogue->allAddons)
            if (addon->key == key)
                return addon->getLocalizedName(QStringLiteral("en"));
        return {};
    }
    // Labels in display order, so a comparison covers the order of the chips as well as their
    // texts.
    static QStringList chipLabels(UserPromptsDesktopScreen* page)
    {
        QStringList labels;
        for (PromptFilterChip* chip : page->chips())
            labels << chip->item().label;
        return labels;
    }
    // Takes the names from the records the cards hold, so a name cut short on screen still
    // compares whole.
    static QStringList cardNames(UserPromptsDesktopScreen* page)
    {
        QStringList names;
        for (PromptCardWidget* card : page->cards())
            names << card->prompt().value("name").toString();
        return names;
    }
    // Empty when no chip is highlighted, which is a valid state: the selected filter can outlive
    // its chip.
    static QString chosenChip(UserPromptsDesktopScreen* page)
    {
        for (PromptFilterChip* chip : page->chips())
            if (chip->isChosen())
                return chip->item().key;
        return {};
    }
    // Sends the enter event straight to the widget, so no real pointer is needed. Delivery is
    // synchronous, and the hover state can be read right after the call.
    static void hover(QWidget* widget)
    {
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), widget->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(widget, &enter);
    }
    // Looks only inside the topmost widget, so a button with the same text on the page below is
    // not found. The match is on the exact text and so depends on the language in use.
    QAbstractButton* dialogButton(const QString& text) const
    {
        for (QAbstractButton* button : topWidget()->findChildren<QAbstractButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    }
    // Each record carries its add-on in a different shape: a plain key, a key with spaces around
    // it, an object with "key", an object with "function", a key the catalogue lacks, and none.
    // The word "golden" appears in a name, a content and a tag, to show which of them the search
    // reads.
    QList<QJsonObject> sample()
    {
        return {prompt("p1", "Golden skin", "Warm golden skin tone, soft light", "beautify-house", {"portrait"}),
                prompt("p2", "Bright room", "A bright and airy living room", " beautify-house "),
                prompt("p3", "Neon glow", "Neon lights in the rain", QJsonObject{{"key", "visual-effect"}}),
                prompt("p4", "Clean product", "Remove dust and polish", QJsonObject{{"function", "product-retouch"}}),
                prompt("p5", "Mystery", "Something unknown GOLDEN", "mystery-tool", {"Mystery-Tool"}),
                prompt("p6", "Loose note", "No add-on at all", QJsonValue::Undefined, {"golden"})};
    }

    std::shared_ptr<db::Database> database;
    std::unique_ptr<AddonRepository> addonRepository;
    AddonController* catalogue = nullptr;
};

// Seven prompts give five chips: "All", then the distinct keys in order of first appearance. p1
// and p2 share one because the spaces around p2's key are dropped, while the prompts without a
// usable "addon" add none.
TEST_F(UserPromptsPage, ChipsComeFromTheAddonKeysOfThePrompts)
{
    QList<QJsonObject> records = sample();
    // Only "addon" makes a chip: the card's fallbacks give a label, no chip.
    QJsonObject fallback = prompt("p7", "Category only", "Shown under All only");
    // Set beside a null "addon", so the only key this record offers is one the card falls back to
    // for its label.
    fallback.insert("category", "unlisted-style");
    records.append(fallback);
    seedPrompts(records);
    UserPromptsDesktopScreen* page = open();
    ASSERT_TRUE(page);
    // Without this check a key missing from the catalogue would turn the expected labels into
    // empty strings.
    ASSERT_FALSE(nameOf("beautify-house").isEmpty());

    EXPECT_EQ(chipLabels(page), (QStringList{"All", nameOf("beautify-house"), nameOf("visual-effect"),
                                             nameOf("product-retouch"), "mystery-tool"}));
    EXPECT_EQ(chosenChip(page), "ALL");
    EXPECT_EQ(page->cards().size(), 7);

    struct Case {
        QString key;
        QStringList names;
    };
    // The last key is shown on a card but belongs to no chip. Selecting it directly matches
    // nothing, so the filter compares "addon" and not the label.
    const Case cases[] = {
        {"beautify-house", {"Golden skin", "Bright room"}},
        {"visual-effect", {"Neon glow"}},
        {"product-retouch", {"Clean product"}},
        {"mystery-tool", {"Mystery"}},
        {"unlisted-style", {}},
    };
    for (const Case& c : cases) {
        page->selectFilter(c.key);
        settle();
        EXPECT_EQ(cardNames(page), c.names) << c.key.toStdString();
    }
    page->selectFilter("ALL");
    settle();
    // The labels on the cards: the catalogue's name, the unknown key itself,
    // the fallback key, and none without any key.
    QStringList labels;
    // Read in the order of the records: p2 has the same name as p1 despite its spaces, and p6 has
    // an empty label.
    for (PromptCardWidget* card : page->cards())
        labels << card->addonLabel();
    EXPECT_EQ(labels, (QStringList{nameOf("beautify-house"), nameOf("beautify-house"), nameOf("visual-effect"),
                                   nameOf("product-retouch"), "mystery-tool", "", "unlisted-style"}));

    // A chip click selects its key.
    PromptFilterChip* neon = page->chips().at(2);
    // The third chip, after "All" and the first add-on. The filter was set back to "ALL" above, so
    // the click makes a real change.
    QTest::mouseClick(neon, Qt::LeftButton, Qt::NoModifier, neon->rect().center());
    settle();
    EXPECT_EQ(page->selectedFilter(), "visual-effect");
    EXPECT_EQ(chosenChip(page), "visual-effect");
}

// A card is shown when it passes both the search and the chip. The count follows the cards shown,
// not the number of prompts stored, and the empty view takes the grid's place as soon as no card
// is left.
TEST_F(UserPromptsPage, SearchAndFilterDecideTheCardsAndTheCount)
{
    seedPrompts(sample());
    UserPromptsDesktopScreen* page = open();
    ASSERT_TRUE(page);
    struct Case {
        QString typed;
        QString filter;
        QStringList names;
    };
    // For "golden" with "beautify-house" both conditions bite: Bright room has the add-on but not
    // the word, Mystery has the word but another add-on. "airy" occurs only in a content, and
    // "portrait" only as a tag, so it finds nothing.
    const Case cases[] = {
        {"", "ALL", {"Golden skin", "Bright room", "Neon glow", "Clean product", "Mystery", "Loose note"}},
        {"   ", "ALL", {"Golden skin", "Bright room", "Neon glow", "Clean product", "Mystery", "Loose note"}},
        // Name and content, any case; the tag "golden" of "Loose note" is not searched.
        {"golden", "ALL", {"Golden skin", "Mystery"}},
        {"  GOLDEN ", "ALL", {"Golden skin", "Mystery"}},
        {"golden", "beautify-house", {"Golden skin"}},
        {"airy", "ALL", {"Bright room"}},
        {"portrait", "ALL", {}},
        {"", "visual-effect", {"Neon glow"}},
    };
    for (const Case& c : cases) {
        // Both inputs are set in each round, so no case inherits the search or filter of the one
        // before.
        page->setSearchText(c.typed);
        page->selectFilter(c.filter);
        settle();
        EXPECT_EQ(cardNames(page), c.names) << c.typed.toStdString() << " / " << c.filter.toStdString();
        EXPECT_EQ(page->countLabel()->text(), QStringLiteral("%1 prompts").arg(c.names.size()));
        EXPECT_EQ(page->view(),
                  c.names.isEmpty() ? UserPromptsDesktopScreen::View::empty : UserPromptsDesktopScreen::View::grid);
    }
    page->setSearchText("  neon  ");
    EXPECT_EQ(page->searchText(), "neon");

    // The field sets the search text, trimmed; its clear button empties both.
    page->selectFilter("ALL");
    auto* field = window.findChild<ZTextAppField*>();
    ASSERT_TRUE(field);
    field->setText(" rain ");
    settle();
    // Replaces the "neon" set by the call above, so the field and setSearchText() work on the same
    // search text.
    EXPECT_EQ(page->searchText(), "rain");
    EXPECT_EQ(cardNames(page), QStringList{"Neon glow"});
    auto* clear = window.findChild<QAbstractButton*>("clearPromptSearch");
    ASSERT_TRUE(clear);
    clear->click();
    settle();
    EXPECT_EQ(page->searchText(), "");
    // The field is checked too: clearing only the search text would leave a word standing that no
    // longer filters anything.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(page->cards().size(), 6);
}

// The spinner depends on there being nothing to show. A refresh with prompts already listed keeps
// the grid, so the cards do not flicker away each time the page opens.
TEST_F(UserPromptsPage, TheSpinnerShowsOnlyWhileAnEmptyListLoads)
{
    navigator->toNamed(ZRoutes::userPrompts);
    // No settle() before these checks, since it could let the fetch finish and the spinner would
    // be gone.
    auto* page = window.findChild<UserPromptsDesktopScreen*>();
    ASSERT_TRUE(page);
    // The page's own fetch with nothing listed yet.
    EXPECT_TRUE(repository->isLoading.value());
    EXPECT_EQ(page->view(), UserPromptsDesktopScreen::View::spinner);
    ASSERT_TRUE(waitUntil([&] { return !repository->isLoading.value(); }));
    // Nothing was seeded, so the finished fetch goes from the spinner to the empty state and not
    // to a grid without cards.
    EXPECT_EQ(page->view(), UserPromptsDesktopScreen::View::empty);
    // Leaves the page before the second part opens the route again, so that a new page starts with
    // a fetch of its own.
    navigator->back();
    settle();

    // With prompts listed, opening fetches without a spinner.
    seedPrompts({prompt("p1", "One", "first")});
    navigator->toNamed(ZRoutes::userPrompts);
    page = window.findChild<UserPromptsDesktopScreen*>();
    ASSERT_TRUE(page);
    // Read straight after the route opens: the flag is already down, so the grid is there from the
    // start.
    EXPECT_FALSE(repository->isLoading.value());
    EXPECT_EQ(page->view(), UserPromptsDesktopScreen::View::grid);
    const qsizetype asked = service().requestsTo(QStringLiteral("user-prompts")).size();
    ASSERT_TRUE(waitUntil([&] { return service().requestsTo(QStringLiteral("user-prompts")).size() == asked; }));
    EXPECT_EQ(page->view(), UserPromptsDesktopScreen::View::grid);
}

TEST_F(UserPromptsPage, APromptWithoutIdOpensNoConfirmation)
{
    // As the service may send it: a record without "id".
    promptState().promptsOf(owner()).append(prompt("", "No id", "cannot be deleted"));
    // The record was put straight into the service's list, because seeding gives a prompt without
    // an id one of its own. This fetch brings it into the repository as it is.
    run(repository->fetchUserPrompts());
    ASSERT_FALSE(repository->prompts.values().first().contains("id"));
    UserPromptsDesktopScreen* page = open();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->cards().size(), 1);
    const QString before = topRouteName();
    // Calls the handler itself, so the test depends neither on hovering nor on the button. Without
    // an id there is nothing to delete, and both the dialog and the loader must stay away.
    page->_handleDeleteSingle(page->cards().first()->prompt());
    settle();
    EXPECT_EQ(topRouteName(), before);
    EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
}

// Follows one deletion from hover to notification. Only p3 has this chip, so the chip goes away
// with it while the filter keeps its value, and the page must show an empty state in place of a
// grid without cards.
TEST_F(UserPromptsPage, DeletingTheLastPromptOfAChipShowsTheEmptyState)
{
    seedPrompts(sample());
    UserPromptsDesktopScreen* page = open();
    ASSERT_TRUE(page);
    page->selectFilter("visual-effect");
    settle();
    ASSERT_EQ(page->cards().size(), 1);
    PromptCardWidget* card = page->cards().first();
    // The button appears on hover only, so the click further down needs the hover() call first.
    EXPECT_FALSE(card->deleteButton()->isVisible());
    hover(card);
    EXPECT_TRUE(card->isHovered());
    EXPECT_TRUE(card->deleteButton()->isVisible());
    card->deleteButton()->click();
    settle();
    ASSERT_EQ(topRouteName(), QStringLiteral("ZPopupDialog"));
    EXPECT_TRUE(topWidget()->findChildren<QLabel*>().size() > 0);
    QAbstractButton* remove = dialogButton("Delete");
    ASSERT_TRUE(remove);
    remove->click();
    settle();
    // The loader covers the deletion, so its closing marks the point from which the service and
    // the list can be compared.
    ASSERT_TRUE(waitUntil([] { return !ZFullScreenLoader::isLoaderOpen(); }));
    settle();

    // Gone on the service and in the list; the selection stays, no chip is
    // highlighted, and the empty state shows.
    EXPECT_EQ(promptState().promptsOf(owner()).size(), 5);
    EXPECT_EQ(page->selectedFilter(), "visual-effect");
    // The filter is still "visual-effect", but no chip carries that key any more, so none reports
    // itself as chosen.
    EXPECT_EQ(chosenChip(page), QString());
    EXPECT_EQ(page->view(), UserPromptsDesktopScreen::View::empty);
    EXPECT_EQ(page->countLabel()->text(), "0 prompts");
    // Notifications come up after a delay measured on the test's clock. Moving it by just that
    // delay makes the message appear without real waiting.
    clock.advance(ZLoaders::kShowDelayMs);
    settle();
    ASSERT_FALSE(ZLoaders::notifications().isEmpty());
    EXPECT_EQ(ZLoaders::notifications().values().last().title, "Success");
    EXPECT_EQ(ZLoaders::notifications().values().last().message, "Deleted prompt Neon glow successfully");

    // Cancel only closes the confirmation.
    page->selectFilter("ALL");
    settle();
    page->_handleDeleteSingle(page->cards().first()->prompt());
    settle();
    ASSERT_EQ(topRouteName(), QStringLiteral("ZPopupDialog"));
    dialogButton("Cancel")->click();
    settle();
    EXPECT_NE(topRouteName(), QStringLiteral("ZPopupDialog"));
    // The same five as after the deletion: cancelling sent no prompt away.
    EXPECT_EQ(page->cards().size(), 5);
}

TEST_F(UserPromptsPage, ACardClickOpensTheEditDialogWithTheRecord)
{
    seedPrompts(sample());
    UserPromptsDesktopScreen* page = open();
    ASSERT_TRUE(page);
    PromptCardWidget* card = page->cards().first();
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(card->width() / 2, card->height() - 20));
    settle();
    ASSERT_EQ(topRouteName(), SavePromptDialog::kRouteName);
    auto* dialog = topWidget()->findChild<SavePromptDialog*>();
    // findChild() searches descendants only, so the case where the topmost widget is the dialog
    // itself is tried separately.
    if (!dialog)
        dialog = qobject_cast<SavePromptDialog*>(topWidget());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->params().mode, PromptDialogMode::edit);
    // The id has to travel with the record into the dialog, or saving could not address the stored
    // prompt.
    EXPECT_EQ(dialog->params().id.value_or(QString()), "p1");
    EXPECT_EQ(dialog->nameField()->text(), "Golden skin");
}

// Built for a container of its own, the page lists, deletes and edits the
// prompts of that container's saved-prompt store (another user's here);
// the program's store is not read.
TEST_F(UserPromptsPage, APageOfALocalContainerUsesItsStore)
{
    seedPrompts({prompt("t1", "Theirs", "their text", "beautify-house")});
    ServiceContainer local;
    // The catalogue is shared with the program's container, so the saved-prompt store is the part
    // that differs.
    local.lazyPutShared<AddonController>([this] { return catalogue; });
    const std::unique_ptr<OtherUser> other =
        otherUserIn(local, {prompt("m1", "Mine", "my text", "beautify-house"),
                            prompt("m2", "Second", "more text", QJsonObject{{"key", "visual-effect"}})});
    // Drops the requests made while seeding, so the count below covers just what the page sends.
    service().clearRequestLog();
    QWidget host;
    auto* page = new UserPromptsDesktopScreen(local, &host);
    host.resize(1200, 800);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return !other->prompts->isLoading.value(); }));
    settle();
    ASSERT_EQ(service().requestsTo(QStringLiteral("user-prompts")).size(), 1) << "the page's own fetch";
    EXPECT_TRUE(service()
                    .requestsTo(QStringLiteral("user-prompts"))
                    .at(0)
                    .header("Authorization")
                    .contains(OtherUser::kToken.toUtf8()));
    QStringList names = cardNames(page);
    // The order of the cards does not matter to this test, so the names are sorted before the
    // comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Mine", "Second"}));

    PromptCardWidget* mine = nullptr;
    // Finds the card by id and not by position, because the requests below are looked up under
    // that id.
    for (PromptCardWidget* card : page->cards())
        if (card->prompt().value("id").toString() == QLatin1String("m1"))
            mine = card;
    ASSERT_TRUE(mine);
    QTest::mouseClick(mine, Qt::LeftButton, Qt::NoModifier, QPoint(mine->width() / 2, mine->height() - 20));
    settle();
    ASSERT_EQ(topRouteName(), SavePromptDialog::kRouteName);
    auto* dialog = topWidget()->findChild<SavePromptDialog*>();
    ASSERT_TRUE(dialog);
    dialog->contentField()->setText(QStringLiteral("my new text"));
    dialog->saveButton()->click();
    // The dialog closes once the save is through, so the request is in the log by then.
    ASSERT_TRUE(waitUntil([&] { return topRouteName() != SavePromptDialog::kRouteName; }));
    const QList<local_service::LoggedRequest> edits = service().requestsTo(QStringLiteral("user-prompts/m1"));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.at(0).method, QStringLiteral("PUT"));
    // The token shows that the dialog, too, saves through the page's container and not through the
    // program's.
    EXPECT_TRUE(edits.at(0).header("Authorization").contains(OtherUser::kToken.toUtf8()));
    // Clears the notification state left by the edit before the deletion starts.
    ZLoaders::resetForTests();

    page->_handleDeleteSingle(page->cards().first()->prompt());
    settle();
    ASSERT_EQ(topRouteName(), QStringLiteral("ZPopupDialog"));
    dialogButton("Delete")->click();
    settle();
    ASSERT_TRUE(waitUntil([] { return !ZFullScreenLoader::isLoaderOpen(); }));
    settle();
    // Each user is left with one prompt: the other had two and lost one, while the program's user
    // keeps the one seeded at the start.
    EXPECT_EQ(promptState().promptsOf(promptState().ownerOf(OtherUser::kToken)).size(), 1);
    EXPECT_EQ(page->cards().size(), 1);
    EXPECT_EQ(promptState().promptsOf(owner()).size(), 1);
    EXPECT_EQ(repository->prompts.size(), 1) << "the program's store keeps its list";
    // The page goes before the container is cleared, since it was built on that container's
    // services.
    delete page;
    local.clear();
    settle();
}

TEST_F(UserPromptsPage, TheTagChipShowsOnlyWhenItDiffersFromTheLabel)
{
    seedPrompts(sample());
    UserPromptsDesktopScreen* page = open();
    ASSERT_TRUE(page);
    struct Case {
        QString name;
        bool tagShown;
        QString tag;
    };
    // Bright room has no tag and so an empty, hidden chip. Loose note has no label, so its tag
    // differs from it and is shown. Mystery's chip holds its text but stays hidden, because the
    // comparison with the label ignores case.
    const Case cases[] = {{"Golden skin", true, "portrait"},
                          {"Bright room", false, ""},
                          {"Mystery", false, "Mystery-Tool"}, // equals "mystery-tool" apart from case
                          {"Loose note", true, "golden"}};
    for (const Case& c : cases) {
        PromptCardWidget* found = nullptr;
        for (PromptCardWidget* card : page->cards())
            if (card->prompt().value("name").toString() == c.name)
                found = card;
        ASSERT_TRUE(found) << c.name.toStdString();
        // Asks whether the chip would be visible within its card, so a card scrolled out of view
        // or otherwise not on screen gives the same answer.
        EXPECT_EQ(found->tagChip()->isVisibleTo(found), c.tagShown) << c.name.toStdString();
        EXPECT_EQ(found->tagChip()->text(), c.tag) << c.name.toStdString();
    }
}

// ---- pictures --------------------------------------------------------------

class UserPromptsPictures : public UserPromptsPage, public ::testing::WithParamInterface<AppLocale> {
protected:
    // Chinese is spelled out because its file name carries the region as well, as in "page_zh_CN".
    // The other languages use their language code alone.
    QString tagged(const QString& name) const
    {
        return name + QLatin1Char('_') +
               QLatin1String(GetParam() == AppLocale::zhCn ? "zh_CN" : appLocaleLanguageCode(GetParam()).data());
    }
    void picture(const QString& name)
    {
        // Waits only for cards whose prompt has a stored thumbnail. The others show no picture by
        // design, and waiting for them would run into the time limit.
        ASSERT_TRUE(waitUntil([&] {
            for (PromptCardWidget* card : window.findChildren<PromptCardWidget*>())
                if (!card->thumbnail()->showsPicture() &&
                    repository->getLocalThumbnailPath(card->prompt().value("id").toString()))
                    return false;
            return true;
        }));
        clock.advance(400);
        settle();
        window.repaint();
        const QImage shot = test::grabPicture(&window);
        test::writePicture(shot, QStringLiteral("user_prompts"), tagged(name));
        // The count and the cards' names fit their labels.
        for (QLabel* label : window.findChildren<QLabel*>()) {
            // Only a visible, filled, one-line label named "promptCount" is measured; a wrapping
            // label could be wider than its box and still be readable.
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
                label->objectName() != QLatin1String("promptCount"))
                continue;
            // The text may be one pixel wider than the label's contents, which leaves room for
            // rounding in the font metrics.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width() + 1)
                << tagged(name).toStdString();
        }
    }
    // Draws a picture that can be recognised by its colour, so a thumbnail on the wrong card is
    // easy to spot in the written images.
    QString picturePath(const QString& name, QColor colour)
    {
        QImage image(480, 320, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 480, 320);
        gradient.setColorAt(0, colour);
        gradient.setColorAt(1, colour.darker(260));
        // Covers the whole image, which a new QImage leaves uninitialised.
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(colour.lighter(160));
        painter.setPen(Qt::NoPen);
        // Centred at 300,140 with a radius of 90, the disc spans 210 to 390 across and 50 to 230
        // down, well inside 480 by 320.
        painter.drawEllipse(QPoint(300, 140), 90, 90);
        // The painter must be finished with the image before it is saved.
        painter.end();
        const QString path = folder.filePath(name + ".png");
        image.save(path);
        return path;
    }
};

// Writes four pictures per language in one pass: the full page, one hovered card, the empty state
// and the delete confirmation. The search and filter of one step carry over to the next until they
// are set again.
TEST_P(UserPromptsPictures, PageFilteredEmptyAndConfirmation)
{
    // Set before the page is opened, so its texts are built in this language from the start.
    LocaleSettings::instance().setLocale(GetParam());
    QList<QJsonObject> records = sample();
    // The long accented name shows how a card cuts a title short, and it is part of the page
    // picture in every language.
    records.append(prompt("p8", QString::fromUtf8("Ảnh chân dung mùa thu rất dài để xem dấu ba chấm ở cuối"),
                          QString::fromUtf8("Một bức chân dung ngoài trời với ánh sáng mùa thu ấm áp, lá vàng rơi, "
                                            "nền mờ nhẹ, màu sắc tự nhiên, độ nét cao, phong cách điện ảnh, "
                                            "ống kính 85mm, khẩu độ f/1.8, giờ vàng, da mịn màng tự nhiên."),
                          "beautify-house", {"autumn"}));
    seedPrompts(records);
    // Saved before the page opens, so the cards find their thumbnails when they are built. p1, p3
    // and p8 get one; the rest show how a card looks without.
    run(repository->saveLocalThumbnail("p1", picturePath("one", QColor(0xD9, 0x8A, 0x3D))));
    run(repository->saveLocalThumbnail("p3", picturePath("three", QColor(0x3D, 0x6A, 0xD9))));
    run(repository->saveLocalThumbnail("p8", picturePath("eight", QColor(0xA8, 0x3D, 0xD9))));
    window.resize(1440, 900);
    UserPromptsDesktopScreen* page = open();
    ASSERT_TRUE(page);
    picture("page");

    page->selectFilter("beautify-house");
    page->setSearchText("light");
    settle();
    // Only Golden skin is left: "light" is in its content, Bright room contains no such word, and
    // Neon glow, which has "lights", belongs to another add-on.
    ASSERT_EQ(page->cards().size(), 1);
    // Brings up the delete button, so the picture shows the card in its hovered state.
    hover(page->cards().first());
    picture("filtered");

    page->setSearchText("nothing like this");
    settle();
    picture("empty");

    page->setSearchText("");
    page->selectFilter("ALL");
    settle();
    // With the filter and search reset, the third card is Neon glow, one of those with a stored
    // picture. The dialog is only photographed and not confirmed, so the prompt stays.
    page->_handleDeleteSingle(page->cards().at(2)->prompt());
    settle();
    ASSERT_EQ(topRouteName(), QStringLiteral("ZPopupDialog"));
    picture("delete_confirmation");
}

// Three languages with four pictures each make twelve files. The names differ by the language
// suffix, so the runs do not overwrite each other.
INSTANTIATE_TEST_SUITE_P(Languages, UserPromptsPictures,
                         ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
