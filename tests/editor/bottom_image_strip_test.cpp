// The editor's image strip over a real database file: the tiles follow the
// live collection list, the selection, the upload flag and real process
// rows; clicks select through the editor, the input lock holds while a job
// is submitted, deletions move the selection; with pictures.
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/screens/edit_screen.h"
#include "features/editor/screens/strip/bottom_image_strip.h"
#include "features/editor/services/transformation_service.h"
#include "features/services/process_management/process_management_controller.h"
#include "localization/locale_settings.h"
#include "tests/editor/process_stores.h"
#include "tests/editor/panel_support.h"
#include "tests/support/pictures.h"
#include "tests/support/queued_picks.h"
#include "utils/constants/z_routes.h"
#include "utils/popups/z_loaders.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Returns the path so that the call can stand inside imageIn() or a list of picker answers. A
// failed save is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
QString writePng(const QString& path, QColor colour)
{
    QImage image(QSize(120, 160), QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Each test starts with one stored collection of three images and a collections holder that
// follows the database. Tests write with appWrite(), wait until the holder has caught up, and then
// look at the strip's tiles through their properties.
class BottomImageStripTest : public EditorRoutesTest {
protected:
    // Writes through the application's store, whose live queries the
    // collections holder follows.
    template <class F>
    auto appWrite(F job)
    {
        // Waits for the write to finish and passes on what the job returned, so the caller can use
        // the stored entity at once. The collections holder may still lag behind, which is why
        // tests also wait with listed() or waitUntil().
        return awaitTask(LocalDatabaseService::instance().database()->write(std::move(job)));
    }
    void SetUp() override
    {
        EditorRoutesTest::SetUp();
        // The database is opened before the stores and the collections holder are made, since the
        // holder follows its live queries.
        awaitTask(LocalDatabaseService::instance().init(tmp.path()));
        registerProcessStores(ServiceContainer::instance());
        ZLoaders::resetForTests();
        // The assignment inside the call keeps a pointer of the concrete type, so tests can queue
        // answers and read what was asked, while the container knows the object only by its
        // interface.
        ServiceContainer::instance().put<IFileOperationService>(picks = new QueuedPicks, true);
        ServiceContainer::instance().put(new TransformationService);
        collections = ServiceContainer::instance().put(new CollectionsController(ServiceContainer::instance()));
        // The collection is stored under the same user id that the holder reports, or an empty one
        // when it reports none.
        const QString user = collections->userId().value_or(QString());
        collection = appWrite([user](db::Session& s) {
            CollectionEntity c;
            c.collectionName = QStringLiteral("Trip");
            c.fullPath = QStringLiteral("/collections/trip");
            c.userId = user;
            s.put(c);
            return c;
        });
        // Red is uploaded and readable, green is readable but not uploaded, and missing is
        // uploaded but points to a path where no file is written. The tile order expected in the
        // tests is the order of these three lines.
        red = imageIn(writePng(files.filePath(QStringLiteral("red.png")), QColor(210, 80, 70)), true);
        green = imageIn(writePng(files.filePath(QStringLiteral("green.png")), QColor(80, 190, 110)), false);
        missing = imageIn(files.filePath(QStringLiteral("gone.png")), true);
    }
    void TearDown() override
    {
        ZLoaders::resetForTests();
        EditorRoutesTest::TearDown();
        // The database is closed last, so whatever the base class still releases in its own
        // TearDown finds it open.
        awaitTask(LocalDatabaseService::instance().close());
    }
    // The collection has to be stored first, as its id goes into the image. The result is a copy
    // taken at the write and does not follow later changes of the row.
    ImageEntity imageIn(const QString& path, bool uploaded)
    {
        // Copies the path into the job, so the job does not depend on the caller's reference.
        return appWrite([=, this](db::Session& s) {
            ImageEntity made;
            made.fullPath = path;
            made.fileName = QFileInfo(path).fileName();
            made.collection.targetId = collection.id;
            made.isUploaded = uploaded;
            made.isFaceDetected = uploaded;
            s.put(made);
            return made;
        });
    }
    // Waits until the holder lists the fixture's collection with exactly this many images. A
    // collection not yet in the list counts as not ready, and the wait goes on.
    bool listed(int images)
    {
        return waitUntil([&] {
            for (const CollectionEntity& c : collections->collections)
                if (c.id == collection.id)
                    return c.images.list().size() == images;
            return false;
        });
    }
    // Clicks the middle of the tile; with the right button this is how the tests open the tile's
    // menu.
    static void click(QWidget* tile, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(tile, button, Qt::NoModifier, QPoint(tile->width() / 2, tile->height() / 2));
    }
    // Gives -1 when nothing is selected, so a comparison with a stored id simply fails and no
    // empty selection is dereferenced.
    qint64 selectedId() const { return editor->selectedImage.hasValue() ? editor->selectedImage.value()->id : -1; }

    // The row of the open popup menu that reads `text`, else null.
    QAbstractButton* menuRow(const QString& text) const
    {
        // Only a popup menu on top of the navigator counts. That lets a test use a null result as
        // proof that no menu was opened.
        if (!navigator->top() || navigator->top()->name != QStringLiteral("ZPopupMenu"))
            return nullptr;
        // The search goes through the whole navigator, pages below the menu included, so hidden
        // buttons are passed over. The text must match exactly and thus depends on the current
        // language.
        for (QAbstractButton* row : navigator->findChildren<QAbstractButton*>())
            if (row->text() == text && row->isVisible())
                return row;
        return nullptr;
    }

    // Holds the pictures, apart from tmp, where the database lives.
    TempDir files;
    QueuedPicks* picks = nullptr;
    CollectionsController* collections = nullptr;
    CollectionEntity collection;
    ImageEntity red, green, missing;
};

} // namespace

TEST_F(BottomImageStripTest, TilesFollowTheListSelectionUploadAndReadableFiles)
{
    selectEditorImage(green);
    // The tile ids are read right after the strip is built, without a wait, so the holder must
    // know all three images by now.
    ASSERT_TRUE(listed(3));
    BottomImageView strip(ServiceContainer::instance(), collection);
    strip.resize(600, BottomImageView::kHeight);
    strip.show();
    EXPECT_EQ(strip.tileIds(), (QList<qint64>{red.id, green.id, missing.id}));
    ASSERT_NE(strip.addTile(), nullptr);
    const struct {
        const ImageEntity* image;
        bool selected;
        bool notUploaded;
        // Uploaded and readable are independent: missing is uploaded and so has no upload mark,
        // yet it is unreadable, while green is the reverse.
        bool unreadable;
    } cases[] = {{&red, false, false, false}, {&green, true, true, false}, {&missing, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image->fullPath.toStdString());
        QWidget* tile = strip.tile(c.image->id);
        ASSERT_NE(tile, nullptr);
        // Pictures are decoded on the pool.
        ASSERT_TRUE(waitUntil([&] { return tile->property("pictureLoaded").toBool(); }));
        EXPECT_EQ(tile->property("selected").toBool(), c.selected);
        EXPECT_EQ(tile->property("notUploaded").toBool(), c.notUploaded);
        // The wait above also passed for the file that does not exist. So pictureLoaded says that
        // loading has ended, not that there is a picture, and this property tells the two apart.
        EXPECT_EQ(tile->property("unreadable").toBool(), c.unreadable);
    }
    // A new image joins the row through the live list.
    const ImageEntity added = imageIn(files.filePath(QStringLiteral("red.png")), false);
    // The new row uses the path of red.png again. Tiles go by image id and not by path, so it gets
    // a tile of its own and three become four.
    ASSERT_TRUE(waitUntil([&] { return strip.tileIds().size() == 4; }));
    EXPECT_EQ(strip.tileIds().last(), added.id);
    // The upload finishing takes the arrow away.
    appWrite([&](db::Session& s) {
        // The copy keeps the id, so the put below updates the stored row and does not add a fifth
        // image.
        ImageEntity done = added;
        done.isUploaded = true;
        s.put(done);
        return 0;
    });
    // The tile is looked up again in every round and checked for null, so no pointer is kept
    // across a refresh of the row.
    ASSERT_TRUE(
        waitUntil([&] { return strip.tile(added.id) && !strip.tile(added.id)->property("notUploaded").toBool(); }));
}

TEST_F(BottomImageStripTest, ACollectionNoLongerListedShowsOnlyThePlusTile)
{
    selectEditorImage(red);
    ASSERT_TRUE(listed(3));
    CollectionEntity other = collection;
    // An id that no stored collection has. All other fields stay equal, so the strip can only miss
    // the collection by its id.
    other.id = collection.id + 1000;
    BottomImageView strip(ServiceContainer::instance(), other);
    EXPECT_TRUE(strip.tileIds().isEmpty());
    EXPECT_NE(strip.addTile(), nullptr);
}

// Built by a container of its own: the tiles follow that container's
// collections holder and job tracker, and the "+" tile asks that
// container's dialogs; the program's are left alone (it has no tracker).
TEST_F(BottomImageStripTest, AStripOfALocalContainerUsesItsOwnCollectionsHolder)
{
    ASSERT_TRUE(listed(3));
    ServiceContainer local;
    QueuedPicks* ownPicks = nullptr;
    local.put<IFileOperationService>(ownPicks = new QueuedPicks, true);
    registerProcessStores(local);
    auto* own = local.put(new CollectionsController(local));
    ProcessManagementController::Stores stores;
    // The tracker gets plain pointers to the fixture's stores, so a job started through the
    // fixture reaches it although it lives in another container.
    stores.processes = processes.get();
    stores.images = images.get();
    stores.undo = store.get();
    auto* ownTracker = new ProcessManagementController(local, stores);
    // The tracker neither listens to the broker nor prints its log lines, so the running mark
    // below does not rest on the broker.
    ownTracker->setListensToBroker(false);
    ownTracker->setLogSink([](const QString&) {});
    local.put<ProcessManagementController>(ownTracker, true);
    ASSERT_TRUE(waitUntil([&] { return !own->collections.isEmpty(); }));
    {
        // The inner block destroys the strip before local.clear() takes away the services it was
        // built with.
        BottomImageView strip(local, collection);
        EXPECT_EQ(strip.tileIds(), (QList<qint64>{red.id, green.id, missing.id}));
        const QString job = startEditJob(green);
        EXPECT_TRUE(
            waitUntil([&] { return strip.tile(green.id) && strip.tile(green.id)->property("running").toBool(); }));
        EXPECT_FALSE(strip.tile(red.id)->property("running").toBool());
        endEditJob(job);
        click(strip.addTile());
        ASSERT_TRUE(waitUntil([&] { return ownPicks->kinds.size() == 1; }));
        // Checked after the local picker was asked, so the click has been handled by then and
        // would have shown up here had it gone to the wrong container.
        EXPECT_TRUE(picks->kinds.isEmpty());
    }
    local.clear();
    // Lets events that clearing has queued run while the local container still exists.
    QCoreApplication::processEvents();
}

TEST_F(BottomImageStripTest, AClickSelectsAndNothingReactsWhileAJobIsSubmitted)
{
    selectEditorImage(red);
    ASSERT_TRUE(listed(3));
    BottomImageView strip(ServiceContainer::instance(), collection);
    strip.resize(600, BottomImageView::kHeight);
    strip.show();
    click(strip.tile(green.id));
    // The click reaches the tile through the editor's selection, so the test waits for the editor
    // first and then reads the marks.
    ASSERT_TRUE(waitUntil([&] { return selectedId() == green.id; }));
    EXPECT_TRUE(strip.tile(green.id)->property("selected").toBool());
    EXPECT_FALSE(strip.tile(red.id)->property("selected").toBool());

    // Setting the flag by hand stands for a job being submitted; no job is started here.
    editor->isProcessing.set(true);
    EXPECT_FALSE(strip.row()->isEnabled());
    click(strip.tile(red.id));
    // There is nothing to wait for when a click must have no effect. Running the pending events
    // gives a late selection the chance to appear before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedId(), green.id);
    // The menu's deletion refuses too.
    strip.deleteImage(red);
    // deleteImage() was called directly, past the disabled row, so the refusal has to come from
    // the method itself.
    QCoreApplication::processEvents();
    EXPECT_TRUE(listed(3));

    editor->isProcessing.set(false);
    EXPECT_TRUE(strip.row()->isEnabled());
    // The same click that did nothing under the lock now selects, which shows that the lock alone
    // had held it back.
    click(strip.tile(red.id));
    EXPECT_TRUE(waitUntil([&] { return selectedId() == red.id; }));
}

TEST_F(BottomImageStripTest, ARunningJobDimsItsTileAlsoWhenNotSelected)
{
    // The running mark comes from the process tracker, which the fixture does not start by itself.
    startTracker();
    selectEditorImage(red);
    ASSERT_TRUE(listed(3));
    BottomImageView strip(ServiceContainer::instance(), collection);
    // The job runs on green while red is selected, so the mark cannot be a side effect of the
    // selection.
    const QString job = startEditJob(green);
    ASSERT_TRUE(waitUntil([&] { return strip.tile(green.id) && strip.tile(green.id)->property("running").toBool(); }));
    EXPECT_FALSE(strip.tile(red.id)->property("running").toBool());
    endEditJob(job);
    EXPECT_TRUE(waitUntil([&] { return strip.tile(green.id) && !strip.tile(green.id)->property("running").toBool(); }));
}

TEST_F(BottomImageStripTest, DeletingMovesTheSelectionOnlyWhenTheSelectedGoes)
{
    selectEditorImage(green);
    ASSERT_TRUE(listed(3));
    BottomImageView strip(ServiceContainer::instance(), collection);
    // Another image: the selection stays.
    strip.deleteImage(missing);
    ASSERT_TRUE(waitUntil([&] { return strip.tileIds() == QList<qint64>{red.id, green.id}; }));
    // The tile goes first and a wrong change of selection could follow it, so pending events are
    // run before the selection is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(selectedId(), green.id);
    // The selected one: the first remaining image is selected.
    strip.deleteImage(green);
    // Of red, green and missing, only red is left after the two deletions, so it is also the first
    // remaining image.
    ASSERT_TRUE(waitUntil([&] { return strip.tileIds() == QList<qint64>{red.id}; }));
    EXPECT_TRUE(waitUntil([&] { return selectedId() == red.id; }));
}

TEST_F(BottomImageStripTest, TheMenuDeletesAndThePlusTileImportsUnlessAJobIsSubmitted)
{
    selectEditorImage(red);
    ASSERT_TRUE(listed(3));
    // The menu is looked for on top of this navigator and its rows must be visible, so the
    // navigator is started and shown before any click.
    navigator->start(ZRoutes::addons);
    navigator->resize(1000, 700);
    navigator->show();
    BottomImageView strip(ServiceContainer::instance(), collection, navigator.get());
    strip.setGeometry(0, 600, 1000, BottomImageView::kHeight);
    strip.show();

    // While a job is submitted: no menu, no file picker.
    editor->isProcessing.set(true);
    click(strip.tile(green.id), Qt::RightButton);
    EXPECT_EQ(menuRow(t().edit().deleteImage()), nullptr);
    click(strip.addTile());
    QCoreApplication::processEvents();
    // Both clicks made under the lock are covered: the menu was checked right after the first, and
    // the picker is checked once pending events have run.
    EXPECT_TRUE(picks->asked.isEmpty());
    editor->isProcessing.set(false);

    // The menu's one entry deletes the image it was opened on.
    click(strip.tile(green.id), Qt::RightButton);
    QAbstractButton* remove = menuRow(t().edit().deleteImage());
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return strip.tileIds() == QList<qint64>{red.id, missing.id}; }));
    // Choosing the entry must also close the menu, not only delete the image.
    EXPECT_NE(navigator->top()->name, QStringLiteral("ZPopupMenu"));
    EXPECT_EQ(selectedId(), red.id);

    // "+" opens the image picker; the picked file joins this collection, not
    // yet uploaded.
    picks->answers.append(QStringList{writePng(files.filePath(QStringLiteral("blue.png")), QColor(60, 90, 200))});
    // The answer was queued before this click, so the picker has a file to give when it is asked.
    click(strip.addTile());
    ASSERT_TRUE(waitUntil([&] { return strip.tileIds().size() == 3; }));
    // Exactly one request in the list also confirms that the earlier click under the lock left
    // none behind.
    ASSERT_EQ(picks->kinds, QList<FilePickKind>{FilePickKind::image});
    EXPECT_TRUE(picks->asked.first().allowMultiple);
    // A new image is appended, so the last tile is the imported one.
    EXPECT_TRUE(strip.tile(strip.tileIds().last())->property("notUploaded").toBool());
}

