// Head swap's and fashion try-on's forms over their real holders: what each
// shows, the reference area's drag state against the workspace's overlay,
// removing the shown saved reference, the prompt limit, and their pictures
// in the three languages (written with --pictures=<folder>).
#include "bindings/reference_tool_seams.h"
#include "common/widgets/upload/saved_addon_image_upload_zone.h"
#include "common/widgets/upload/saved_images_usage.h"
#include "common/widgets/upload/upload_drop_zones.h"
#include "common/widgets/z_text_app_field.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/workspace/addon_apply_actions.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/screen/addon_settings_forms.h"
#include "features/workspace/settings/reference/fashion_tryon_settings_controller.h"
#include "features/workspace/settings/reference/head_swap_settings_controller.h"
#include "features/workspace/settings/reference/reference_tool_forms.h"
#include "features/workspace/settings/shared/addon_prompt_section.h"
#include "features/workspace/settings/shared/addon_tab_header.h"
#include "features/workspace/settings/shared/addon_template_grid.h"
#include "tests/scene_forms/scene_forms_support.h"
#include "tests/support/pictures.h"
#include "utils/helpers/background_task.h"

#include <QLabel>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Drives the head swap and fashion try-on forms through the widgets a user touches, then reads the
// result back from the holders behind them. Setup installs the panel into the program's service
// container, opens each add-on once so that its holder exists, and keeps pointers to both holders.
// Tests then show a form by key, change a holder or act on the form's widgets, and call settle()
// before checking what followed. Fashion try-on is opened last, so a test about head swap opens
// its own add-on again first. The picture tests reuse this fixture once per language.
class ReferenceForms : public SceneFormsTest {
protected:
    void SetUp() override
    {
        SceneFormsTest::SetUp();
        ReferenceToolSeams::install(ServiceContainer::instance());
        openAddon(QStringLiteral("head-swap"));
        head = &holder<HeadSwapSettingsController>();
        // The limit of 1000 and the schema come in with this call; the counter text, the typing
        // limit and the category chips checked below depend on them.
        openAddon(QStringLiteral("fashion-tryon"), QJsonObject{{"prompt_max_length", 1000}}, schema());
        fashion = &holder<FashionTryonSettingsController>();
    }
    // One filterable category with two values, in the order dress, suit. The suit has no Chinese
    // label, unlike the dress, so the Chinese pictures include an entry without text of its own
    // language.
    static QJsonArray schema()
    {
        return QJsonArray{QJsonObject{
            {"key", "category"},
            {"filterable", true},
            {"multiple", true},
            {"allowed_values",
             QJsonArray{QJsonObject{{"value", "dress"},
                                    {"label", QJsonObject{{"en", "Dresses"},
                                                          {"vi", QString::fromUtf8("Váy")},
                                                          {"zh", QString::fromUtf8("连衣裙")}}}},
                        QJsonObject{{"value", "suit"},
                                    {"label", QJsonObject{{"en", "Suits"}, {"vi", QString::fromUtf8("Com lê")}}}}}}}};
    }
    // Covers one category each and both at once: 1 is a dress, 2 a suit, 3 belongs to both and has
    // no text. The first argument turns up again as the card's order and, as a string, as the
    // selected template id.
    static QList<AddonTemplateModel> outfits()
    {
        return {templateOf(1, QStringLiteral("summer dress"), QJsonObject{{"category", QJsonArray{"dress"}}}),
                templateOf(2, QStringLiteral("navy suit"), QJsonObject{{"category", QJsonArray{"suit"}}}),
                templateOf(3, {}, QJsonObject{{"category", QJsonArray{"dress", "suit"}}})};
    }
    // Brings every upload zone on the host to rest before a picture is taken. A zone that never
    // settles fails the test, but the remaining zones are still waited for.
    void settleZones()
    {
        for (SavedAddonImageUploadZone* zone : host->findChildren<SavedAddonImageUploadZone*>())
            EXPECT_TRUE(waitUntil([zone] { return zone->isSettled(); }));
        // waitForDone() blocks this thread without running its events, so results that workers
        // post back are only handled in settle(). Handling one may start more background work;
        // repeating the pair lets such follow-up work finish too.
        for (int round = 0; round < 3; ++round) {
            backgroundPool()->waitForDone();
            settle();
        }
    }
    // Borrowed from the holders' registry and fetched again in each SetUp; the fixture never
    // deletes them.
    HeadSwapSettingsController* head = nullptr;
    FashionTryonSettingsController* fashion = nullptr;
};

