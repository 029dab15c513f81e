// The workspace's external-editor button: when it shows, when it can be
// pressed, and what a press does without an editor on the machine.
#include "common/widgets/photoshop/photoshop_dialogs.h"
#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "features/app/screens/addon_detail/workspace_photoshop_action.h"
#include "screen_support.h"

using namespace zarvi;
using namespace zarvi::test;

namespace {

TEST_F(WorkspaceScreenTest, TheEditorButtonFollowsTheViewedResultAndTheSelection)
{
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(2);
    auto* action = page()->settingsPanel()->findChild<WorkspacePhotoshopAction*>();
    ASSERT_NE(action, nullptr);
    PhotoshopIconButton* button = action->button();

    workspace().viewingImage.set(images[0]);
    workspace().selectedImages.assign({images[0]});
    EXPECT_FALSE(action->isVisible()) << "no result to open";

    images[1]->imageEditedUrl = QStringLiteral("https://cdn.zarvi.test/renders/1.png");
    workspace().viewingImage.set(images[1]);
    workspace().selectedImages.assign({images[1]});
    spin();
    EXPECT_TRUE(action->isVisible());
    EXPECT_TRUE(button->isActive());

    workspace().selectedImages.assign({images[0], images[1]});
    EXPECT_TRUE(action->isVisible());
    EXPECT_FALSE(button->isActive()) << "two selected";
    EXPECT_TRUE(button->isDisabledState());

    workspace().selectedImages.assign({images[1]});
    workspace().isApplyRunning.set(true);
    EXPECT_FALSE(action->isVisible()) << "hidden while Apply runs";
    workspace().isApplyRunning.set(false);
    EXPECT_TRUE(action->isVisible());

    // Linux has no editor: a press says so.
    click(button, QPoint(22, 22));
    spin();
    EXPECT_TRUE(routeNames().contains(QString::fromLatin1(PhotoshopNotFoundDialog::kRouteName)))
        << routeNames().join(", ").toStdString();
}

} // namespace