TEST_F(BottomImageStripTest, DeletingTheLastImageLeavesTheEditor)
{
    const QString user = collections->userId().value_or(QString());
    // The fixture's collection has three images, so this case needs a collection of its own with
    // just one.
    const CollectionEntity single = appWrite([user](db::Session& s) {
        CollectionEntity c;
        c.collectionName = QStringLiteral("One");
        c.fullPath = QStringLiteral("/collections/one");
        c.userId = user;
        s.put(c);
        return c;
    });
    // The job may capture by reference because appWrite() does not return before the job has
    // ended.
    const ImageEntity only = appWrite([&](db::Session& s) {
        ImageEntity made;
        made.fullPath = writePng(files.filePath(QStringLiteral("only.png")), QColor(200, 200, 60));
        made.fileName = QStringLiteral("only.png");
        made.collection.targetId = single.id;
        made.isUploaded = true;
        made.isFaceDetected = true;
        s.put(made);
        return made;
    });
    selectEditorImage(only);
    navigator->start(ZRoutes::addons);
    // listed() looks only for the fixture's collection, so the wait is written out here for the
    // other one.
    ASSERT_TRUE(waitUntil([&] {
        for (const CollectionEntity& c : collections->collections)
            if (c.id == single.id)
                return c.images.list().size() == 1;
        return false;
    }));
    BottomImageView strip(ServiceContainer::instance(), single);
    ASSERT_EQ(strip.tileIds(), QList<qint64>{only.id});
    // The page id is compared and not the route name: the test starts on the addons route and ends
    // there too, so the name would look unchanged.
    const quint64 before = navigator->topPage()->id;
    strip.deleteImage(only);
    // The emptied collection goes and the route is replaced by the
    // collections page, which the sign-in guard turns into the catalogue.
    ASSERT_TRUE(waitUntil([&] { return navigator->topPage()->id != before; }));
    EXPECT_EQ(navigator->currentRouteName(), ZRoutes::addons);
    EXPECT_TRUE(waitUntil([&] { return strip.tileIds().isEmpty(); }));
    // Reads the database itself, since an empty strip could also mean that only the image was
    // deleted.
    const bool gone = appWrite([id = single.id](db::Session& s) { return !s.get<CollectionEntity>(id).has_value(); });
    EXPECT_TRUE(gone);
}

