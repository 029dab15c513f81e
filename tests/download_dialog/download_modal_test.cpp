// The export dialog on a navigator in a window: its pictures through one
// source at the preview's and the tiles' pixel sizes (the local photo
// service's pictures), the strip's keyboard (a held arrow, Esc never
// closing), focus on presses, closing by a click beside it, the export end
// to end through the real export queue into a temporary folder, and the
// dialog's pictures in three languages.
#include "common/services/file_operation/file_operation_service.h"
#include "common/widgets/button_primary.h"
#include "common/widgets/z_option_checkbox.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/export/unified_export_service.h"
#include "features/services/external_editor/external_editor_presence.h"
#include "features/workspace/addon_apply_actions.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/export_dialog/addon_download_modal.h"
#include "features/workspace/export_dialog/addon_download_thumbnails.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"
#include "features/workspace/screen/addon_detail_screen.h"
#include "localization/locale_settings.h"
#include "tests/download_dialog/download_test_support.h"
#include "tests/image_utils/image_test_support.h"
#include "tests/support/await_task.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/local_service/media_files.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/storage/key_value_store.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The folder dialog of the file-operation service, answering a folder.
class AnsweringFolderDialog final : public IFileOperationService {
public:
    // Completes at once with a default result, so a caller that picks files is answered as if
    // nothing had been scripted.
    QCoro::Task<FilePickResult> pickFiles(FilePickKind, PickFilesOptions) override { co_return FilePickResult{}; }
    // Records both arguments before answering, so a test can count the questions and check their
    // wording. A missing title is stored as an empty string, which keeps starts and titles at one
    // entry per call.
    QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString> start,
                                                         std::optional<QString> title) override
    {
        starts.append(start);
        titles.append(title.value_or(QString()));
        co_return answer;
    }
    // Answers every folder question. Left unset it returns no folder; a test that wants an export
    // to go on has to set an existing one first.
    std::optional<QString> answer;
    QList<std::optional<QString>> starts;
    QStringList titles;
};

// Puts a navigator in a shown window over the local photo service and tracks what a test opens.
// GoogleTest builds a new fixture object per test, so the temporary folder, cache and recorded
// requests are not carried from one test to the next.
class DownloadModalTest : public LocalServiceFixture {
protected:
    void SetUp() override
    {
        LocalServiceFixture::SetUp();
        LocaleSettings::instance().setLocale(AppLocale::en);
        // The cache lives in the test's own temporary folder, so a picture loaded by an earlier
        // test cannot satisfy a request here and hide it from the counts.
        cache = std::make_unique<ZarviCacheManager>(folder.filePath(QStringLiteral("cache")));
        source = std::make_unique<RecordingImageSource>(cache.get());
        // The current source is a plain pointer while the fixture keeps ownership. It has to be
        // installed before a dialog asks for pictures, and TearDown resets it to null before the
        // member is destroyed.
        NetworkImageSource::setCurrent(source.get());
        window = new QWidget;
        window->resize(1440, 1000);
        navigator = new Navigator(ServiceContainer::instance(), window);
        // The geometry is set once from the window's size, so a test that resized the window would
        // have to resize the navigator too.
        navigator->setGeometry(window->rect());
        navigator->setHomePage([] { return new QWidget; });
        navigator->start(QString());
        window->show();
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown, so the
        // cleanup must cope with a test that opened nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        // The window goes first, so its widgets are gone before the source, the services and the
        // store they may read. Deleting a null window does nothing.
        delete window;
        // Every picture asked has arrived before the source and the cache
        // go: a load still waiting would be resumed by the cache's end into
        // a source already destroyed.
        if (source)
            (void)waitUntil([this] { return source->finished() >= int(source->asked().size()); });
        // Reset after the wait above and before the unique_ptr frees the source, so the global
        // pointer is not left dangling for the next test.
        NetworkImageSource::setCurrent(nullptr);
        ServiceContainer::instance().remove<IFileOperationService>();
        // Set by the export test alone. The pump has to be idle before the controller is removed,
        // and the store goes after it. The wait's result is ignored, so a timeout does not stop
        // the rest of the cleanup.
        if (queue) {
            (void)waitUntil([this] { return !queue->pumpRunning(); });
            ServiceContainer::instance().remove<AddonLocalExportQueueController>();
        }
        ServiceContainer::instance().remove<KeyValueStore>();
        LocalServiceFixture::TearDown();
    }

