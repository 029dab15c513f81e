// The output-history panel's rows and their texts, the prompt's copy
// button, and pictures of both layouts in the three languages.
#include "features/workspace/output_history/output_history_popup.h"
#include "features/workspace/output_history/output_history_popup_controller.h"
#include "platform/clipboard.h"
#include "platform/plugins.h"
#include "tests/output_history/history_support.h"
#include "tests/support/pictures.h"
#include "tests/support/wait.h"
#include "utils/popups/z_loaders.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

namespace zarvi::test {
namespace {

using Kind = AddonSettingsHolderKind;
using Format = OutputHistoryFormat;

// Checks what the panel says and how it looks, without the controller opening it: popupFor()
// builds the panel straight from an image and a record over a window kept for the whole test. Rows
// are found by object name, so those names are part of what the tests depend on. The text rules
// are mostly checked on OutputHistoryFormat's functions, with no widget at all. The picture tests
// at the end do run the record through the controller's resolveHistory(), then write one picture
// per layout state and language. Timers run on the fixture's clock, which a test moves by hand.
AddonOutputHistoryPtr recordOf(AddonOutputHistory record)
{
    return std::make_shared<const AddonOutputHistory>(std::move(record));
}

// A test that makes several panels must drop one before making the next, as they share one window
// and would lie on top of each other.
class PopupViewTest : public HistoryTest {
protected:
    // The rows of the panel by their names.
    static QStringList rowNames(QWidget* panel)
    {
        // The search goes through all depths and keeps names that begin with "row", in lower case.
        // Widgets such as historyRowValue or outputHistoryReferenceImageRow do not match and have
        // to be looked up by their full name.
        QStringList names;
        for (QWidget* child : panel->findChildren<QWidget*>())
            if (child->objectName().startsWith(QLatin1String("row")))
                names.append(child->objectName());
        return names;
    }
    // A missing row gives "<no row>" and a row without a value widget gives an empty string, so a
    // failed comparison tells the two apart.
    static QString rowValue(QWidget* panel, const QString& name)
    {
        QWidget* row = panel->findChild<QWidget*>(name);
        if (!row)
            return QStringLiteral("<no row>");
        auto* value = row->findChild<OutputHistoryText*>(QStringLiteral("historyRowValue"));
        return value ? value->text() : QString();
    }
    // The window and anchor are made on the first call and used again by later ones. The caller
    // holds the panel; as a local of the test it is destroyed before the fixture's window. The
    // empty callback means that nothing here reacts when the panel calls it.
    std::unique_ptr<OutputHistoryPopup> popupFor(const ImageModelPtr& image, AddonOutputHistoryPtr history)
    {
        if (!window) {
            window = std::make_unique<QWidget>();
            window->resize(1100, 640);
            // Where the button is in the strip's header.
            anchor = new QWidget(window.get());
            // By the placement checked in popup_controller_test.cpp, the panel's left is 850 - 430
            // = 420 and its bottom 590 - 40 = 550. That leaves 534 pixels down from the top margin
            // of 16, enough for the full height of 520.
            anchor->setGeometry(850, 590, 36, 36);
            window->show();
        }
        auto popup = std::make_unique<OutputHistoryPopup>(ServiceContainer::instance(), window.get(), anchor, image,
                                                          std::move(history), [] {});
        popup->show();
        spin();
        return popup;
    }

