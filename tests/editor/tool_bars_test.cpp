// The editor's tool bars, the left panel and the panel host with the skin
// retouch panel: the open tools and the host's sections, History, Back,
// hover, Home and Ai Auto through the real navigator and guard, the left
// panel's sections, the 50 % and 60 % dimming, the skin services, the
// tooltip and the expand animation on the fake clock, and pictures.
#include "core/navigator.h"
#include "core/shell_services.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/controllers/tool_bar_controllers.h"
#include "features/editor/screens/history_panel.h"
#include "features/editor/screens/panel_tools/body_shape_panel.h"
#include "features/editor/screens/panel_tools/editor_job_dimmer.h"
#include "features/editor/screens/panel_tools/expand_section.h"
#include "features/editor/screens/panel_tools/makeup_panel.h"
#include "features/editor/screens/panel_tools/panel_tools.h"
#include "features/editor/screens/panel_tools/template_grid.h"
#include "features/editor/screens/tool_bars/tool_bars.h"
#include "features/editor/screens/tool_bars/z_tool_item.h"
#include "features/editor/services/tool_configuration_helper.h"
#include "features/services/process_management/process_management_controller.h"
#include "features/services/tool_state/tool_settings_holders.h"
#include "localization/locale_settings.h"
#include "routes/z_app_route.h"
#include "routes/z_route_observers.h"
#include "tests/editor/process_stores.h"
#include "tests/editor/panel_support.h"
#include "tests/framework/framework_support.h"
#include "tests/support/pictures.h"
#include "utils/constants/z_routes.h"
#include "utils/storage/key_value_store.h"
#include "utils/theme/z_app_theme.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <vector>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Drives the editor's bars, left panel and panel host with synthetic clicks and hover events, then
// checks the widgets and the controllers behind them. A press changes the active-tool list of a
// controller found through a service container, and bar highlights and host sections are both
// expected to follow that one list. The program's container is shared by the widgets of a test,
// while the tests with a local container check that nothing falls back to it. Animations and
// tooltips move only when the test advances the clock, whereas database, tracker and picture
// results are awaited with wait helpers. The editor must be registered and an image selected
// before the widgets are built.
class ToolBarsTest : public EditorPanelsTest {
protected:
    void SetUp() override
    {
        EditorPanelsTest::SetUp();
        // The bar's lookup finds the editor over the test's file.
        selectEditorImage(image);
        // Registered here because some tests use right() before they build a bar or host, for
        // instance to clear the active tools.
        RightToolController::ensureRegistered(ServiceContainer::instance());
    }
    RightToolController& right() { return RightToolController::registeredIn(ServiceContainer::instance()); }
};

