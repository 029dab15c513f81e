// The history panel and its rows: the service labels, the error pill, the
// order and colours of the rows, the arrow and the unfolded list on the
// fake clock, taps, and pictures in the three languages.
#include "features/editor/screens/history_panel.h"
#include "features/editor/services/z_texts.h"
#include "localization/locale_settings.h"
#include "tests/editor/editor_support.h"
#include "tests/support/pictures.h"

#include <QJsonDocument>
#include <QLabel>
#include <QTest>

using namespace zarvi;
using namespace zarvi::test;

namespace {

// Text that is no JSON object gives an empty object here and not an error.
QJsonObject reply(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A null response leaves the field unset, which is a different case from an empty text. The step
// is never stored, so rows can be tested without a database.
UndoEntity stepWith(const char* response)
{
    UndoEntity step;
    step.id = 12;
    if (response)
        step.editPhotoResponse = QString::fromUtf8(response);
    return step;
}

} // namespace

TEST(ServiceLabels, EachServiceNameHasItsLabel)
{
    // Names are matched exactly, so "Makeup" with a capital falls to the unknown label just like
    // "hair" or an empty name. The labels are read in the current language on both sides, so the
    // test does not depend on which one is set.
    const struct {
        const char* name;
        FunctionTool tool;
        QString label;
    } cases[] = {
        {"smooth_skin", FunctionTool::skinSmooth, t().skinRetouch().skinSmooth()},
        {"skin_lightening", FunctionTool::skinLightening, t().skinRetouch().skinLightening()},
        {"white_pink_skin", FunctionTool::skinWhitePink, t().edit().service().whitePinkSkin()},
        {"facial_detail", FunctionTool::facialDetail, t().skinRetouch().facialDetail()},
        {"makeup", FunctionTool::makeup, t().panelTools().makeup()},
        {"eyebrows", FunctionTool::eyeBrows, t().edit().service().eyebrows()},
        {"eyelashes", FunctionTool::eyeLashes, t().edit().service().eyelashes()},
        {"eyeliner", FunctionTool::eyeLiner, t().edit().service().eyeliner()},
        {"eyeshadow", FunctionTool::eyeShadow, t().edit().service().eyeshadow()},
        {"lip", FunctionTool::lip, t().edit().service().lip()},
        {"hair", FunctionTool::more, t().edit().service().unknown()},
        {"Makeup", FunctionTool::more, t().edit().service().unknown()},
        {"", FunctionTool::more, t().edit().service().unknown()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZTexts::getFunctionTool(QString::fromUtf8(c.name)), c.tool);
        EXPECT_EQ(ZTexts::functionToolLabel(c.tool), c.label);
    }
}

TEST(ServiceLabels, TheRepliesServiceListInAnyForm)
{
    // The list may be an array, a single name or a single object. Every array entry yields one
    // label, even an unusable one: "smooth_skin", 7 and an object without a name give three
    // labels, the last two unknown. An empty or missing list still gives one unknown label, so a
    // row is never without text.
    const struct {
        const char* reply;
        QStringList labels;
    } cases[] = {
        {R"({"service_name":[{"name":"makeup","template_id":"2"},{"name":"lip","template_id":"5"}]})",
         {t().panelTools().makeup(), t().edit().service().lip()}},
        {R"({"service_name":"hair"})", {t().edit().service().unknown()}},
        {R"({"service_name":"eyeliner"})", {t().edit().service().eyeliner()}},
        {R"({"service_name":{"name":"eyebrows"}})", {t().edit().service().eyebrows()}},
        {R"({"service_name":["smooth_skin",7,{"template_id":"1"}]})",
         {t().skinRetouch().skinSmooth(), t().edit().service().unknown(), t().edit().service().unknown()}},
        {R"({"service_name":[]})", {t().edit().service().unknown()}},
        {R"({"service_name":""})", {t().edit().service().unknown()}},
        {R"({"service_name":null})", {t().edit().service().unknown()}},
        {R"({})", {t().edit().service().unknown()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ZTexts::serviceLabels(reply(c.reply)), c.labels);
    }
    // The row joins them with a comma and a space.
    StepEdit row(stepWith(R"({"process_id":"p","status":"success","service_name":[{"name":"makeup"},{"name":"lip"}]})"),
                 historyActiveColor(), {});
    EXPECT_EQ(row.labels().join(QStringLiteral(", ")),
              t().panelTools().makeup() + QStringLiteral(", ") + t().edit().service().lip());
}

TEST(ServiceLabels, StoredRepliesThatAreNoObjectFailToRead)
{
    // The exception is caught by hand because its text is compared too, which EXPECT_THROW cannot
    // do.
    try {
        ZTexts::jsonStringToMap(QStringLiteral("[1,2]"));
        FAIL() << "an array is no map";
    } catch (const JsonMapFormatError& error) {
        EXPECT_EQ(error.message(), "JSON không phải dạng Map<String, dynamic>");
    }
    // Text that cannot be parsed is reported with the same type as valid JSON of the wrong kind,
    // so callers need one handler for both.
    EXPECT_THROW(ZTexts::jsonStringToMap(QStringLiteral("{oops")), JsonMapFormatError);
    EXPECT_EQ(ZTexts::jsonStringToMap(QStringLiteral(R"({"a":1})")).value("a").toInt(), 1);
}

TEST(StepEditRow, TheErrorPillShowsForAReplyWithAnError)
{
    // The error member decides, not the status: the third reply has no status and still shows the
    // pill. A reply that is an array, or none at all, must give a plain row with the unknown label
    // instead of letting an exception out of the row.
    const struct {
        const char* response;
        bool error;
        QStringList labels;
    } cases[] = {
        {R"({"process_id":"p","status":"failed","service_name":"lip","error":{"code":500,"message":"x"}})",
         true,
         {t().edit().service().lip()}},
        {R"({"process_id":"p","status":"success","service_name":"lip"})", false, {t().edit().service().lip()}},
        // Without "process_id" the reply is still read for its error.
        {R"({"service_name":"makeup","error":{"code":1}})", true, {t().panelTools().makeup()}},
        {R"([1,2])", false, {t().edit().service().unknown()}},
        {nullptr, false, {t().edit().service().unknown()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response ? c.response : "<absent>");
        StepEdit row(stepWith(c.response), historyActiveColor(), {});
        EXPECT_EQ(row.hasError(), c.error);
        EXPECT_EQ(row.labels(), c.labels);
    }
}

using HistoryPanelTest = EditorUndoTest;

TEST_F(HistoryPanelTest, UndoneRowsDimAboveTheActiveOnes)
{
    LocaleSettings::instance().setLocale(AppLocale::en);
    watchFiveSteps();
    HistoryPanel panel(*controller);
    // The rows are asked for again on each call, as the panel may have changed them after an undo.
    auto rowIds = [&] {
        QList<qint64> out;
        for (StepEdit* row : panel.rows())
            out.append(row->stepId());
        return out;
    };
    EXPECT_EQ(rowIds(), (QList<qint64>{5, 4, 3, 2, 1}));
    for (StepEdit* row : panel.rows())
        EXPECT_EQ(row->textColor(), historyActiveColor());

    // The second undo is requested without waiting for the first; both must arrive, taking 5 and
    // then 4 off the active steps.
    controller->undo();
    controller->undo();
    ASSERT_TRUE(waitForLists(*controller, {3, 2, 1}, {5, 4}));
    // The order on screen does not change: the undone 5 and 4 stand above the active 3, 2 and 1,
    // and only the colour tells them apart.
    EXPECT_EQ(rowIds(), (QList<qint64>{5, 4, 3, 2, 1}));
    const QList<StepEdit*> rows = panel.rows();
    EXPECT_EQ(rows.at(0)->textColor(), historyUndoneColor());
    EXPECT_EQ(rows.at(1)->textColor(), historyUndoneColor());
    EXPECT_EQ(rows.at(2)->textColor(), historyActiveColor());
    // Without this the colour checks above would also pass if both colours were the same.
    EXPECT_NE(historyUndoneColor(), historyActiveColor());
}

TEST_F(HistoryPanelTest, TheArrowTurnsAndTheListFadesInOnTheClock)
{
    watchFiveSteps();
    HistoryPanel panel(*controller);
    panel.resize(320, 480);
    panel.show();
    StepEdit* row = panel.rows().at(0);
    // The folded height is kept to show later that the row grows at once and returns to exactly
    // this size.
    const int folded = row->sizeHint().height();
    // The click goes to the middle of the arrow, because a tap elsewhere on the row would undo or
    // restore steps.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->arrowRect().center());
    ASSERT_TRUE(row->isExpanded());
    // The fake clock has not moved yet, so the arrow still stands at its start although the row
    // already counts as expanded and has its full height.
    EXPECT_EQ(row->arrowTurns(), 0.0);
    EXPECT_GT(row->sizeHint().height(), folded);
    // The arrow goes from 0 to half a turn, so at 100 ms it must be strictly between the two.
    clock.advance(100);
    EXPECT_GT(row->arrowTurns(), 0.0);
    EXPECT_LT(row->arrowTurns(), 0.5);
    // Ease-in: less than half there at half the time.
    EXPECT_GT(row->listOpacity(), 0.0);
    EXPECT_LT(row->listOpacity(), 0.5);
    // 100 + 120 = 220 ms is past the end of the animation, so both values must have arrived
    // exactly and not just come close.
    clock.advance(120);
    EXPECT_DOUBLE_EQ(row->arrowTurns(), 0.5);
    EXPECT_DOUBLE_EQ(row->listOpacity(), 1.0);
    // The tap on the arrow changed no step.
    EXPECT_EQ(ids(controller->undoList), (QList<qint64>{5, 4, 3, 2, 1}));

    QTest::mouseClick(row, Qt::LeftButton, {}, row->arrowRect().center());
    EXPECT_FALSE(row->isExpanded());
    // Folding needs the same 220 ms, after which the arrow and the height are back where they
    // began.
    clock.advance(220);
    EXPECT_DOUBLE_EQ(row->arrowTurns(), 0.0);
    EXPECT_EQ(row->sizeHint().height(), folded);
}

TEST_F(HistoryPanelTest, TappingRowsMovesTheBoundary)
{
    watchFiveSteps();
    HistoryPanel panel(*controller);
    panel.resize(320, 480);
    panel.show();
    // Looks a row up by its step at the moment of the tap, so no row pointer is kept across a
    // change of the lists.
    auto rowOf = [&](qint64 id) -> StepEdit* {
        for (StepEdit* row : panel.rows()) {
            if (row->stepId() == id)
                return row;
        }
        return nullptr;
    };
    // Row 3 of five active steps: 5 and 4 are undone.
    QTest::mouseClick(rowOf(3), Qt::LeftButton, {}, QPoint(20, 10));
    // The next tap depends on step 4 being undone already, so the lists have to settle first.
    ASSERT_TRUE(waitForLists(*controller, {3, 2, 1}, {5, 4}));
    // Row 4 (undone): only 4 comes back.
    QTest::mouseClick(rowOf(4), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitForLists(*controller, {4, 3, 2, 1}, {5}));
    // storeStep wrote each step's number as its template, so "4" shows that the snapshot of the
    // newest active step was put back into the makeup holder.
    EXPECT_EQ(findEditorHolder<MakeupController>(ServiceContainer::instance())->selectedTemplate.value(), "4");
}

TEST_F(HistoryPanelTest, Pictures)
{
    // Only the English title is compared; a null title skips that check for the other two
    // languages.
    const struct {
        AppLocale locale;
        const char* suffix;
        const char* title;
    } locales[] = {
        {AppLocale::vi, "vi", nullptr}, {AppLocale::en, "en", "History"}, {AppLocale::zhCn, "zh_CN", nullptr}};
    // Step 2 gets five services and the others two, so the row unfolded below has a longer list to
    // show.
    for (int k = 1; k <= 5; ++k) {
        const QString services =
            k == 2
                ? QStringLiteral(
                      R"([{"name":"makeup"},{"name":"lip"},{"name":"eyebrows"},{"name":"eyeliner"},{"name":"smooth_skin"}])")
                : QStringLiteral(R"([{"name":"makeup","template_id":"2"},{"name":"lip","template_id":"5"}])");
        storeStep(image, 10.0 * k, QString::number(k), services);
    }
    // Step 6 answered with an error.
    UndoRepository writer(database());
    awaitTask(writer.createUndo(
        QStringLiteral(
            R"({"process_id":"p6","status":"failed","service_name":"hair","error":{"code":500,"message":"x"}})"),
        image, std::nullopt, QStringLiteral(R"({"v":1,"payload":{}})")));
    controller->watchUndoForImage(image.id);
    ASSERT_TRUE(waitForDeliveries(1));
    // Undoing 6 and 5 puts both colours into the picture, with the failed step at the top.
    controller->undo();
    controller->undo();
    ASSERT_TRUE(waitForLists(*controller, {4, 3, 2, 1}, {6, 5}));

    for (const auto& l : locales) {
        SCOPED_TRACE(l.suffix);
        // The language is set before the panel is built, so each round creates its texts in the
        // new one.
        LocaleSettings::instance().setLocale(l.locale);
        HistoryPanel panel(*controller);
        panel.resize(320, 520);
        panel.show();
        // One row is unfolded in every picture, so the service list is seen in each language as
        // well.
        for (StepEdit* row : panel.rows()) {
            if (row->stepId() == 2)
                QTest::mouseClick(row, Qt::LeftButton, {}, row->arrowRect().center());
        }
        // Longer than the 220 ms that unfolding is given above, so the picture is not taken
        // halfway through the fade.
        clock.advance(250);
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("history_panel_") + QString::fromLatin1(l.suffix);
        // Written before the checks that follow, so a failing run still leaves a picture to look
        // at.
        writePicture(grabPicture(&panel), QStringLiteral("editor"), name);
        expectShowsWhole(&panel, name);
        if (l.title) {
            const QList<QLabel*> labels = panel.findChildren<QLabel*>();
            ASSERT_FALSE(labels.isEmpty());
            EXPECT_EQ(labels.first()->text(), QString::fromLatin1(l.title));
        }
        // The first row is step 6: being undone does not hide its error pill.
        EXPECT_TRUE(panel.rows().at(0)->hasError());
    }
    // The language is shared by the whole process, so it is put back for the tests that follow.
    LocaleSettings::instance().setLocale(AppLocale::en);
}
