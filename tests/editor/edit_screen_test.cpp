// The editor's page and image view: the layers for each step state, the
// crop-error notice at every zoom, the space key, pan and zoom moving the
// layers together, a moved original, "/editImage" through the real
// navigator and guard, the Export button, and the export dialog against the
// local photo service (names, ids, extensions, hostile formats, failed
// downloads, existing files, fast image switching), with pictures.
#include "common/widgets/button_primary.h"
#include "common/widgets/z_text_form_field.h"
#include "common/widgets/zoomable_container.h"
#include "data/local/merged_image_folder.h"
#include "data/repositories/file_repository.h"
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/controllers/export_controller.h"
#include "features/editor/controllers/tool_bar_controllers.h"
#include "features/editor/screens/edit_screen.h"
#include "features/editor/screens/export/export_screen.h"
#include "features/editor/screens/panel_tools/panel_tools.h"
#include "features/editor/services/transformation_service.h"
#include "features/services/export/unified_export_service.h"
#include "localization/locale_settings.h"
#include "tests/editor/process_stores.h"
#include "tests/editor/panel_support.h"
#include "tests/support/other_service_repositories.h"
#include "tests/support/pictures.h"
#include "tests/support/queued_picks.h"
#include "tools/local_service/routes/multipart_form.h"
#include "utils/constants/z_routes.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Fills a picture with one colour and darkens every seventh row from y = 0, so a 600 high picture
// has 86 stripes, the last at y = 595. The stripes make shifts and scaling visible in the saved
// pictures. A failed save is recorded as a test failure, but the path is still returned and the
// test goes on.
QString writePng(const QString& path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; y < size.height(); y += 7)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, colour.darker(130));
    EXPECT_TRUE(image.save(path));
    return path;
}

// Fixture with one collection, "Trip", that holds one uploaded image, `shown`, without steps.
// Tests that need a step or a crop error usually add an image record of their own, which may point
// at the same picture file, since steps belong to the record and not to the file.
class EditScreenTest : public EditorRoutesTest {
protected:
    // The base runs first because `tmp`, whose folder the application's store opens, comes from
    // it. The collection has to be written before `shown`, which stores the collection's id.
    void SetUp() override
    {
        EditorRoutesTest::SetUp();
        // The screen's own lookups go to the application's store: the same
        // file, opened there too.
        awaitTask(LocalDatabaseService::instance().init(tmp.path()));
        registerProcessStores(ServiceContainer::instance());
        ZLoaders::resetForTests();
        ServiceContainer::instance().put(new TransformationService);
        collections = ServiceContainer::instance().put(new CollectionsController(ServiceContainer::instance()));
        original = writePng(files.filePath(QStringLiteral("portrait.png")), {400, 600}, QColor(200, 150, 120));
        resultFile = writePng(files.filePath(QStringLiteral("result.png")), {400, 600}, QColor(90, 140, 210));
        // The entity is returned after `put`, and imageIn reads its `id` to link images to the
        // collection, so the copy kept here must be the stored one and not one built beforehand.
        collection = write([](db::Session& s) {
            CollectionEntity c;
            c.collectionName = QStringLiteral("Trip");
            c.fullPath = QStringLiteral("/collections/trip");
            s.put(c);
            return c;
        });
        // The first image written to the collection. The route test relies on this when it expects
        // the editor to select `shown` by itself.
        shown = imageIn(collection, original);
    }
    void TearDown() override
    {
        // Tests install factories that capture their own locals by reference, such as `opened` and
        // `given`. Those locals are gone once the test body ends, so the factory is emptied before
        // the rest is taken down.
        ZFullScreenLoader::setExportScreenFactory({});
        ZLoaders::resetForTests();
        EditorRoutesTest::TearDown();
        // Closed after the base's teardown, in the reverse of SetUp, where this store is opened
        // after the base is ready.
        awaitTask(LocalDatabaseService::instance().close());
    }
    // Writes an image record and returns it with its id. An empty `name` takes the file name from
    // `path`, so "portrait.png" is used for `original`. Each call makes a new record even for a
    // path used before, which lets one picture stand for images with different steps.
    ImageEntity imageIn(const CollectionEntity& c, const QString& path, const QString& name = {},
                        std::optional<QString> cropError = std::nullopt)
    {
        return write([=](db::Session& s) {
            ImageEntity made;
            made.fullPath = path;
            made.fileName = name.isEmpty() ? QFileInfo(path).fileName() : name;
            made.collection.targetId = c.id;
            made.isUploaded = true;
            made.isFaceDetected = true;
            made.cropError = cropError;
            s.put(made);
            return made;
        });
    }
    // A step of `of`, with a merged image at `merged` when given.
    qint64 stepOf(const ImageEntity& of, const QString& merged)
    {
        // Stays empty when `merged` is empty, and the step is then created without a result.
        // Otherwise the merged record is stored first, as createUndo is given the stored entity.
        std::optional<MergedImageEntity> result;
        if (!merged.isEmpty())
            result = write([merged](db::Session& s) {
                MergedImageEntity m;
                m.filePath = merged;
                s.put(m);
                return m;
            });
        UndoRepository writer(database());
        return awaitTask(writer.createUndo(QStringLiteral(R"({"process_id":"p","status":"success"})"), of, result,
                                           QStringLiteral(R"({"v":1,"payload":{}})")));
    }
    // The editor on `image`, its steps delivered.
    EditController& show(const ImageEntity& selected, int steps)
    {
        // The count is read before the selection, because the steps may be delivered while the
        // image is being selected. Read afterwards, it could already include that delivery, and
        // the wait below would run out.
        const int before = controller->deliveries();
        EditController& editor = selectEditorImage(selected);
        EXPECT_TRUE(waitUntil([&] { return controller->deliveries() > before; }));
        // The count is checked only once a delivery has arrived, so an expected 0 means that an
        // empty list was delivered and not that nothing has come yet.
        EXPECT_EQ(controller->undoList.size(), steps);
        return editor;
    }
    // Sends a space press or release straight to the widget. sendEvent returns after the handler
    // has run, so the caller can check the effect on its next line, and the window needs no
    // keyboard focus. `repeat` marks the event as auto-repeat, as a platform does while a key is
    // held.
    void press(QWidget* target, bool down, bool repeat = false)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier,
                        QStringLiteral(" "), repeat);
        QApplication::sendEvent(target, &event);
    }

    TempDir files;
    CollectionsController* collections = nullptr;
    QString original;
    QString resultFile;
    CollectionEntity collection;
    ImageEntity shown;
};

} // namespace

