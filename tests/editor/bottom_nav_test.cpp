// The editor's bottom bar: the action group for each state, the running
// jobs of the collection from real rows, the compare button, and the zoom
// control's list on the fake clock, with pictures.
#include "common/widgets/button_solid.h"
#include "common/widgets/zoomable_container.h"
#include "features/editor/controllers/bottom_nav_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/screens/bottom/bottom_nav.h"
#include "features/editor/services/transformation_service.h"
#include "features/services/process_management/process_management_controller.h"
#include "localization/locale_settings.h"
#include "platform/linux/clipboard_linux.h"
#include "tests/editor/process_stores.h"
#include "tests/editor/panel_support.h"
#include "tests/support/pictures.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// A bar is built from the program's container, so SetUp fills that container first: the stores,
// the clipboard, the zoom service and the bar's controller. A test then selects an image, sets
// what the bar reacts to, and constructs a BottomNav, which picks up the state it finds. The
// collection is a stored row, because the process count is taken from rows that belong to it.
class BottomNavTest : public EditorPanelsTest {
protected:
    void SetUp() override
    {
        EditorPanelsTest::SetUp();
        // The bar's process count reads the application's store: the same file.
        awaitTask(LocalDatabaseService::instance().init(tmp.path()));
        registerProcessStores(ServiceContainer::instance());
        // Text left on the clipboard by an earlier copy must not decide whether Paste is offered,
        // so each test starts with none.
        board.setText(QString());
        // Shared by the editor's zoom calls and the bar's zoom control: the zoom test fetches this
        // same instance to set its sizes.
        ServiceContainer::instance().put(new TransformationService);
        nav = ServiceContainer::instance().put(
            new BottomNavController(ServiceContainer::instance(), BottomNavController::Options{&board}));
        // The entity is returned after put because its id is needed: imageWith() stores it as the
        // target of each picture's collection link.
        collection = write([](db::Session& s) {
            CollectionEntity c;
            c.collectionName = QStringLiteral("Trip");
            c.fullPath = QStringLiteral("/collections/trip");
            s.put(c);
            return c;
        });
    }
    void TearDown() override
    {
        EditorPanelsTest::TearDown();
        awaitTask(LocalDatabaseService::instance().close());
    }
    // The two flags choose between a ready picture, one still uploading and one without detected
    // faces. Path and name are the same on each call, so two pictures differ by their id. The long
    // file name puts the bar's layout under pressure in the pictures.
    ImageEntity imageWith(bool uploaded, bool detected)
    {
        // `this` is captured by name because the work reads collection.id from the fixture.
        return write([=, this](db::Session& s) {
            ImageEntity made;
            made.fullPath = QStringLiteral("/pictures/a.jpg");
            made.fileName = QStringLiteral("a_very_long_file_name_of_a_portrait_photograph_taken_at_the_beach.jpg");
            made.isUploaded = uploaded;
            made.isFaceDetected = detected;
            made.collection.targetId = collection.id;
            s.put(made);
            return made;
        });
    }
    // Sends the hover event straight to the widget, without a real pointer. sendEvent returns
    // after the handler ran, so a list opened by the hover can be checked on the next line.
    static void enter(QWidget* widget)
    {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

    platform::linux_impl::LinuxClipboard board;
    BottomNavController* nav = nullptr;
    CollectionEntity collection;
};

} // namespace