TEST_F(BottomImageStripTest, Pictures)
{
    // The menu's entry is in the language of the moment it opens.
    const struct {
        AppLocale locale;
        const char* suffix;
        // The expected words are written out and not taken from the translations, so a menu in the
        // wrong language fails.
        const char* deleteText;
    } locales[] = {{AppLocale::vi, "vi", "Xoá"}, {AppLocale::en, "en", "Delete"}, {AppLocale::zhCn, "zh_CN", "删除"}};
    startTracker();
    selectEditorImage(red);
    ASSERT_TRUE(listed(3));
    navigator->start(ZRoutes::addons);
    navigator->resize(520, 240);
    navigator->show();
    auto* frame = new QWidget(navigator.get());
    // The frame paints its own background, so the page below does not show through around the
    // tiles.
    frame->setAutoFillBackground(true);
    frame->setGeometry(0, 140, 520, BottomImageView::kHeight + 20);
    auto* strip = new BottomImageView(ServiceContainer::instance(), collection, frame);
    // Leaves a margin of 10 on each side: 500 wide inside 520, and kHeight inside kHeight + 20.
    strip->setGeometry(10, 10, 500, BottomImageView::kHeight);
    frame->show();
    const QString job = startEditJob(green);
    // Every tile must have finished loading and green must show its job before a picture is taken,
    // or the result would depend on timing. The tile without a file finishes too, so the wait can
    // end.
    ASSERT_TRUE(waitUntil([&] {
        for (const qint64 id : strip->tileIds())
            if (!strip->tile(id)->property("pictureLoaded").toBool())
                return false;
        return strip->tile(green.id)->property("running").toBool();
    }));
    for (const auto& l : locales) {
        SCOPED_TRACE(l.suffix);
        LocaleSettings::instance().setLocale(l.locale);
        // Lets the change of language reach the widgets before they are drawn.
        QCoreApplication::processEvents();
        const QImage row = grabPicture(strip);
        // The pictures are plain areas of one colour, so a strip that failed to draw its tiles and
        // marks would stay at a few colours.
        EXPECT_GT(distinctColours(row), 8) << "tiles, frame, badge and spinner";
        writePicture(row, QStringLiteral("editor"), QStringLiteral("image_strip_%1").arg(l.suffix));
        // Opens the menu only to picture it; the entry is not clicked, so all three images are
        // there for the next language.
        click(strip->tile(missing.id), Qt::RightButton);
        ASSERT_NE(menuRow(QString::fromUtf8(l.deleteText)), nullptr);
        QCoreApplication::processEvents();
        writePicture(grabPicture(navigator.get()), QStringLiteral("editor"),
                     QStringLiteral("image_strip_menu_%1").arg(l.suffix));
        // Closes the menu, so the next round opens a new one in its own language.
        navigator->back();
    }
    endEditJob(job);
    // The locale setting is shared by the whole program, so it is put back to English for the
    // tests that run later.
    LocaleSettings::instance().setLocale(AppLocale::en);
}