void tap(QWidget* widget)
{
    // The position is in the widget's own coordinates and the click is delivered straight to it.
    // Qt drops mouse input for a disabled widget, including one whose parent is disabled, so the
    // same helper also shows that a resting control ignores presses.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void enter(QWidget* widget)
{
    // The event is sent synchronously, so the hover handlers have run when this returns. The real
    // cursor does not move, so a test that wants the hover to end must call leave() itself.
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Compared as vectors: Qt 6.4 compares two empty QLists with a memcmp of
// null pointers, which the sanitizers reject.
std::vector<FunctionTool> asVector(const QList<FunctionTool>& tools)
{
    return {tools.begin(), tools.end()};
}

// Pairs host.tools()[i] with host.sections()[i], so both lists must have the same length and
// order. The result follows the host's order, not the order in which the sections were opened.
QList<FunctionTool> openSections(const PanelTools& host)
{
    QList<FunctionTool> out;
    for (int i = 0; i < host.tools().size(); ++i)
        if (host.sections()[i]->isExpanded())
            out.append(host.tools()[i].tool);
    return out;
}

} // namespace

TEST_F(ToolBarsTest, PressesOpenAndCloseTheHostsSections)
{
    // The active list is expected in press order and the open list in the host's order. In the
    // "all five" case bodyShape is pressed first and leads the active list, yet comes last among
    // the open sections. Tools without a section still become active but open nothing.
    const struct {
        const char* name;
        QList<FunctionTool> presses;
        QList<FunctionTool> active;
        QList<FunctionTool> open; // in the host's order
    } cases[] = {
        {"makeup", {FunctionTool::makeup}, {FunctionTool::makeup}, {FunctionTool::makeup}},
        {"makeup twice", {FunctionTool::makeup, FunctionTool::makeup}, {}, {}},
        {"makeup then lip",
         {FunctionTool::makeup, FunctionTool::lip},
         {FunctionTool::makeup, FunctionTool::lip},
         {FunctionTool::makeup, FunctionTool::lip}},
        {"all five, opened out of order",
         {FunctionTool::bodyShape, FunctionTool::eye, FunctionTool::skinRetouch, FunctionTool::lip,
          FunctionTool::makeup},
         {FunctionTool::bodyShape, FunctionTool::eye, FunctionTool::skinRetouch, FunctionTool::lip,
          FunctionTool::makeup},
         {FunctionTool::skinRetouch, FunctionTool::makeup, FunctionTool::eye, FunctionTool::lip,
          FunctionTool::bodyShape}},
        {"tools without a section",
         {FunctionTool::select, FunctionTool::crop, FunctionTool::pen, FunctionTool::hair, FunctionTool::slim},
         {FunctionTool::select, FunctionTool::crop, FunctionTool::pen, FunctionTool::hair, FunctionTool::slim},
         {}},
        {"back is never added",
         {FunctionTool::back, FunctionTool::eye, FunctionTool::back},
         {FunctionTool::eye},
         {FunctionTool::eye}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller outlives each case's window. Without the reset, makeup left active by the
        // first case would turn "makeup twice" into off and on again, ending with makeup active
        // instead of an empty list.
        right().activeTools.clear();
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* host = new PanelTools(ServiceContainer::instance(), &window);
        auto* bar = new ZRightTool(ServiceContainer::instance(), &window);
        row->addWidget(host);
        row->addWidget(bar);
        window.resize(330, 900);
        window.show();
        for (FunctionTool tool : c.presses)
            tap(bar->item(tool));
        EXPECT_EQ(asVector(right().activeTools.values()), asVector(c.active));
        EXPECT_EQ(asVector(openSections(*host)), asVector(c.open));
        // Runs over every entry of the bar, not just the pressed ones, so an item that lights up
        // without being active fails as well.
        for (const ZRightTool::Entry& entry : ZRightTool::entries())
            EXPECT_EQ(bar->item(entry.tool)->isHighlighted(), c.active.contains(entry.tool))
                << entry.label.toStdString();
    }
}

TEST_F(ToolBarsTest, AHeaderOfTheHostTogglesTheSameListAndAnimatesOnTheClock)
{
    PanelTools host(ServiceContainer::instance());
    host.resize(280, 900);
    host.show();
    ExpandSection* makeup = host.section(FunctionTool::makeup);
    // The press goes to the section's header inside the host, and no bar exists in this test. The
    // tool must still reach the controller's list, which is what keeps the two ways of opening a
    // section in step.
    tap(makeup->header());
    EXPECT_EQ(right().activeTools.values(), QList<FunctionTool>{FunctionTool::makeup});
    EXPECT_TRUE(makeup->isExpanded());
    // The expanded flag flips at once, while the openness only follows the clock. Code that asks
    // whether a section is open must not wait for the animation.
    EXPECT_LT(makeup->openness(), 1.0);
    clock.advance(150);
    const qreal halfway = makeup->openness();
    EXPECT_GT(halfway, 0.0);
    EXPECT_LT(halfway, 1.0);
    // The clock now stands at 150 + 200 = 350 ms after the press. The animation must still be
    // running at 150 ms and be finished by 350 ms.
    clock.advance(200);
    EXPECT_DOUBLE_EQ(makeup->openness(), 1.0);
    EXPECT_TRUE(makeup->bodyBox()->isVisible());
    tap(makeup->header());
    EXPECT_TRUE(right().activeTools.isEmpty());
    clock.advance(350);
    EXPECT_DOUBLE_EQ(makeup->openness(), 0.0);
    // A closed section hides its body altogether instead of leaving it visible with no height.
    EXPECT_FALSE(makeup->bodyBox()->isVisible());
}

TEST_F(ToolBarsTest, HistoryHidesEverySectionAndBringsBackTheSameOnes)
{
    PanelTools host(ServiceContainer::instance());
    host.resize(280, 900);
    host.show();
    right().menuOnTap(FunctionTool::makeup);
    right().menuOnTap(FunctionTool::eye);
    // History is a toggle in the same controller as the sections: the first call shows it and the
    // second, further down, takes it away. The sections' own active state is not cleared in
    // between.
    right().menuOnTap(FunctionTool::history);
    ASSERT_TRUE(host.showsHistory());
    EXPECT_TRUE(host.history()->isVisible());
    for (ExpandSection* section : host.sections())
        EXPECT_FALSE(section->isVisibleTo(&host) && section->window() == host.window() && section->isVisible());
    // Closing a section meanwhile (from the bar) is what the host shows after.
    right().menuOnTap(FunctionTool::eye);
    // Starting from makeup and eye, eye is toggled off and lip on while History covers the host.
    // The sections shown afterwards must therefore be makeup and lip, taken from the current list
    // and not from a copy made when History opened.
    right().menuOnTap(FunctionTool::lip);
    right().menuOnTap(FunctionTool::history);
    EXPECT_FALSE(host.showsHistory());
    EXPECT_EQ(openSections(host), (QList<FunctionTool>{FunctionTool::makeup, FunctionTool::lip}));
    EXPECT_TRUE(host.section(FunctionTool::makeup)->isVisible());
}

TEST_F(ToolBarsTest, BackUndoesTheNewestStepAndIsNeverHighlighted)
{
    ZRightTool bar(ServiceContainer::instance());
    bar.resize(50, 800);
    bar.show();
    ZToolItem* back = bar.item(FunctionTool::back);
    // Without steps: nothing changes.
    tap(back);
    EXPECT_TRUE(right().activeTools.isEmpty());
    EXPECT_TRUE(controller->undoList.isEmpty());

    watchFiveSteps();
    tap(back);
    // The lists hold step numbers with the newest first. One press moves step 5 from the undo list
    // to the redo list and leaves 4, 3, 2, 1. The change goes through the database, so the lists
    // are awaited before anything else is checked.
    ASSERT_TRUE(waitForLists(*controller, {4, 3, 2, 1}, {5}));
    EXPECT_FALSE(right().isActive(FunctionTool::back));
    // Ends any hover first, so that a remaining highlight could only come from Back being treated
    // as an active tool.
    leave(back);
    EXPECT_FALSE(back->isHighlighted());
}

// Built by a container of its own: Back undoes through that container's
// history, not the program's.
TEST_F(ToolBarsTest, ABarOfALocalContainerUndoesThroughItsHistory)
{
    // The step belongs to a newly stored image that only the local history watches, which keeps it
    // apart from the steps of the fixture's own image.
    const ImageEntity other = storedImage();
    const qint64 step = storeToolStep(other, QStringLiteral("makeup"));
    ServiceContainer local;
    auto* steps = local.put(new UndoRedoController(local, store.get()));
    auto* bar = local.put(new RightToolController(local));
    steps->watchUndoForImage(other.id);
    // The watched list fills asynchronously. Back is pressed only once the step has arrived,
    // because with an empty list there would be nothing to undo.
    ASSERT_TRUE(waitForLists(*steps, {step}, {}));
    bar->menuOnTap(FunctionTool::back);
    ASSERT_TRUE(waitForLists(*steps, {}, {step}));
    // Looks at the stored step itself, so the undo must have reached the database and not only
    // moved an entry between the two lists.
    EXPECT_FALSE(isActiveStep(step));
    EXPECT_TRUE(bar->activeTools.isEmpty());
    // The local holders work on the fixture's store, so they are cleared here, before TearDown
    // runs.
    local.clear();
    settle();
}

TEST_F(ToolBarsTest, HoverNeverMarksAnActiveItemAndLeavingClearsIt)
{
    ZRightTool bar(ServiceContainer::instance());
    bar.resize(50, 800);
    bar.show();
    ZToolItem* lip = bar.item(FunctionTool::lip);
    ZToolItem* hair = bar.item(FunctionTool::hair);
    enter(hair);
    EXPECT_EQ(right().hoverItem.value(), FunctionTool::hair);
    EXPECT_TRUE(hair->isHighlighted());
    // Lip becomes active before the pointer enters it, so hair remains the hover item. The later
    // leave of lip still clears the value, although hair was the one stored: the hover item is a
    // single value for the whole bar, and leaving does not check whose it is.
    right().menuOnTap(FunctionTool::lip);
    enter(lip);
    EXPECT_EQ(right().hoverItem.value(), FunctionTool::hair) << "an active item never becomes the hover item";
    leave(lip);
    EXPECT_FALSE(right().hoverItem.hasValue()) << "leaving any item clears it";
    EXPECT_FALSE(hair->isHighlighted());

    // The tooltip comes after 200 ms of rest, on the clock.
    enter(hair);
    // Checks both sides of the limit: at 199 ms there is no tooltip yet, and one more millisecond
    // creates it. Leaving the item removes it again, so tooltip() goes back to null.
    clock.advance(199);
    EXPECT_EQ(hair->tooltip(), nullptr);
    clock.advance(1);
    ASSERT_NE(hair->tooltip(), nullptr);
    EXPECT_EQ(hair->tooltip()->text(), "Hair");
    leave(hair);
    EXPECT_EQ(hair->tooltip(), nullptr);
}

// Built for a container of its own: the left bar and its panel share that
// container's state, and the program's container gets none.
TEST_F(ToolBarsTest, TheLeftBarOfALocalContainerUsesItsState)
{
    ServiceContainer local;
    {
        // The inner block destroys the window with its bar and panel before local.clear(), so no
        // widget is left pointing at a controller of the cleared container.
        QWidget window;
        auto* bar = new LeftTool(local, &window);
        auto* panel = new LeftPanel(local, &window);
        ASSERT_TRUE(local.isRegistered<LeftToolController>());
        EXPECT_EQ(&bar->controller(), &local.find<LeftToolController>());
        EXPECT_EQ(&panel->controller(), &bar->controller());
        // This holds because the fixture registers only the right bar's controller in the
        // program's container. A left widget that looked there instead of in its own container
        // would leave an entry behind.
        EXPECT_FALSE(ServiceContainer::instance().isRegistered<LeftToolController>());
    }
    local.clear();
    QCoreApplication::processEvents();
}

TEST_F(ToolBarsTest, TheLeftPanelKeepsItsSectionsWhenClosed)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* bar = new LeftTool(ServiceContainer::instance(), &window);
    auto* panel = new LeftPanel(ServiceContainer::instance(), &window);
    row->addWidget(bar, 0, Qt::AlignTop);
    row->addWidget(panel);
    window.resize(400, 600);
    window.show();
    LeftToolController& left = bar->controller();
    EXPECT_EQ(&left, &panel->controller());
    EXPECT_FALSE(panel->isVisible());
    tap(bar->items()[1]); // Preset
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(bar->items()[1]->isHighlighted());
    tap(panel->sections()[0]->header()); // Presets
    EXPECT_TRUE(panel->sections()[0]->isExpanded());
    // The panel's own visibility and its open sections share one list. Pressing Preset again
    // removes showLeftPanel but keeps preset, which is why the Presets section is still expanded
    // when the panel comes back.
    EXPECT_EQ(left.activeTools.values(),
              (QList<LeftFunctionTool>{LeftFunctionTool::showLeftPanel, LeftFunctionTool::preset}));
    tap(bar->items()[1]);
    EXPECT_FALSE(panel->isVisible());
    tap(bar->items()[1]);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->sections()[0]->isExpanded()) << "the section stays open for the next opening";
    EXPECT_FALSE(panel->sections()[1]->isExpanded());
    // Left items never light up on hover.
    enter(bar->items()[0]);
    EXPECT_FALSE(bar->items()[0]->isHighlighted());
}