    // Declared in the fixture, so it outlives the panels that tests keep in local variables. It
    // stays null until popupFor() is first called.
    std::unique_ptr<QWidget> window;
    // A child of the window, which deletes it. It stands in the button's place, as the panel needs
    // no more than a widget to be placed against.
    QWidget* anchor = nullptr;
};

// The part before ":" is looked up among the schema's allowed values for its label, and the number
// after it among the templates by their order, not their id. So "hair: 4" finds the label
// Hairstyle and the template with order 4, Bob. The two labels are given in different forms, one
// an object by language and one a plain string, and both must work.
TEST_F(PopupViewTest, TemplateTextNamesEachCategoryAndValue)
{
    openAddon(
        QStringLiteral("face-retouch"),
        {{QStringLiteral("template_field_schema"),
          QJsonArray{
              QJsonObject{{QStringLiteral("allowed_values"),
                           QJsonArray{QJsonObject{{QStringLiteral("value"), QStringLiteral("hair")},
                                                  {QStringLiteral("label"),
                                                   QJsonObject{{QStringLiteral("en"), QStringLiteral("Hairstyle")}}}},
                                      QJsonObject{{QStringLiteral("value"), QStringLiteral("lips")},
                                                  {QStringLiteral("label"), QStringLiteral("Lip colour")}}}}}}},
         {QStringLiteral("templates"),
          QJsonArray{QJsonObject{
                         {QStringLiteral("id"), QStringLiteral("h")},
                         {QStringLiteral("order"), 4},
                         {QStringLiteral("localized_name"), QJsonObject{{QStringLiteral("en"), QStringLiteral("Bob")}}},
                         {QStringLiteral("fields"),
                          QJsonObject{{QStringLiteral("category"), QJsonArray{QStringLiteral("hair")}}}}},
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("l")},
                                 {QStringLiteral("order"), 9},
                                 {QStringLiteral("localized_name"),
                                  QJsonObject{{QStringLiteral("en"), QStringLiteral("Coral")}}},
                                 {QStringLiteral("fields"),
                                  QJsonObject{{QStringLiteral("category"), QJsonArray{QStringLiteral("lips")}}}}}}}});
    const QString en = QStringLiteral("en");
    EXPECT_EQ(Format::templateText(workspace, QStringLiteral("hair: 4, lips:9"), en),
              QStringLiteral("Hairstyle: Bob\nLip colour: Coral"));
    // Pairs may be split by a line break as well as a comma. A category that the add-on does not
    // know is kept: its name gets a capital letter and its number is shown as it is.
    EXPECT_EQ(Format::templateText(workspace, QStringLiteral("hair:4\nnails:2"), en),
              QStringLiteral("Hairstyle: Bob\nNails: 2"));
    // Without ":" the text stays as it is, commas and all.
    EXPECT_EQ(Format::templateText(workspace, QStringLiteral("Warm, soft, glow"), en),
              QStringLiteral("Warm, soft, glow"));
    // A part with more than one ":" is not a category and value, so it is passed through whole. It
    // does not stop the part after it from being named.
    EXPECT_EQ(Format::templateText(workspace, QStringLiteral("a:b:c, hair:4"), en),
              QStringLiteral("a:b:c\nHairstyle: Bob"));
}