// Three images with the same original file differ only in their steps. The logo depends on there
// being a step at all, while the result layer also needs a merged image: a step without one shows
// the logo over the original alone.
TEST_F(EditScreenTest, TheLayersFollowTheNewestStep)
{
    const ImageEntity noStep = shown;
    const ImageEntity withoutMerge = imageIn(collection, original);
    stepOf(withoutMerge, {});
    const ImageEntity withMerge = imageIn(collection, original);
    stepOf(withMerge, resultFile);
    const struct {
        const char* name;
        ImageEntity image;
        int steps;
        bool result;
        bool logo;
    } cases[] = {
        {"no step", noStep, 0, false, false},
        {"a step without a merged image", withoutMerge, 1, false, true},
        {"a step with its result", withMerge, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.image, c.steps);
        // A new view is built for each case after the steps have been delivered, so no layer can
        // be left over from the case before.
        ImageView view(ServiceContainer::instance());
        view.resize(900, 700);
        view.show();
        ASSERT_NE(view.original(), nullptr);
        EXPECT_EQ(view.original()->config().imagePath, original);
        EXPECT_EQ(view.showsResult(), c.result);
        EXPECT_EQ(view.showsWaterMask(), c.logo);
        EXPECT_FALSE(view.showsCropError());
        if (c.result) {
            EXPECT_EQ(view.result()->config().imagePath, resultFile);
            // Compares the controllers themselves and not their values: both layers must hold the
            // same one, which is what makes them move together in the pan and zoom test.
            EXPECT_EQ(view.result()->config().transformation, view.original()->config().transformation);
        }
    }
}

TEST_F(EditScreenTest, TheCropErrorStaysAtTheBottomRightAtEveryZoom)
{
    const ImageEntity failed = imageIn(collection, original, {}, QStringLiteral("Failed to crop image"));
    EditController& editor = show(failed, 0);
    ImageView view(ServiceContainer::instance());
    view.resize(900, 700);
    view.show();
    // The contained size stays at zero width until the picture has been loaded and fitted. Waiting
    // for it makes sure that the scales below act on a real picture.
    ASSERT_TRUE(waitUntil([&] { return editor.containedImageSize().value().width() > 0; }));
    ASSERT_TRUE(view.showsCropError());
    QWidget* notice = view.cropError();
    const QRect at = notice->geometry();
    // QRect::right() is x + width - 1, hence the extra 1. With a margin of 12 in a 900 by 700
    // view, the notice ends at x = 887 and y = 687.
    EXPECT_EQ(at.right(), view.width() - 12 - 1);
    EXPECT_EQ(at.bottom(), view.height() - 12 - 1);
    // Covers enlarging, shrinking and the return to 1.0. The notice is laid out against the view
    // and not the picture, so its geometry must equal the one taken before the first scale.
    for (const double scale : {2.0, 3.5, 0.5, 1.0}) {
        editor.applyScale(scale);
        QCoreApplication::processEvents();
        EXPECT_EQ(notice->geometry(), at) << scale;
        EXPECT_TRUE(view.showsCropError());
    }
}