TEST_F(ToolBarsTest, SectionBodiesWaitForAnUploadedAndFaceDetectedImage)
{
    // Both flags are needed: an image that is only uploaded or only face-detected leaves the
    // bodies at rest.
    const struct {
        bool uploaded;
        bool detected;
        bool usable;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    // One host serves all four cases, so the sections must react to each newly selected image and
    // not just read the state when they are built.
    PanelTools host(ServiceContainer::instance());
    host.resize(280, 1400);
    host.show();
    right().menuOnTap(FunctionTool::makeup);
    // 400 ms is longer than the expand animation, so the makeup cards are fully laid out before
    // they are pressed.
    clock.advance(400);
    auto* makeup = qobject_cast<MakeupPanel*>(host.section(FunctionTool::makeup)->body());
    ASSERT_NE(makeup, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uploaded << c.detected);
        ImageEntity shown = storedImage();
        shown.isUploaded = c.uploaded;
        shown.isFaceDetected = c.detected;
        selectEditorImage(shown);
        for (ExpandSection* section : host.sections()) {
            EXPECT_EQ(section->bodyBox()->isEnabled(), c.usable);
            EXPECT_TRUE(section->header()->isEnabled());
            // The effect sits on the body box alone, so the header is neither dimmed nor disabled.
            // For a usable image the effect is switched off instead of being set to full opacity.
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(section->bodyBox()->graphicsEffect());
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->isEnabled(), !c.usable);
            if (!c.usable) {
                EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
            }
        }
        // Emptied in each case so that the result comes from this press alone. Card 2 carries
        // template "2": with both flags set the selection becomes "2", otherwise the disabled body
        // swallows the press and it stays empty.
        makeup->makeupController().selectedTemplate.set(QString());
        tap(makeup->grid()->cards()[2]);
        EXPECT_EQ(makeup->makeupController().selectedTemplate.value(), c.usable ? "2" : "");
        // The headers still open and close.
        tap(host.section(FunctionTool::lip)->header());
        EXPECT_TRUE(right().isActive(FunctionTool::lip));
        // The second press closes lip again, so each case starts from the same state.
        tap(host.section(FunctionTool::lip)->header());
        EXPECT_FALSE(right().isActive(FunctionTool::lip));
    }
}

