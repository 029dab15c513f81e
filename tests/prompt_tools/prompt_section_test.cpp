// The prompt section: the field's limit and counter, the save button, the
// saved prompts of the current add-on and their deletion.
#include "common/widgets/button_primary.h"
#include "common/widgets/button_secondary.h"
#include "common/widgets/z_text_app_field.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/save_prompt_dialog.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Drives the prompt section as a user would, by typing, clicking and confirming, then compares the
// field, the shared document, the prompt value, the saved list and the requests that reached the
// local service. The fixture owns the document, the prompt and the host widget, and build() puts a
// section into that host. Dialogs and confirmations open as routes, so tests settle the event loop
// before they look at the top widget. The last test stands apart from the fixture and checks the
// saved-prompts page through the route table, including its replaceable content.
class PromptSection : public PromptToolsTest {
protected:
    AddonPromptSection* build(int maxLength = 4000, ServiceContainer& container = ServiceContainer::instance())
    {
        AddonPromptSection::Params params;
        params.promptController = &document;
        params.prompt = &prompt;
        params.maxLength = maxLength;
        params.onGenerate = [this] { ++generated; };
        // The host becomes the parent and so deletes the section, unless a test deletes it
        // earlier.
        auto* section = new AddonPromptSection(container, params, &host);
        host.resize(420, 700);
        section->setGeometry(0, 0, 420, 700);
        // A child widget counts as visible only when its parents are shown; without this the
        // visibility checks on the save button and the saved list would fail.
        host.show();
        settle();
        return section;
    }
    QString counterColour(AddonPromptSection* section) const
    {
        const QString sheet = section->counter()->styleSheet();
        // Takes the first colour in the style sheet: "#" and six digits, seven characters, as in
        // "#a3a3a3".
        return sheet.mid(sheet.indexOf('#'), 7);
    }
    // Presses "Delete" in the confirmation and waits for the loader to go.
    void confirmDeletion(AddonPromptSection* section, const QJsonObject& record)
    {
        // A failed ASSERT in here leaves only this helper, not the test that called it, so later
        // failures in the test may just be consequences of the first one.
        section->savedPrompts()->confirmDelete(record);
        settle();
        ASSERT_EQ(topRouteName(), QStringLiteral("ZPopupDialog"));
        QAbstractButton* primary = nullptr;
        // The button is found by its English text, so the helper works only while the interface is
        // in English.
        for (QAbstractButton* button : topWidget()->findChildren<QAbstractButton*>())
            if (button->text() == QStringLiteral("Delete"))
                primary = button;
        ASSERT_TRUE(primary);
        primary->click();
        settle();
        // The loader closes once the deletion has been answered, so waiting for it keeps the
        // caller from checking the list too early.
        ASSERT_TRUE(waitUntil([] { return !ZFullScreenLoader::isLoaderOpen(); }));
        settle();
    }
    QStringList shownNames(AddonPromptSection* section) const
    {
        QStringList names;
        for (const QJsonObject& record : section->savedPrompts()->shown())
            names << record.value("name").toString();
        return names;
    }

    // Members are destroyed in reverse order: the host goes first and takes the section with it,
    // while the document and prompt the section points to are still alive.
    QTextDocument document;
    Observable<QString> prompt;
    QWidget host;
    int generated = 0;
};

TEST_F(PromptSection, PastingPastTheLimitKeepsTheFirstCharacters)
{
    AddonPromptSection* section = build();
    QPlainTextEdit* edit = section->field()->textEdit();
    ASSERT_TRUE(edit);
    edit->setFocus();
    // Inserting through the text edit counts as the user's input. Of the 4500 characters the first
    // 4000 stay, and the field, the document and the prompt must agree on them.
    edit->insertPlainText(QString(4500, QLatin1Char('a')));
    settle();
    EXPECT_EQ(section->field()->text().size(), 4000);
    // The cursor ends behind the last character kept, not at the place where the full paste would
    // have ended.
    EXPECT_EQ(edit->textCursor().position(), 4000);
    EXPECT_EQ(prompt.value().size(), 4000);
    EXPECT_EQ(document.toPlainText().size(), 4000);
    EXPECT_EQ(section->counter()->text(), QStringLiteral("4000 / 4000"));
    // Exactly 4000 is still within the limit, so the counter keeps its normal grey.
    EXPECT_EQ(counterColour(section), QStringLiteral("#a3a3a3"));
}

