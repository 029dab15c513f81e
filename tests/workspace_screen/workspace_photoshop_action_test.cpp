// The workspace's external-editor button with the real editor launcher: when
// it shows, when it can be pressed, and what a press does without an editor
// on the machine.
#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "core/service_container.h"
#include "features/workspace/photoshop_editor_launcher.h"
#include "utils/storage/key_value_store.h"
#include "features/workspace/screen/addon_settings_panel.h"
#include "screen_support.h"

#include <QScopeGuard>

using namespace zarvi;
using namespace zarvi::test;

namespace {

TEST_F(WorkspaceScreenTest, TheEditorButtonFollowsTheViewedResultAndTheSelection)
{
    ServiceContainer::instance().lazyPut<ExternalEditorLauncher>(
        [] { return new PhotoshopEditorLauncher(ServiceContainer::instance()); }, true);
    // The launcher looks for the editor's remembered folder in the
    // application's store, as the program's does.
    ServiceContainer::instance().lazyPutShared<KeyValueStore>([] { return &KeyValueStore::instance(); });
    const auto unregister = qScopeGuard([] {
        ServiceContainer::instance().remove<ExternalEditorLauncher>();
        ServiceContainer::instance().remove<KeyValueStore>();
    });
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(2);
    AddonSettingsPanel* panel = page()->settingsPanel();
    ASSERT_NE(panel, nullptr);
    PhotoshopIconButton* button = panel->editorButton();

    workspace().viewingImage.set(images[0]);
    workspace().selectedImages.assign({images[0]});
    panel->flush();
    EXPECT_FALSE(button->isVisible()) << "no result to open";

    images[1]->imageEditedUrl = QStringLiteral("https://cdn.zarvi.test/renders/1.png");
    workspace().viewingImage.set(images[1]);
    workspace().selectedImages.assign({images[1]});
    spin();
    panel->flush();
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isActive());

    workspace().selectedImages.assign({images[0], images[1]});
    panel->flush();
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isActive()) << "two selected";

    workspace().selectedImages.assign({images[1]});
    panel->flush();
    ASSERT_TRUE(button->isActive());
    // Linux has no editor: a press says so.
    button->press();
    spin();
    EXPECT_TRUE(routeNames().contains(QString::fromLatin1(PhotoshopNotFoundDialog::kRouteName)))
        << routeNames().join(", ").toStdString();
}

} // namespace
