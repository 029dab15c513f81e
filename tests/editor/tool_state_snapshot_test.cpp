// The tool settings holders and the tool-state snapshot: start values, the
// one find-or-register rule, capture in its stored order, and the restore
// and reset rules of every tool.
#include "features/editor/services/tool_configuration_helper.h"
#include "tests/editor/editor_support.h"

#include <QJsonDocument>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Checks how tool settings live in holders registered in a service container, and how a versioned
// JSON snapshot reads and writes them. A holder has to be registered before a snapshot can act on
// it, since restore and reset skip a tool whose holder is missing. The larger tests therefore
// register all holders, move them away from their start values, act on one tool, and then check
// both that tool and its neighbours. Capture covers the makeup tool alone, while restore and reset
// serve eleven tools. The program's container is shared by the tests, so it is emptied after each
// one.
class ToolStateTest : public ::testing::Test {
protected:
    // A holder is linked to the route that is current when it is registered, and goes when that
    // route is removed, so the route has to be set before any holder is made.
    void SetUp() override { ServiceContainer::instance().setCurrentRoute(kEditorRoute); }
    void TearDown() override
    {
        ServiceContainer::instance().clear();
        ServiceContainer::instance().setCurrentRoute(0);
    }
    // Text that is not valid JSON gives an empty object without any error, so a slip in one of the
    // snapshots below would quietly test an empty object instead.
    static QJsonObject parse(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }
    const ToolStateSnapshotService& snapshots() { return ToolStateSnapshotService::instance(); }
};

// The slider and template of a tool as its holder has them now.
double sliderOf(FunctionTool tool)
{
    // Each case dereferences the holder it finds, so the holder must be registered first, through
    // setAway() or registerAllHolders(); the lookup gives null otherwise.
    switch (tool) {
    case FunctionTool::makeup:
        return findEditorHolder<MakeupController>(ServiceContainer::instance())->sliderMakeup.value();
    case FunctionTool::eyeLashes:
        return findEditorHolder<EyeLashesController>(ServiceContainer::instance())->sliderAmount.value();
    case FunctionTool::eyeBrows:
        return findEditorHolder<EyeBrowsController>(ServiceContainer::instance())->sliderAmount.value();
    case FunctionTool::eyeShadow:
        return findEditorHolder<EyeShadowController>(ServiceContainer::instance())->sliderAmount.value();
    case FunctionTool::eyeLiner:
        return findEditorHolder<EyeLinerController>(ServiceContainer::instance())->sliderAmount.value();
    case FunctionTool::lip:
        return findEditorHolder<LipController>(ServiceContainer::instance())->sliderAmount.value();
    case FunctionTool::bodyShape:
        return findEditorHolder<BodyShapeController>(ServiceContainer::instance())->sliderAmount.value();
    // The four skin tools share one holder and differ only in the slider they use, so a restore of
    // one of them could easily disturb the other three.
    case FunctionTool::skinSmooth:
        return findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->sliderSkinSmooth.value();
    case FunctionTool::skinLightening:
        return findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->sliderLightening.value();
    case FunctionTool::skinWhitePink:
        return findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->sliderWhitePink.value();
    case FunctionTool::facialDetail:
        return findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->sliderDetail.value();
    default:
        // Lies outside every slider's range, so a tool missing from this switch fails the
        // comparison instead of matching by chance.
        return -999;
    }
}

// Empty text for the tools that have no template.
QString templateOf(FunctionTool tool)
{
    // Needs registered holders in the same way as sliderOf().
    switch (tool) {
    case FunctionTool::makeup:
        return findEditorHolder<MakeupController>(ServiceContainer::instance())->selectedTemplate.value();
    case FunctionTool::eyeLashes:
        return findEditorHolder<EyeLashesController>(ServiceContainer::instance())->selectedTemplate.value();
    case FunctionTool::eyeBrows:
        return findEditorHolder<EyeBrowsController>(ServiceContainer::instance())->selectedTemplate.value();
    case FunctionTool::eyeShadow:
        return findEditorHolder<EyeShadowController>(ServiceContainer::instance())->selectedTemplate.value();
    case FunctionTool::eyeLiner:
        return findEditorHolder<EyeLinerController>(ServiceContainer::instance())->selectedTemplate.value();
    case FunctionTool::lip:
        return findEditorHolder<LipController>(ServiceContainer::instance())->selectedTemplate.value();
    default:
        return {};
    }
}

