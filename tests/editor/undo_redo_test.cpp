// Undo, redo and the step history over a real database file: the lists the
// live query delivers, undo and reset-all, the taps of the history panel,
// another image, and failing writes.
#include "data/repositories/local/image_repository.h"
#include "data/repositories/local/person_repository.h"
#include "features/editor/controllers/edit_controller.h"
#include "tests/editor/editor_support.h"

using namespace zarvi;
using namespace zarvi::test;

namespace {

using UndoRedoTest = EditorUndoTest;

MakeupController& makeup()
{
    return *findEditorHolder<MakeupController>(ServiceContainer::instance());
}

// Records naming only these ids (what the group writes need).
QList<UndoEntity> steps(std::initializer_list<qint64> ids)
{
    QList<UndoEntity> out;
    for (qint64 id : ids) {
        UndoEntity step;
        step.id = id;
        out.append(step);
    }
    return out;
}

} // namespace

TEST_F(UndoRedoTest, DeliveriesSplitTheStepsAndRestoreTheMakeupPanel)
{
    watchFiveSteps();
    EXPECT_TRUE(controller->redoList.isEmpty());
    for (const UndoEntity& step : controller->undoList)
        EXPECT_TRUE(step.isActive);
    EXPECT_EQ(makeup().sliderMakeup.value(), 50.0);
    EXPECT_EQ(makeup().selectedTemplate.value(), "5");
    EXPECT_EQ(makeup().selectedGender.value(), GenderOption::female);
    // Every other tool is at its defaults after a delivery.
    EXPECT_EQ(findEditorHolder<EyeBrowsController>(ServiceContainer::instance())->sliderAmount.value(), 50.0);

    // A new step arrives through the live query and becomes the newest.
    findEditorHolder<LipController>(ServiceContainer::instance())->sliderAmount = 80;
    const int before = controller->deliveries();
    storeStep(image, 60, QStringLiteral("6"));
    ASSERT_TRUE(waitForDeliveries(before + 1));
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(makeup().selectedTemplate.value(), "6");
    EXPECT_EQ(findEditorHolder<LipController>(ServiceContainer::instance())->sliderAmount.value(), 0.0);
}

TEST_F(UndoRedoTest, TwoUndosMoveTheNewestStepsAtOnceAndInTheStore)
{
    watchFiveSteps();
    controller->undo();
    // At once, before the store answers: step 5 moved, the makeup panel
    // shows step 4.
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{4, 3, 2, 1}));
    EXPECT_EQ(ids(controller->redoList), (QList<qint64>{5}));
    EXPECT_EQ(makeup().selectedTemplate.value(), "4");
    EXPECT_EQ(makeup().sliderMakeup.value(), 40.0);
    controller->undo();
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{3, 2, 1}));
    EXPECT_EQ(ids(controller->redoList), (QList<qint64>{4, 5}));
    EXPECT_EQ(makeup().selectedTemplate.value(), "3");

    // The store's delivery sorts the undone ones newest first.
    ASSERT_TRUE(waitForLists(*controller, {3, 2, 1}, {5, 4}));
    const auto active = awaitTask(store->getUndoListByImage(image.id));
    ASSERT_EQ(active.size(), 3);
    EXPECT_EQ(active.at(0).id, 3);
    EXPECT_EQ(makeup().selectedTemplate.value(), "3");
}

TEST_F(UndoRedoTest, UndoOnNoActiveStepDoesNothing)
{
    controller->watchUndoForImage(image.id);
    ASSERT_TRUE(waitForDeliveries(1));
    controller->undo();
    controller->resetAllUndo();
    EXPECT_TRUE(controller->undoList.isEmpty());
    EXPECT_TRUE(controller->redoList.isEmpty());
    EXPECT_EQ(store->deactivateCalls, 0);
}

TEST_F(UndoRedoTest, TappingUndoneRowsActivatesThemAndTheOlderOnes)
{
    watchFiveSteps();
    const struct {
        qint64 tapped;
        QList<qint64> active;
        QList<qint64> undone;
    } cases[] = {
        {4, {4, 3, 2, 1}, {5}},
        {5, {5, 4, 3, 2, 1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tapped);
        // 5 and 4 undone, 3, 2 and 1 active, as stored.
        awaitTask(store->activateGroupByGroup(steps({1, 2, 3})));
        awaitTask(store->deactivateGroupByGroup(steps({4, 5})));
        ASSERT_TRUE(waitForLists(*controller, {3, 2, 1}, {5, 4}));

        const bool changed = awaitTask(controller->selectUndoneStep(c.tapped));
        EXPECT_TRUE(changed);
        ASSERT_TRUE(waitForLists(*controller, c.active, c.undone));
        EXPECT_EQ(makeup().selectedTemplate.value(), QString::number(c.active.first()));
    }
}

TEST_F(UndoRedoTest, TappingAnActiveRowUndoesTheNewerSteps)
{
    watchFiveSteps();
    LogCapture log;
    const bool newest = awaitTask(controller->selectActiveStep(5));
    EXPECT_FALSE(newest);
    EXPECT_TRUE(log.contains(QStringLiteral("selectedSteps: [].")));
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{5, 4, 3, 2, 1}));

    const bool changed = awaitTask(controller->selectActiveStep(3));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(log.contains(QStringLiteral("selectedSteps: [5, 4].")));
    // In memory at once after the write, then as stored.
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{3, 2, 1}));
    ASSERT_TRUE(waitForLists(*controller, {3, 2, 1}, {5, 4}));
    EXPECT_EQ(makeup().selectedTemplate.value(), "3");
}

