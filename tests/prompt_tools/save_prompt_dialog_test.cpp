// The save-prompt dialog in both modes against the local photo service.
#include "common/widgets/button_primary.h"
#include "common/widgets/button_secondary.h"
#include "common/widgets/z_text_app_field.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/settings/shared/save_prompt_dialog.h"
#include "tests/prompt_tools/prompt_tools_support.h"
#include "utils/popups/z_loaders.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Drives the real dialog widgets and checks both what they show and what reaches the service. A
// test opens the dialog in create or edit mode, lets the event loop settle, works the fields and
// buttons, then reads the service's request log and the notices shown. Saving is asynchronous, so
// the tests wait for a condition, such as the dialog being gone, before they look at the outcome.
class SavePromptDialogTest : public PromptToolsTest {
protected:
    // Looks only beneath the topmost widget, so null means either that nothing is on top or that
    // something else is. The tests use a null result as the sign that the dialog has closed.
    SavePromptDialog* dialog() const { return topWidget() ? topWidget()->findChild<SavePromptDialog*>() : nullptr; }
    SavePromptDialog* openCreate(const QString& content)
    {
        SavePromptDialog::show(ServiceContainer::instance(), content);
        settle();
        return dialog();
    }
    // ASSERT_TRUE needs a void function and leaves only this helper, so a calling test runs on
    // after a failure here.
    void addTag(SavePromptDialog* d, const QString& text)
    {
        d->startAddingTag();
        settle();
        ASSERT_TRUE(d->tagInput());
        d->tagInput()->setText(text);
        QTest::keyClick(d->tagInput(), Qt::Key_Return);
        settle();
    }
    // Keeps whatever is not a GET, so a PUT would be listed as well as a POST.
    QList<local_service::LoggedRequest> posts()
    {
        QList<local_service::LoggedRequest> out;
        for (const auto& request : service().requestLog())
            if (request.method != QLatin1String("GET"))
                out << request;
        return out;
    }
};

TEST_F(SavePromptDialogTest, ALongPromptOpensCutWithARedCounter)
{
    // 200 characters over the limit: the dialog still opens, with the surplus cut off.
    SavePromptDialog* d = openCreate(QString(4200, QLatin1Char('q')));
    ASSERT_TRUE(d);
    EXPECT_EQ(topRouteName(), SavePromptDialog::kRouteName);
    EXPECT_EQ(d->contentField()->text().size(), 4000);
    EXPECT_EQ(d->counter()->text(), QStringLiteral("4000 / 4000"));
    EXPECT_TRUE(d->counter()->styleSheet().contains(QStringLiteral("#f04437")));
    // Setting the text from code must update the counter's colour just as typing does.
    d->contentField()->setText(QStringLiteral("short"));
    settle();
    EXPECT_TRUE(d->counter()->styleSheet().contains(QStringLiteral("#a3a3a3")));
    // Typing past the limit cuts to the first 4000, caret at the end.
    d->contentField()->textEdit()->moveCursor(QTextCursor::End);
    // 5 + 4100 makes 4105 characters, so the last 105 are dropped and "short" stays in front.
    d->contentField()->textEdit()->insertPlainText(QString(4100, QLatin1Char('r')));
    settle();
    EXPECT_EQ(d->contentField()->text().size(), 4000);
    EXPECT_TRUE(d->contentField()->text().startsWith(QStringLiteral("short")));
    EXPECT_EQ(d->contentField()->textEdit()->textCursor().position(), 4000);
}

TEST_F(SavePromptDialogTest, CreateModeOffersTheAddonsName)
{
    // Under this locale the add-on's third argument is the name expected below, not "Portrait".
    LocaleSettings::instance().setLocale(AppLocale::vi);
    workspaceWith(addon(QStringLiteral("portrait"), QStringLiteral("Portrait"), QString::fromUtf8("Chân dung")));
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->nameField()->text(), QString::fromUtf8("Chân dung"));
    // The localized name serves twice, as the suggested prompt name and as a tag that starts out
    // chosen.
    EXPECT_EQ(d->allTags(), QStringList{QString::fromUtf8("Chân dung")});
    EXPECT_EQ(d->selectedTags(), QStringList{QString::fromUtf8("Chân dung")});

    d->saveButton()->click();
    // The dialog closes only once the save is through, so the log surely holds the request by
    // then; last() on an empty list would be invalid.
    ASSERT_TRUE(waitUntil([&] { return !dialog(); }));
    const QJsonObject body = posts().last().jsonBody();
    // The request names the add-on by its key, while the tag keeps the localized text.
    EXPECT_EQ(body.value("addon").toString(), QStringLiteral("portrait"));
    EXPECT_EQ(body.value("tags").toArray(), QJsonArray{QString::fromUtf8("Chân dung")});
    const QList<ZNotificationModel> notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).kind, ZNotificationKind::success);
    // The notice carries a widget because the name is set in bold; the text is read from that
    // label.
    ASSERT_TRUE(notes.at(0).messageWidget);
    EXPECT_TRUE(qobject_cast<QLabel*>(notes.at(0).messageWidget.data())
                    ->text()
                    .contains(QString::fromUtf8("<b>Chân dung</b>")));
}