// Whether the row is shown and what it would say are two separate questions, so each case checks
// both: a hidden row still has a text. Template needs a label, prompt needs a prompt, and
// device_image needs a reference name or path; blanks count as nothing. Brush depends on the
// add-on's key, while an unknown mode such as sketch is shown trimmed, in its own words.
TEST_F(PopupViewTest, TheModeRowRules)
{
    // A null argument leaves the field unset, while "  " sets it to blanks. The checks on the
    // pointers keep these cases apart, since fromLatin1(nullptr) would still assign a string to
    // the field.
    const auto record = [](const char* mode, const char* label, const char* prompt, const char* name,
                           const char* path) {
        AddonOutputHistory h;
        if (mode)
            h.mode = QString::fromLatin1(mode);
        if (label)
            h.templateLabel = QString::fromLatin1(label);
        if (prompt)
            h.prompt = QString::fromLatin1(prompt);
        if (name)
            h.referenceImageName = QString::fromLatin1(name);
        if (path)
            h.referenceImagePath = QString::fromLatin1(path);
        return h;
    };
    const struct {
        AddonOutputHistory history;
        QString key;
        bool shown;
        QString text;
    } cases[] = {
        {record(nullptr, "T", "p", "n", "p"), QString(), false, QStringLiteral("—")},
        {record("  ", "T", nullptr, nullptr, nullptr), QString(), false, QStringLiteral("—")},
        {record("brush", nullptr, nullptr, nullptr, nullptr), QStringLiteral("remove_object"), true,
         QStringLiteral("brush")},
        {record("Brush", nullptr, nullptr, nullptr, nullptr), QStringLiteral("inpaint-white-mask"), true,
         QStringLiteral("Brush")},
        {record("brush", nullptr, nullptr, nullptr, nullptr), QStringLiteral("upscale"), false,
         QStringLiteral("brush")},
        {record("template", "Sunset", nullptr, nullptr, nullptr), QString(), true, QStringLiteral("Template")},
        {record("TEMPLATE", " ", nullptr, nullptr, nullptr), QString(), false, QStringLiteral("Template")},
        {record("prompt", nullptr, "glow", nullptr, nullptr), QString(), true, QStringLiteral("Prompt")},
        {record("prompt", nullptr, "  ", nullptr, nullptr), QString(), false, QStringLiteral("Prompt")},
        {record("device_image", nullptr, nullptr, "a.png", nullptr), QString(), true,
         QStringLiteral("Image from device")},
        {record("device_image", nullptr, nullptr, nullptr, "/x/a.png"), QString(), true,
         QStringLiteral("Image from device")},
        {record("device_image", nullptr, nullptr, nullptr, nullptr), QString(), false,
         QStringLiteral("Image from device")},
        {record(" sketch ", nullptr, nullptr, nullptr, nullptr), QString(), true, QStringLiteral("sketch")},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the text and key are printed to tell which one failed.
        EXPECT_EQ(Format::modeShown(c.history, c.key), c.shown) << c.text.toStdString() << " " << c.key.toStdString();
        EXPECT_EQ(Format::modeText(c.history.mode), c.text);
    }
}

// The same record is shown under three conditions, so any difference comes from the add-on:
// upscale shows neither row, visual_effect shows the amount but not the level, and with no
// workspace there is no key to judge by and both appear.
TEST_F(PopupViewTest, AmountAndLevelRowsBelongToTheirAddOnsOrToNoKey)
{
    AddonOutputHistory h;
    h.effectAmount = QStringLiteral("Medium");
    h.level = 5;
    const ImageModelPtr image = resultImage(QStringLiteral("a"), recordOf(h));
    openAddon(QStringLiteral("upscale"));
    auto popup = popupFor(image, image->outputHistory);
    EXPECT_FALSE(rowNames(popup->panel()).contains(QStringLiteral("rowEffectAmount")));
    EXPECT_FALSE(rowNames(popup->panel()).contains(QStringLiteral("rowLevel")));
    // The old panel goes before the add-on changes. Otherwise it would still be in the window
    // while popupFor() builds and shows the next one.
    popup.reset();

    openAddon(QStringLiteral("visual_effect"));
    popup = popupFor(image, image->outputHistory);
    EXPECT_EQ(rowValue(popup->panel(), QStringLiteral("rowEffectAmount")), QStringLiteral("Medium"));
    EXPECT_FALSE(rowNames(popup->panel()).contains(QStringLiteral("rowLevel")));
    popup.reset();

    // No workspace: both rows.
    ServiceContainer::instance().remove<AddonDetailController>();
    // The pointer referred to the controller just removed from the container, so it must not be
    // used after this.
    workspace = nullptr;
    popup = popupFor(image, image->outputHistory);
    EXPECT_EQ(rowValue(popup->panel(), QStringLiteral("rowEffectAmount")), QStringLiteral("Medium"));
    EXPECT_EQ(rowValue(popup->panel(), QStringLiteral("rowLevel")), QStringLiteral("Level 5"));
    // Level 3 has a word to go with it and level 5 above has none, in which case the brackets are
    // left out too.
    EXPECT_EQ(Format::levelText(3), QStringLiteral("Level 3 (Noticeable)"));
    // Known amounts are matched without regard to case or outer blanks. An unknown one is shown as
    // it was stored.
    EXPECT_EQ(Format::effectAmountText(QStringLiteral(" HIGH ")), QStringLiteral("High"));
    EXPECT_EQ(Format::effectAmountText(QStringLiteral("extreme")), QStringLiteral("extreme"));
}