TEST_F(ReferenceForms, HeadSwapShowsItsHintHeadingAndArea)
{
    openAddon(QStringLiteral("head-swap"));
    // The key is spelled with an underscore here and with a hyphen in the other tests; both must
    // lead to the same form.
    auto* form = qobject_cast<HeadSwapSettingsForm*>(showForm(QStringLiteral("head_swap")));
    ASSERT_TRUE(form);
    auto* hint = form->findChild<BaseSettingsForm*>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->hint(), QStringLiteral("Best results with 1-person photos. Multi-person photos are supported but "
                                           "may look less natural."));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("headSwapHeading"))->text(),
              QStringLiteral("Add head image to swap"));
    ASSERT_TRUE(form->imageZone());
    EXPECT_EQ(form->imageZone()->config().addonKey, QStringLiteral("head-swap"));
    EXPECT_EQ(form->imageZone()->config().uploadTitle, QStringLiteral("Drag and drop image here"));
    EXPECT_EQ(form->imageZone()->config().previewHeight, 220);
    // The zone follows the holder.
    head->isUploadingReference = true;
    // The zone's config is read only after settling, so that the holder's change has had time to
    // reach it.
    settle();
    EXPECT_TRUE(form->imageZone()->config().processing);
    head->isUploadingReference = false;
}

// Installed for a container of its own, the panel makes the forms over that
// container's holders: the zone follows the local head-swap holder and a
// drag over it takes over from the local workspace's overlay (not the
// program's), and the fashion form's prompt limit is the local workspace's
// add-on's.
TEST_F(ReferenceForms, TheFormsOfALocalContainerFollowItsHolders)
{
    ServiceContainer local;
    // The workspace controller reads the fixture's connection flag through this pointer, so the
    // flag has to outlive it; the local container is emptied before the test ends.
    AddonDetailController::Options options;
    options.connectedFlag = &connected;
    auto* own = local.put(new AddonDetailController(local, std::move(options)));
    // Makes a lookup of the drop state in this container find the workspace controller just put
    // there, which is the overlay flag the zone is expected to lower.
    local.alias<WorkspaceDropState, AddonDetailController>();
    ReferenceToolSeams::install(local);
    auto* ownHead = local.findOrNull<HeadSwapSettingsController>();
    ASSERT_TRUE(ownHead);
    // Guards the rest of the test: if both containers shared one holder, the checks below could
    // not tell them apart.
    EXPECT_NE(ownHead, head);
    auto* headForm = qobject_cast<HeadSwapSettingsForm*>(showForm(QStringLiteral("head-swap")));
    ASSERT_TRUE(headForm && headForm->imageZone());
    ownHead->isUploadingReference = true;
    settle();
    EXPECT_TRUE(headForm->imageZone()->config().processing);
    // The two holders now disagree on purpose: the program's says uploading, the local one does
    // not. A zone that listened to the program's holder would still show processing and fail the
    // next check.
    head->isUploadingReference = true;
    ownHead->isUploadingReference = false;
    settle();
    EXPECT_FALSE(headForm->imageZone()->config().processing);
    head->isUploadingReference = false;

    ASSERT_TRUE(waitUntil([&] { return headForm->imageZone()->isSettled(); }));
    // Both overlays are raised so that the drag shows which one it lowers: the local flag must
    // drop to false while the program's stays true.
    own->isDraggingFiles.set(true);
    workspace->isDraggingFiles.set(true);
    ASSERT_TRUE(dragEnter(headForm->imageZone()->uploadBox(), {picture(QStringLiteral("own-head.png"))}));
    EXPECT_FALSE(own->isDraggingFiles.value());
    EXPECT_TRUE(workspace->isDraggingFiles.value()) << "the program's overlay is not this zone's";
    EXPECT_TRUE(ownHead->isDraggingOver.value());
    drag.leave(host);
    settle();
    workspace->isDraggingFiles.set(false);

    // Gives the local workspace a limit of 300 against the 1000 set up for the program's, so each
    // fashion holder must answer with the number of its own workspace.
    own->currentAddon.set(AddonModel::fromJson(QJsonObject{
        {"id", "addon-own-fashion"}, {"key", "fashion-tryon"}, {"config", QJsonObject{{"prompt_max_length", 300}}}}));
    auto* fashionForm = qobject_cast<FashionTryonSettingsForm*>(showForm(QStringLiteral("fashion-tryon")));
    ASSERT_TRUE(fashionForm);
    auto* ownFashion = local.findOrNull<FashionTryonSettingsController>();
    EXPECT_EQ(fashionForm->holder(), ownFashion);
    EXPECT_EQ(ownFashion->maxPromptLength(), 300);
    EXPECT_EQ(fashion->maxPromptLength(), 1000);
    // The order matters: the widgets go first because they follow holders of the local container,
    // then the registered forms and holders, which were installed for that container, and the
    // container itself last. It is a variable of this test, so nothing registered may still refer
    // to it afterwards. Nulling the host keeps later code from reaching the deleted widget.
    delete host;
    host = nullptr;
    AddonSettingsForms::clear();
    AddonSettingsHolders::clear();
    local.clear();
    settle();
}