// Holding space hides the result by opacity and takes the logo away, and releasing it brings both
// back. The result layer is kept in place meanwhile, so showsResult() stays true at opacity 0.
TEST_F(EditScreenTest, SpaceComparesWhileHeldAndRepeatsChangeNothing)
{
    const ImageEntity edited = imageIn(collection, original);
    stepOf(edited, resultFile);
    EditController& editor = show(edited, 1);
    ImageView view(ServiceContainer::instance());
    view.resize(900, 700);
    view.show();
    // A window may not be given focus when tests run, so a policy that would accept focus is
    // enough here. The key events below are sent to the view directly.
    EXPECT_TRUE(view.hasFocus() || view.focusPolicy() == Qt::StrongFocus);
    EXPECT_DOUBLE_EQ(view.resultOpacity(), 1.0);
    press(&view, true);
    EXPECT_TRUE(editor.isComparing.value());
    EXPECT_DOUBLE_EQ(view.resultOpacity(), 0.0);
    EXPECT_TRUE(view.showsResult()) << "the result stays in place while hidden";
    EXPECT_FALSE(view.showsWaterMask());
    // Auto-repeat, both ways, is ignored.
    press(&view, false, true);
    // A held key can arrive as pairs of release and press, both flagged as repeats. If the view
    // took the repeated release for a real one, the comparison would flicker while the key is
    // down.
    press(&view, true, true);
    EXPECT_TRUE(editor.isComparing.value());
    press(&view, false);
    EXPECT_FALSE(editor.isComparing.value());
    EXPECT_DOUBLE_EQ(view.resultOpacity(), 1.0);
    EXPECT_TRUE(view.showsWaterMask());
    // Other keys are left to others.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // A QKeyEvent starts out accepted, so the flag is false afterwards only if the view ignored
    // the key. Ignoring it is what lets Qt offer the key to the parent widgets.
    QApplication::sendEvent(&view, &other);
    EXPECT_FALSE(other.isAccepted());
}

TEST_F(EditScreenTest, PanAndZoomMoveOriginalResultAndLogoTogether)
{
    const ImageEntity edited = imageIn(collection, original);
    stepOf(edited, resultFile);
    EditController& editor = show(edited, 1);
    ImageView view(ServiceContainer::instance());
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return editor.containedImageSize().value().width() > 0; }));
    // The logo is loaded separately from the picture, and its rectangle is checked only once both
    // are there.
    ASSERT_TRUE(waitUntil([&] { return view.waterMask()->hasLogo(); }));
    const QSizeF fitted = editor.containedImageSize().value();
    // The 400 by 600 picture is limited by the view's height: at 700 high it becomes 700 * 400 /
    // 600 = 466.67 wide, which leaves a free strip on both sides of the 900 wide view.
    EXPECT_EQ(fitted, QSizeF(700 * 400 / 600.0, 700));
    // The logo sits in the fitted picture's bottom right corner and not the view's. The picture is
    // centred, so its right edge is (900 + 466.67) / 2 = 683.33 and its bottom is 700. With a size
    // of 120 by 40, the logo starts at about x = 563.33, y = 660.
    const QRectF base = view.waterMask()->logoRect();
    EXPECT_NEAR(base.right(), (900 + fitted.width()) / 2, 0.01);
    EXPECT_NEAR(base.bottom(), fitted.height(), 0.01);
    EXPECT_EQ(base.size(), QSizeF(120, 40));

    // The zoom goes in through the result layer and the pan through the original, so the test also
    // shows that either layer writes to the shared transformation.
    view.result()->zoomBy(QPointF(450, 350), 2.0);
    view.original()->panBy(QPointF(-40, 25));
    const QMatrix4x4 m = editor.transformationController().value();
    // Without this check the comparisons below would also hold if neither gesture had done
    // anything, since all the matrices would still be the identity.
    EXPECT_NE(m, QMatrix4x4());
    EXPECT_EQ(view.original()->config().transformation->value(), m);
    EXPECT_EQ(view.result()->config().transformation->value(), m);
    // The logo has no transformation controller of its own to compare. Its rectangle must be the
    // untransformed one mapped by the shared matrix, so it stays on the same spot of the picture.
    EXPECT_EQ(view.waterMask()->logoRect(), m.toTransform().mapRect(base));
    // The logo lies over the picture, and without this attribute it would take the drags and wheel
    // turns that begin on it.
    EXPECT_TRUE(view.waterMask()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(EditScreenTest, AMovedOriginalShowsTheNotice)
{
    EditController& editor = show(shown, 0);
    ImageView view(ServiceContainer::instance());
    view.resize(900, 700);
    view.show();
    ASSERT_NE(view.original(), nullptr);
    // The view has already shown the picture from its old place. Renaming the file changes nothing
    // in the stored record, which is the state the notice is meant for.
    ASSERT_TRUE(QFile::rename(original, original + QStringLiteral(".moved")));
    ImageEntity again = shown;
    again.fullPath = original; // the record still names the old place
    // The selection is emptied first, so that setting the same image again is a real change and
    // the view looks for the file anew.
    editor.setSelectedImage(std::nullopt);
    editor.setSelectedImage(again);
    // The notice takes the original layer's place: after the change there is no layer for the
    // missing file, where a moment ago there was one.
    EXPECT_EQ(view.original(), nullptr);
    ASSERT_NE(view.movedNotice(), nullptr);
    const QList<QLabel*> labels = view.movedNotice()->findChildren<QLabel*>();
    bool found = false;
    for (QLabel* label : labels)
        found = found || label->text() == t().edit().sourceFileChanged();
    EXPECT_TRUE(found);
}

// Compares the notices with literal texts and not with t(), so a missing or wrong translation is
// caught as well. Three notices are produced in each language: the moved original, nothing to
// export, and an edit still being processed.
TEST_F(EditScreenTest, TheEditorsNoticesAreInTheUsersLanguage)
{
    const struct {
        AppLocale locale;
        const char* moved;
        const char* nothingToExport;
        const char* busy;
    } languages[] = {
        {AppLocale::vi, "Đường dẫn tệp gốc hoặc tên tệp đã bị sửa đổi. Vui lòng kiểm tra lại", "Không có ảnh để xuất",
         "Đang xử lý ảnh, vui lòng chờ đến khi hoàn thành"},
        {AppLocale::zhCn, "原始文件的路径或文件名已被更改，请重新检查", "没有可导出的图片", "正在处理图片，请等待处理完成"},
        {AppLocale::en, "The original file's path or name has been changed. Please check it again",
         "There is no image to export", "The image is being processed, please wait until it finishes"},
    };
    // Returns no dialog, so a press on Export in this test can never put a modal window over the
    // editor.
    ZFullScreenLoader::setExportScreenFactory([](const QList<ImageEntity>&, const ImageEntity&) -> QWidget* {
        return nullptr;
    });
    // Must be set before the route starts, because "/editImage" without an argument takes the
    // collection from here.
    collections->selectedCollection.set(collection);
    navigator->start(ZRoutes::editImage);
    auto* screen = qobject_cast<EditScreen*>(navigator->widgetOf(navigator->topPage()->id));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return editor->selectedImage.hasValue(); }));
    // Copied now, because the loop empties the selection, while the tap further down still needs
    // an image to hand over.
    const ImageEntity tapped = *editor->selectedImage.value();
    ImageView view(ServiceContainer::instance());
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QFile::rename(original, original + QStringLiteral(".moved")));
    // Notices appear after a delay on the test clock, which moves only when told to. Each poll
    // therefore advances it by that delay and then searches all notices now shown, since more than
    // one may be up at once.
    const auto notified = [&](const QString& message) {
        return waitUntil([&] {
            clock.advance(ZLoaders::kShowDelayMs);
            for (const ZNotificationModel& shown : ZLoaders::notifications())
                if (shown.message == message)
                    return true;
            return false;
        });
    };
    // The last entry is English, so the process-wide locale is left at `en` when the loop ends.
    for (const auto& l : languages) {
        SCOPED_TRACE(QString::fromUtf8(l.busy).toStdString());
        LocaleSettings::instance().setLocale(l.locale);
        // Clears the notices of the previous language, so that each search below sees just those
        // made under the current one.
        ZLoaders::resetForTests();

        // The moved original's notice, made when the image is shown again.
        editor->setSelectedImage(std::nullopt);
        editor->setSelectedImage(shown);
        ASSERT_NE(view.movedNotice(), nullptr);
        QStringList texts;
        for (QLabel* label : view.movedNotice()->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(l.moved))) << texts.join(QLatin1Char('|')).toStdString();

        // Export without an edited image.
        screen->exportButton()->click();
        EXPECT_TRUE(notified(QString::fromUtf8(l.nothingToExport)));

        // A tap while an edit job is being sent.
        editor->setIsProcessing(true);
        // While processing is set, the tap is answered with the busy notice. The flag is lowered
        // right after it, before the next language selects an image again.
        awaitTask(editor->onImageTap(tapped));
        editor->setIsProcessing(false);
        EXPECT_TRUE(notified(QString::fromUtf8(l.busy)));
    }
}