// The fields are set in another order than the expected lines, so the order must come from
// optionLines() itself. Three options are worth a line either way and carry (Yes) or (No):
// glasses, outfit and light rays. Scratches and smooth skin are listed plainly when true, and the
// false asian flag adds no line.
TEST_F(PopupViewTest, OptionLinesInTheirOrderWithYesAndNo)
{
    AddonOutputHistory h;
    h.noRunray = false;
    h.removeGlasses = true;
    h.keepClothes = false;
    h.smoothSkin = true;
    h.asian = false; // an unset flag shows nothing
    h.removeScratches = true;
    EXPECT_EQ(Format::optionLines(h),
              (QStringList{QStringLiteral("Remove glasses (Yes)"), QStringLiteral("Keep original outfit (No)"),
                           QStringLiteral("Remove scratches"), QStringLiteral("Smooth Skin"),
                           QStringLiteral("No light rays (No)")}));
    AddonOutputHistory upscale;
    // The scale is not one of the options, so a record with nothing else gives an empty list and
    // not a line for it.
    upscale.scale = QStringLiteral("4x");
    EXPECT_TRUE(Format::optionLines(upscale).isEmpty());
    EXPECT_EQ(Format::secondsText(12.34), QStringLiteral("12.3s"));
}

// An unset list and an empty one differ: the first means the number is unknown, the second that no
// face was swapped. The job id is taken from the record, then from the image's jobId, then from
// the image's own id, and with no image at all it is a dash.
TEST_F(PopupViewTest, FaceSwapSummaryCountsAndTechnicalFallbacks)
{
    // Without a list the number is not known: "—", not one face.
    AddonOutputHistory none;
    EXPECT_EQ(Format::swappedFaceCount(none), std::nullopt);
    EXPECT_EQ(Format::swappedFacesText(none), QStringLiteral("—"));
    AddonOutputHistory empty;
    empty.swapPairs = QStringList{};
    EXPECT_EQ(Format::swappedFaceCount(empty), std::optional<int>(0));
    EXPECT_EQ(Format::swappedFacesText(empty), QStringLiteral("Swapped 0 faces"));
    // Both sides are trimmed, whatever the number of blanks around the arrow. Without an arrow the
    // whole text is the first half and the second stays empty.
    EXPECT_EQ(Format::splitPair(QString::fromUtf8("Face #1  →  Face #2")),
              std::make_pair(QStringLiteral("Face #1"), QStringLiteral("Face #2")));
    EXPECT_EQ(Format::splitPair(QStringLiteral(" Face #1 ")), std::make_pair(QStringLiteral("Face #1"), QString()));

    const ImageModelPtr image = ImageModel::create(QStringLiteral("img-uuid"));
    EXPECT_EQ(Format::jobIdText(none, image), QStringLiteral("img-uuid"));
    image->jobId = QStringLiteral("face-job");
    EXPECT_EQ(Format::jobIdText(none, image), QStringLiteral("face-job"));
    AddonOutputHistory withJob;
    withJob.jobId = QStringLiteral("proc-1");
    EXPECT_EQ(Format::jobIdText(withJob, image), QStringLiteral("proc-1"));
    EXPECT_EQ(Format::jobIdText(none, nullptr), QStringLiteral("—"));
    EXPECT_EQ(Format::resolutionText(none, image), QStringLiteral("—"));
    image->imageWidth = 30;
    image->imageHeight = 20;
    EXPECT_EQ(Format::resolutionText(none, image), QString::fromUtf8("30 × 20"));

    // The layout goes by the pairs, or by the add-on's key as stored.
    EXPECT_FALSE(Format::usesSwapFaceLayout(none, workspace));
    openAddon(QStringLiteral("swap-face"));
    EXPECT_TRUE(Format::usesSwapFaceLayout(none, workspace));
    openAddon(QStringLiteral("Swapface"));
    // The key is compared with its case, so Swapface is not taken for a face swap. An empty list
    // of pairs does not choose the layout either, but one pair is enough even under this key.
    EXPECT_FALSE(Format::usesSwapFaceLayout(none, workspace));
    EXPECT_FALSE(Format::usesSwapFaceLayout(empty, workspace));
    AddonOutputHistory pairs;
    pairs.swapPairs = QStringList{QStringLiteral("a → b")};
    EXPECT_TRUE(Format::usesSwapFaceLayout(pairs, workspace));
}