// Must name the same tools as the cases of templateOf(). A tool added only there would have its
// template left unchecked in the restore and reset tests.
bool hasTemplate(FunctionTool tool)
{
    return tool == FunctionTool::makeup || tool == FunctionTool::eyeLashes || tool == FunctionTool::eyeBrows ||
           tool == FunctionTool::eyeShadow || tool == FunctionTool::eyeLiner || tool == FunctionTool::lip;
}

// Every holder away from its start values: sliders 33, templates "7",
// gender female, the skin flags on, every hovered template "9".
void setAway()
{
    // editorHolder() registers a missing holder and returns the present one otherwise, so this
    // function both creates the holders and overwrites them, and can run before every case of a
    // table.
    auto& skin = editorHolder<SkinRetouchController>();
    // 33 is no tool's default, those being 0, 50 and 100, so a slider left alone can be told from
    // one that was reset.
    skin.sliderSkinSmooth = 33;
    skin.sliderWhitePink = 33;
    skin.sliderLightening = 33;
    skin.sliderDetail = 33;
    skin.skinSmoothSelected = true;
    skin.skinWhitePinkSelected = true;
    skin.skinLighteningSelected = true;
    skin.facialDetailSelected = true;
    auto& makeup = editorHolder<MakeupController>();
    makeup.sliderMakeup = 33;
    makeup.selectedTemplate = QStringLiteral("7");
    // Differs from the selected "7", so code that mixed up the hovered and the selected template
    // would be noticed.
    makeup.hoveredTemplate = QStringLiteral("9");
    makeup.setGender(GenderOption::female);
    auto& lip = editorHolder<LipController>();
    lip.sliderAmount = 33;
    lip.selectedTemplate = QStringLiteral("7");
    lip.hoveredTemplate = QStringLiteral("9");
    // The four eye holders are separate types with a common base, which lets one lambda set them
    // all.
    auto away = [](EyeToolController& eye) {
        eye.sliderAmount = 33;
        eye.selectedTemplate = QStringLiteral("7");
        eye.hoveredTemplate = QStringLiteral("9");
    };
    away(editorHolder<EyeBrowsController>());
    away(editorHolder<EyeLinerController>());
    away(editorHolder<EyeLashesController>());
    away(editorHolder<EyeShadowController>());
    editorHolder<BodyShapeController>().sliderAmount = 33;
}

} // namespace

TEST_F(ToolStateTest, FreshHoldersHoldTheirStartValues)
{
    // The checks below look holders up without creating them, so all of them have to be registered
    // first.
    registerAllHolders();
    auto& makeup = *findEditorHolder<MakeupController>(ServiceContainer::instance());
    EXPECT_EQ(makeup.selectedGender.value(), GenderOption::face);
    EXPECT_EQ(makeup.selectedTemplate.value(), QString());
    EXPECT_EQ(makeup.hoveredTemplate.value(), QString());
    EXPECT_EQ(makeup.sliderMakeup.value(), 100.0);
    for (FunctionTool tool :
         {FunctionTool::eyeBrows, FunctionTool::eyeLiner, FunctionTool::eyeLashes, FunctionTool::eyeShadow})
        EXPECT_EQ(sliderOf(tool), 50.0) << enumName(tool).toStdString();
    for (FunctionTool tool : {FunctionTool::lip, FunctionTool::bodyShape, FunctionTool::skinSmooth,
                              FunctionTool::skinLightening, FunctionTool::skinWhitePink, FunctionTool::facialDetail})
        EXPECT_EQ(sliderOf(tool), 0.0) << enumName(tool).toStdString();
    auto& skin = *findEditorHolder<SkinRetouchController>(ServiceContainer::instance());
    // The flags are joined with "or", so a single flag that starts switched on fails the check.
    EXPECT_FALSE(skin.skinSmoothSelected.value() || skin.skinWhitePinkSelected.value() ||
                 skin.skinLighteningSelected.value() || skin.facialDetailSelected.value());
    // This text carries the type's name in front, unlike the snapshot, which stores the bare
    // "male" or "female".
    EXPECT_EQ(genderOptionText(GenderOption::male), "GenderOption.male");
}