// A collection can come from the route's argument or from the current selection. With neither, the
// page still opens, but its desktop has no collection and no image view.
TEST_F(EditScreenTest, TheRouteEditsTheArgumentOrTheCurrentCollection)
{
    const struct {
        const char* name;
        bool argument;
        bool current;
        bool edits;
    } cases[] = {
        {"argument", true, false, true},
        {"current collection", false, true, true},
        {"neither", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The navigator and controllers are shared by the three cases. Without emptying both
        // selections, the "neither" case would find the collection of the case before it.
        collections->selectedCollection.clear();
        editor->setSelectedImage(std::nullopt);
        if (c.current)
            collections->selectedCollection.set(collection);
        // Starting again from another page makes each case enter the editor by navigation, with a
        // fresh page on top.
        navigator->start(ZRoutes::addons);
        if (c.argument)
            navigator->toNamed(ZRoutes::editImage, QVariant::fromValue(collection));
        else
            navigator->toNamed(ZRoutes::editImage);
        ASSERT_EQ(navigator->currentRouteName(), ZRoutes::editImage);
        auto* screen = qobject_cast<EditScreen*>(navigator->widgetOf(navigator->topPage()->id));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->desktop()->collection().has_value(), c.edits);
        EXPECT_EQ(screen->desktop()->imageView() != nullptr, c.edits);
        if (c.edits) {
            // In the argument case nothing was selected beforehand, so this shows that opening the
            // route also makes its argument the current collection.
            EXPECT_EQ(collections->selectedCollection.value()->id, collection.id);
            ASSERT_TRUE(waitUntil([&] { return editor->selectedImage.hasValue(); }));
            EXPECT_EQ(editor->selectedImage.value()->id, shown.id) << "the collection's first image";
            EXPECT_NE(screen->desktop()->panelTools(), nullptr);
        }
    }
}