TEST_F(SavePromptDialogTest, WithoutAWorkspaceNothingIsOffered)
{
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->nameField()->text().isEmpty());
    EXPECT_TRUE(d->allTags().isEmpty());
}

TEST_F(SavePromptDialogTest, TagsOfferedUnchosenStayUnchosenAndCaseCounts)
{
    workspaceWith(addon(QStringLiteral("portrait"), QStringLiteral("Portrait")));
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    ASSERT_TRUE(d);
    // The offered tag starts chosen, so the first toggle unchooses it.
    d->toggleTag(QStringLiteral("Portrait"));
    EXPECT_TRUE(d->selectedTags().isEmpty());
    // Trimmed, this equals the tag already offered: no duplicate is added, and the existing tag is
    // not chosen again. The input closes all the same.
    addTag(d, QStringLiteral("  Portrait "));
    EXPECT_EQ(d->allTags(), QStringList{"Portrait"});
    EXPECT_TRUE(d->selectedTags().isEmpty());
    EXPECT_FALSE(d->isAddingTag());

    // Tags are compared with case, so this one is new, and a newly typed tag starts out chosen.
    addTag(d, QStringLiteral("portrait"));
    EXPECT_EQ(d->allTags(), (QStringList{"Portrait", "portrait"}));
    EXPECT_EQ(d->selectedTags(), QStringList{"portrait"});

    // Blank input changes nothing; chosen order is the order of choosing.
    addTag(d, QStringLiteral("   "));
    EXPECT_EQ(d->allTags().size(), 2);
    d->toggleTag(QStringLiteral("Portrait"));
    EXPECT_EQ(d->selectedTags(), (QStringList{"portrait", "Portrait"}));
}

TEST_F(SavePromptDialogTest, ATapOutsideTheTagInputSubmitsIt)
{
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    ASSERT_TRUE(d);
    d->startAddingTag();
    settle();
    ASSERT_TRUE(d->tagInput());
    EXPECT_TRUE(d->tagInput()->hasFocus());
    d->tagInput()->setText(QStringLiteral("night"));
    // Return is never pressed; the click on the dialog alone has to turn the pending text into a
    // tag.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(40, 40));
    settle();
    EXPECT_EQ(d->allTags(), QStringList{"night"});
    EXPECT_FALSE(d->isAddingTag());
}

TEST_F(SavePromptDialogTest, EditWithEveryTagUnchosenSendsNoTags)
{
    seedPrompts({QJsonObject{{"id", "p1"}, {"name", "Old"}, {"content", "old text"}, {"tags", QJsonArray{"a", "b"}}}});
    SavePromptDialog::showEdit(*repository, repository->prompts.at(0));
    settle();
    SavePromptDialog* d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->params().mode, PromptDialogMode::edit);
    EXPECT_EQ(d->nameField()->text(), QStringLiteral("Old"));
    EXPECT_EQ(d->selectedTags(), (QStringList{"a", "b"}));
    // With both tags unchosen the request leaves the "tags" key out altogether instead of sending
    // an empty array.
    d->toggleTag("a");
    d->toggleTag("b");
    d->contentField()->setText(QStringLiteral("  new text "));
    d->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog(); }));
    // The prompt's id is part of the path, which sets this request apart from those for the list.
    const auto put = service().requestsTo(QStringLiteral("user-prompts/p1"));
    ASSERT_EQ(put.size(), 1);
    EXPECT_EQ(put.at(0).method, QStringLiteral("PUT"));
    EXPECT_FALSE(put.at(0).jsonBody().contains("tags"));
    EXPECT_EQ(put.at(0).jsonBody().value("content").toString(), QStringLiteral("new text"));
    QList<ZNotificationModel> notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).message, QStringLiteral("Prompt updated successfully"));
    // Clears the first notice, so that the count of one further down covers the second save alone.
    ZLoaders::resetForTests();

    // Refused: closed, with the failure shown.
    SavePromptDialog::showEdit(*repository, repository->prompts.at(0));
    settle();
    // The HTTP status is 200; the success flag in the body alone makes this a failure. The dialog
    // closes even so, unlike the 400 in AnErrorKeepsTheInput.
    service().script(QStringLiteral("user-prompts/p1"), 200, QJsonObject{{"success", false}}, 1);
    dialog()->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog(); }));
    notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).kind, ZNotificationKind::error);
    EXPECT_EQ(notes.at(0).message, QStringLiteral("Update failed"));
}

