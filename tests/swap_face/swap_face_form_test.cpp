// The face-swap form: what each step shows for the holder's state, the
// taps, the strips' dragging and wheel, the drop area, and its pictures in
// the three languages (written to <folder>/swap_face/ with --pictures).
#include "common/widgets/upload/upload_drop_zones.h"
#include "core/service_container.h"
#include "features/workspace/settings/swap_face/swap_face_settings_form.h"
#include "localization/locale_settings.h"
#include "tests/support/pictures.h"
#include "tests/swap_face/swap_face_support.h"
#include "utils/image/z_image_utils.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace zarvi;
using namespace zarvi::test;

namespace {

class SwapFaceForm : public SwapFaceTest {
protected:
    void TearDown() override
    {
        m_frame.reset();
        SwapFaceTest::TearDown();
    }
    // The form in a panel-like column, 400 wide.
    SwapFaceSettingsForm& showForm(int height = 900)
    {
        m_frame = std::make_unique<QWidget>();
        m_frame->setAutoFillBackground(true);
        QPalette palette = m_frame->palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(0x0F0F0F));
        m_frame->setPalette(palette);
        auto* column = new QVBoxLayout(m_frame.get());
        column->setContentsMargins(20, 20, 20, 20);
        m_form = new SwapFaceSettingsForm(ServiceContainer::instance());
        column->addWidget(m_form);
        column->addStretch(1);
        m_frame->resize(400, height);
        m_frame->show();
        spin();
        return *m_form;
    }
    SwapFaceSettingsForm& form() { return *m_form; }
    QWidget* frame() { return m_frame.get(); }
    // Runs what the form queued, one turn after the other: the refresh that
    // follows a change, the strip's offset put back after its new items, the
    // layout and painting of those items and the deletions of the ones they
    // replaced. Each turn delivers what the turn before posted. The
    // pictures' reads are waited for by waitPictures().
    void spin()
    {
        for (int turn = 0; turn < 4; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QApplication::processEvents();
    }
    bool waitPictures()
    {
        return drive([&] {
            QApplication::processEvents();
            for (SwapFacePicture* picture : m_frame->findChildren<SwapFacePicture*>())
                if (picture->isReading())
                    return false;
            return true;
        });
    }
    // A picture with coloured faces, so that crops show something.
    QString facesPicture(const QString& name, QSize size, int people)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(60, 70, 90));
        QPainter painter(&image);
        for (int i = 0; i < people; ++i) {
            const int w = size.width() / people;
            painter.setBrush(QColor::fromHsv((i * 70) % 360, 160, 230));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRect(i * w + w / 4, size.height() / 8, w / 2, size.height() / 3));
        }
        painter.end();
        const QString path = folder.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    static QSize uploadSize(QSize size) { return ZImageUtils::addonAiCropDimensions(size.width(), size.height()); }
    ImageModelPtr source(int people, QSize size = QSize(480, 240))
    {
        const ImageModelPtr image = addImage(facesPicture("source.png", size, people));
        // The service's boxes are in pixels of the upload size.
        for (const QJsonValue& person : local_service::UploadSwitches::persons(people, uploadSize(size)))
            image->persons.append(Person::fromJson(person.toObject()));
        workspace().viewingImage.set(image);
        return image;
    }
    ImageModelPtr target(int people, QSize size = QSize(400, 200))
    {
        const QString path = facesPicture("target.png", size, std::max(people, 1));
        const ImageModelPtr record = ImageModel::create("target-uuid", std::nullopt, "target.png");
        record->fullPath = path;
        record->originalFullPath = path;
        for (const QJsonValue& person : local_service::UploadSwitches::persons(people, uploadSize(size)))
            record->persons.append(Person::fromJson(person.toObject()));
        holder().targetImage.set(record);
        return record;
    }
    QList<QWidget*> named(const QString& name) const
    {
        QList<QWidget*> found;
        for (QWidget* widget : m_frame->findChildren<QWidget*>(name))
            if (widget->isVisibleTo(m_frame.get()))
                found.append(widget);
        return found;
    }
    static QString captionOf(QWidget* item)
    {
        const QList<QLabel*> labels = item->findChildren<QLabel*>();
        return labels.isEmpty() ? QString() : labels.first()->text();
    }
    void tapInStrip(SwapFaceStrip* strip, QWidget* item)
    {
        const QPoint at = item->mapTo(strip->viewport(), item->rect().center());
        QTest::mousePress(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        spin();
    }
    void tap(QWidget* widget)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
        spin();
    }