TEST_F(ToolStateTest, APanelBuiltTwiceKeepsTheFirstHolderUntilTheRouteGoes)
{
    EXPECT_EQ(findEditorHolder<EyeBrowsController>(ServiceContainer::instance()), nullptr); // panel never opened
    EyeBrowsController& first = editorHolder<EyeBrowsController>();
    first.selectedTemplate = QStringLiteral("3");
    EyeBrowsController& again = editorHolder<EyeBrowsController>();
    // Compares addresses: the second call must hand back the first object, with the choice made in
    // it, and not build a new one over it.
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again.selectedTemplate.value(), "3");
    // Each eye section is a type of its own.
    EXPECT_EQ(findEditorHolder<EyeLinerController>(ServiceContainer::instance()), nullptr);
    EXPECT_EQ(ServiceContainer::instance().linkedRoute<EyeBrowsController>(), kEditorRoute);

    // Removal takes two calls, begin and then finish; the holder is expected to be gone after
    // both.
    ServiceContainer::instance().beginRouteRemoval(kEditorRoute);
    ServiceContainer::instance().finishRouteRemoval(kEditorRoute);
    EXPECT_EQ(findEditorHolder<EyeBrowsController>(ServiceContainer::instance()), nullptr);
    // The holder made after the removal starts empty, so the old "3" is not remembered anywhere.
    EXPECT_EQ(editorHolder<EyeBrowsController>().selectedTemplate.value(), QString());
}

TEST_F(ToolStateTest, CaptureWithoutAMakeupHolderIsAnEmptyPayload)
{
    editorHolder<LipController>().sliderAmount = 40; // other tools are not captured
    EXPECT_EQ(snapshots().capture(ServiceContainer::instance()).toJsonString(), R"({"v":1,"payload":{}})");
    // Capturing must not register a holder as a side effect, or a tool that was never opened would
    // look opened from then on.
    EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance()), nullptr);
}

TEST_F(ToolStateTest, CaptureWritesTheMakeupToolInItsStoredOrder)
{
    auto& makeup = editorHolder<MakeupController>();
    makeup.selectedTemplate = QStringLiteral("4");
    makeup.setGender(GenderOption::female);
    // Compares the exact text, so the order of the keys counts. A plain QJsonObject sorts its keys
    // and would put "payload" before "v". Whole numbers keep a decimal, so 100 is written as
    // 100.0.
    EXPECT_EQ(snapshots().capture(ServiceContainer::instance()).toJsonString(),
              R"({"v":1,"payload":{"sliderMakeup":100.0,"selectedTemplate":"4","selectedGender":"female"}})");

    makeup.sliderMakeup = 37.25;
    // Quotes and a line break must be escaped in the text. In the raw string below, \" and \n are
    // two characters each, just as they appear in the JSON.
    makeup.selectedTemplate = QStringLiteral("say \"hi\"\n");
    const OrderedJsonObject snapshot = snapshots().capture(ServiceContainer::instance());
    const QString text = snapshot.toJsonString();
    EXPECT_EQ(
        text,
        R"({"v":1,"payload":{"sliderMakeup":37.25,"selectedTemplate":"say \"hi\"\n","selectedGender":"female"}})");
    // The text reads back as the object it was made from.
    EXPECT_EQ(ToolStateSnapshotService::fromJsonString(text), snapshot.toJsonObject());

    // And restores a fresh holder to the same values.
    ServiceContainer::instance().remove<MakeupController>();
    editorHolder<MakeupController>();
    snapshots().restore(ServiceContainer::instance(), FunctionTool::makeup,
                        ToolStateSnapshotService::fromJsonString(text));
    EXPECT_EQ(sliderOf(FunctionTool::makeup), 37.25);
    EXPECT_EQ(templateOf(FunctionTool::makeup), "say \"hi\"\n");
    EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance())->selectedGender.value(),
              GenderOption::female);
}