TEST_F(ToolBarsTest, SkinSwitchesGiveTheirServicesInTableOrder)
{
    // Each entry is an order of pressing the four switches. With {2, 0, 3, 1} the white-pink
    // switch goes on first, yet the service text must still begin with smooth_skin.
    const QList<QList<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
    for (const QList<int>& order : orders) {
        SkinRetouchPanel panel(ServiceContainer::instance());
        panel.resize(280, 240);
        panel.show();
        SkinRetouchController& skin = panel.controller();
        // The flags live in a controller that is looked up again for every panel. They must start
        // off, because a press flips a switch: flags left on by the previous order would be turned
        // off by this one.
        for (Observable<bool>* flag : {&skin.skinSmoothSelected, &skin.skinLighteningSelected,
                                       &skin.skinWhitePinkSelected, &skin.facialDetailSelected})
            flag->set(false);
        for (int index : order)
            tap(panel.switches()[index]);
        EXPECT_EQ(
            ToolConfigurationHelper::servicesText(ToolConfigurationHelper(ServiceContainer::instance()).getServices()),
            QStringLiteral(R"([{"name":"smooth_skin","template_id":null},)"
                           R"({"name":"skin_lightening","template_id":null},)"
                           R"({"name":"white_pink_skin","template_id":null},)"
                           R"({"name":"facial_detail","template_id":null}])"));
        EXPECT_TRUE(ToolConfigurationHelper(ServiceContainer::instance()).isAnyChanges());
    }
}