TEST_F(UndoRedoTest, ResetAllLeavesEveryToolAtItsDefaults)
{
    watchFiveSteps();
    findEditorHolder<EyeBrowsController>(ServiceContainer::instance())->selectedTemplate = QStringLiteral("2");
    findEditorHolder<BodyShapeController>(ServiceContainer::instance())->sliderAmount = -30;
    findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->sliderDetail = 70;
    controller->resetAllUndo();
    EXPECT_TRUE(controller->undoList.isEmpty());
    EXPECT_EQ(ids(controller->redoList), (QList<qint64>{1, 2, 3, 4, 5}));
    // The one tool named by the steps is back to its defaults at once.
    EXPECT_EQ(makeup().sliderMakeup.value(), 100.0);
    EXPECT_EQ(makeup().selectedTemplate.value(), QString());
    EXPECT_EQ(makeup().selectedGender.value(), GenderOption::face);

    ASSERT_TRUE(waitForLists(*controller, {}, {5, 4, 3, 2, 1}));
    // The delivery reset every other tool too.
    EXPECT_EQ(findEditorHolder<EyeBrowsController>(ServiceContainer::instance())->selectedTemplate.value(), QString());
    EXPECT_EQ(findEditorHolder<BodyShapeController>(ServiceContainer::instance())->sliderAmount.value(), 0.0);
    EXPECT_EQ(findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->sliderDetail.value(), 0.0);
    EXPECT_TRUE(awaitTask(store->getUndoListByImage(image.id)).isEmpty());
}

TEST_F(UndoRedoTest, AnotherImageReplacesBothLists)
{
    watchFiveSteps();
    const ImageEntity other = storedImage();
    const qint64 older = storeStep(other, 15, QStringLiteral("21"));
    const qint64 undone = storeStep(other, 25, QStringLiteral("22"), QStringLiteral(R"("lip")"), false);
    int before = controller->deliveries();
    controller->watchUndoForImage(other.id);
    ASSERT_TRUE(waitForDeliveries(before + 1));
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{older}));
    EXPECT_EQ(ids(controller->redoList), (QList<qint64>{undone}));
    EXPECT_EQ(makeup().selectedTemplate.value(), "21");
    EXPECT_EQ(makeup().sliderMakeup.value(), 15.0);

    // Steps of the first image no longer reach the lists.
    before = controller->deliveries();
    storeStep(image, 70, QStringLiteral("7"));
    storeStep(other, 35, QStringLiteral("23"));
    ASSERT_TRUE(waitForDeliveries(before + 1));
    settle();
    EXPECT_EQ(controller->undoList.at(0).image.targetId, other.id);

    // An image without steps resets the makeup panel.
    const ImageEntity empty = storedImage();
    before = controller->deliveries();
    controller->watchUndoForImage(empty.id);
    ASSERT_TRUE(waitForDeliveries(before + 1));
    EXPECT_TRUE(controller->undoList.isEmpty());
    EXPECT_TRUE(controller->redoList.isEmpty());
    EXPECT_EQ(makeup().sliderMakeup.value(), 100.0);
    EXPECT_EQ(makeup().selectedTemplate.value(), QString());
}

TEST_F(UndoRedoTest, AFailedUndoWritePutsTheStoredListsBack)
{
    watchFiveSteps();
    store->failDeactivate = true;
    const int before = controller->deliveries();
    controller->undo();
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{4, 3, 2, 1}));
    // The write fails and wakes no live query: the steps are read again.
    ASSERT_TRUE(waitForDeliveries(before + 1));
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{5, 4, 3, 2, 1}));
    EXPECT_TRUE(controller->redoList.isEmpty());
    EXPECT_EQ(makeup().selectedTemplate.value(), "5");

    controller->resetAllUndo();
    EXPECT_TRUE(controller->undoList.isEmpty());
    ASSERT_TRUE(waitForLists(*controller, {5, 4, 3, 2, 1}, {}));
    EXPECT_EQ(store->deactivateCalls, 6);
}