// Each row sets the inputs and names the buttons expected, in order. With "copied, faces not
// detected" the clipboard would allow Paste, but the undetected faces leave Retry alone. The
// divider is expected with each group except the empty one and the one holding just "Apply
// changes".
TEST_F(BottomNavTest, TheActionsFollowStepsReadinessChangesAndTheClipboard)
{
    const struct {
        const char* name;
        bool steps;
        bool uploaded;
        bool detected;
        bool changes;
        bool canPaste;
        bool divider;
        QStringList actions;
    } cases[] = {
        {"ready, nothing", false, true, true, false, false, false, {}},
        {"uploading", false, false, false, false, false, true, {"Retry"}},
        {"faces not detected", false, true, false, false, false, true, {"Retry"}},
        {"steps", true, true, true, false, false, true, {"Reset all changes", "Copy"}},
        {"a choice", false, true, true, true, false, false, {"Apply changes"}},
        {"copied, ready", false, true, true, false, true, true, {"Paste"}},
        {"copied, faces not detected", false, true, false, false, true, true, {"Retry"}},
        {"everything", true, true, true, true, true, true, {"Reset all changes", "Copy", "Apply changes", "Paste"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so a step stored for an earlier case belongs to another
        // picture and cannot bring back Reset and Copy.
        const ImageEntity shown = imageWith(c.uploaded, c.detected);
        if (c.steps)
            storeToolStep(shown, QStringLiteral("makeup"));
        // The delivery counter keeps growing over the cases, so its value is taken before the
        // selection. Waiting for a larger one waits for this picture's step list and not for an
        // earlier one.
        const int before = controller->deliveries();
        selectEditorImage(shown);
        ASSERT_TRUE(waitUntil([&] { return controller->deliveries() > before; }));
        // Must come after the delivery: the first step list of a newly selected picture puts the
        // tools back and would wipe the choice. Setting the empty text also clears the choice the
        // previous case made.
        editorHolder<LipController>().selectedTemplate.set(c.changes ? QStringLiteral("3") : QString());
        nav->canPaste.set(c.canPaste);
        BottomNav bar(ServiceContainer::instance(), collection);
        bar.resize(1100, 52);
        bar.show();
        EXPECT_EQ(bar.actionLabels(), c.actions);
        EXPECT_EQ(bar.showsLeadingDivider(), c.divider);
    }
}

// Built by a container of its own: Copy takes the newest step of that
// container's editor and history (the program's container holds no editor
// here).
TEST_F(BottomNavTest, ABarOfALocalContainerCopiesTheStepOfItsEditor)
{
    const ImageEntity shown = imageWith(true, true);
    const qint64 newest = storeToolStep(shown, QStringLiteral("makeup"));
    ServiceContainer local;
    auto* steps = local.put(new UndoRedoController(local, store.get()));
    // No AI calls are handed over, as copying needs none; the repositories are the fixture's own.
    auto* own = local.put(new EditController(local, people.get(), images.get(), nullptr, store.get()));
    auto* bar = local.put(new BottomNavController(local, BottomNavController::Options{&board}));
    own->setSelectedImage(shown);
    // Copy reads the history's list, which is filled by a live query some time after the
    // selection. Without this wait there might be no step to copy.
    ASSERT_TRUE(waitUntil([&] { return steps->undoList.size() == 1; }));
    LogCapture log;
    awaitTask(bar->handleCopy());
    EXPECT_EQ(QJsonDocument::fromJson(board.text().toUtf8()).object().value("id").toInteger(), newest);
    EXPECT_TRUE(bar->canPaste.value());
    EXPECT_TRUE(log.contains(QStringLiteral("🔔 [ZLoaders.customToast] Message: ") + t().edit().editStepCopied()));
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<EditController>());
    // The local controllers hold plain pointers to the fixture's repositories, so they are removed
    // and pending work is settled while those still exist.
    local.clear();
    settle();
}

// The job flag is set before the bar is built, so the button has to show it from the start. That
// the click does nothing is proved by the service's request log, which must not have grown once
// the pending events ran.
TEST_F(BottomNavTest, ApplyIsHalfTransparentAndInertWhileAJobIsSent)
{
    selectEditorImage(imageWith(true, true));
    editorHolder<LipController>().selectedTemplate.set(QStringLiteral("3"));
    editor->setIsProcessing(true);
    BottomNav bar(ServiceContainer::instance(), collection);
    bar.resize(1100, 52);
    bar.show();
    ButtonSolid* apply = bar.action(QStringLiteral("Apply changes"));
    ASSERT_NE(apply, nullptr);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(apply->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.5);
    const qsizetype requests = photoService.requestLog().size();
    apply->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(photoService.requestLog().size(), requests);
    EXPECT_TRUE(editor->isProcessing.value());
    editor->setIsProcessing(false);
}

// Two pictures of one collection each get a job, so the count has to go over the collection and
// not over the selected picture. It moves from hidden to "1 Process", then "2 Processes", and back
// to hidden when both rows are inactive.
TEST_F(BottomNavTest, TheProcessCountComesFromTheCollectionsRows)
{
    const ImageEntity a = imageWith(true, true);
    const ImageEntity b = imageWith(true, true);
    selectEditorImage(a);
    BottomNav bar(ServiceContainer::instance(), collection);
    bar.resize(1100, 52);
    bar.show();
    EXPECT_TRUE(bar.processCount()->isHidden());
    // Written where the bar's live query listens.
    ProcessRepository rows(LocalDatabaseService::instance());
    auto start = [&](const ImageEntity& of, const QString& id) {
        ProcessRepository::NewProcess values;
        values.image = of;
        values.serviceName = ProcessManagementController::kServiceName;
        values.status = QStringLiteral("processing");
        awaitTask(rows.createProcess(id, values));
        return id;
    };
    const QString first = start(a, QStringLiteral("job-a"));
    // The text is waited for, since the bar hears of the new row through its live query and not
    // from createProcess itself.
    ASSERT_TRUE(waitUntil([&] { return bar.processCount()->text() == QStringLiteral("1 Process"); }));
    EXPECT_FALSE(bar.processCount()->isHidden());
    const QString second = start(b, QStringLiteral("job-b"));
    ASSERT_TRUE(waitUntil([&] { return bar.processCount()->text() == QStringLiteral("2 Processes"); }));
    awaitTask(rows.deactivateProcess(first));
    awaitTask(rows.deactivateProcess(second));
    ASSERT_TRUE(waitUntil([&] { return bar.processCount()->isHidden(); }));
    EXPECT_EQ(BottomNav::processText(0), QString());
    EXPECT_EQ(BottomNav::processText(3), QStringLiteral("3 Processes"));
}

TEST_F(BottomNavTest, TheCompareButtonEndsTheComparisonWhereverItIsReleased)
{
    selectEditorImage(imageWith(true, true));
    BottomNav bar(ServiceContainer::instance(), collection);
    bar.resize(1100, 52);
    bar.show();
    QWidget* button = bar.compareButton();
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(editor->isComparing.value());
    // Slid off the button before the release.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-200, 20));
    EXPECT_FALSE(editor->isComparing.value());
}

TEST_F(BottomNavTest, TheZoomListOpensAboveTheBoxAndClosesOnTheClock)
{
    selectEditorImage(imageWith(true, true));
    TransformationService& view = ServiceContainer::instance().find<TransformationService>();
    view.boundarySize = QSizeF(800, 600);
    view.containedImageSize = QSizeF(400, 600);
    QWidget window;
    auto* bar = new BottomNav(ServiceContainer::instance(), collection, &window);
    window.resize(1100, 400);
    // 348 + 52 = 400, the window's height: the bar sits on the lower edge as in the editor, and
    // the free room for the list is above it.
    bar->setGeometry(0, 348, 1100, 52);
    window.show();
    ZoomDropdownWidget* zoom = bar->zoom();
    EXPECT_EQ(zoom->label(), QStringLiteral("100 %"));
    enter(zoom);
    ASSERT_NE(zoom->list(), nullptr);
    QWidget* list = zoom->list();
    // Both values are taken as window coordinates, where a smaller y is higher up: the list's last
    // pixel row has to lie over the top of the box.
    EXPECT_LT(list->geometry().bottom(), zoom->mapTo(&window, QPoint(0, 0)).y()) << "above the box";
    QStringList rows;
    for (QWidget* row : zoom->rows())
        rows.append(static_cast<ButtonSolid*>(row)->text());
    EXPECT_EQ(rows, (QStringList{"50 %", "100 %", "200 %", "300 %", "400 %", "500 %"}));
    enter(zoom);
    EXPECT_EQ(zoom->list(), list) << "no second list";

    // From the box into the list: it stays.
    leave(zoom);
    enter(list);
    // Goes 10 ms past the delay, so the check started by leaving the box has run and found the
    // pointer in the list.
    clock.advance(ZoomDropdownWidget::kCloseDelayMs + 10);
    EXPECT_NE(zoom->list(), nullptr);
    // Away from both: closed 100 ms later.
    leave(list);
    // One millisecond short of the delay the list must still be there; the next single millisecond
    // completes it. This pins the delay exactly, which a real clock could not do.
    clock.advance(ZoomDropdownWidget::kCloseDelayMs - 1);
    EXPECT_NE(zoom->list(), nullptr);
    clock.advance(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(zoom->list(), nullptr);

    // The 100 row after a wheel zoom gives scale 1 again.
    editor->applyScale(2.7);
    EXPECT_EQ(zoom->label(), QStringLiteral("270 %"));
    enter(zoom);
    // Index 1 is the "100 %" row and index 0 the "50 %" row, in the order checked above. The list
    // is opened again before each click because a choice closes it.
    static_cast<ButtonSolid*>(zoom->rows()[1])->click();
    EXPECT_DOUBLE_EQ(editor->currentScale(), 1.0);
    EXPECT_EQ(zoom->label(), QStringLiteral("100 %"));
    EXPECT_EQ(zoom->list(), nullptr) << "a choice closes the list";
    enter(zoom);
    static_cast<ButtonSolid*>(zoom->rows()[0])->click();
    EXPECT_DOUBLE_EQ(editor->currentScale(), 0.5);

    // The check after the control is gone does nothing.
    enter(zoom);
    leave(zoom);
    // Deleted while the close check started by leave() is still pending. Advancing the clock by
    // the full delay makes that check due with its control already gone.
    delete bar;
    clock.advance(ZoomDropdownWidget::kCloseDelayMs);
}

// Draws two states in three languages, six pictures in all, named like bottom_bar_edited_zh_CN.
// Each has the zoom list open, and expectShowsWhole is run on the bar under the same name.
TEST_F(BottomNavTest, Pictures)
{
    const struct {
        AppLocale locale;
        const char* suffix;
    } locales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};
    const ImageEntity edited = imageWith(true, true);
    storeToolStep(edited, QStringLiteral("makeup"));
    const ImageEntity uploading = imageWith(false, false);
    // The collection as the editor hands it down, with its images.
    collection.images.values = std::make_shared<QList<ImageEntity>>(QList<ImageEntity>{edited, uploading});
    for (const auto& l : locales) {
        SCOPED_TRACE(l.suffix);
        LocaleSettings::instance().setLocale(l.locale);
        const struct {
            const char* name;
            ImageEntity image;
            bool changes;
            bool paste;
        } states[] = {{"edited", edited, true, true}, {"uploading", uploading, false, false}};
        for (const auto& s : states) {
            // The two states alternate over the loops, so each pass selects a different picture
            // than the one before and has a step list of its own to wait for.
            const int before = controller->deliveries();
            selectEditorImage(s.image);
            ASSERT_TRUE(waitUntil([&] { return controller->deliveries() > before; }));
            editorHolder<LipController>().selectedTemplate.set(s.changes ? QStringLiteral("3") : QString());
            nav->canPaste.set(s.paste);
            QWidget window;
            QPalette dark = window.palette();
            dark.setColor(QPalette::Window, QColor(0x0f, 0x0f, 0x0f));
            window.setPalette(dark);
            window.setAutoFillBackground(true);
            auto* bar = new BottomNav(ServiceContainer::instance(), collection, &window);
            window.resize(1180, 300);
            bar->setGeometry(0, 248, 1180, 52);
            window.show();
            enter(bar->zoom());
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("bottom_bar_%1_%2").arg(s.name, l.suffix);
            writePicture(grabPicture(&window), QStringLiteral("editor"), name);
            expectShowsWhole(bar, name);
        }
    }
    // The locale is shared by the whole program, so it is set back to English for tests that
    // compare English texts.
    LocaleSettings::instance().setLocale(AppLocale::en);
}