TEST_F(ToolBarsTest, SkinSwitchesRestWhileTheJobIsInFlight)
{
    const ImageEntity busy = image;
    selectEditorImage(busy);
    startTracker();
    const QString process = startEditJob(busy);
    // The tracker learns of the new process row asynchronously. The panel is built only after the
    // job counts as in flight, which shows that a new panel picks up a job that is already
    // running.
    ASSERT_TRUE(waitUntil([] { return EditorJobDimmer::selectedImageInFlight(ServiceContainer::instance()); }));
    SkinRetouchPanel panel(ServiceContainer::instance());
    panel.resize(280, 240);
    panel.show();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel.content()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.6);
    tap(panel.switches()[0]);
    EXPECT_FALSE(panel.controller().skinSmoothSelected.value());
    endEditJob(process);
    ASSERT_TRUE(waitUntil([] { return !EditorJobDimmer::selectedImageInFlight(ServiceContainer::instance()); }));
    // The same panel is pressed again without being rebuilt, so it must have noticed by itself
    // that the job ended. The identical press was ignored while the job ran and now selects the
    // switch.
    tap(panel.switches()[0]);
    EXPECT_TRUE(panel.controller().skinSmoothSelected.value());
}

// Built for a container of its own: the sections register their holders
// there, wait for that container's editor and rest while that container's
// tracker has the selected image's job in flight. The program's container
// has holders of its own, an editor on an image that is not ready and no
// tracker.
TEST_F(ToolBarsTest, TheHostOfALocalContainerFollowsItsEditorAndTracker)
{
    ImageEntity ready = storedImage();
    ready.isUploaded = true;
    ready.isFaceDetected = true;
    ServiceContainer local;
    {
        // The tracker gets the fixture's own repositories, so the process row that startEditJob()
        // writes is one this local tracker can see.
        ProcessManagementController::Stores stores;
        stores.processes = processes.get();
        stores.images = images.get();
        stores.undo = store.get();
        auto* tracker = new ProcessManagementController(local, stores);
        // Listening is turned off before the tracker is put into the container, so the test
        // depends on process rows alone and needs no broker.
        tracker->setListensToBroker(false);
        tracker->setLogSink([](const QString&) {});
        local.put<ProcessManagementController>(tracker, true);
        auto* own = local.put(new EditController(local, people.get(), images.get(), nullptr, store.get()));
        own->setSelectedImage(ready);
        PanelTools host(local);
        host.resize(280, 1400);
        host.show();

        auto* skin = qobject_cast<SkinRetouchPanel*>(host.section(FunctionTool::skinRetouch)->body());
        auto* makeup = qobject_cast<MakeupPanel*>(host.section(FunctionTool::makeup)->body());
        auto* lip = qobject_cast<LipPanel*>(host.section(FunctionTool::lip)->body());
        auto* body = qobject_cast<BodyShapePanel*>(host.section(FunctionTool::bodyShape)->body());
        // Stops the test if a section's body is of another type, since the table below
        // dereferences all four pointers.
        ASSERT_TRUE(skin && makeup && lip && body);
        const struct {
            const char* name;
            QObject* used;
            QObject* local;
            QObject* program;
        } holders[] = {
            {"skin", &skin->controller(), local.findOrNull<SkinRetouchController>(),
             ServiceContainer::instance().findOrNull<SkinRetouchController>()},
            {"makeup", &makeup->makeupController(), local.findOrNull<MakeupController>(),
             ServiceContainer::instance().findOrNull<MakeupController>()},
            {"lip", &lip->lipController(), local.findOrNull<LipController>(),
             ServiceContainer::instance().findOrNull<LipController>()},
            {"body", &body->bodyController(), local.findOrNull<BodyShapeController>(),
             ServiceContainer::instance().findOrNull<BodyShapeController>()},
        };
        // Comparing with both containers tells a lookup in the host's own container from one that
        // reached the program's. If the program has no such holder, its pointer is null and the
        // second check still passes.
        for (const auto& h : holders) {
            SCOPED_TRACE(h.name);
            EXPECT_EQ(h.used, h.local);
            EXPECT_NE(h.used, h.program);
        }
        EXPECT_NE(local.findOrNull<EyeLinerController>(), nullptr);

        const FunctionTool tools[] = {FunctionTool::skinRetouch, FunctionTool::makeup, FunctionTool::eye,
                                      FunctionTool::lip, FunctionTool::bodyShape};
        for (FunctionTool tool : tools)
            EXPECT_FALSE(host.readyDimmer(tool)->isDimmed()) << enumName(tool).toStdString();

        EXPECT_FALSE(makeup->jobDimmer()->isDimmed());
        const QString process = startEditJob(ready);
        ASSERT_TRUE(waitUntil([&] { return EditorJobDimmer::selectedImageInFlight(local); }));
        // The program's container has no tracker, so the same job must not count as in flight
        // there, even though both containers work on the same database.
        EXPECT_FALSE(EditorJobDimmer::selectedImageInFlight(ServiceContainer::instance()));
        EXPECT_TRUE(makeup->jobDimmer()->isDimmed());
        endEditJob(process);
        ASSERT_TRUE(waitUntil([&] { return !EditorJobDimmer::selectedImageInFlight(local); }));
        EXPECT_FALSE(makeup->jobDimmer()->isDimmed());
    }
    // The host is already gone at the end of the inner block, so its sections no longer use the
    // editor and tracker that are cleared here.
    local.clear();
    settle();
}

