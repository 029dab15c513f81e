// Pictures of the workspace screen in Vietnamese, English and Chinese,
// written by scripts/pictures (workspace/): empty, one image, fifty images,
// delete mode, and a strip with a tile in every state. Each is checked for
// cut texts and overflowing widgets.
#include "common/widgets/header/z_section_header.h"
#include "core/service_container.h"
#include "features/workspace/output_history/addon_output_history.h"
#include "features/workspace/output_history/output_history_button.h"
#include "features/workspace/output_history/output_history_popup_controller.h"
#include "tests/support/pictures.h"
#include "tests/workspace_screen/screen_support.h"

#include <QLabel>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Each test builds a workspace state through the fixture and the controller, then calls save(),
// which lets the page settle, writes a picture and checks strip and window for cut content. SetUp
// puts the parameter's locale in place before a test opens the page, and save() adds the same
// parameter's suffix to the file name, so the three languages don't overwrite each other. Queue,
// tracker and mask holder are installed before openWorkspace(), so the page finds them when it is
// built.
struct Locale {
    AppLocale locale;
    const char* suffix;
};
const Locale kLocales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};

class WorkspacePictures : public WorkspaceScreenTest, public ::testing::WithParamInterface<Locale> {
protected:
    // The base set-up comes first and the locale second, so the language chosen here is the one in
    // force when the test body opens the page.
    void SetUp() override
    {
        WorkspaceScreenTest::SetUp();
        LocaleSettings::instance().setLocale(GetParam().locale);
    }
    // The settling order matters: events run first, then thumbnails load, then the clock moves
    // past the animations, and a last spin and repaint bring the final state on screen before the
    // grab. An ASSERT here ends only save(), so the calling test goes on to its next statement.
    void save(const QString& name)
    {
        spin();
        ASSERT_TRUE(settleThumbnails());
        advance(400); // pulses and the scroll at rest
        spin();
        window->repaint();
        const QString full = name + QLatin1Char('_') + QString::fromLatin1(GetParam().suffix);
        writePicture(grabPicture(window), QStringLiteral("workspace"), full);
        expectShowsWhole(strip(), full + QStringLiteral(" strip"));
        expectShowsWhole(window, full);
    }
};

} // namespace

TEST_P(WorkspacePictures, Empty)
{
    startTracker();
    openWorkspace();
    save(QStringLiteral("empty"));
}

TEST_P(WorkspacePictures, OneImage)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(1);
    // A long name with stacked Vietnamese accents tests the width and the height of the text, in
    // all three languages.
    images.at(0)->fileName = QStringLiteral("Ảnh chân dung Nguyễn Thị Hương - bản chỉnh sửa cuối cùng.png");
    workspace().onImageTap(images.at(0), true);
    save(QStringLiteral("one_image"));
}

TEST_P(WorkspacePictures, FiftyImages)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(50);
    workspace().onImageTap(images.at(12), true);
    save(QStringLiteral("fifty_images"));
}

TEST_P(WorkspacePictures, SelectMode)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(8);
    workspace().onImageTap(images.at(1), true);
    // mid(1, 3) takes images 1, 2 and 3, so the viewed image 1 is also the first of the selection.
    workspace().selectedImages.assign(images.mid(1, 3));
    save(QStringLiteral("selected"));
}

TEST_P(WorkspacePictures, DeleteMode)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(8);
    // Entering the mode marks image 2 and the toggle adds image 4, giving two marks. Toggling both
    // again below leaves zero marks for the second picture.
    workspace().enterDeleteMode(images.at(2));
    workspace().toggleDeleteImageSelection(images.at(4));
    save(QStringLiteral("delete_mode"));
    workspace().toggleDeleteImageSelection(images.at(2));
    workspace().toggleDeleteImageSelection(images.at(4));
    save(QStringLiteral("delete_mode_none"));
}

TEST_P(WorkspacePictures, TileStates)
{
    startTracker();
    installQueue();
    StandInMaskHolder& holder = installMaskHolder();
    openWorkspace(QStringLiteral("remove-object"), QSize(1920, 1000));
    const QList<ImageModelPtr> images = addImages(8);
    holdInQueue(QStringLiteral("u0")); // queued
    ASSERT_TRUE(registerProcess(QStringLiteral("p1"), {QStringLiteral("u1")}, 45)); // running with progress
    ASSERT_TRUE(registerProcess(QStringLiteral("p2"), {QStringLiteral("u2")}, 0, QStringLiteral("remove-object"),
                                90)); // in the queue window
    holdInQueue(QStringLiteral("u3"));
    workspace().uploadingUuids.insert(QStringLiteral("u3")); // queued and uploading
    images.at(4)->jobId = QStringLiteral("job-4");
    workspace().detectingJobIds.insert(QStringLiteral("job-4")); // face detection
    holder.masked.insert(QStringLiteral("u5")); // a drawn mask
    // The refresh comes after the insert, so listeners that react to the revision read a set that
    // already holds u5.
    holder.revision.refresh();
    workspace().onImageTap(images.at(6), true); // viewed
    save(QStringLiteral("tile_states"));
}

TEST_P(WorkspacePictures, OutputHistoryButtonAndPanel)
{
    startTracker();
    openWorkspace();
    const QList<ImageModelPtr> images = addImages(3);
    AddonOutputHistory history;
    history.addonName = QStringLiteral("Upscale");
    history.scale = QStringLiteral("4x");
    history.processingTimeSec = 6.24;
    history.createdAt = QDateTime(QDate(2026, 12, 19), QTime(16, 5));
    history.jobId = QStringLiteral("proc-1");
    // The image's own local file stands as its result, so the button has something to show without
    // a download.
    images.at(0)->imageEditedUrl = images.at(0)->fullPath;
    images.at(0)->outputHistory = std::make_shared<const AddonOutputHistory>(history);
    workspace().onImageTap(images.at(1), true);
    auto* button = window->findChild<OutputHistoryButton*>();
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isVisible()); // no result on the viewed image
    workspace().onImageTap(images.at(0), true);
    spin();
    EXPECT_TRUE(button->isVisible());
    save(QStringLiteral("output_history_button"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(OutputHistoryPopupController::ensure(ServiceContainer::instance()).shown.value());
    save(QStringLiteral("output_history_open"));
    QWidget* layer = OutputHistoryPopupController::ensure(ServiceContainer::instance()).overlay();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->geometry(), window->rect());
    // The panel's controller lives in the shared container, so its overlay is taken down here and
    // not left to the window's end.
    OutputHistoryPopupController::ensure(ServiceContainer::instance()).removeOverlay();
}

// The suffix becomes the last part of the test name, as in Empty/zh_CN; googletest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Locales, WorkspacePictures, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.suffix); });