TEST_F(UndoRedoTest, AFailedGroupWriteLeavesTheListsAsTheyWere)
{
    watchFiveSteps();
    controller->undo();
    controller->undo();
    ASSERT_TRUE(waitForLists(*controller, {3, 2, 1}, {5, 4}));
    store->failGroups = true;
    EXPECT_FALSE(awaitTask(controller->selectActiveStep(1)));
    EXPECT_FALSE(awaitTask(controller->selectUndoneStep(4)));
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{3, 2, 1}));
    EXPECT_EQ(ids(controller->redoList), (QList<qint64>{5, 4}));
    for (const UndoEntity& step : controller->redoList)
        EXPECT_FALSE(step.isActive);
}

TEST_F(UndoRedoTest, RestoringOneToolByName)
{
    watchFiveSteps();
    auto& lip = *findEditorHolder<LipController>(ServiceContainer::instance());
    lip.sliderAmount = 44;
    controller->restoreToolUiFromActiveUndo(std::nullopt);
    controller->restoreToolUiFromActiveUndo(QString());
    controller->restoreToolUiFromActiveUndo(QStringLiteral("Lip")); // names are exact
    controller->restoreToolUiFromActiveUndo(QStringLiteral("hair")); // no mapper
    EXPECT_EQ(lip.sliderAmount.value(), 44.0);
    controller->restoreToolUiFromActiveUndo(QStringLiteral("lip")); // no lip step: defaults
    EXPECT_EQ(lip.sliderAmount.value(), 0.0);
    makeup().sliderMakeup = 1;
    controller->restoreToolUiFromActiveUndo(QStringLiteral("makeup"));
    EXPECT_EQ(makeup().sliderMakeup.value(), 50.0);
}

TEST_F(UndoRedoTest, ClosingStopsTheSubscription)
{
    watchFiveSteps();
    ServiceContainer::instance().remove<UndoRedoController>();
    controller = nullptr;
    makeup().sliderMakeup = 1;
    storeStep(image, 60, QStringLiteral("6"));
    settle();
    EXPECT_EQ(makeup().sliderMakeup.value(), 1.0);
}

// A history built in a container of its own restores the tools of that
// container; the program's container holds a makeup holder of its own,
// which keeps its choice.
TEST_F(UndoRedoTest, AHistoryOfALocalContainerRestoresThatContainersTools)
{
    ASSERT_EQ(storeStep(image, 10, QStringLiteral("1")), 1);
    ASSERT_EQ(storeStep(image, 20, QStringLiteral("2")), 2);
    editorHolder<MakeupController>().selectedTemplate = QStringLiteral("9");
    ServiceContainer local;
    MakeupController& own = ensureEditorHolder<MakeupController>(local);
    auto* steps = local.put(new UndoRedoController(local, store.get()));
    steps->watchUndoForImage(image.id);
    ASSERT_TRUE(waitForLists(*steps, {2, 1}, {}));
    EXPECT_EQ(own.selectedTemplate.value(), "2");
    EXPECT_EQ(own.sliderMakeup.value(), 20.0);
    EXPECT_EQ(makeup().selectedTemplate.value(), "9");
    local.clear();
}

// Built in a container of its own with no store handed in: the steps come
// from that container's undo store, the editor's state holder of that
// container reads its images and steps there too, while the application's
// database is not even open.
TEST_F(EditorUndoTest, ControllersOfALocalContainerUseItsStores)
{
    ASSERT_FALSE(LocalDatabaseService::instance().isOpen());
    ASSERT_EQ(storeStep(image, 10.0, QStringLiteral("1")), 1);
    ASSERT_EQ(storeStep(image, 20.0, QStringLiteral("2")), 2);
    ImageRepository ownImages(service);
    PersonRepository ownPersons(database());
    ServiceContainer local;
    local.lazyPutShared<UndoRepository>([this] { return store.get(); });
    local.lazyPutShared<ImageRepository>([&ownImages] { return &ownImages; });
    local.lazyPutShared<PersonRepository>([&ownPersons] { return &ownPersons; });

    auto* steps = local.put(new UndoRedoController(local));
    steps->watchUndoForImage(image.id);
    EXPECT_TRUE(waitForLists(*steps, {2, 1}, {}));
    steps->undo();
    EXPECT_TRUE(waitForLists(*steps, {1}, {2}));
    EXPECT_EQ(store->deactivateCalls, 1) << "the undo went to the container's store";

    auto* editor = local.put(new EditController(local));
    ImageEntity stale = image;
    stale.isUploaded = true;
    editor->setSelectedImage(stale);
    awaitTask(editor->refreshSelectedImage());
    ASSERT_TRUE(editor->selectedImage.hasValue());
    EXPECT_FALSE(editor->isUploaded.value()) << "read again from the container's image store";
    EXPECT_EQ(&editor->undoRepository(), store.get());
    EXPECT_EQ(awaitTask(editor->facesPicturePath(image)), image.fullPath);
    local.clear();
    settle();
}