TEST_F(ToolBarsTest, TitlesKeepTheirLanguageWhileSwitchLabelsFollow)
{
    // The language is set before the host is built because the section titles are taken at
    // construction. After the switch to Vietnamese the title stays "Skin retouch", while the
    // switch label changes both ways with the locale.
    LocaleSettings::instance().setLocale(AppLocale::en);
    PanelTools host(ServiceContainer::instance());
    LocaleSettings::instance().setLocale(AppLocale::vi);
    EXPECT_EQ(host.section(FunctionTool::skinRetouch)->title(), "Skin retouch");
    auto* skin = qobject_cast<SkinRetouchPanel*>(host.section(FunctionTool::skinRetouch)->body());
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->labels()[0]->text(), "Làm mịn da");
    LocaleSettings::instance().setLocale(AppLocale::en);
    EXPECT_EQ(skin->labels()[0]->text(), "Skin smooth");
}

TEST_F(EditorRoutesTest, HomeAndAiAutoLeaveForTheCatalogue)
{
    // The editor's route finds the application's stores.
    registerProcessStores(ServiceContainer::instance());
    // Items 0 and 2 are Home and Ai Auto. Item 1, Preset, is left out because it toggles the left
    // panel and does not navigate.
    for (const int index : {0, 2}) {
        SCOPED_TRACE(index);
        // Each pass starts at the editor's route again, since the previous press has left it. The
        // check that follows makes sure the guard let the route through, so that arriving at the
        // catalogue can only come from the press.
        navigator->start(ZRoutes::editImage);
        ASSERT_EQ(navigator->currentRouteName(), ZRoutes::editImage);
        LeftTool bar(ServiceContainer::instance());
        bar.resize(50, 200);
        bar.show();
        tap(bar.items()[index]);
        EXPECT_EQ(navigator->currentRouteName(), ZRoutes::addons);
    }
}