// Presses Export twice on one open screen: first with no step in the collection, where the factory
// must not be called, then after a step has been stored, where it must be.
TEST_F(EditScreenTest, ExportWithoutEditedImagesOnlyShowsItsToast)
{
    int opened = 0;
    ZFullScreenLoader::setExportScreenFactory([&](const QList<ImageEntity>&, const ImageEntity&) -> QWidget* {
        ++opened;
        return nullptr;
    });
    collections->selectedCollection.set(collection);
    navigator->start(ZRoutes::editImage);
    auto* screen = qobject_cast<EditScreen*>(navigator->widgetOf(navigator->topPage()->id));
    ASSERT_NE(screen, nullptr);
    screen->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(ZLoaders::kShowDelayMs);
        for (const ZNotificationModel& shown : ZLoaders::notifications())
            if (shown.message == t().edit().noImageToExport())
                return true;
        return false;
    }));
    EXPECT_EQ(opened, 0);

    // With an edited image the dialog opens for those images.
    stepOf(shown, resultFile);
    QList<ImageEntity> given;
    // Replaces the counting factory. It records the images handed to the dialog and returns none,
    // so the arguments can be checked without a window.
    ZFullScreenLoader::setExportScreenFactory([&](const QList<ImageEntity>& images, const ImageEntity&) -> QWidget* {
        given = images;
        return nullptr;
    });
    screen->exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !given.isEmpty(); }));
    EXPECT_EQ(given.size(), 1);
    EXPECT_EQ(given.first().id, shown.id);
}

// ---------------------------------------------------------------- export

namespace {

// Adds an export controller that talks to the local photo service over real HTTP and writes into
// `target`. The controller gets raw pointers to `fileRepo` and `tokens`, and the repository a
// reference to `client`, so these must outlive whatever uses them.
class EditorExportTest : public EditScreenTest {
protected:
    static inline const QString kToken = QStringLiteral("tok-export-91ad-secret");
    void SetUp() override
    {
        EditScreenTest::SetUp();
        ASSERT_TRUE(tokens.open(storeDir.path()));
        // Written before the client is given the store, so the token is there from the first
        // request on.
        tokens.write(QStringLiteral("token"), kToken);
        client = std::make_unique<HttpClient>();
        client->setBaseUrl(photoService.baseUrl());
        client->setStore(&tokens);
        client->setDevelopment(true);
        fileRepo = std::make_unique<FileRepository>(*client);
        exporter = ServiceContainer::instance().put<ExportController>(
            new ExportController(ServiceContainer::instance(), ExportController::Options{fileRepo.get(), &tokens}),
            true);
        // Sets the folder directly, so exports go to a temporary folder without the folder dialog.
        exporter->folder.set(target.path());
    }
    void TearDown() override
    {
        // The order matters: the container goes first, as its export controller points to
        // `fileRepo`, then the repository, which refers to the client, and the client last.
        // `exporter` is set to null because it is not to be used once the container is empty.
        ServiceContainer::instance().clear();
        exporter = nullptr;
        fileRepo.reset();
        client.reset();
        EditScreenTest::TearDown();
    }
    std::optional<QString> exportNow(const ImageEntity& image, const QString& path)
    {
        return awaitTask(exporter->exportImage(image, path));
    }
    // Files only, sorted by name, so the list can be compared as a whole and an unexpected extra
    // file shows up too.
    QStringList written() const { return QDir(target.path()).entryList(QDir::Files, QDir::Name); }
    // The form fields of the one export request sent last.
    QHash<QString, QString> lastFields()
    {
        const QList<local_service::LoggedRequest> sent =
            photoService.requestsTo(QStringLiteral("file-streaming/export"));
        QHash<QString, QString> out;
        // An empty table is returned both when nothing was sent and when the body is not a
        // readable form. Tests that expect an empty field therefore look it up with a default that
        // tells "empty" from "absent".
        if (sent.isEmpty())
            return out;
        const auto parts = local_service::parseMultipartForm(sent.last().header("content-type"), sent.last().body);
        if (!parts)
            return out;
        for (const local_service::FormPart& part : *parts)
            if (!part.fileName)
                out.insert(part.name, QString::fromUtf8(part.body.toByteArray()));
        return out;
    }
    // Moves the clock past the show delay first, so a notice just made is visible. It returns an
    // empty string when there is none, which also makes it usable in failure messages.
    QString lastNotice()
    {
        clock.advance(ZLoaders::kShowDelayMs);
        return ZLoaders::notifications().isEmpty() ? QString() : ZLoaders::notifications().values().last().message;
    }

    TempDir storeDir;
    TempDir target;
    KeyValueStore tokens;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<FileRepository> fileRepo;
    ExportController* exporter = nullptr;
};

} // namespace

// The name is cut at the last dot: "photo.final.jpg" gives "photo.final", and ".jpg" gives an
// empty name that replaces "keep". An empty or absent image name leaves the field as it was.
TEST_F(EditorExportTest, TheFileNameIsTheImagesNameBeforeItsLastDot)
{
    const struct {
        std::optional<QString> name;
        const char* before;
        const char* after;
    } cases[] = {
        {QStringLiteral("photo.final.jpg"), "x", "photo.final"},
        {QStringLiteral("portrait.png"), "", "portrait"},
        {QStringLiteral("noext"), "", "noext"},
        {QStringLiteral(".jpg"), "keep", ""},
        {QString(), "kept", "kept"},
        {std::nullopt, "kept", "kept"},
    };
    for (const auto& c : cases) {
        exporter->fileName.set(QString::fromLatin1(c.before));
        exporter->updateFileNameFromImage(c.name);
        EXPECT_EQ(exporter->fileName.value(), QString::fromLatin1(c.after)) << c.name.value_or("<none>").toStdString();
    }
    // ".jpg" leaves the field empty and Export asks for a name.
    ExportScreen screen(ServiceContainer::instance(), {shown}, shown, store.get());
    screen.resize(840, 680);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.form() != nullptr; }));
    // Emptied only after the form is there, because the dialog fills the name from its selected
    // image while it opens.
    exporter->fileName.set(QString());
    screen.form()->exportButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen.form()->fileNameField()->errorText().isEmpty());
    // Shows that the empty name stops the export before any request, and not merely that an error
    // is drawn beside it.
    EXPECT_TRUE(photoService.requestsTo(QStringLiteral("file-streaming/export")).isEmpty()) << "nothing sent";
    // Spaces pass.
    exporter->fileName.set(QStringLiteral("   "));
    EXPECT_TRUE(screen.form()->validate());
}