// Covers both ends of a drag: leaving only clears the dragging state, while dropping two files
// saves both and makes the first one the reference.
TEST_F(ReferenceForms, ADragOverTheAreaTakesOverFromTheWorkspaceOverlayAndLeavingClearsIt)
{
    openAddon(QStringLiteral("head-swap"));
    auto* form = qobject_cast<HeadSwapSettingsForm*>(showForm(QStringLiteral("head-swap")));
    ASSERT_TRUE(form && form->imageZone());
    ASSERT_TRUE(waitUntil([&] { return form->imageZone()->isSettled(); }));
    const QStringList files{picture(QStringLiteral("head-a.png")), picture(QStringLiteral("head-b.png"))};
    workspace->isDraggingFiles.set(true);
    ASSERT_TRUE(dragEnter(form->imageZone()->uploadBox(), files));
    EXPECT_FALSE(workspace->isDraggingFiles.value());
    EXPECT_TRUE(head->isDraggingOver.value());
    EXPECT_TRUE(form->imageZone()->config().draggingOver);
    drag.leave(host);
    settle();
    EXPECT_FALSE(head->isDraggingOver.value());

    // The leave ended the first drag, so the files have to enter again before they can be dropped.
    ASSERT_TRUE(dragEnter(form->imageZone()->uploadBox(), files));
    ASSERT_TRUE(drop(form->imageZone()->uploadBox(), files));
    // The reference is set some time after the drop returns, so the test waits for it before
    // looking at its path.
    ASSERT_TRUE(waitUntil([&] { return head->referenceImage.hasValue(); }));
    EXPECT_EQ((*head->referenceImage.value())->fullPath, files.first());
    EXPECT_EQ(SavedAddonImagesStore::getRxSavedImages(QStringLiteral("head-swap"))->size(), 2);
}