private:
    std::unique_ptr<QWidget> m_frame;
    SwapFaceSettingsForm* m_form = nullptr;
};

TEST_F(SwapFaceForm, SixPlaceholdersWhileTheViewedImageHasNoFaces)
{
    open();
    const ImageModelPtr image = addImage(writePicture("detecting.png", QSize(200, 100)));
    workspace().viewingImage.set(image);
    showForm();
    const QList<QWidget*> placeholders = named("swapPlaceholderItem");
    ASSERT_EQ(placeholders.size(), SwapFaceSettingsForm::kPlaceholders);
    for (int i = 0; i < placeholders.size(); ++i)
        EXPECT_EQ(captionOf(placeholders[i]), t().addons().swapPersonIndex({.index = i + 1}));
    // A tap on a placeholder does nothing.
    tapInStrip(form().sourceStrip(), placeholders[0]);
    EXPECT_TRUE(holder().selectedSourceFaceIds.isEmpty());
    // The faces replace them when detection ends, none chosen.
    for (const QJsonValue& person : local_service::UploadSwitches::persons(2, QSize(200, 100)))
        image->persons.append(Person::fromJson(person.toObject()));
    workspace().viewingImage.refresh();
    spin();
    EXPECT_TRUE(named("swapPlaceholderItem").isEmpty());
    EXPECT_EQ(named("swapSourceItem").size(), 2);
    EXPECT_EQ(form().selectedLabel()->text(),
              t().addons().swapSelectedLabel() + t().addons().swapPeopleCount({.count = 0}));
    EXPECT_FALSE(form().stepThree()->isVisibleTo(frame()));
}

TEST_F(SwapFaceForm, AFacelessPersonKeepsItsNumber)
{
    open();
    const ImageModelPtr image = source(3);
    image->persons[1].cropParts.removeIf([](const CropPart& part) { return part.type == QLatin1String("face"); });
    showForm();
    const QList<QWidget*> items = named("swapSourceItem");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(captionOf(items[0]), t().addons().swapPersonIndex({.index = 1}));
    EXPECT_EQ(captionOf(items[1]), t().addons().swapPersonIndex({.index = 3}));
}

TEST_F(SwapFaceForm, TapsChooseInOrderAndRowsFollowTheChoice)
{
    open();
    source(3);
    target(2);
    showForm();
    QList<QWidget*> items = named("swapSourceItem");
    ASSERT_EQ(items.size(), 3);
    tapInStrip(form().sourceStrip(), items[2]);
    items = named("swapSourceItem");
    tapInStrip(form().sourceStrip(), items[0]);
    EXPECT_EQ(holder().selectedSourceFaceIds.values(), (QStringList{"person-3", "person-1"}));
    QStringList rows;
    for (QWidget* row : named("swapMappingRow"))
        rows.append(row->property("sourceId").toString());
    EXPECT_EQ(rows, (QStringList{"person-3", "person-1"}));
    EXPECT_EQ(form().selectedLabel()->text(),
              t().addons().swapSelectedLabel() + t().addons().swapPeopleCount({.count = 2}));
    // A chosen face has the brand ring.
    items = named("swapSourceItem");
    EXPECT_EQ(items[2]->findChild<SwapFacePicture*>()->ringColour(), zPalette().primary);
    EXPECT_NE(items[1]->findChild<SwapFacePicture*>()->ringColour(), zPalette().primary);
    // Tapped again, it leaves the choice.
    tapInStrip(form().sourceStrip(), items[2]);
    EXPECT_EQ(holder().selectedSourceFaceIds.values(), QStringList{"person-1"});
}