// The prompt is 14 characters times 40, less the last blank: 559. The row is given it with two
// blanks on each side, and the clipboard must hold those 559 characters although the row displays
// just four lines of them.
TEST_F(PopupViewTest, CopyingThePromptCopiesAllOfItAndTurnsBackAfterTwoSeconds)
{
    const QString prompt = QStringLiteral("a long prompt ").repeated(40).trimmed();
    // A Qt message handler is a plain function, so the lambda cannot capture the local list and
    // reaches it through this static pointer.
    static QStringList* seen = nullptr;
    QStringList toasts;
    seen = &toasts;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
            const QString tag = QStringLiteral("[ZLoaders.customToast] Message: ");
            // Toasts are recognised by the line they write to the log, and what follows the tag is
            // the message. A change to that wording would leave the list empty and fail the test.
            // While this handler is installed, other log lines are dropped.
            if (seen && line.contains(tag))
                seen->append(line.mid(line.indexOf(tag) + tag.size()));
        });
    // Declared after the list, so it runs before the list is destroyed. Without it the handler
    // would stay installed for later tests with a pointer to a list that is gone.
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        seen = nullptr;
    });
    OutputHistoryPromptRow row(QStringLiteral("  ") + prompt + QStringLiteral("  "));
    row.resize(360, 120);
    row.show();
    spin();
    EXPECT_EQ(row.copyButton()->toolTip(), QStringLiteral("Copy prompt"));
    QTest::mouseClick(row.copyButton(), Qt::LeftButton);
    EXPECT_EQ(platform::plugin<platform::Clipboard>()->text(), prompt);
    EXPECT_TRUE(row.isCopied());
    EXPECT_EQ(row.copyButton()->toolTip(), QStringLiteral("Copied prompt to clipboard"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Copied prompt to clipboard")});
    // One millisecond short of the limit the copied look must still be there, and the next one
    // ends it. The clock is moved by hand, so the test does not really wait.
    clock.advance(OutputHistoryPromptRow::kCopiedLookMs - 1);
    EXPECT_TRUE(row.isCopied());
    clock.advance(1);
    EXPECT_FALSE(row.isCopied());
    EXPECT_EQ(row.copyButton()->toolTip(), QStringLiteral("Copy prompt"));
    // The shown text is cut after four lines.
    auto* text = row.findChild<OutputHistoryText*>(QStringLiteral("promptText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->shownLines().size(), 4);
    EXPECT_TRUE(text->shownLines().last().endsWith(QStringLiteral("…")));
}

// The copy starts the timer for the copied look, and the row is destroyed while that is running.
// Moving the clock past the limit must neither touch the destroyed row nor leave a timer pending.
TEST_F(PopupViewTest, ARowGoneBeforeTheTwoSecondsLeavesNothingBehind)
{
    auto row = std::make_unique<OutputHistoryPromptRow>(QStringLiteral("p"));
    row->copy();
    row.reset();
    clock.advance(OutputHistoryPromptRow::kCopiedLookMs);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// ---- pictures

struct Language {
    // The locale and the code are both handed to setLanguage(), while the suffix goes into the
    // picture's file name. They are kept apart because they differ for Chinese: code zh, suffix
    // zh_CN.
    AppLocale locale;
    const char* code;
    const char* suffix;
};
const Language kLanguages[] = {
    {AppLocale::vi, "vi", "vi"}, {AppLocale::en, "en", "en"}, {AppLocale::zhCn, "zh", "zh_CN"}};

// The two image builders open the add-on they need, so a test sets the language first, then builds
// the image, then the panel.
class OutputHistoryPictures : public PopupViewTest {
protected:
    // Writes the window with the panel and checks it.
    void picture(OutputHistoryPopup& popup, const QString& name)
    {
        // Pictures come from the pool; wait for them to settle.
        const QList<OutputHistoryPicture*> pictures = popup.findChildren<OutputHistoryPicture*>();
        // The list of pictures is taken once, before the wait, and each poll runs the event loop
        // so that loaded pictures can arrive. A failed ASSERT_TRUE leaves this function but not
        // the test that called it, so the remaining languages are still tried.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            for (OutputHistoryPicture* p : pictures)
                if (!p->hasSettled())
                    return false;
            return true;
        }));
        spin();
        // The check looks at the panel alone, while the picture written next is of the whole
        // window, with the panel in its place above the anchor.
        expectShowsWhole(popup.panel(), name);
        writePicture(grabPicture(window.get()), QStringLiteral("output_history"), name);
    }

    // Fills the record so that the standard layout has all the rows the test looks for. It has no
    // swap pairs, and its add-on's key is not a face swap's, so the face-swap layout is not
    // chosen.
    ImageModelPtr standardImage()
    {
        openAddon(QStringLiteral("id-photo"), {{QStringLiteral("name"), QStringLiteral("ID Photo")},
                                               {QStringLiteral("localized_name"),
                                                QJsonObject{{QStringLiteral("vi"), QString::fromUtf8("Ảnh thẻ")},
                                                            {QStringLiteral("en"), QStringLiteral("ID Photo")}}}});
        const QString result = writePng(folder.path(), QStringLiteral("result.png"), QSize(600, 800));
        const QString reference = writePng(folder.path(), QStringLiteral("reference_shirt.png"), QSize(1400, 800));
        AddonOutputHistory h;
        h.addonName = QStringLiteral("ID Photo");
        h.mode = QStringLiteral("template");
        h.templateLabel = QStringLiteral("Office shirt");
        h.prompt =
            QStringLiteral("Keep the face natural, soft studio light, a light grey background and a neat collar.");
        h.referenceImageName = QStringLiteral("reference_shirt.png");
        // The reference's width, height and file size are left unset; resolveHistory() fills them
        // from this file, which is 1400 by 800.
        h.referenceImagePath = reference;
        h.photoSize = QStringLiteral("3x4");
        h.backgroundColor = QStringLiteral("#f2f4f7");
        h.removeGlasses = true;
        h.keepBlemishes = false;
        h.keepClothes = false;
        h.processingTimeSec = 12.34;
        h.createdAt = QDateTime(QDate(2026, 12, 19), QTime(16, 5, 0));
        // Differs from the 600 by 800 result file on purpose of order: the record's own resolution
        // comes before the image's size.
        h.outputResolution = QString::fromUtf8("1200 × 1600");
        ImageModelPtr image = resultImage(QStringLiteral("std"), recordOf(h));
        image->imageEditedUrl = result;
        return image;
    }

    // The two pairs choose the face-swap layout. The record has a job id but no resolution, so
    // that row has to be filled from the image's own 800 by 600.
    ImageModelPtr swapImage()
    {
        openAddon(QStringLiteral("swapface"), {{QStringLiteral("name"), QStringLiteral("Face Swap")}});
        const QString result = writePng(folder.path(), QStringLiteral("swap_result.png"), QSize(800, 600));
        const QString source = writePng(folder.path(), QStringLiteral("swap_source.png"), QSize(800, 600));
        AddonOutputHistory h;
        h.addonName = QStringLiteral("Face Swap");
        h.mode = QStringLiteral("device_image");
        h.swapPairs = QStringList{QString::fromUtf8("Face #1  →  Face #2"), QString::fromUtf8("Face #2  →  Face #1")};
        h.processingTimeSec = 8.0;
        h.createdAt = QDateTime(QDate(2026, 12, 19), QTime(16, 5, 0));
        h.jobId = QStringLiteral("0f6b2c1e-4a8d-4d3e-9c1b-7a2e5f8d9b10");
        ImageModelPtr image = resultImage(QStringLiteral("swap"), recordOf(h));
        image->imageEditedUrl = result;
        image->fullPath = source;
        image->imageWidth = 800;
        image->imageHeight = 600;
        return image;
    }
};

TEST_F(OutputHistoryPictures, StandardLayoutWithOptionsReferenceAndPrompt)
{
    for (const Language& language : kLanguages) {
        setLanguage(language.locale, QString::fromLatin1(language.code));
        const ImageModelPtr image = standardImage();
        // The controller is used here just to complete the record. The panel belongs to the test,
        // so the controller's shown state plays no part.
        auto popup =
            popupFor(image, OutputHistoryPopupController::ensure(ServiceContainer::instance()).resolveHistory(image));
        EXPECT_FALSE(popup->isSwapFaceLayout());
        const QStringList rows = rowNames(popup->panel());
        for (const char* row : {"rowAddon", "rowMode", "rowTemplate", "rowPhotoSize", "rowBackgroundColor",
                                "rowOptions", "rowProcessingTime", "rowCreatedAt", "rowResolution"})
            EXPECT_TRUE(rows.contains(QString::fromLatin1(row))) << row;
        // The record holds the colour in small letters, #f2f4f7; the row shows it in capitals.
        EXPECT_EQ(rowValue(popup->panel(), QStringLiteral("rowBackgroundColor")), QStringLiteral("#F2F4F7"));
        EXPECT_EQ(rowValue(popup->panel(), QStringLiteral("rowProcessingTime")), QStringLiteral("12.3s"));
        EXPECT_TRUE(popup->panel()->findChild<OutputHistoryPromptRow*>());
        // This row's name does not begin with "row", so it is not in the list above and is looked
        // up by itself.
        EXPECT_TRUE(popup->panel()->findChild<QWidget*>(QStringLiteral("outputHistoryReferenceImageRow")));
        picture(*popup, QStringLiteral("standard_%1").arg(QString::fromLatin1(language.suffix)));
        // The next language uses the same window, and its picture takes in the whole window, so
        // this panel has to be gone by then. The image list is emptied too, so that each language
        // starts without the image of the one before.
        popup.reset();
        workspace->workspaceImages.clear();
    }
}

// Each language gets a new panel, which must start with its technical part open, whatever the
// state the last one was left in. One click on the heading then closes it for the second picture.
TEST_F(OutputHistoryPictures, FaceSwapLayoutExpandedAndCollapsed)
{
    for (const Language& language : kLanguages) {
        setLanguage(language.locale, QString::fromLatin1(language.code));
        const ImageModelPtr image = swapImage();
        auto popup =
            popupFor(image, OutputHistoryPopupController::ensure(ServiceContainer::instance()).resolveHistory(image));
        ASSERT_TRUE(popup->isSwapFaceLayout());
        EXPECT_TRUE(popup->technicalExpanded());
        EXPECT_EQ(rowValue(popup->panel(), QStringLiteral("rowJobId")),
                  QStringLiteral("0f6b2c1e-4a8d-4d3e-9c1b-7a2e5f8d9b10"));
        EXPECT_EQ(rowValue(popup->panel(), QStringLiteral("rowResolution")), QString::fromUtf8("800 × 600"));
        picture(*popup, QStringLiteral("swapface_expanded_%1").arg(QString::fromLatin1(language.suffix)));
        auto* heading = popup->panel()->findChild<QToolButton*>(QStringLiteral("technicalHeading"));
        ASSERT_TRUE(heading);
        QTest::mouseClick(heading, Qt::LeftButton);
        EXPECT_FALSE(popup->technicalExpanded());
        // The rows are hidden and not deleted: the container must still be found by its name after
        // the click, as the result is used without a null check.
        EXPECT_FALSE(popup->panel()->findChild<QWidget*>(QStringLiteral("technicalRows"))->isVisible());
        picture(*popup, QStringLiteral("swapface_collapsed_%1").arg(QString::fromLatin1(language.suffix)));
        popup.reset();
        workspace->workspaceImages.clear();
    }
}

} // namespace
} // namespace zarvi::test