TEST_F(ReferenceForms, RemovingTheShownSavedReferenceClearsItAndHeadSwapCannotApply)
{
    openAddon(QStringLiteral("head-swap"));
    const ImageModelPtr saved = ImageModel::create(QStringLiteral("saved-head"));
    saved->fullPath = picture(QStringLiteral("saved-head.png"));
    // Saving puts the image in the add-on's list and selecting makes it the reference. Both are
    // needed: the zone must offer the image and also show it as chosen.
    SavedAddonImagesStore::saveImage(QStringLiteral("head-swap"), saved);
    head->selectReferenceImage(saved);
    EXPECT_TRUE(AddonApplyActions::isValidFor(QStringLiteral("head-swap")));
    auto* form = qobject_cast<HeadSwapSettingsForm*>(showForm(QStringLiteral("head-swap")));
    ASSERT_TRUE(waitUntil([&] { return form->imageZone()->isSettled() && form->imageZone()->shownSelection(); }));
    const QList<ImageModelPtr> available = form->imageZone()->availableImages();
    ASSERT_EQ(available.size(), 1);
    // Calls the zone's delete handler directly, with the list as it was before the removal. One
    // call must empty the saved list, clear the holder's reference and thereby make head swap
    // invalid to apply.
    form->imageZone()->_handleDelete(QStringLiteral("head-swap"), available.first(), available);
    settle();
    EXPECT_FALSE(head->referenceImage.hasValue());
    EXPECT_FALSE(AddonApplyActions::isValidFor(QStringLiteral("head-swap")));
    EXPECT_EQ(SavedAddonImagesStore::getRxSavedImages(QStringLiteral("head-swap"))->size(), 0);
}

TEST_F(ReferenceForms, FashionTabsShowTheSelectorTheOutfitAreaAndTheLimitedPrompt)
{
    // Starts on the template tab with an empty list. Fashion try-on is still the open add-on from
    // SetUp, so it is not opened again.
    fashion->changeTab(0);
    fashion->templates.assign({});
    auto* form = qobject_cast<FashionTryonSettingsForm*>(showForm(QStringLiteral("fashion-tryon")));
    ASSERT_TRUE(form);
    const QList<AddonTabLabel*>& labels = form->tabHeader()->labels();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Add Image"));
    EXPECT_EQ(form->tabContent(), nullptr) << "no templates: nothing";
    // With the list still empty, the loading flag alone decides between no content and the
    // progress indicator.
    fashion->isLoadingTemplates = true;
    settle();
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("sceneFormProgress")));
    fashion->isLoadingTemplates = false;
    fashion->templates.assign(outfits());
    settle();
    ASSERT_TRUE(form->selector());
    EXPECT_EQ(form->selector()->findChildren<TemplateCard*>().size(), 3);
    TemplateCard* suit = nullptr;
    // The card is picked by its model's order, since the position among the found children need
    // not match the order on screen.
    for (TemplateCard* card : form->selector()->findChildren<TemplateCard*>())
        if (card->model().order == 2)
            suit = card;
    click(suit);
    EXPECT_EQ(fashion->selectedTemplateId.value(), QStringLiteral("2"));
    EXPECT_EQ(fashion->prompt.value(), QStringLiteral("navy suit"));
    // A category chip filters the outfits and the holder keeps the category.
    EXPECT_EQ(fashion->category.value(), QString());
    const QList<TemplateCategoryChip*> chips = form->selector()->chips();
    // The schema has two values but there are three chips, one of them ahead of the values; index
    // 2 is therefore the suit, as the category check confirms.
    ASSERT_EQ(chips.size(), 3);
    click(chips.at(2));
    EXPECT_EQ(fashion->category.value(), QStringLiteral("suit"));
    EXPECT_EQ(fashion->selectedFilters.values(), QList<QString>{QStringLiteral("suit")});

    click(labels[1]);
    EXPECT_EQ(fashion->currentTab.value(), 1);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("fashionTryonHeading"))->text(),
              QStringLiteral("Add outfit image to replace (optional)"));
    ASSERT_TRUE(form->imageZone());
    EXPECT_EQ(form->imageZone()->config().addonKey, QStringLiteral("fashion-tryon"));

    click(labels[2]);
    ASSERT_TRUE(form->promptSection());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("fashionTryonPromptLabel"))->text(),
              QStringLiteral("Prompt (optional)"));
    EXPECT_FALSE(form->promptSection()->generateButton());
    // Clears the "navy suit" left by the card click; otherwise the counter would not start at 0.
    fashion->setPromptText(QString());
    settle();
    EXPECT_EQ(form->promptSection()->counter()->text(), QStringLiteral("0 / 1000"));
    // Types five characters more than allowed into the empty field: of 1005, the holder must keep
    // 1000.
    type(form->promptSection()->field()->editor(), QString(1005, QLatin1Char('x')));
    EXPECT_EQ(fashion->prompt.value().size(), 1000) << "typing is cut at the add-on's limit";
}