// Built by a container of its own: the folder is picked with that
// container's dialogs (the program's container has none here), then kept,
// and the export goes through that container's file calls (the program's
// are those of a service that is not there).
TEST_F(EditorExportTest, AControllerOfALocalContainerPicksTheFolderWithItsDialogs)
{
    // Answers the folder question at once with a fixed folder, so no dialog window opens. The
    // other picks stay as QueuedPicks has them.
    struct FolderPick : QueuedPicks {
        QCoro::Task<std::optional<QString>> getDirectoryPath(std::optional<QString>, std::optional<QString>) override
        {
            co_return folder;
        }
        QString folder;
    };
    TempDir chosen;
    ServiceContainer local;
    auto* dialogs = new FolderPick;
    dialogs->folder = chosen.path();
    local.put<IFileOperationService>(dialogs, true);
    // The controller below is given no repository in its options, so it has to find this one
    // through its own container. The lookup runs when it is first needed and returns the fixture's
    // repository, which is wired to the local service.
    local.lazyPutShared<FileRepository>([this] { return fileRepo.get(); });
    OtherServiceRepositories elsewhere;
    elsewhere.registerIn(ServiceContainer::instance());
    auto* own = local.put(new ExportController(local, ExportController::Options{nullptr, &tokens}));
    awaitTask(own->selectDirectory());
    EXPECT_EQ(own->folder.value(), chosen.path());
    // The choice is stored and not just held in `folder`. The next check reads it through the
    // export service, so both must use the same key.
    EXPECT_EQ(tokens.read(QString::fromLatin1(ExportController::kExportDirectoryKey)).toString(), chosen.path());
    // The last export folder is remembered in the same store.
    EXPECT_EQ(UnifiedExportService::getLastExportDirectory(tokens), chosen.path());
    // The program's container has no file dialogs at all, so the folder can only have come from
    // those of `local`.
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<IFileOperationService>());
    own->fileName.set(QStringLiteral("portrait"));
    own->format.set(QStringLiteral("png"));
    const std::optional<QString> path = awaitTask(own->exportImage(shown, original));
    ASSERT_TRUE(path.has_value()) << lastNotice().toStdString();
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(chosen.path()).absolutePath());
    EXPECT_EQ(lastFields().value(QStringLiteral("format")), QStringLiteral("png"));
    local.clear();
    settle();
}

TEST_F(EditorExportTest, SendsTheIdAndFormatAndWritesWithTheRepliesExtension)
{
    ImageEntity uploaded = shown;
    // Set on the in-memory copy and never stored. The request carries the id of the entity passed
    // to the export, not one read again from the database.
    uploaded.remoteId = QStringLiteral("remote-77");
    const struct {
        const char* name;
        ImageEntity image;
        const char* format;
        const char* id;
        const char* file;
    } cases[] = {
        {"never uploaded", shown, "png", "", "portrait.png"},
        {"uploaded", uploaded, "jpeg", "remote-77", "portrait.jpg"}, // the service answers "jpg"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exporter->fileName.set(QStringLiteral("portrait"));
        exporter->format.set(QString::fromLatin1(c.format));
        const std::optional<QString> path = exportNow(c.image, original);
        ASSERT_TRUE(path.has_value()) << lastNotice().toStdString();
        EXPECT_EQ(QFileInfo(*path).fileName(), QString::fromLatin1(c.file));
        EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(target.path()).absolutePath());
        const QHash<QString, QString> fields = lastFields();
        // The default tells a missing field from an empty one: for an image that was never
        // uploaded, `id` must be sent and be empty.
        EXPECT_EQ(fields.value(QStringLiteral("id"), QStringLiteral("<absent>")), QString::fromLatin1(c.id));
        EXPECT_EQ(fields.value(QStringLiteral("format")), QString::fromLatin1(c.format));
        EXPECT_EQ(lastNotice(), t().export_().exportSucceeded());
    }
}

