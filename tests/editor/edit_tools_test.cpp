// The editor's zoom (applyScale, currentScale, the shared transformation)
// and the edit job's reading of the panels: the service list and the reset
// after an accepted job.
#include "features/editor/services/tool_configuration_helper.h"
#include "features/editor/services/transformation_service.h"
#include "tests/editor/editor_support.h"

#include <QSignalSpy>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// The service container is one object for the whole process, so what a test registers would still
// be there for the next one. The route is set before a test creates its first holder, and goes
// back to 0 only after the container is cleared.
class EditToolsTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceContainer::instance().setCurrentRoute(kEditorRoute); }
    void TearDown() override
    {
        ServiceContainer::instance().clear();
        ServiceContainer::instance().setCurrentRoute(0);
    }
    // A new helper is built on each call, so every check reads the holders as the container has
    // them at that moment.
    ToolConfigurationHelper tools() { return ToolConfigurationHelper(ServiceContainer::instance()); }
};

} // namespace

TEST_F(EditToolsTest, ApplyScaleCentresTheFittedImage)
{
    // In the even rows the middle of the boundary stays in place: at scale 2 on 1000 x 800, x =
    // 500 goes to 2 * 500 - 500 = 500 and y = 400 to 2 * 400 - 400 = 400. A width of 1001 leaves
    // 200.5 on each side of the image, and rounding shows even at scale 1, where tx is -0.5. At
    // scale 2 the middle 500.5 lands on 1001 - 501.5 = 499.5. Sizes of zero must give no
    // translation at all.
    const struct {
        QSizeF boundary;
        QSizeF contained;
        double scale;
        double tx;
        double ty;
    } cases[] = {
        {{0, 0}, {0, 0}, 2, 0, 0},
        {{1000, 800}, {600, 800}, 1, 0, 0},
        {{1000, 800}, {600, 800}, 2, -500, -400},
        {{1001, 800}, {600, 800}, 1, -0.5, 0},
        {{1001, 800}, {600, 800}, 2, -501.5, -400},
        // a = 199.5 is taken to 200 and b = 300.5 to 301 (halves away from
        // zero): -101 - 601 + 202.
        {{1000, 600}, {601, 600}, 2, -500, -300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // Each row gets a service of its own, removed again at the end of the round, so the matrix
        // of one case cannot carry over into the next.
        TransformationService& service = *ServiceContainer::instance().put(new TransformationService);
        service.boundarySize = c.boundary;
        service.containedImageSize = c.contained;
        service.applyScale(c.scale);
        // QMatrix4x4 keeps its data column by column: 0, 5 and 10 are the scale on the diagonal,
        // 12 to 14 the translation. The zoom scales z as well but must not move it.
        const float* m = service.matrix.value().constData();
        EXPECT_FLOAT_EQ(m[0], float(c.scale));
        EXPECT_FLOAT_EQ(m[5], float(c.scale));
        EXPECT_FLOAT_EQ(m[10], float(c.scale));
        EXPECT_FLOAT_EQ(m[15], 1.0f);
        EXPECT_FLOAT_EQ(m[12], float(c.tx));
        EXPECT_FLOAT_EQ(m[13], float(c.ty));
        EXPECT_FLOAT_EQ(m[14], 0.0f);
        EXPECT_DOUBLE_EQ(service.currentScale(), c.scale);
        ServiceContainer::instance().remove<TransformationService>();
    }
}

TEST_F(EditToolsTest, TheMatrixFollowsTheSharedTransformation)
{
    TransformationService& service = *ServiceContainer::instance().put(new TransformationService);
    // Before any size or scale is set the matrix has to be the identity, which reads as scale 1.
    EXPECT_TRUE(service.matrix.value().isIdentity());
    EXPECT_DOUBLE_EQ(service.currentScale(), 1.0);
    QSignalSpy notified(&service.transformationController, &ObservableBase::changed);

    // A pinch leaving the matrix scaled by 1.5, reported by the view.
    QMatrix4x4 pinch;
    // Each call multiplies from the right, so a point is scaled first and moved afterwards, and
    // the offset itself is not scaled: (10, 10) goes to (15 - 40, 15 + 12) = (-25, 27).
    pinch.translate(-40, 12);
    pinch.scale(1.5f);
    service.onTransformationChange(pinch);
    EXPECT_EQ(service.matrix.value(), pinch);
    EXPECT_NEAR(service.currentScale(), 1.5, 1e-6);
    EXPECT_EQ(notified.count(), 1);
    // Its own matrix back notifies nobody.
    service.onTransformationChange(pinch);
    EXPECT_EQ(notified.count(), 1);
    // The zoom writes through the same controller the view reports to, so its listeners get
    // exactly one more signal, the second in total.
    service.applyScale(3);
    EXPECT_NEAR(service.currentScale(), 3.0, 1e-6);
    EXPECT_EQ(notified.count(), 2);
}

TEST_F(EditToolsTest, TheServiceListFollowsThePanels)
{
    // No panel opened yet.
    EXPECT_FALSE(tools().isAnyChanges());
    EXPECT_TRUE(tools().getServices().isEmpty());

    // The first use of editorHolder registers the holder, so this line stands for opening the
    // panel as well as for choosing a template.
    editorHolder<MakeupController>().selectedTemplate = QStringLiteral("3");
    // The whole text is compared, so the order of the keys and the absence of spaces count too.
    EXPECT_EQ(ToolConfigurationHelper::servicesText(tools().getServices()), R"([{"name":"makeup","template_id":"3"}])");
    EXPECT_TRUE(tools().isAnyChanges());

    auto& skin = editorHolder<SkinRetouchController>();
    skin.skinSmoothSelected = true;
    skin.skinLighteningSelected = true;
    skin.skinWhitePinkSelected = true;
    skin.facialDetailSelected = true;
    // A null template takes makeup out of the list although its holder stays registered.
    editorHolder<MakeupController>().selectedTemplate = QString();
    editorHolder<EyeBrowsController>().selectedTemplate = QStringLiteral("7");
    // Sliders, gender and body shape never go into the list.
    editorHolder<BodyShapeController>().sliderAmount = 60;
    editorHolder<MakeupController>().setGender(GenderOption::male);
    // The skin switches have no template and carry a JSON null under the same key; they come
    // before the template tools.
    EXPECT_EQ(ToolConfigurationHelper::servicesText(tools().getServices()),
              R"([{"name":"smooth_skin","template_id":null},{"name":"skin_lightening","template_id":null},)"
              R"({"name":"white_pink_skin","template_id":null},{"name":"facial_detail","template_id":null},)"
              R"({"name":"eyebrows","template_id":"7"}])");

    // Switched on and back off, chosen and set back to no template.
    skin.skinSmoothSelected = false;
    skin.skinLighteningSelected = false;
    skin.skinWhitePinkSelected = false;
    skin.facialDetailSelected = false;
    editorHolder<EyeBrowsController>().selectedTemplate = QString();
    // The body shape slider is still at 60 and the gender still male here, so the answer depends
    // on the list and not on those values.
    EXPECT_FALSE(tools().isAnyChanges());
    EXPECT_TRUE(tools().getServices().isEmpty());

    // Every template tool, in the fixed order.
    editorHolder<EyeBrowsController>().selectedTemplate = QStringLiteral("1");
    editorHolder<EyeShadowController>().selectedTemplate = QStringLiteral("2");
    editorHolder<EyeLinerController>().selectedTemplate = QStringLiteral("3");
    editorHolder<EyeLashesController>().selectedTemplate = QStringLiteral("4");
    editorHolder<LipController>().selectedTemplate = QStringLiteral("5");
    editorHolder<MakeupController>().selectedTemplate = QStringLiteral("6");
    QStringList names;
    for (const QJsonObject& entry : tools().getServices())
        names.append(entry.value("name").toString());
    EXPECT_EQ(names, (QStringList{"makeup", "lip", "eyelashes", "eyeliner", "eyeshadow", "eyebrows"}));
}

TEST_F(EditToolsTest, AnAcceptedJobResetsEveryRegisteredHolder)
{
    // findEditorHolder gives null for a holder that is not registered, and the lines below
    // dereference its result without asking.
    registerAllHolders();
    auto& skin = *findEditorHolder<SkinRetouchController>(ServiceContainer::instance());
    skin.skinSmoothSelected = true;
    skin.facialDetailSelected = true;
    skin.sliderSkinSmooth = 30;
    skin.sliderDetail = 30;
    auto& makeup = *findEditorHolder<MakeupController>(ServiceContainer::instance());
    makeup.sliderMakeup = 40;
    makeup.setGender(GenderOption::female);
    makeup.selectedTemplate = QStringLiteral("2");
    makeup.hoveredTemplate = QStringLiteral("5");
    findEditorHolder<EyeShadowController>(ServiceContainer::instance())->sliderAmount = 10;
    findEditorHolder<EyeShadowController>(ServiceContainer::instance())->selectedTemplate = QStringLiteral("4");
    findEditorHolder<LipController>(ServiceContainer::instance())->sliderAmount = 70;
    findEditorHolder<BodyShapeController>(ServiceContainer::instance())->sliderAmount = -50;

    ChangesResetService reset(ServiceContainer::instance());
    reset.resetAllChanges();
    // A reset goes back to each tool's own starting value, which is not zero everywhere: 100 for
    // the makeup slider, 50 for the eye tools, 0 for the skin, lip and body shape sliders.
    EXPECT_FALSE(skin.skinSmoothSelected.value() || skin.facialDetailSelected.value());
    EXPECT_EQ(skin.sliderSkinSmooth.value(), 0.0);
    EXPECT_EQ(skin.sliderDetail.value(), 0.0);
    EXPECT_EQ(makeup.selectedTemplate.value(), QString());
    EXPECT_EQ(makeup.sliderMakeup.value(), 100.0);
    EXPECT_EQ(makeup.selectedGender.value(), GenderOption::face);
    // The hovered template is no setting of the job, so the 5 from above must survive the reset.
    EXPECT_EQ(makeup.hoveredTemplate.value(), "5");
    // Only the eye shadow was changed before; the other three show that the reset leaves an
    // untouched eye tool at 50 with no template.
    for (EyeToolController* eye : std::initializer_list<EyeToolController*>{
             findEditorHolder<EyeShadowController>(ServiceContainer::instance()),
             findEditorHolder<EyeBrowsController>(ServiceContainer::instance()),
             findEditorHolder<EyeLinerController>(ServiceContainer::instance()),
             findEditorHolder<EyeLashesController>(ServiceContainer::instance())}) {
        EXPECT_EQ(eye->sliderAmount.value(), 50.0);
        EXPECT_EQ(eye->selectedTemplate.value(), QString());
    }
    EXPECT_EQ(findEditorHolder<LipController>(ServiceContainer::instance())->sliderAmount.value(), 0.0);
    EXPECT_EQ(findEditorHolder<BodyShapeController>(ServiceContainer::instance())->sliderAmount.value(), 0.0);
    EXPECT_FALSE(ToolConfigurationHelper(ServiceContainer::instance()).isAnyChanges());

    // Holders whose panels were never opened stay unregistered.
    ServiceContainer::instance().clear();
    // The same reset object runs again on an empty container: it has to cope with missing holders
    // and must not create them while looking.
    reset.resetAllChanges();
    EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance()), nullptr);
}