// Runs each picture test once per language, on top of the fixture's usual setup.
class ReferenceFormsPictures : public ReferenceForms, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        ReferenceForms::SetUp();
        // Switched after the base setup, so the holders already exist; the forms are only built
        // later, in shoot(), under the chosen language.
        LocaleSettings::instance().setLocale(GetParam());
    }
    // Writes the form's picture and checks that it shows whole; answers
    // whether a picture was taken.
    bool shoot(const QString& key, const QString& name)
    {
        showForm(key);
        settleZones();
        // Adds the language code to the name so that the runs do not overwrite each other's
        // pictures, as in "head_swap_empty_vi". The code is read as a zero-terminated string.
        const QString tagged = name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(GetParam()).data());
        const QImage shot = grabPicture(host);
        // Written before the check, so the picture of a form that fails it can still be looked at.
        writePicture(shot, QStringLiteral("reference_tools"), tagged);
        expectShowsWhole(host, tagged);
        return !shot.isNull();
    }
};

// Takes three states that build on each other: no image, a saved and chosen image, then the same
// image while uploading. The empty picture has to come first, before anything is saved.
TEST_P(ReferenceFormsPictures, HeadSwap)
{
    openAddon(QStringLiteral("head-swap"));
    EXPECT_TRUE(shoot(QStringLiteral("head-swap"), QStringLiteral("head_swap_empty")));
    const ImageModelPtr image = ImageModel::create(QStringLiteral("head"));
    image->fullPath = picture(QStringLiteral("head-reference.png"), QColor(0xC0, 0x7A, 0x3D));
    image->fileName = QStringLiteral("head-reference.png");
    SavedAddonImagesStore::saveImage(QStringLiteral("head-swap"), image);
    head->selectReferenceImage(image);
    EXPECT_TRUE(shoot(QStringLiteral("head-swap"), QStringLiteral("head_swap_chosen")));
    head->isUploadingReference = true;
    EXPECT_TRUE(shoot(QStringLiteral("head-swap"), QStringLiteral("head_swap_uploading")));
    head->isUploadingReference = false;
}

TEST_P(ReferenceFormsPictures, FashionTabs)
{
    fashion->templates.assign(outfits());
    // Selects the first outfit so that the template picture includes a selected card.
    fashion->selectedTemplateId = QStringLiteral("1");
    fashion->changeTab(0);
    EXPECT_TRUE(shoot(QStringLiteral("fashion-tryon"), QStringLiteral("fashion_template")));
    fashion->changeTab(1);
    EXPECT_TRUE(shoot(QStringLiteral("fashion-tryon"), QStringLiteral("fashion_outfit")));
    fashion->changeTab(2);
    fashion->setPromptText(QStringLiteral("a linen summer suit"));
    EXPECT_TRUE(shoot(QStringLiteral("fashion-tryon"), QStringLiteral("fashion_prompt")));
}

INSTANTIATE_TEST_SUITE_P(Languages, ReferenceFormsPictures,
                         ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn),
                         [](const ::testing::TestParamInfo<AppLocale>& info) {
                             // Becomes the last part of the test's name. GoogleTest accepts only
                             // letters, digits and underscores there and needs each name to be
                             // unique, so a code with a hyphen would not do.
                             return std::string(appLocaleLanguageCode(info.param).data());
                         });

} // namespace