TEST_F(PromptSection, TextPutInByTheProgramIsNotCut)
{
    AddonPromptSection* section = build();
    // Writing to the document goes round the limit that applies to typing. The text stays whole at
    // 5000 and only the counter, in its warning colour, tells that it is too long.
    document.setPlainText(QString(5000, QLatin1Char('b')));
    settle();
    EXPECT_EQ(section->field()->text().size(), 5000);
    EXPECT_EQ(prompt.value().size(), 5000);
    EXPECT_EQ(section->counter()->text(), QStringLiteral("5000 / 4000"));
    EXPECT_EQ(counterColour(section), QStringLiteral("#f04437"));
}

TEST_F(PromptSection, TheSaveButtonShowsForAnyCharacter)
{
    AddonPromptSection* section = build();
    EXPECT_FALSE(section->saveButton()->isVisible());
    // One space is enough: the button goes by the length of the text as it is, without trimming.
    section->field()->textEdit()->insertPlainText(QStringLiteral(" "));
    settle();
    EXPECT_TRUE(section->saveButton()->isVisible());
    EXPECT_EQ(section->saveButton()->content(), QStringLiteral(" "));
    section->field()->setText(QString());
    settle();
    EXPECT_FALSE(section->saveButton()->isVisible());

    // A tap opens the dialog with the text as it stands.
    section->field()->textEdit()->insertPlainText(QStringLiteral("  sunset  "));
    settle();
    QTest::mouseClick(section->saveButton(), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    ASSERT_EQ(topRouteName(), SavePromptDialog::kRouteName);
    auto* dialog = qobject_cast<SavePromptDialog*>(topWidget()->findChild<SavePromptDialog*>());
    ASSERT_TRUE(dialog);
    // The spaces at both ends reach the dialog, so nothing is trimmed on the way there.
    EXPECT_EQ(dialog->params().content, QStringLiteral("  sunset  "));
    ASSERT_TRUE(section->generateButton());
    // click() acts on the button directly, so the dialog still lying on top does not get in the
    // way.
    section->generateButton()->click();
    EXPECT_EQ(generated, 1);
}

TEST_F(PromptSection, SavedPromptsFollowTheCurrentAddon)
{
    // The first three records name portrait in three forms: as text, as an object's key and as an
    // object's function, the last with a different key. The fourth has no add-on and the fifth
    // belongs to another one.
    seedPrompts({QJsonObject{{"name", "text"}, {"content", "c1"}, {"addon", "portrait"}},
                 QJsonObject{{"name", "key"}, {"content", "c2"}, {"addon", QJsonObject{{"key", "portrait"}}}},
                 QJsonObject{{"name", "function"},
                             {"content", "c3"},
                             {"addon", QJsonObject{{"key", "other"}, {"function", "portrait"}}}},
                 QJsonObject{{"name", "missing"}, {"content", "c4"}},
                 QJsonObject{{"name", "elsewhere"}, {"content", "c5"}, {"addon", "upscale"}}});
    AddonPromptSection* section = build();
    // No workspace: every prompt.
    EXPECT_EQ(shownNames(section), (QStringList{"text", "key", "function", "missing", "elsewhere"}));
    // The workspace is registered after the section was built, so this also shows that the section
    // notices a late arrival. Five prompts shrink to the three that match.
    AddonDetailController& workspace = workspaceWith(addon(QStringLiteral("portrait"), QStringLiteral("Portrait")));
    EXPECT_EQ(shownNames(section), (QStringList{"text", "key", "function"}));
    auto* title = section->findChild<QLabel*>(QStringLiteral("savedPromptsTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Saved prompts"));

    // No record names restore, and the one without an add-on does not count as a match either. The
    // whole block disappears, title included, instead of showing an empty heading.
    workspace.currentAddon.set(addon(QStringLiteral("restore"), QStringLiteral("Restore")));
    settle();
    EXPECT_TRUE(shownNames(section).isEmpty());
    EXPECT_FALSE(section->savedPrompts()->isVisible());
    EXPECT_FALSE(section->findChild<QLabel*>(QStringLiteral("savedPromptsTitle")));
}

// Made for a container of its own, the section works with that container's
// saved-prompt store (another user's here) and workspace: it lists that
// store's prompts of the workspace's add-on, follows a workspace registered
// there later, deletes through that store and saves to it under that
// add-on's name; the program's store and workspace (on upscale) are not read.
TEST_F(PromptSection, ASectionOfALocalContainerUsesItsStoreAndWorkspace)
{
    // Both stores hold a portrait prompt under different names, so reading from the wrong store
    // would show at once as "theirs" in the list.
    seedPrompts({QJsonObject{{"id", "t1"}, {"name", "theirs"}, {"content", "c0"}, {"addon", "portrait"}}});
    workspaceWith(addon(QStringLiteral("upscale"), QStringLiteral("Upscale")));
    ServiceContainer local;
    const std::unique_ptr<OtherUser> other =
        otherUserIn(local, {QJsonObject{{"id", "m1"}, {"name", "mine"}, {"content", "c1"}, {"addon", "portrait"}},
                            QJsonObject{{"id", "m2"}, {"name", "upscaled"}, {"content", "c2"}, {"addon", "upscale"}}});
    AddonPromptSection* section = build(4000, local);
    EXPECT_EQ(shownNames(section), (QStringList{"mine", "upscaled"})) << "no workspace in its container";
    AddonDetailController::Options options;
    options.connectedFlag = &connected;
    // Registered only now, after the section was built on this container; the list must narrow
    // from two prompts to the portrait one.
    auto* own = local.put(new AddonDetailController(local, std::move(options)), true);
    own->currentAddon.set(addon(QStringLiteral("portrait"), QStringLiteral("Portrait")));
    settle();
    EXPECT_EQ(shownNames(section), QStringList{"mine"});

    confirmDeletion(section, other->prompts->prompts.at(0));
    const QList<local_service::LoggedRequest> deletions = service().requestsTo(QStringLiteral("user-prompts/m1"));
    ASSERT_EQ(deletions.size(), 1);
    // The token in the request shows whose account the deletion ran under, which the path alone
    // would not tell.
    EXPECT_TRUE(deletions.at(0).header("Authorization").contains(OtherUser::kToken.toUtf8()));
    EXPECT_TRUE(shownNames(section).isEmpty());
    EXPECT_EQ(repository->prompts.size(), 1) << "the program's store keeps its list";
    // Drops the notification left by the deletion before the saving part begins.
    ZLoaders::resetForTests();

    section->field()->textEdit()->insertPlainText(QStringLiteral("dusk"));
    settle();
    QTest::mouseClick(section->saveButton(), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    ASSERT_EQ(topRouteName(), SavePromptDialog::kRouteName);
    auto* dialog = topWidget()->findChild<SavePromptDialog*>();
    ASSERT_TRUE(dialog);
    // The suggested name comes from the local workspace's add-on; "Upscale" here would mean that
    // the program's workspace had been read.
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Portrait"));
    dialog->saveButton()->click();
    // The dialog's route goes away after the save, so this wait comes before the service's records
    // are counted.
    ASSERT_TRUE(waitUntil([&] { return topRouteName() != SavePromptDialog::kRouteName; }));
    settle();
    const QList<QJsonObject>& saved = promptState().promptsOf(promptState().ownerOf(OtherUser::kToken));
    // Two records at the start, less the deleted m1, plus the new one, make two again.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.last().value("content").toString(), QStringLiteral("dusk"));
    EXPECT_EQ(promptState().promptsOf(owner()).size(), 1);
    // The upscaled prompt is still stored but filtered out; the new one appears because it was
    // saved under the portrait add-on.
    EXPECT_EQ(shownNames(section), QStringList{"Portrait"}) << "listed from its store";
    // The section works on the local container's store and workspace, so it has to go before they
    // are cleared. Left to the host, it would live until the fixture is destroyed, after the
    // container is gone.
    delete section;
    local.clear();
    settle();
}

TEST_F(PromptSection, ATapPutsTheContentIntoTheField)
{
    // The record has no add-on, but without a workspace the list is not filtered, so it can be
    // tapped.
    seedPrompts({QJsonObject{{"name", "long"}, {"content", QString(5000, QLatin1Char('z'))}}});
    AddonPromptSection* section = build();
    QList<QWidget*> items = section->savedPrompts()->findChildren<QWidget*>(QStringLiteral("savedPromptItem"));
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(items.at(0), Qt::LeftButton, {}, QPoint(80, 10));
    settle();
    // Content put in by a tap is treated like text set by the program: all 5000 characters arrive,
    // and only the counter marks the excess.
    EXPECT_EQ(document.toPlainText().size(), 5000);
    EXPECT_EQ(section->counter()->text(), QStringLiteral("5000 / 4000"));
    EXPECT_EQ(counterColour(section), QStringLiteral("#f04437"));
}

TEST_F(PromptSection, DeletingAPrompt)
{
    seedPrompts({QJsonObject{{"id", "p1"}, {"name", "Golden hour"}, {"content", "c1"}},
                 QJsonObject{{"id", "p2"}, {"name", ""}, {"content", "c2"}},
                 QJsonObject{{"id", "p3"}, {"name", "Kept"}, {"content", "c3"}}});
    AddonPromptSection* section = build();
    ASSERT_EQ(shownNames(section).size(), 3);

    // Index 0 is read afresh for each deletion: once p1 is gone p2 moves up, and after that p3.
    confirmDeletion(section, repository->prompts.at(0));
    QList<ZNotificationModel> notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).kind, ZNotificationKind::success);
    EXPECT_EQ(notes.at(0).title, QStringLiteral("Success"));
    EXPECT_EQ(notes.at(0).message, QStringLiteral("Deleted prompt Golden hour successfully"));
    // The notification carries the message twice, as plain text and as a widget that sets the name
    // in bold.
    ASSERT_TRUE(notes.at(0).messageWidget);
    auto* bold = qobject_cast<QLabel*>(notes.at(0).messageWidget.data());
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->text().contains(QStringLiteral("<b>Golden hour</b>")));
    EXPECT_EQ(shownNames(section), (QStringList{"", "Kept"}));
    // Without the reset the first notification would still be counted and the check for exactly
    // one below would fail.
    ZLoaders::resetForTests();

    // An empty name: the plain message.
    confirmDeletion(section, repository->prompts.at(0));
    notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_FALSE(notes.at(0).messageWidget);
    ZLoaders::resetForTests();

    // Refused and failed: nothing shown, the list as it was, the loader gone.
    service().script(QStringLiteral("user-prompts/p3"), 200, QJsonObject{{"success", false}}, 1);
    confirmDeletion(section, repository->prompts.at(0));
    EXPECT_TRUE(shown().isEmpty());
    // The refusal before this came as status 200 with success false, this one as a server error.
    // Both aim at p3, which is still at index 0 because the refused deletion must leave it in the
    // list.
    service().failNext(QStringLiteral("user-prompts/p3"), 500, 500, QStringLiteral("boom"));
    confirmDeletion(section, repository->prompts.at(0));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(shownNames(section), QStringList{"Kept"});
    EXPECT_FALSE(ZFullScreenLoader::isLoaderOpen());
}