// Scripted replies claim success but carry a format that is really a path, or an address with no
// file behind it. The written name must stay a plain file name inside the target folder, and a
// failed download must leave no file at all.
TEST_F(EditorExportTest, HostileRepliesAndFailuresNeverLeaveTheFolder)
{
    // A real export first, so that a served file exists to point at.
    exporter->fileName.set(QStringLiteral("first"));
    exporter->format.set(QStringLiteral("png"));
    const std::optional<QString> first = exportNow(shown, original);
    ASSERT_TRUE(first);
    // The file the service gave, as it was downloaded.
    const QString url = [&] {
        // Walks the request log backwards to the newest GET that is not the export call, which is
        // the download of the first export. Its raw path, resolved against the service's address,
        // gives a working address for the scripted replies.
        const QList<local_service::LoggedRequest> sent = photoService.requestLog();
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->method == QLatin1String("GET") && it->path != QLatin1String("file-streaming/export"))
                return photoService.baseUrl().resolved(QUrl(it->rawPath)).toString();
        return QString();
    }();
    ASSERT_FALSE(url.isEmpty());

    // The order of the rows matters. Both odd formats end up as "png", so the first case writes
    // "hostile.png" and the second, finding that name taken, writes "hostile (1).png".
    const struct {
        const char* name;
        const char* format;
        const char* url; // null: the served file
        const char* expected; // null: nothing written
    } cases[] = {
        {"a path as format", "../../x", nullptr, "hostile.png"},
        {"a format with a separator", "png/..", nullptr, "hostile (1).png"},
        {"a failed download", "png", "missing/nothing.png", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fileUrl =
            c.url ? photoService.baseUrl().resolved(QUrl(QString::fromLatin1(c.url))).toString() : url;
        photoService.script(
            QStringLiteral("file-streaming/export"), 200,
            QJsonObject{
                {QStringLiteral("success"), true},
                {QStringLiteral("data"),
                 QJsonObject{{QStringLiteral("file"),
                              QJsonObject{{QStringLiteral("file_name"), QStringLiteral("x")},
                                          {QStringLiteral("original_name"), QStringLiteral("x.png")},
                                          {QStringLiteral("mime_type"), QStringLiteral("image/png")},
                                          {QStringLiteral("input_size_bytes"), 10},
                                          {QStringLiteral("output_size_bytes"), 10},
                                          {QStringLiteral("processing_time_ms"), 1},
                                          {QStringLiteral("created_at"), QStringLiteral("2026-12-19T10:00:00Z")},
                                          {QStringLiteral("url"), fileUrl},
                                          {QStringLiteral("format"), QString::fromLatin1(c.format)}}}}}},
            1);
        // Taken after the earlier cases have written their files, so the failed download is
        // compared with the folder as it stood just before it.
        const QStringList before = written();
        exporter->fileName.set(QStringLiteral("hostile"));
        const std::optional<QString> path = exportNow(shown, original);
        if (c.expected) {
            ASSERT_TRUE(path) << lastNotice().toStdString();
            EXPECT_EQ(QFileInfo(*path).fileName(), QString::fromLatin1(c.expected));
            EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir(target.path()).absolutePath());
        } else {
            EXPECT_FALSE(path);
            EXPECT_EQ(written(), before) << "nothing written";
            EXPECT_EQ(lastNotice(), t().export_().exportFailed());
        }
    }
    // Nothing reached the folder's parents.
    QDir up(target.path());
    up.cdUp();
    EXPECT_FALSE(QFileInfo::exists(up.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(up.filePath(QStringLiteral("hostile.x"))));
}