TEST_F(ToolStateTest, RestoreTable)
{
    // Every case starts from setAway(), so 33 and "7" in the expected columns mean that the
    // snapshot changed nothing. An empty payload does change something: the slider takes the
    // tool's default, 100 for makeup, 50 for eyebrows and 0 for lip, while the template stays.
    // Numbers beyond the range are held at its ends, so 150 becomes 100 and -5 becomes 0.
    const struct {
        FunctionTool tool;
        const char* snapshot;
        double slider;
        // Not compared for tools without a template; their rows just carry empty text.
        const char* selectedTemplate;
        GenderOption gender; // makeup only
    } cases[] = {
        {FunctionTool::makeup, R"({"v":1,"payload":{"sliderMakeup":150}})", 100, "7", GenderOption::female},
        {FunctionTool::makeup, R"({"v":1,"payload":{"sliderMakeup":-5}})", 0, "7", GenderOption::female},
        {FunctionTool::eyeBrows, R"({"v":1,"payload":{}})", 50, "7", GenderOption::female},
        {FunctionTool::lip, R"({"v":1,"payload":{}})", 0, "7", GenderOption::female},
        {FunctionTool::makeup, R"({"v":1,"payload":{}})", 100, "7", GenderOption::female},
        // Other versions, no version, a version as text, no payload object.
        {FunctionTool::makeup, R"({"v":2,"payload":{"sliderMakeup":10,"selectedTemplate":"1"}})", 33, "7",
         GenderOption::female},
        {FunctionTool::makeup, R"({"payload":{"sliderMakeup":10,"selectedTemplate":"1"}})", 33, "7",
         GenderOption::female},
        {FunctionTool::makeup, R"({"v":"1","payload":{"sliderMakeup":10,"selectedTemplate":"1"}})", 33, "7",
         GenderOption::female},
        {FunctionTool::makeup, R"({"v":1.5,"payload":{"sliderMakeup":10}})", 33, "7", GenderOption::female},
        {FunctionTool::makeup, R"({"v":1,"payload":[1,2]})", 33, "7", GenderOption::female},
        {FunctionTool::makeup, R"({"v":1})", 33, "7", GenderOption::female},
        // A slider as text changes nothing, not the template or gender beside it.
        {FunctionTool::makeup,
         R"({"v":1,"payload":{"sliderMakeup":"50","selectedTemplate":"2","selectedGender":"male"}})", 33, "7",
         GenderOption::female},
        {FunctionTool::makeup, R"({"v":1,"payload":{"sliderMakeup":20,"selectedGender":"Male"}})", 20, "7",
         GenderOption::female},
        {FunctionTool::makeup, R"({"v":1,"payload":{"sliderMakeup":20,"selectedGender":"male"}})", 20, "7",
         GenderOption::male},
        // A null slider takes the row's value; a template that is no text stays.
        {FunctionTool::makeup, R"({"v":1,"payload":{"sliderMakeup":null,"selectedTemplate":5}})", 100, "7",
         GenderOption::female},
        {FunctionTool::eyeLiner, R"({"v":1,"payload":{"sliderAmount":70,"selectedTemplate":"3"}})", 70, "3",
         GenderOption::female},
        {FunctionTool::eyeLashes, R"({"v":1,"payload":{"sliderAmount":12.5,"selectedTemplate":""}})", 12.5, "",
         GenderOption::female},
        {FunctionTool::eyeShadow, R"({"v":1,"payload":{"sliderAmount":101}})", 100, "7", GenderOption::female},
        {FunctionTool::bodyShape, R"({"v":1,"payload":{"sliderAmount":-40}})", 0, "", GenderOption::female},
        {FunctionTool::skinSmooth, R"({"v":1,"payload":{"sliderSkinSmooth":42.5,"sliderDetail":90}})", 42.5, "",
         GenderOption::female},
        {FunctionTool::facialDetail, R"({"v":1,"payload":{}})", 0, "", GenderOption::female},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapshot);
        // The holders live on from one case to the next, so each round has to start by moving them
        // away again.
        setAway();
        snapshots().restore(ServiceContainer::instance(), c.tool, parse(c.snapshot));
        EXPECT_EQ(sliderOf(c.tool), c.slider);
        if (hasTemplate(c.tool)) {
            EXPECT_EQ(templateOf(c.tool), QString::fromUtf8(c.selectedTemplate));
        }
        // The gender is checked for every tool: only a makeup restore may change it, and for any
        // other tool it must still be the female set by setAway().
        EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance())->selectedGender.value(),
                  c.tool == FunctionTool::makeup ? c.gender : GenderOption::female);
        // No restore touches a hovered template or the skin flags, nor
        // another tool's slider.
        EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance())->hoveredTemplate.value(), "9");
        EXPECT_EQ(findEditorHolder<EyeLinerController>(ServiceContainer::instance())->hoveredTemplate.value(), "9");
        EXPECT_TRUE(findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->skinSmoothSelected.value());
        // Shows that one tool's restore stays within that tool. The skinSmooth case also carries
        // "sliderDetail":90, yet the facialDetail slider in the same holder must still read 33.
        for (FunctionTool other : snapshots().tools()) {
            if (other != c.tool) {
                EXPECT_EQ(sliderOf(other), 33) << enumName(other).toStdString();
            }
        }
    }
}