    // Publishes a generated picture on the local service and returns its address as text. The
    // bytes are JPEG whatever alpha says, matching the declared media type.
    QString picture(const QString& name, QSize size = {800, 600}, bool alpha = false)
    {
        return local_service::MediaFiles::of(service())
            .publish(name, encode(quadrants(size, alpha), "JPEG"), "image/jpeg")
            .toString();
    }
    // Builds n results whose addresses and image models share the same index. Widths grow by 40
    // pixels, so image 0 is 800x600 and image 1 is 840x600, which lets the export test tell the
    // files apart by size. With n = 0 the initial address is an empty string.
    AddonDownloadModalParams params(int n, const QString& addon = QStringLiteral("upscale"))
    {
        AddonDownloadModalParams p;
        for (int i = 0; i < n; ++i) {
            const QString url = picture(QStringLiteral("result-%1.jpg").arg(i), {800 + 40 * i, 600});
            p.imageUrls.append(url);
            p.images.append(resultImage(QStringLiteral("img-%1").arg(i), url, std::nullopt,
                                        QStringLiteral("Ảnh chụp %1.jpg").arg(i)));
        }
        p.initialUrl = p.imageUrls.value(0);
        p.addonFunction = addon;
        return p;
    }
    // Opens the dialog with the faked services and keeps its route for routeOpen(). The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value, so a failed opening
    // can still hand a null pointer to the test.
    AddonDownloadModal* open(AddonDownloadModalParams p)
    {
        routeId = AddonDownloadModal::open(std::move(p), navigator, world.services());
        EXPECT_NE(routeId, 0u);
        AddonDownloadModal* dialog = AddonDownloadModal::current();
        EXPECT_TRUE(dialog);
        QApplication::processEvents();
        return dialog;
    }
    // Asks about the last route stored in routeId. A test that opens the dialog without open() has
    // to store the id itself, or this answers for the wrong route.
    bool routeOpen() const { return navigator->route(routeId).has_value(); }
    // Waits until every picture asked for has arrived.
    bool picturesSettled()
    {
        // Settled twice in a row, a frame apart: a relayout may ask anew.
        int quiet = 0;
        // Succeeds after three settled polls in a row; a new request in between sets the count
        // back to 0. No request at all counts as unsettled, so the wait cannot end before the
        // dialog has asked for its first picture.
        return waitUntil([this, &quiet] {
            QApplication::processEvents();
            const bool settled = !source->asked().isEmpty() && source->finished() == source->asked().size();
            quiet = settled ? quiet + 1 : 0;
            return quiet >= 3;
        });
    }
    // Delivers the press synchronously and straight to the target, whichever widget has the focus.
    // No release follows, and repeat marks the event as an auto-repeat, as a held key would.
    void key(QWidget* target, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, k, modifiers, QString(), repeat);
        QApplication::sendEvent(target, &press);
    }

    // Members are destroyed in reverse order, so the source goes before the cache it points to,
    // and the cache before the folder holding its files. Keep this order when adding fields.
    TempDir folder;
    std::unique_ptr<ZarviCacheManager> cache;
    std::unique_ptr<RecordingImageSource> source;
    DownloadWorld world;
    QWidget* window = nullptr;
    Navigator* navigator = nullptr;
    // Zero stands for no route, which is also what opening returns when there is nothing to
    // export.
    quint64 routeId = 0;
    // Not owned here: the export test registers the controller in the program's container, and
    // TearDown removes it there.
    AddonLocalExportQueueController* queue = nullptr;
};