TEST_F(SavePromptDialogTest, ABlankNameSendsNothing)
{
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    ASSERT_TRUE(d);
    // Blanks count as no name, so the check works on the trimmed text and stops the save before a
    // request goes out.
    d->nameField()->setText(QStringLiteral("   "));
    d->saveButton()->click();
    settle();
    EXPECT_TRUE(posts().isEmpty());
    EXPECT_TRUE(d->nameError()->isVisible());
    EXPECT_EQ(d->nameError()->text(), QStringLiteral("Please enter prompt name"));
    EXPECT_FALSE(d->isSaving());
    // The error goes away as soon as the name has a visible character, without another press on
    // save.
    d->nameField()->setText(QStringLiteral("  x"));
    settle();
    EXPECT_FALSE(d->nameError()->isVisible());
}

TEST_F(SavePromptDialogTest, ClosingDuringAStalledSaveDropsTheNotice)
{
    service().setStalled(QStringLiteral("user-prompts"));
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    ASSERT_TRUE(d);
    d->nameField()->setText(QStringLiteral("Mine"));
    d->saveButton()->click();
    // Waits until the service holds the request, so the checks below see a save that is truly
    // under way.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    EXPECT_TRUE(d->isSaving());
    EXPECT_TRUE(d->saveButton()->isLoading());
    EXPECT_FALSE(d->cancelButton()->isEnabled());
    // The close button works while saving.
    auto* close = d->findChild<QAbstractButton*>(QStringLiteral("savePromptClose"));
    ASSERT_TRUE(close);
    // The dialog may be destroyed from here on, so the test asks dialog() again and no longer
    // touches d.
    close->click();
    settle();
    EXPECT_FALSE(dialog());
    // Lifted before the release, or the list request that follows the save would be held as well.
    service().setStalled(QStringLiteral("user-prompts"), false);
    service().releaseStalledWith(200, QJsonObject{{"success", true}, {"data", QJsonObject{{"id", "late"}}}});
    // The request completed: the list is fetched again afterwards.
    ASSERT_TRUE(waitUntil([&] {
        const auto log = service().requestsTo(QStringLiteral("user-prompts"));
        return log.size() >= 3 && log.last().method == QLatin1String("GET");
    }));
    // Gives a late notice the chance to appear before its absence is checked.
    settle();
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(SavePromptDialogTest, AnErrorKeepsTheInput)
{
    service().failNext(QStringLiteral("user-prompts"), 400, 400, QStringLiteral("Name already used"));
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    d->nameField()->setText(QStringLiteral("Mine"));
    d->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !d->isSaving(); }));
    settle();
    // The pointer is compared, so a new dialog filled with the same text would not pass.
    ASSERT_EQ(dialog(), d);
    EXPECT_EQ(d->nameField()->text(), QStringLiteral("Mine"));
    EXPECT_TRUE(d->cancelButton()->isEnabled());
    EXPECT_FALSE(d->saveButton()->isLoading());
    const QList<ZNotificationModel> notes = shown();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).kind, ZNotificationKind::error);
    EXPECT_EQ(notes.at(0).title, QStringLiteral("Error"));
    // The wording comes from the service's error reply, not from the dialog.
    EXPECT_EQ(notes.at(0).message, QStringLiteral("Name already used"));
}

TEST_F(SavePromptDialogTest, ThePreviewComesFromTheViewedImage)
{
    AddonDetailController& workspace = workspaceWith(addon(QStringLiteral("portrait"), QStringLiteral("Portrait")));
    auto image = ImageModel::create(QStringLiteral("uuid-1"));
    const QString original = folder.filePath("original.png");
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(original));
    image->originalFullPath = original;
    // The workspace shares this image object, so the field changes below are seen without setting
    // it again.
    workspace.viewingImage.set(image);
    EXPECT_EQ(SavePromptDialog::workspacePreviewPath(ServiceContainer::instance()), original);
    // The preview path wins over the original as soon as it is set, though no such file exists:
    // the file is not looked for.
    image->previewFullPath = QStringLiteral("/no/such/preview.png");
    EXPECT_EQ(SavePromptDialog::workspacePreviewPath(ServiceContainer::instance()),
              QStringLiteral("/no/such/preview.png"));
    // The address of the edited image ranks above both paths. The fields are filled from the
    // lowest rank to the highest, so each step has to beat the one before it.
    image->imageEditedUrl = QStringLiteral("https://cdn.test/result.png");
    EXPECT_EQ(SavePromptDialog::workspacePreviewPath(ServiceContainer::instance()),
              QStringLiteral("https://cdn.test/result.png"));

    // An address is loaded through the image source; the thumbnail of the
    // new prompt is made from it too.
    SavePromptDialog* d = openCreate(QStringLiteral("a prompt"));
    // Loading starts some time after the dialog opens; last() needs at least one entry.
    ASSERT_TRUE(waitUntil([&] { return !images.asked.isEmpty(); }));
    EXPECT_EQ(images.asked.last().first, QStringLiteral("https://cdn.test/result.png"));
    EXPECT_EQ(d->params().previewImagePath, QStringLiteral("https://cdn.test/result.png"));
    ASSERT_TRUE(d);
}

} // namespace