TEST_F(ToolStateTest, ToolsWhosePanelWasNeverOpenedAreSkipped)
{
    // Neither call may register the holder it is missing, which the two null checks below confirm.
    snapshots().restore(ServiceContainer::instance(), FunctionTool::makeup,
                        parse(R"({"v":1,"payload":{"sliderMakeup":20}})"));
    snapshots().resetToDefaults(ServiceContainer::instance(), FunctionTool::lip);
    EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance()), nullptr);
    EXPECT_EQ(findEditorHolder<LipController>(ServiceContainer::instance()), nullptr);
    // A tool without a mapper does nothing either.
    setAway();
    snapshots().restore(ServiceContainer::instance(), FunctionTool::hair,
                        parse(R"({"v":1,"payload":{"sliderAmount":1}})"));
    snapshots().resetToDefaults(ServiceContainer::instance(), FunctionTool::history);
    for (FunctionTool tool : snapshots().tools())
        EXPECT_EQ(sliderOf(tool), 33);
}

TEST_F(ToolStateTest, ResetPutsEachToolBackToItsDefaults)
{
    // The lists are compared element by element, so the order that tools() gives is fixed here as
    // well as its contents.
    const QList<FunctionTool> order = {
        FunctionTool::makeup,        FunctionTool::eyeLashes,    FunctionTool::skinSmooth, FunctionTool::skinLightening,
        FunctionTool::skinWhitePink, FunctionTool::facialDetail, FunctionTool::bodyShape,  FunctionTool::lip,
        FunctionTool::eyeBrows,      FunctionTool::eyeShadow,    FunctionTool::eyeLiner};
    EXPECT_EQ(snapshots().tools(), order);
    // The same values that a restore uses for a missing slider: 100 for makeup, 50 for the four
    // eye tools and 0 for the rest.
    const QMap<FunctionTool, double> defaults = {
        {FunctionTool::makeup, 100},       {FunctionTool::eyeLashes, 50},    {FunctionTool::skinSmooth, 0},
        {FunctionTool::skinLightening, 0}, {FunctionTool::skinWhitePink, 0}, {FunctionTool::facialDetail, 0},
        {FunctionTool::bodyShape, 0},      {FunctionTool::lip, 0},           {FunctionTool::eyeBrows, 50},
        {FunctionTool::eyeShadow, 50},     {FunctionTool::eyeLiner, 50}};
    for (FunctionTool tool : order) {
        SCOPED_TRACE(enumName(tool).toStdString());
        setAway();
        snapshots().resetToDefaults(ServiceContainer::instance(), tool);
        EXPECT_EQ(sliderOf(tool), defaults.value(tool));
        if (hasTemplate(tool)) {
            EXPECT_EQ(templateOf(tool), QString());
        }
        // The gender goes back to face only with the makeup tool; resetting lip, for example,
        // leaves it at female.
        EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance())->selectedGender.value(),
                  tool == FunctionTool::makeup ? GenderOption::face : GenderOption::female);
        // Hovered templates and skin flags survive even the reset of their own tool: resetting
        // makeup keeps the hovered "9", and resetting facialDetail keeps its flag on.
        EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance())->hoveredTemplate.value(), "9");
        EXPECT_TRUE(
            findEditorHolder<SkinRetouchController>(ServiceContainer::instance())->facialDetailSelected.value());
    }
}