TEST_F(SwapFaceForm, ThePickerMovesBetweenRowsAndMapsAFace)
{
    open();
    source(3);
    target(2);
    holder().toggleSourceFace("person-1");
    holder().toggleSourceFace("person-2");
    showForm();
    QList<QWidget*> targets = named("swapRowTarget");
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(captionOf(targets[0]), t().addons().swapSelectFace());
    tap(targets[0]);
    EXPECT_EQ(holder().openTargetPickerSourceId.value(), QStringLiteral("person-1"));
    EXPECT_EQ(named("swapTargetPicker").size(), 1);
    tap(named("swapRowTarget")[1]);
    EXPECT_EQ(holder().openTargetPickerSourceId.value(), QStringLiteral("person-2"));
    EXPECT_EQ(named("swapTargetPicker").size(), 1);
    tap(named("swapRowTarget")[1]);
    EXPECT_FALSE(holder().openTargetPickerSourceId.hasValue()) << "a second tap closes it";

    tap(named("swapRowTarget")[0]);
    const QList<QWidget*> choices = named("swapPickerItem");
    ASSERT_EQ(choices.size(), 2);
    tap(choices[1]);
    EXPECT_EQ(holder().getTargetForSource("person-1"), QStringLiteral("person-2"));
    EXPECT_FALSE(holder().openTargetPickerSourceId.hasValue());
    const QWidget* mapped = named("swapRowTarget")[0];
    EXPECT_EQ(captionOf(const_cast<QWidget*>(mapped)), t().addons().swapFaceIndex({.index = 2}));
}

TEST_F(SwapFaceForm, AFaceMappedTwiceIsRedInBothPickers)
{
    open();
    source(3);
    target(2);
    for (const char* id : {"person-1", "person-3"}) {
        holder().toggleSourceFace(id);
        holder().setTargetForSource(id, "person-1");
    }
    showForm();
    for (const char* id : {"person-1", "person-3"}) {
        SCOPED_TRACE(id);
        holder().openTargetPickerSourceId.set(QString::fromLatin1(id));
        spin();
        const QList<QWidget*> choices = named("swapPickerItem");
        ASSERT_EQ(choices.size(), 2);
        EXPECT_EQ(choices[0]->findChild<SwapFacePicture*>()->ringColour(), zPalette().primary);
        EXPECT_NE(choices[1]->findChild<SwapFacePicture*>()->ringColour(), zPalette().primary);
    }
}

TEST_F(SwapFaceForm, TheBusyDropAreaRefusesTapsButTakesDrops)
{
    open();
    showForm();
    holder().isDetectingTargetFaces = true;
    spin();
    const UploadDropZoneConfig busy = form().dropZone()->config();
    EXPECT_TRUE(busy.busy);
    EXPECT_EQ(busy.title, t().addons().swapDetectingFaces());
    EXPECT_EQ(busy.secondText, t().addons().swapPleaseWait());
    busy.onTap();
    spin();
    EXPECT_TRUE(picks().asked.isEmpty());

    const QString dropped = writePicture("dropped.png", QSize(120, 80));
    busy.onDrop(FileDropDetails{{dropped}, {}});
    ASSERT_TRUE(drive([&] { return holder().targetImage.hasValue(); }));
    EXPECT_EQ((*holder().targetImage.value())->fullPath, dropped);
    // The drop's upload and then its detection both end before the area is
    // idle: the detection flag alone can be down while the upload runs.
    ASSERT_TRUE(drive([&] { return !holder().isDetectingTargetFaces.value() && !form().dropZone()->config().busy; }));

    const UploadDropZoneConfig idle = form().dropZone()->config();
    EXPECT_FALSE(idle.busy);
    EXPECT_EQ(idle.title, t().addons().swapChooseReplacementImage());
    idle.onTap();
    spin();
    EXPECT_EQ(picks().asked.size(), 1);
}

TEST_F(SwapFaceForm, ADragEnteringTheAreaTakesTheOverlayFromTheWorkspace)
{
    open();
    showForm();
    workspace().isDraggingFiles = true;
    form().dropZone()->config().onDragEntered(FileDragEvent{});
    EXPECT_FALSE(workspace().isDraggingFiles.value());
    EXPECT_TRUE(holder().isDraggingOverTarget.value());
    spin();
    EXPECT_TRUE(form().dropZone()->config().dragging);
    form().dropZone()->config().onDragExited(FileDragEvent{});
    EXPECT_FALSE(holder().isDraggingOverTarget.value());
}