TEST_F(DownloadModalTest, PicturesAreAskedAtTheirPixelSizesThroughOneSource)
{
    AddonDownloadModal* dialog = open(params(3));
    ASSERT_TRUE(picturesSettled());
    DownloadPreviewArea* preview = dialog->preview();
    const qreal ratio = preview->devicePixelRatioF();
    // The expected size takes the area's current width but its maximum height, so the result does
    // not depend on how tall the preview is at the moment.
    const QSize previewPixels =
        downloadPreviewPixelSize(QSizeF(preview->width(), DownloadPreviewArea::kMaxHeight), ratio);
    const int tile = downloadTilePixelSide(ratio);
    QList<QSize> previews;
    int tiles = 0;
    for (const auto& [url, size] : source->asked()) {
        // A preview asked during an earlier layout may have another width, so previews are
        // recognised by height and their last size is checked below. Anything that is neither that
        // height nor the tile's square fails the test.
        if (size.height() == previewPixels.height() && size.width() != tile)
            previews.append(size);
        else if (size == QSize(tile, tile))
            ++tiles;
        else
            ADD_FAILURE() << "an unexpected size " << size.width() << "x" << size.height();
        EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1"))) << url.toStdString();
    }
    ASSERT_FALSE(previews.isEmpty());
    EXPECT_EQ(previews.last(), previewPixels) << "the last preview asked fits the area as it is";
    // The count is exact, so a tile that asked again during a relayout would fail here.
    EXPECT_EQ(tiles, 3) << "one picture per tile";
    ASSERT_FALSE(preview->isLoading());
    ASSERT_FALSE(preview->picture().isNull());
    // Only an upper bound, since the decoded picture keeps its own proportions and need not fill
    // the area.
    EXPECT_LE(preview->picture().width(), previewPixels.width());
    EXPECT_LE(preview->picture().height(), previewPixels.height());
    // A tile is decoded to cover its square, no larger.
    const QImage first = dialog->strip()->tilePicture(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.height(), tile);
    // At ratio 1 the tile is 92 pixels, and 800x600 scaled to cover it gives 122x92: the height
    // fits exactly and the width overflows.
    EXPECT_EQ(first.size(), QSize(800, 600).scaled(QSize(tile, tile), Qt::KeepAspectRatioByExpanding));

    // Another preview loads at the same size.
    dialog->state()->_setPreviewIndex(2);
    ASSERT_TRUE(picturesSettled());
    // The three tiles were loaded before the index changed, so the newest request has to be the
    // preview's.
    EXPECT_EQ(source->asked().last().second, previewPixels);
    EXPECT_EQ(source->asked().last().first, dialog->state()->params().imageUrls.at(2));
}

TEST_F(DownloadModalTest, ThePixelSizesRoundAndStayWithinBounds)
{
    // Logical size times ratio, made whole and bounded: 640.5 becomes 641, 3000 at ratio 2 would
    // be 6000 but stops at 4096, and an empty area still asks for one pixel by one.
    EXPECT_EQ(downloadPreviewPixelSize({640.5, 550}, 1.0), QSize(641, 550));
    EXPECT_EQ(downloadPreviewPixelSize({640, 550}, 2.0), QSize(1280, 1100));
    EXPECT_EQ(downloadPreviewPixelSize({3000, 550}, 2.0), QSize(4096, 1100));
    EXPECT_EQ(downloadPreviewPixelSize({0, 0}, 1.0), QSize(1, 1));
    EXPECT_EQ(downloadTilePixelSide(1.0), 92);
    // The tile's side is 92 logical pixels, so a ratio of 1.25 gives 115.
    EXPECT_EQ(downloadTilePixelSide(1.25), 115);
    EXPECT_EQ(downloadTilePixelSide(2.0), 184);
}