TEST_F(ToolStateTest, FromJsonStringGivesAnObjectOrNothing)
{
    const struct {
        // Optional, because absent text and empty text are separate inputs that must give the same
        // result.
        std::optional<QString> text;
        bool empty;
    } cases[] = {
        {std::nullopt, true},
        {QString(), true},
        {QStringLiteral("[1,2,3]"), true},
        {QStringLiteral("\"text\""), true},
        {QStringLiteral("42"), true},
        {QStringLiteral("{not json"), true},
        {QStringLiteral("{\"v\":1,\"payload\":{}}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        // Valid JSON that is no object, such as a list or a number, ends up like broken text: an
        // empty object. A caller cannot tell these cases apart from the result.
        const QJsonObject object = ToolStateSnapshotService::fromJsonString(c.text);
        EXPECT_EQ(object.isEmpty(), c.empty);
    }
    EXPECT_EQ(ToolStateSnapshotService::fromJsonString(QStringLiteral("{\"v\":1}")).value("v").toInt(), 1);
}

// The snapshot, the job's configuration and the reset after a job read and
// write the holders of the container they are handed; the program's
// container holds holders of its own, which stay as they are.
TEST_F(ToolStateTest, TheHoldersReadAndWrittenAreThoseOfTheContainerHandedIn)
{
    // A second container with holders of its own. ensureEditorHolder() registers in the container
    // it is given, while editorHolder(), used by setAway(), works on the program's container.
    ServiceContainer local;
    auto& makeup = ensureEditorHolder<MakeupController>(local);
    makeup.sliderMakeup = 20;
    makeup.selectedTemplate = QStringLiteral("5");
    auto& lip = ensureEditorHolder<LipController>(local);
    lip.sliderAmount = 30;
    lip.selectedTemplate = QStringLiteral("6");
    setAway(); // the program's holders: sliders 33, templates "7"

    // The gender was never set in the local container, so its start value, face, is written; the
    // program's holder has female at this point.
    EXPECT_EQ(snapshots().capture(local).toJsonString(),
              R"({"v":1,"payload":{"sliderMakeup":20.0,"selectedTemplate":"5","selectedGender":"face"}})");
    snapshots().restore(local, FunctionTool::makeup, parse(R"({"v":1,"payload":{"sliderMakeup":40}})"));
    EXPECT_EQ(makeup.sliderMakeup.value(), 40);
    snapshots().resetToDefaults(local, FunctionTool::lip);
    EXPECT_EQ(lip.sliderAmount.value(), LipController::kDefaultSlider);
    EXPECT_EQ(lip.selectedTemplate.value(), QString());

    // The reset just emptied the lip template. It is set again so that the job text below has a
    // lip entry to show.
    lip.selectedTemplate = QStringLiteral("6");
    const ToolConfigurationHelper tools(local);
    // The makeup template is still "5", because the restore above carried only a slider. The text
    // holds template ids and no slider values.
    EXPECT_EQ(ToolConfigurationHelper::servicesText(tools.getServices()),
              R"([{"name":"makeup","template_id":"5"},{"name":"lip","template_id":"6"}])");
    ChangesResetService reset(local);
    reset.resetAllChanges();
    // The helper was built before the reset and still sees its effect, so it reads the holders at
    // each call and keeps no copy.
    EXPECT_FALSE(tools.isAnyChanges());
    EXPECT_EQ(makeup.sliderMakeup.value(), MakeupController::kDefaultSlider);

    // All the work above went to the local container; a lookup that reached for the program's
    // container by mistake would have moved one of these from 33.
    for (FunctionTool tool : snapshots().tools())
        EXPECT_EQ(sliderOf(tool), 33) << enumName(tool).toStdString();
    EXPECT_EQ(templateOf(FunctionTool::makeup), "7");
    EXPECT_EQ(templateOf(FunctionTool::lip), "7");
    // The makeup and lip references point at holders of this container, so nothing may use them
    // after this line.
    local.clear();
}