TEST_F(SwapFaceForm, TheStripScrollsByWheelAndDragWithinItsRange)
{
    open();
    source(9, QSize(1800, 300));
    showForm();
    SwapFaceStrip* strip = form().sourceStrip();
    ASSERT_GT(strip->maximumOffset(), 0);
    const auto wheel = [&](QPoint angle, QPoint pixels) {
        QWheelEvent event(QPointF(10, 10), strip->viewport()->mapToGlobal(QPointF(10, 10)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->viewport(), &event);
    };
    wheel(QPoint(0, -60), QPoint());
    EXPECT_EQ(strip->offset(), 60);
    wheel(QPoint(-30, 0), QPoint());
    EXPECT_EQ(strip->offset(), 90) << "the horizontal step when the vertical one is 0";
    wheel(QPoint(0, -100000), QPoint());
    EXPECT_EQ(strip->offset(), strip->maximumOffset());
    wheel(QPoint(0, 100000), QPoint());
    EXPECT_EQ(strip->offset(), 0);
    wheel(QPoint(0, -120), QPoint(0, -25));
    EXPECT_EQ(strip->offset(), 25) << "a trackpad's pixels";

    // A drag moves the strip and chooses nothing.
    strip->setOffset(0);
    QWidget* first = named("swapSourceItem")[0];
    const QPoint at = first->mapTo(strip->viewport(), first->rect().center());
    QTest::mousePress(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(strip->viewport(), at - QPoint(40, 0));
    QTest::mouseRelease(strip->viewport(), Qt::LeftButton, Qt::NoModifier, at - QPoint(40, 0));
    spin();
    EXPECT_EQ(strip->offset(), 40);
    EXPECT_TRUE(holder().selectedSourceFaceIds.isEmpty());
    // The offset survives a redraw.
    holder().toggleSourceFace("person-1");
    spin();
    EXPECT_EQ(form().sourceStrip()->offset(), 40);
}

// ---- pictures

class SwapFacePictures : public SwapFaceForm, public ::testing::WithParamInterface<AppLocale> {
protected:
    void SetUp() override
    {
        SwapFaceForm::SetUp();
        LocaleSettings::instance().setLocale(GetParam());
    }
    void TearDown() override
    {
        LocaleSettings::instance().setLocale(AppLocale::en);
        SwapFaceForm::TearDown();
    }
    void check(const QString& name)
    {
        ASSERT_TRUE(waitPictures());
        spin();
        frame()->repaint();
        const QString tagged = name + QLatin1Char('_') + QLatin1String(appLocaleLanguageCode(GetParam()).data());
        expectShowsWhole(frame(), tagged);
        test::writePicture(grabPicture(frame()), QStringLiteral("swap_face"), tagged);
    }
};

TEST_P(SwapFacePictures, EachState)
{
    open();
    showForm(760);
    check("no_image");

    const ImageModelPtr image = addImage(writePicture("detecting.png", QSize(200, 100)));
    workspace().viewingImage.set(image);
    holder().isDetectingTargetFaces = true;
    spin();
    check("placeholders_detecting");
    holder().isDetectingTargetFaces = false;

    source(3);
    const ImageModelPtr faceless = target(0);
    faceless->cropError = t().error().image_crop_face().image_crop_failed();
    holder().targetImage.refresh();
    holder().toggleSourceFace("person-2");
    spin();
    check("no_face_on_target");

    target(2);
    holder().toggleSourceFace("person-3");
    holder().toggleSourceFace("person-1");
    holder().setTargetForSource("person-3", "person-2");
    holder().setTargetForSource("person-1", "person-1");
    spin();
    check("faces_chosen_and_mapped");

    holder().openTargetPickerSourceId.set(QStringLiteral("person-1"));
    spin();
    check("picker_open");
}

INSTANTIATE_TEST_SUITE_P(Languages, SwapFacePictures, ::testing::Values(AppLocale::vi, AppLocale::en, AppLocale::zhCn));

} // namespace