TEST_F(DownloadModalTest, TheStripTakesTheKeysAndEscNeverClosesTheDialog)
{
    AddonDownloadModal* dialog = open(params(6));
    // Focus arrives through the event loop, so it is awaited. The test sends its keys directly to
    // the strip, which makes this the check that real keys would land there.
    ASSERT_TRUE(waitUntil([&] { return dialog->stripFocusNode()->hasFocus(); }));
    QWidget* strip = dialog->stripFocusNode();
    EXPECT_EQ(strip->objectName(), QStringLiteral("AddonDownloadModalStrip"));

    // A held arrow: the first press and its repeats each move the preview.
    key(strip, Qt::Key_Right);
    for (int i = 0; i < 3; ++i)
        key(strip, Qt::Key_Right, Qt::NoModifier, true);
    // From index 0, one press and three repeats give index 4. The counter starts at one and so
    // reads 5/6.
    EXPECT_EQ(dialog->state()->previewIndex(), 4);
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("5/6"));

    key(strip, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects all six without moving the preview, which is why the first Esc falls back to
    // image 4 alone. The second Esc finds a single image selected and has nothing left to reduce.
    EXPECT_EQ(dialog->state()->selectedIndices().size(), 6);
    EXPECT_TRUE(dialog->selectAllBox()->isChecked());
    key(strip, Qt::Key_Escape);
    EXPECT_EQ(dialog->state()->selectedIndices(), QList<int>{4});
    key(strip, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(routeOpen()) << "Esc with one image selected leaves the dialog open";

    // Esc reaching the dialog from another child stops there too.
    key(dialog->exportButton(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(routeOpen());

    // A press inside the dialog gives the keyboard back to the strip.
    dialog->closeButton()->setFocus();
    // The focus was moved to the close button first, so the strip can regain it only through this
    // press. The counter is a label and serves as a neutral spot inside the dialog.
    QTest::mouseClick(dialog->counter(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return strip->hasFocus(); }));

    // A click beside the dialog closes it.
    QTest::mouseClick(navigator->widgetOf(routeId), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_FALSE(routeOpen());
}

TEST_F(DownloadModalTest, TapsOnTilesAndBadgesAndTheCloseButton)
{
    AddonDownloadModal* dialog = open(params(4));
    DownloadThumbnailStrip* strip = dialog->strip();
    // The strip is one widget, so a tile is hit by its rectangle. Image 0 starts selected and a
    // plain click on tile 2 adds to it, giving 0 and 2, and moves the preview there.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->tileRect(2).center());
    EXPECT_EQ(dialog->state()->selectedIndices(), (QList<int>{0, 2}));
    EXPECT_EQ(dialog->state()->previewIndex(), 2);
    // With Shift, tile 3 joins the selection while 0 and 2 stay.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::ShiftModifier, strip->tileRect(3).center());
    EXPECT_EQ(dialog->state()->selectedIndices(), (QList<int>{0, 2, 3}));
    // The badge of a selected tile takes that tile out of the selection, leaving 2 and 3.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->badgeRect(0).center());
    EXPECT_EQ(dialog->state()->selectedIndices(), (QList<int>{2, 3}));
    EXPECT_EQ(dialog->thumbnailsTitle()->text(), QStringLiteral("Selected 2 photos"));
    dialog->closeButton()->tap();
    QApplication::processEvents();
    EXPECT_FALSE(routeOpen());
}

TEST_F(DownloadModalTest, ScrollingTheStripToAnIndexFollowsTheSharedRule)
{
    AddonDownloadModal* dialog = open(params(30));
    DownloadThumbnailStrip* strip = dialog->strip();
    // Thirty tiles are there to overflow the strip; without a scroll range the checks below would
    // prove nothing.
    ASSERT_GT(strip->maxOffset(), 0);
    // Starts from a known offset, at which tile 1 is in view.
    strip->jumpTo(0);
    strip->_scrollStripToIndex(1);
    EXPECT_FALSE(strip->isAnimating()) << "a visible tile does not move the strip";
    strip->_scrollStripToIndex(25);
    EXPECT_TRUE(strip->isAnimating());
    // Index 25 aims at 2500, which is 100 per tile, unless the end of the strip comes first.
    EXPECT_EQ(strip->targetOffset(), std::min<qreal>(2500, strip->maxOffset()));
    // A negative index is ignored: the animation towards tile 25 is still running afterwards.
    strip->_scrollStripToIndex(-1);
    EXPECT_TRUE(strip->isAnimating());
    // A jump beyond the end stops at the largest offset.
    strip->jumpTo(1e9);
    EXPECT_EQ(strip->offset(), strip->maxOffset());
}

TEST_F(DownloadModalTest, TheExportWritesTheFileIntoTheChosenFolder)
{
    // The dialog remembers the folder in the store of its container.
    auto* store = new KeyValueStore;
    ASSERT_TRUE(store->open(folder.filePath(QStringLiteral("store"))));
    // Checks that the container holds this very store, because the remembered folder is read back
    // from it at the end.
    ASSERT_EQ(ServiceContainer::instance().put<KeyValueStore>(store, true), store);
    auto* dialogs = new AnsweringFolderDialog;
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    dialogs->answer = out;
    ServiceContainer::instance().put<IFileOperationService>(dialogs, true);
    AddonLocalExportQueueController::Options options;
    // The queue gets no tracker, workspace or psd part, so the test covers writing the files and
    // nothing that depends on those three.
    options.tracker = [] { return nullptr; };
    options.workspace = [] { return nullptr; };
    options.psd = [] { return nullptr; };
    ServiceContainer& container = ServiceContainer::instance();
    queue = container.put(new AddonLocalExportQueueController(container, std::move(options)), true);

    // Opened directly, because the open() helper passes services without the real queue. The route
    // id is stored by hand for routeOpen().
    routeId = AddonDownloadModal::open(params(2), navigator, world.servicesWithRealQueue());
    AddonDownloadModal* dialog = AddonDownloadModal::current();
    ASSERT_TRUE(dialog);
    // Image 0 is already selected, so this tap brings the export to two files.
    dialog->state()->_onThumbnailTap(1, Qt::NoModifier);
    dialog->state()->setFileNameOption(ExportFileNameOption::keepOriginal);
    dialog->pressExport();
    // Both conditions are needed: a file can appear in the listing while the pump is still at
    // work, and the checks below read finished files.
    ASSERT_TRUE(waitUntil([&] { return QDir(out).entryList(QDir::Files).size() == 2 && !queue->pumpRunning(); }));
    EXPECT_EQ(QDir(out).entryList(QDir::Files),
              (QStringList{QString::fromUtf8("Ảnh chụp 0.jpg"), QString::fromUtf8("Ảnh chụp 1.jpg")}));
    // 840x600 is the size of the second picture, so this shows that the name and the content
    // belong together and that the size was kept.
    EXPECT_EQ(QImageReader(QDir(out).filePath(QString::fromUtf8("Ảnh chụp 1.jpg"))).size(), QSize(840, 600));
    EXPECT_FALSE(routeOpen()) << "a hand-over closes the dialog";
    EXPECT_EQ(UnifiedExportService::getLastExportDirectory(*store), out);
    // Two images, one question: the folder is asked for once per export and not once per file.
    ASSERT_EQ(dialogs->titles.size(), 1);
    EXPECT_EQ(dialogs->titles.at(0), QStringLiteral("Choose a directory to save the image"));
}

TEST_F(DownloadModalTest, ComingBackToTheForegroundRefreshesTheProfile)
{
    int refreshes = 0;
    AddonDownloadModalServices services = world.services();
    // The coroutine never suspends, so the count has changed by the time the signal's emit returns
    // and no waiting is needed.
    services.refreshProfile = [&refreshes]() -> QCoro::Task<> {
        ++refreshes;
        co_return;
    };
    routeId = AddonDownloadModal::open(params(1), navigator, services);
    ASSERT_TRUE(AddonDownloadModal::current());
    // The signal is emitted by hand, as a test cannot rely on the desktop to move the application
    // in and out of the foreground. Losing the foreground must not refresh.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(refreshes, 0);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(refreshes, 1);
    AddonDownloadModal::current()->_closeModal();
    QApplication::processEvents();
    // Coming to the foreground once more after the close must not bring the route back.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QApplication::processEvents();
    EXPECT_FALSE(routeOpen());
}

// A dialog opened with the parts of a container of its own reads that
// container's counters, workspace, connectivity monitor and editor
// presence, and follows that editor's flag; the program's container has
// none of them.
TEST_F(DownloadModalTest, TheApplicationsPartsAreThoseOfTheContainerItIsOpenedWith)
{
    // Returns a reference to its own flag, so setting found later reaches whoever observes it.
    struct Presence final : ExternalEditorPresence {
        Observable<bool>& editorFound() override { return found; }
        Observable<bool> found{false};
    };
    // Reports no link whatever the machine's real network state, which makes the connectivity
    // answer below predictable.
    struct NoLink final : platform::Connectivity {
        QList<platform::ConnectivityKind> checkConnectivity() const override
        {
            return {platform::ConnectivityKind::none};
        }
        QString backendName() const override { return QStringLiteral("test"); }
    };
    // Answers host lookups with an empty list, so the test makes no real lookup. The resolver is
    // shared by the whole process, hence the guard that clears it on every way out, a failed
    // ASSERT included.
    NetworkManager::setHostResolver([](QString, qint64) -> QCoro::Task<QList<QHostAddress>> { co_return {}; });
    const auto restore = qScopeGuard([] { NetworkManager::setHostResolver({}); });
    // Declared before the container, and so destroyed after it, because the network manager
    // registered there was given its address.
    NoLink offline;
    ServiceContainer local;
    local.put(new NetworkManager(local, &offline), true);
    auto* quota = new FakeQuota;
    // Five allowed and four used, which leaves the one checked through the dialog below.
    quota->set(5, 4);
    local.put<HeaderQuotaReadings>(quota, true);
    auto* presence = new Presence;
    local.put<ExternalEditorPresence>(presence, true);
    auto* workspace = local.put(new AddonDetailController(local), true);
    const ImageModelPtr image = resultImage(QStringLiteral("local"), QStringLiteral("https://cdn.example/local.png"));
    workspace->workspaceImages.assign({image});

    const AddonDownloadModalServices services = AddonDownloadModalServices::application(local);
    EXPECT_EQ(services.quota(), quota);
    EXPECT_EQ(services.editorPresence(), presence);
    EXPECT_EQ(services.workspaceImages(), QList<ImageModelPtr>{image});
    EXPECT_FALSE(services.editorFound());
    // Without this the answer about the link could have come from the program's container instead
    // of the local one.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<NetworkManager>());
    EXPECT_FALSE(awaitResult<bool>(services.isConnected())) << "the local monitor sees no link";
    const AddonDownloadModalServices program = AddonDownloadModalServices::application(ServiceContainer::instance());
    EXPECT_EQ(program.quota(), nullptr);
    EXPECT_TRUE(program.workspaceImages().isEmpty());

    routeId = AddonDownloadModal::open(local, params(3), navigator);
    QPointer<AddonDownloadModal> dialog = AddonDownloadModal::current();
    ASSERT_TRUE(dialog);
    QApplication::processEvents();
    EXPECT_EQ(dialog->state()->_remainingQuota(), 1) << "five a day, four used";
    EXPECT_FALSE(dialog->photoshopSwitch()->isTapEnabled());
    EXPECT_FALSE(dialog->photoshopNotDetected()->isHidden());
    // The switch and the notice change inside set(), so no events are processed before the checks.
    presence->found.set(true);
    EXPECT_TRUE(dialog->photoshopSwitch()->isTapEnabled());
    EXPECT_TRUE(dialog->photoshopNotDetected()->isHidden());

    // Gone before the parts it reads.
    dialog->_closeModal();
    QApplication::processEvents();
    // Qt does not deliver a deferred deletion in a plain processEvents() call at this level, so it
    // is sent explicitly. The QPointer then turns null, which proves the dialog is gone before the
    // container is cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog);
    local.clear();
}

// The download action handed a container of its own, which has no export
// dialog of its own, opens the dialog with that container's parts (its
// counters and workspace); the program's container has none of them.
TEST_F(DownloadModalTest, TheDownloadActionOfALocalContainerOpensTheDialogWithItsParts)
{
    ServiceContainer local;
    auto* quota = new FakeQuota;
    quota->set(5, 4);
    local.put<HeaderQuotaReadings>(quota, true);
    auto* workspace = local.put(new AddonDetailController(local), true);
    QStringList urls;
    QList<ImageModelPtr> images;
    for (int i = 0; i < 3; ++i) {
        urls.append(picture(QStringLiteral("local-%1.jpg").arg(i)));
        images.append(resultImage(QStringLiteral("local-%1").arg(i), urls.last()));
    }
    workspace->workspaceImages.assign(images);
    // The action below is given a window but no navigator, so the test first makes sure the
    // current one is the fixture's.
    ASSERT_EQ(Navigator::current(), navigator);

    AddonApplyActions::openAddonDownloadModal(local, urls, window);
    QPointer<AddonDownloadModal> dialog = AddonDownloadModal::current();
    ASSERT_TRUE(dialog);
    QApplication::processEvents();
    EXPECT_EQ(navigator->top()->name, AddonDownloadModal::kRouteName);
    EXPECT_EQ(dialog->state()->imageCount(), 3);
    // The program's container has no counters here, so a remaining quota of 1 can only come from
    // the local one.
    EXPECT_EQ(dialog->state()->_remainingQuota(), 1) << "five a day, four used";
    dialog->_closeModal();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog);
    // Cleared once the dialog is destroyed, since the dialog reads the counters and workspace held
    // here.
    local.clear();
}

TEST_F(DownloadModalTest, TheWorkspacesDownloadActionOpensTheDialogForItsResults)
{
    auto* workspace = ServiceContainer::instance().put(new AddonDetailController(ServiceContainer::instance()), true);
    const QString first = picture(QStringLiteral("w-0.jpg"));
    const QString second = picture(QStringLiteral("w-1.jpg"));
    // Covers the cases the parameters must sort out: an image without a result, an address with a
    // leading space, and two images sharing one result.
    ImageModelPtr pending = ImageModel::create(QStringLiteral("pending"));
    ImageModelPtr a = resultImage(QStringLiteral("a"), QStringLiteral(" ") + first);
    ImageModelPtr b = resultImage(QStringLiteral("b"), second);
    ImageModelPtr sameResult = resultImage(QStringLiteral("c"), second);
    workspace->workspaceImages.assign({pending, a, b, sameResult});
    workspace->currentAddonKey.set(QStringLiteral("lighting-effect"));

    workspace->viewingImage.set(pending);
    AddonDownloadModalParams params = workspaceDownloadParams(*workspace);
    // The addresses are trimmed and repeats dropped, while the image list below keeps both models
    // that share a result. Four images thus give two addresses and three models, so the two lists
    // need not match by index.
    EXPECT_EQ(params.imageUrls, (QStringList{first, second})) << "results only, each once";
    EXPECT_EQ(params.initialUrl, first) << "the viewed image has no result: the first";
    EXPECT_EQ(params.images, (QList<ImageModelPtr>{a, b, sameResult}));
    EXPECT_EQ(params.addonFunction, QStringLiteral("lighting-effect"));
    EXPECT_FALSE(params.initialSelectedIndices);

    workspace->viewingImage.set(b);
    EXPECT_EQ(workspaceDownloadParams(*workspace).initialUrl, second);

    // The panel's download button opens it on the navigator.
    AddonSettingsPanel panel(ServiceContainer::instance());
    // Brings the panel up to date with the workspace now, so that the button's visibility can be
    // checked without waiting.
    panel.flush();
    ASSERT_FALSE(panel.downloadButton()->isHidden()) << "the viewed image has a result";
    Navigator* previous = Navigator::current();
    ASSERT_EQ(previous, navigator);
    QTest::mouseClick(panel.downloadButton(), Qt::LeftButton);
    QApplication::processEvents();
    AddonDownloadModal* dialog = AddonDownloadModal::current();
    ASSERT_TRUE(dialog);
    // The viewed image is b, whose address is second in the list, so the dialog starts with index
    // 1 selected.
    EXPECT_EQ(dialog->state()->selectedIndices(), QList<int>{1});
    EXPECT_EQ(navigator->top()->name, AddonDownloadModal::kRouteName);
    dialog->_closeModal();
    QApplication::processEvents();

    // Without results the action only warns.
    workspace->workspaceImages.assign({pending});
    EXPECT_EQ(openWorkspaceDownloadModal(ServiceContainer::instance(), *workspace, navigator), 0u);
    EXPECT_FALSE(AddonDownloadModal::current());
    // TearDown does not remove this controller. Left registered, it would give the program's
    // container a workspace, which other tests here expect it not to have.
    ServiceContainer::instance().remove<AddonDetailController>();
}

// ---- pictures

struct Locale {
    AppLocale locale;
    // Ends both the picture's file name and the test's name, so it may hold only letters, digits
    // and underscores, as GoogleTest requires of parameter names.
    const char* suffix;
};
const Locale kLocales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};

// Runs the picture tests once per language on top of the same fixture. The checks in them avoid
// translated texts, so they hold in all three.
class DownloadModalPictures : public DownloadModalTest, public ::testing::WithParamInterface<Locale> {
protected:
    void SetUp() override
    {
        DownloadModalTest::SetUp();
        // Has to follow the base SetUp, which sets English, and come before a dialog is opened, so
        // that its texts are built in the language under test.
        LocaleSettings::instance().setLocale(GetParam().locale);
    }
    // Waits for the pictures, writes the whole window as an image and checks the dialog under the
    // same name, for example quick_zh_CN. A failed wait leaves this function only; the calling
    // test goes on with its own checks.
    void save(AddonDownloadModal* dialog, const QString& name)
    {
        ASSERT_TRUE(picturesSettled());
        QApplication::processEvents();
        window->repaint();
        const QString full = name + QLatin1Char('_') + QString::fromLatin1(GetParam().suffix);
        writePicture(grabPicture(window), QStringLiteral("download_dialog"), full);
        expectShowsWhole(dialog, full);
    }
};

TEST_P(DownloadModalPictures, HighDetail)
{
    AddonDownloadModal* dialog = open(params(9));
    dialog->state()->_onThumbnailTap(3, Qt::ControlModifier);
    save(dialog, QStringLiteral("high_detail"));
    // isVisible() is true only when the parents are shown as well, so these checks also need the
    // dialog itself to be on screen.
    EXPECT_TRUE(dialog->highDetailFields()->isVisible());
    EXPECT_FALSE(dialog->quickNote()->isVisible());
    EXPECT_TRUE(dialog->photoshopNotDetected()->isVisible());
    EXPECT_FALSE(dialog->photoshopSwitch()->isTapEnabled());
}

TEST_P(DownloadModalPictures, QuickWithTheNameMenuOpen)
{
    AddonDownloadModal* dialog = open(params(4));
    dialog->modeCard(AddonExportOutputMode::quick)->tap();
    // Opened before saving, so the picture shows the menu over the dialog.
    dialog->openFileNameMenu(true);
    save(dialog, QStringLiteral("quick"));
    EXPECT_FALSE(dialog->highDetailFields()->isVisible());
    EXPECT_TRUE(dialog->quickNote()->isVisible());
}

TEST_P(DownloadModalPictures, PhotoshopOn)
{
    // Set before opening, so that the switch can be tapped and the notice about a missing editor
    // stays away.
    world.editor = true;
    AddonDownloadModal* dialog = open(params(3));
    dialog->photoshopSwitch()->tap();
    dialog->qualityTile(QStringLiteral("4K"))->tap();
    dialog->selectFormat(QStringLiteral("PNG"));
    EXPECT_EQ(dialog->state()->selectedFormat(), QStringLiteral("PNG"));
    EXPECT_TRUE(dialog->photoshopInfo()->isVisible());
    EXPECT_FALSE(dialog->photoshopNotDetected()->isVisible());
    save(dialog, QStringLiteral("photoshop_on"));
}

TEST_P(DownloadModalPictures, CappedButton)
{
    world.quota.set(5, 5);
    AddonDownloadModal* dialog = open(params(5));
    EXPECT_FALSE(dialog->exportButton()->isTapEnabled());
    // Calls the press directly, past the button's disabled state; the empty notice list shows that
    // it was turned away there too.
    dialog->pressExport();
    EXPECT_TRUE(world.notices.isEmpty()) << "a disabled button takes no press";
    world.quota.set(5, 4);
    EXPECT_TRUE(dialog->exportButton()->isTapEnabled()) << "the button follows the counters";
    dialog->state()->_selectAllThumbnails();
    // Uses up the quota again after all images are selected, so the saved picture shows the capped
    // button with a full selection.
    world.quota.set(5, 5);
    save(dialog, QStringLiteral("capped"));
    EXPECT_FALSE(dialog->exportButton()->isTapEnabled());
}

// Names the instances by suffix, so a failure reads as Locales/DownloadModalPictures.HighDetail/vi
// instead of ending in a bare index.
INSTANTIATE_TEST_SUITE_P(Locales, DownloadModalPictures, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<Locale>& info) { return std::string(info.param.suffix); });

} // namespace