TEST_F(PromptSection, CancelOnlyClosesTheConfirmation)
{
    seedPrompts({QJsonObject{{"id", "p1"}, {"name", "One"}, {"content", "c1"}}});
    AddonPromptSection* section = build();
    section->savedPrompts()->confirmDelete(repository->prompts.at(0));
    settle();
    for (QAbstractButton* button : topWidget()->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    settle();
    // One route left means that the confirmation closed and nothing else was opened; with no
    // request sent either, cancelling has no effect beyond that.
    EXPECT_EQ(navigator->routes().size(), 1);
    EXPECT_TRUE(service().requestsTo(QStringLiteral("user-prompts/p1")).isEmpty());
    EXPECT_EQ(shownNames(section), QStringList{"One"});
}

} // namespace

#include "common/widgets/layout/z_site_template.h"
#include "features/preferences/saved_prompts/user_prompts_screen.h"
#include "routes/z_app_route.h"
#include "utils/constants/z_routes.h"

namespace {

TEST(UserPromptsRoute, ShowsThePageInTheSignedInFrameWithoutGradient)
{
    const QList<RouteDefinition>& pages = ZAppRoute::pages();
    const auto found = std::find_if(pages.begin(), pages.end(),
                                    [](const RouteDefinition& page) { return page.name == ZRoutes::userPrompts; });
    // Stops the test here when the route is missing, because the lines below dereference the
    // iterator.
    ASSERT_NE(found, pages.end());
    EXPECT_TRUE(ZAppRoute::isGuarded(ZRoutes::userPrompts));
    // The route's builder returns a raw widget without a parent, so the test has to own it.
    std::unique_ptr<QWidget> page(found->page());
    auto* screen = qobject_cast<UserPromptsScreen*>(page.get());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->siteTemplate()->options().useLayout);
    EXPECT_TRUE(screen->siteTemplate()->options().showSidebar);
    EXPECT_FALSE(screen->siteTemplate()->options().showGradientOverlay);
    // Without an installed factory the screen falls back to its own heading as content.
    EXPECT_EQ(screen->content()->objectName(), QStringLiteral("userPromptsHeading"));

    // The saved-prompts page, once its owner installs it, is the content.
    UserPromptsScreen::setContentFactory([] {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("desktopPage"));
        return content;
    });
    // The first page was built before the factory was set, so a new one is needed to see the
    // factory's widget.
    std::unique_ptr<QWidget> second(found->page());
    EXPECT_EQ(qobject_cast<UserPromptsScreen*>(second.get())->content()->objectName(), QStringLiteral("desktopPage"));
    // The factory is static and would outlive this test; an empty one restores the default heading
    // for whatever runs next in the same process.
    UserPromptsScreen::setContentFactory({});
    EXPECT_FALSE(UserPromptsScreen::hasContentFactory());
}

} // namespace