TEST_F(ToolBarsTest, Pictures)
{
    const struct {
        AppLocale locale;
        const char* suffix;
    } locales[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};
    ImageEntity shown = image;
    // Both flags are set on a copy of the fixture's image, so the section bodies are drawn at full
    // strength and not dimmed.
    shown.isUploaded = true;
    shown.isFaceDetected = true;
    selectEditorImage(shown);
    watchFiveSteps();
    for (const auto& l : locales) {
        SCOPED_TRACE(l.suffix);
        // The locale is set before any widget of this pass exists, because titles keep the
        // language they were built with. Changing it later would mix two languages in one picture.
        LocaleSettings::instance().setLocale(l.locale);
        // Both lists outlive the window of a pass. Without clearing them, the presses below would
        // close the sections and the panel opened for the previous language.
        right().activeTools.clear();
        LeftToolController::registeredIn(ServiceContainer::instance()).activeTools.clear();
        QWidget window;
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, zPalette().scaffold);
        window.setPalette(dark);
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto* leftBar = new LeftTool(ServiceContainer::instance(), &window);
        auto* leftPanel = new LeftPanel(ServiceContainer::instance(), &window);
        auto* host = new PanelTools(ServiceContainer::instance(), &window);
        auto* bar = new ZRightTool(ServiceContainer::instance(), &window);
        row->addWidget(leftBar, 0, Qt::AlignTop);
        row->addWidget(leftPanel, 0, Qt::AlignTop);
        row->addStretch(1);
        row->addWidget(host);
        row->addWidget(bar);
        window.resize(900, 860);
        window.show();
        tap(leftBar->items()[1]);
        tap(leftPanel->sections()[0]->header());
        tap(bar->item(FunctionTool::skinRetouch));
        tap(bar->item(FunctionTool::makeup));
        enter(bar->item(FunctionTool::hair));
        // 400 ms covers both the 200 ms until Hair's tooltip appears and the expand animation, so
        // the picture shows their final state.
        clock.advance(400);
        // The template pictures arrive over HTTP in real time, which the fake clock does not move.
        // Only visible cards are waited for, and any state other than Loading ends the wait for a
        // card.
        ASSERT_TRUE(waitUntil([&] {
            for (TemplateGridCard* card : host->findChildren<TemplateGridCard*>())
                if (card->isVisible() && card->state() == TemplateGridCard::State::Loading)
                    return false;
            return true;
        }));
        QString name = QStringLiteral("tool_bars_sections_%1").arg(l.suffix);
        writePicture(grabPicture(&window), QStringLiteral("editor"), name);
        expectShowsWhole(host, name);
        expectShowsWhole(leftPanel, name + QStringLiteral("_left"));

        // History is opened in the same window while skin retouch and makeup are still active, so
        // this picture also shows that it takes the place of open sections.
        tap(bar->item(FunctionTool::history));
        clock.advance(400);
        name = QStringLiteral("tool_bars_history_%1").arg(l.suffix);
        writePicture(grabPicture(&window), QStringLiteral("editor"), name);
        expectShowsWhole(host, name);
        // The hover item is held by the shared controller, so it is cleared before the next
        // language builds a new bar.
        leave(bar->item(FunctionTool::hair));
    }
    // The locale is process-wide, so English is put back for the tests that run afterwards.
    LocaleSettings::instance().setLocale(AppLocale::en);
}