// Starts two exports under a name that is already taken. The existing file must keep its bytes,
// and the two exports must get different numbers even though they run at the same time.
TEST_F(EditorExportTest, AnExistingFileIsKeptAndTwoQuickPressesGiveTwoFiles)
{
    // A tiny red picture, clearly different from what the export writes, so overwriting it would
    // change the bytes compared at the end.
    writePng(QDir(target.path()).filePath(QStringLiteral("portrait.png")), {10, 10}, Qt::red);
    const QByteArray kept = [&] {
        QFile f(QDir(target.path()).filePath(QStringLiteral("portrait.png")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    exporter->fileName.set(QStringLiteral("portrait"));
    exporter->format.set(QStringLiteral("png"));
    // Both tasks are started before either is awaited, so they overlap. Awaiting the first before
    // starting the second would let it see the finished file, and the clash over a name would not
    // be tested.
    auto one = exporter->exportImage(shown, original);
    auto two = exporter->exportImage(shown, original);
    awaitTask(std::move(one));
    awaitTask(std::move(two));
    // In name order a space comes before a dot, so "portrait (1).png" is listed ahead of
    // "portrait.png". Comparing the whole list also shows that no partial file is left behind.
    EXPECT_EQ(written(), (QStringList{"portrait (1).png", "portrait (2).png", "portrait.png"}));
    QFile f(QDir(target.path()).filePath(QStringLiteral("portrait.png")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kept) << "the existing file is untouched";
}

TEST_F(EditorExportTest, FastSwitchingKeepsTheSelectedImagesPreview)
{
    // The record's own file and its step's merged file differ, so the path found later tells
    // whether the preview took the newest result or fell back to the original.
    const ImageEntity second = imageIn(collection, resultFile, QStringLiteral("second.png"));
    const QString merged = writePng(files.filePath(QStringLiteral("merged.png")), {400, 600}, Qt::darkGreen);
    stepOf(second, merged);
    ExportScreen screen(ServiceContainer::instance(), {shown, second}, shown, store.get());
    screen.resize(840, 680);
    screen.show();
    // The path is looked up asynchronously, so right after opening there is none yet and the
    // spinner stands in its place.
    EXPECT_FALSE(screen.exportPath().has_value());
    EXPECT_TRUE(screen.spinner()->isVisible());
    // Switch back and forth before any lookup answers.
    screen.selectImage(1);
    screen.selectImage(0);
    screen.selectImage(1);
    ASSERT_TRUE(waitUntil([&] { return screen.exportPath().has_value(); }));
    // Gives late answers to the earlier lookups time to arrive. If one for the first image were
    // still accepted, it would replace the path checked next.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(*screen.exportPath(), merged) << "the newest step's result of the selected image";
    EXPECT_EQ(screen.selectedImage().id, second.id);
    // The suggested file name follows the selection as well: "second.png" without its extension.
    EXPECT_EQ(exporter->fileName.value(), "second");
    EXPECT_EQ(screen.strip()->selectedIndex(), 0) << "the strip moves only on its own taps";
    EXPECT_NE(screen.form(), nullptr);
    EXPECT_FALSE(screen.spinner()->isVisible());
}

// Saves the editor in each language in four states: edited, comparing, with a crop error, and
// under the export dialog. Checks between the steps make sure that the screen is complete before
// it is grabbed.
TEST_F(EditScreenTest, Pictures)
{
    const struct {
        AppLocale locale;
        const char* suffix;
    } locales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};
    const ImageEntity edited = imageIn(collection, original);
    stepOf(edited, resultFile);
    const ImageEntity failed = imageIn(collection, original, {}, QStringLiteral("Failed to crop image"));
    // Builds the real dialog, unlike the factories in the tests above, because this test needs it
    // on screen.
    ZFullScreenLoader::setExportScreenFactory([this](const QList<ImageEntity>& images, const ImageEntity& current) {
        return new ExportScreen(ServiceContainer::instance(), images, current, store.get());
    });
    for (const auto& l : locales) {
        SCOPED_TRACE(l.suffix);
        LocaleSettings::instance().setLocale(l.locale);
        collections->selectedCollection.set(collection);
        editor->setSelectedImage(edited);
        // The newly selected image must have its one step delivered before the page is built and
        // drawn. The selection is emptied at the end of each round, so every language loads it
        // again.
        ASSERT_TRUE(waitUntil([&] { return controller->undoList.size() == 1; }));
        navigator->start(ZRoutes::editImage);
        navigator->resize(1440, 860);
        navigator->show();
        auto* screen = qobject_cast<EditScreen*>(navigator->widgetOf(navigator->topPage()->id));
        ASSERT_NE(screen, nullptr);
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen->exportButton()->isVisible()) << "the desktop header holds Export";
        // The open tools live in a controller that outlasts the round, so they are cleared to have
        // each language start from the same panel state before skin retouch is tapped.
        RightToolController::registeredIn(ServiceContainer::instance()).activeTools.clear();
        RightToolController::registeredIn(ServiceContainer::instance()).menuOnTap(FunctionTool::skinRetouch);
        clock.advance(400);
        ImageView* view = screen->desktop()->imageView();
        // The logo, the original and the result load independently. Grabbing before all three are
        // ready would save a picture with layers missing. The null checks come first because the
        // result and the logo may not exist yet.
        ASSERT_TRUE(waitUntil([&] {
            return view->waterMask() && view->waterMask()->hasLogo() && view->original()->isFitted() &&
                   view->result() && view->result()->isFitted();
        }));
        QCoreApplication::processEvents();
        writePicture(grabPicture(navigator.get()), QStringLiteral("editor"),
                     QStringLiteral("edit_screen_edited_%1").arg(l.suffix));
        expectShowsWhole(screen->desktop()->panelTools(), QStringLiteral("edit_screen_panel_%1").arg(l.suffix));

        // Sets the state directly and not through the space key, which has a test of its own.
        editor->isComparing.set(true);
        QCoreApplication::processEvents();
        writePicture(grabPicture(navigator.get()), QStringLiteral("editor"),
                     QStringLiteral("edit_screen_compare_%1").arg(l.suffix));
        editor->isComparing.set(false);

        editor->setSelectedImage(failed);
        ASSERT_TRUE(waitUntil([&] { return view->showsCropError() && view->original()->isFitted(); }));
        QCoreApplication::processEvents();
        writePicture(grabPicture(navigator.get()), QStringLiteral("editor"),
                     QStringLiteral("edit_screen_crop_error_%1").arg(l.suffix));

        // The export dialog over the editor.
        screen->exportButton()->click();
        ASSERT_TRUE(waitUntil([&] { return navigator->isModalOpen(); }));
        auto* dialog = navigator->findChild<ExportScreen*>();
        ASSERT_NE(dialog, nullptr);
        // The form and the preview appear after separate lookups, so both are awaited before the
        // dialog is grabbed.
        ASSERT_TRUE(waitUntil([&] { return dialog->form() != nullptr && dialog->preview()->hasPicture(); }));
        clock.advance(400);
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("edit_export_dialog_%1").arg(l.suffix);
        writePicture(grabPicture(navigator.get()), QStringLiteral("editor"), name);
        expectShowsWhole(dialog, name);
        // Closes the dialog before the selection is emptied, so the next language does not start
        // under an open modal.
        navigator->back();
        editor->setSelectedImage(std::nullopt);
    }
    // The locale is process-wide, so it is put back to English for the tests that run afterwards.
    LocaleSettings::instance().setLocale(AppLocale::en);
}
