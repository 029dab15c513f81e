// The image-information panel: file facts, the EXIF reader (libexiv2, on
// files the test writes), the system reader's output, the rows, the newest
// press, and pictures in the three languages.
#include "core/completer.h"
#include "core/service_container.h"
#include "engine/engine.h"
#include "engine/view.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/canvas/image_info_popup.h"
#include "features/workspace/canvas/image_info_popup_controller.h"
#include "features/workspace/output_history/output_history_popup.h"
#include "localization/locale_settings.h"
#include "platform/linux/process_launcher_linux.h"
#include "platform/plugins.h"
#include "platform/system_exif.h"
#include "tests/support/pictures.h"
#include "tests/support/wait.h"
#include "utils/formatters/z_formatter.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/exif_reader.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

using Facts = ImageInfoFacts;

// Writes a gradient picture and hands the path back, so that calls can be nested. A failed save is
// reported but doesn't stop the test.
QString writeJpeg(const QString& path, QSize size = QSize(120, 80))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x30, 0x60, 0xA0));
    gradient.setColorAt(1, QColor(0xF0, 0xA0, 0x40));
    painter.fillRect(image.rect(), gradient);
    // Painting has to be finished before the image is read for saving.
    painter.end();
    EXPECT_TRUE(image.save(path, "JPEG")) << path.toStdString();
    return path;
}

// Camera facts written into the file by exiv2 itself.
void writeCameraExif(const QString& path)
{
    // The name goes to exiv2 as bytes in the file system's encoding, which keeps names with
    // characters such as curly quotes usable.
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    ASSERT_TRUE(image.get());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Acme";
    exif["Exif.Image.Model"] = "X1";
    // Fractions are stored as numerator and denominator: 18/10 is read back as 1.8 and 50/1 as 50.
    exif["Exif.Photo.FNumber"] = Exiv2::URational(18, 10);
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    // The integer's type decides the type of the stored tag, so the width is given explicitly.
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
    image->setExifData(exif);
    // Until this call the tags exist only in memory; the file on disk changes here.
    image->writeMetadata();
}

TEST(ImageInfoFactsTest, FileSizesAndFormats)
{
    // The sizes sit on both sides of each step of 1024. The unit is chosen before rounding:
    // 1048575 bytes are still below one MB, and 1048575 / 1024 = 1023.999 is then written as
    // "1024.0 KB". Plain bytes have no decimal.
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"},      {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"}};
    for (const auto& c : sizes)
        EXPECT_EQ(Facts::fileSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    // The format is the upper-cased text after the last dot of the file name. A dot in a folder
    // name doesn't count, and a name that ends in a dot has no format.
    EXPECT_EQ(Facts::formatText(QStringLiteral("/a/b/photo.jpeg")), QStringLiteral("JPEG"));
    EXPECT_EQ(Facts::formatText(QStringLiteral("/a/b.dir/photo")), QStringLiteral("--"));
    EXPECT_EQ(Facts::formatText(QStringLiteral("/a/b/photo.")), QStringLiteral("--"));
    EXPECT_EQ(Facts::formatText(QStringLiteral("/a/b/archive.tar.PNG")), QStringLiteral("PNG"));
}

TEST(ImageInfoFactsTest, TheSystemReadersOutputIsReadOnlyAsAnObject)
{
    const auto parse = [](const char* text) { return Facts::parseWindowsExif(QByteArray(text)); };
    // Empty text, an array, a bare string and broken JSON all give an empty map, so a caller gets
    // no fields instead of an error.
    EXPECT_TRUE(parse("").isEmpty());
    EXPECT_TRUE(parse("[1,2]").isEmpty());
    EXPECT_TRUE(parse("\"010F\"").isEmpty());
    EXPECT_TRUE(parse("not json").isEmpty());
    // Keys are tag numbers in hexadecimal. Values may be strings or numbers and all come out as
    // text: "X1 " loses its trailing space, and 50 becomes "50" without decimals.
    const QMap<QString, QString> fields =
        parse(R"({"010F":"Acme","0110":"X1 ","829D":1.8,"920A":50,"8827":400,"9003":"2024:05:01 10:20:30",)"
              R"("9004":"x","A434":"Lens 24-70","FFFF":"ignored","A433":""})");
    EXPECT_EQ(fields.value(QStringLiteral("make")), QStringLiteral("Acme"));
    EXPECT_EQ(fields.value(QStringLiteral("model")), QStringLiteral("X1"));
    EXPECT_EQ(fields.value(QStringLiteral("fNumber")), QStringLiteral("1.8"));
    EXPECT_EQ(fields.value(QStringLiteral("focalLength")), QStringLiteral("50"));
    EXPECT_EQ(fields.value(QStringLiteral("iso")), QStringLiteral("400"));
    EXPECT_EQ(fields.value(QStringLiteral("lensModel")), QStringLiteral("Lens 24-70"));
    // Ten keys go in and eight fields must come out, so a parser that let every entry through
    // would fail here.
    EXPECT_EQ(fields.size(), 8);
}

class ImageInfoTest : public ::testing::Test {
protected:
    // The data folder is made before the engine that is given its path, and the view gets its
    // content before the engine gets the view. A failed assertion on the temporary folder ends the
    // setup before anything is written.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ZAppTheme::apply(*qApp);
        setLanguage(AppLocale::en, QStringLiteral("en"));
        QDir().mkpath(folder.filePath(QStringLiteral("data/assets")));
        engine = std::make_unique<engine::Engine>(engine::EngineProject(folder.filePath(QStringLiteral("data"))));
        view = new engine::View;
        view->setContent(new QWidget);
        engine->setView(view);
        workspace = container.put(new AddonDetailController(container), true);
    }
    // The order matters. The window goes first because its button uses the container, then the
    // panel's controller, then the workspace. The first spin carries out pending deletions, the
    // wait lets background work end, and the second spin delivers what that work posted. Only then
    // do the view and the engine go, so nothing late can reach them.
    void TearDown() override
    {
        window.reset();
        container.remove<ImageInfoPopupController>();
        container.remove<AddonDetailController>();
        spin();
        backgroundPool()->waitForDone();
        spin();
        delete view;
        engine.reset();
        ShellServices::reset();
        LocaleSettings::instance().setLocale(AppLocale::vi);
    }
    // The language has two sources, the locale settings and a hook that returns a code, and both
    // must agree. The hook keeps its own copy of the code because it is called after this function
    // has returned.
    void setLanguage(AppLocale locale, const QString& code)
    {
        LocaleSettings::instance().setLocale(locale);
        ShellServices::hooks().languageCode = [code] { return code; };
    }
    // Objects given to deleteLater() are not reliably freed by processEvents() outside a running
    // event loop, so their deletion events are sent explicitly. The rounds are repeated because
    // one handler or destructor can post further events.
    static void spin()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Waits for the coroutine from ordinary test code by running events until the facts arrive.
    // When they don't come in time, the failure is recorded and empty facts are returned, as a
    // function with a result can't use ASSERT.
    ImageInfoFacts collect(const ImageModelPtr& image)
    {
        std::optional<ImageInfoFacts> facts;
        // The lambda captures nothing and takes all it needs as parameters: those live in the
        // coroutine's frame, while captures would belong to the lambda object. The image is held
        // by value; out refers to the caller's variable, which must outlive the wait.
        auto run = [](ImageModelPtr image, std::optional<ImageInfoFacts>& out) -> QCoro::Task<> {
            auto collecting = ImageInfoPopupController::collect(image);
            out = co_await collecting;
        };
        // The task is kept in a variable so that it lives until the wait is over.
        auto task = run(image, facts);
        EXPECT_TRUE(waitUntil([&] { return facts.has_value(); }));
        return facts.value_or(ImageInfoFacts{});
    }
    // The file need not exist, as only its name is taken from the path. The recorded size is
    // always 120 × 80, which is writeJpeg's default; a test that needs an unmeasured image must
    // build its own.
    ImageModelPtr imageAt(const QString& path, const QString& uuid = QStringLiteral("img"))
    {
        ImageModelPtr image = ImageModel::create(uuid, std::nullopt, QFileInfo(path).fileName());
        image->fullPath = path;
        image->imageWidth = 120;
        image->imageHeight = 80;
        return image;
    }
    // A window with the info button at its bottom right.
    void showWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 620);
        auto* row = new QHBoxLayout(window.get());
        // Where the strip's header puts it: the settings panel to its right.
        row->setContentsMargins(9, 9, 420, 9);
        // The stretch takes the spare width and pushes the button against the right margin: in a
        // window 900 wide its right edge is at 900 - 420 = 480.
        row->addStretch(1);
        button = new ImageInfoButton(container);
        // The layout makes the window the button's parent, so resetting the window deletes the
        // button too and leaves this pointer stale.
        row->addWidget(button, 0, Qt::AlignBottom);
        window->show();
        spin();
    }
    // Gives each row as "label=value". A missing section gives an empty list, so a caller that
    // takes value(0) gets a failed comparison and not a crash.
    static QStringList rowTexts(QWidget* section)
    {
        QStringList texts;
        if (!section)
            return texts;
        for (QWidget* row : section->findChildren<QWidget*>(QStringLiteral("infoRow")))
            texts.append(row->findChild<OutputHistoryText*>(QStringLiteral("infoLabel"))->text() + QStringLiteral("=") +
                         row->findChild<OutputHistoryText*>(QStringLiteral("infoValue"))->text());
        return texts;
    }

    // Declared first and so destroyed last: the files stay until the other members are gone.
    QTemporaryDir folder;
    // The workspace's own container, not the program's.
    ServiceContainer container;
    std::unique_ptr<engine::Engine> engine;
    engine::View* view = nullptr;
    AddonDetailController* workspace = nullptr;
    std::unique_ptr<QWidget> window;
    ImageInfoButton* button = nullptr;
};

TEST_F(ImageInfoTest, TheReaderNamesTagsByDirectoryAndWritesRationalsAsDecimals)
{
    const QString path = writeJpeg(folder.filePath(QStringLiteral("camera.jpg")));
    writeCameraExif(path);
    // Tag names carry their directory in front: "Image" for the make and model, "EXIF" for the
    // exposure data.
    const ExifReader::Tags tags = ExifReader::readFile(path);
    EXPECT_EQ(tags.value(QStringLiteral("Image Make")), QStringLiteral("Acme"));
    EXPECT_EQ(tags.value(QStringLiteral("Image Model")), QStringLiteral("X1"));
    EXPECT_EQ(tags.value(QStringLiteral("EXIF FNumber")), QStringLiteral("1.8"));
    EXPECT_EQ(tags.value(QStringLiteral("EXIF FocalLength")), QStringLiteral("50"));
    EXPECT_EQ(tags.value(QStringLiteral("EXIF ISOSpeedRatings")), QStringLiteral("400"));
    EXPECT_EQ(tags.value(QStringLiteral("EXIF DateTimeOriginal")), QStringLiteral("2024:05:01 10:20:30"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reading the same file from memory must give exactly the same tags as reading it by path.
    EXPECT_EQ(ExifReader::readBytes(file.readAll()), tags);
    // A missing file and bytes that are no image both give an empty result; neither throws.
    EXPECT_TRUE(ExifReader::readFile(folder.filePath(QStringLiteral("missing.jpg"))).isEmpty());
    EXPECT_TRUE(ExifReader::readBytes("not an image").isEmpty());
}

TEST_F(ImageInfoTest, AJpegWithCameraFactsShowsThemFormatted)
{
    const QString path = writeJpeg(folder.filePath(QStringLiteral("camera.jpg")));
    writeCameraExif(path);
    const ImageInfoFacts facts = collect(imageAt(path));
    // The format follows the file's extension, so a JPEG file named .jpg is shown as "JPG".
    EXPECT_EQ(facts.format, QStringLiteral("JPG"));
    EXPECT_EQ(facts.fileSize, Facts::fileSizeText(QFileInfo(path).size()));
    EXPECT_EQ(facts.date, ZFormatter::formatDateTimeLocale(QFileInfo(path).lastModified()));
    const QList<Facts::Row> rows = facts.cameraRows();
    // The order of the rows is part of the check. Make and model are joined into one row, the date
    // is rewritten for the English locale without its seconds, and the lens row shows the focal
    // length, since no lens model was written.
    const QList<Facts::Row> expected{{QStringLiteral("Shooting Date"), QStringLiteral("05/01/2024 10:20")},
                                     {QStringLiteral("Capture Device"), QStringLiteral("Acme X1")},
                                     {QStringLiteral("Lens"), QStringLiteral("50 mm")},
                                     {QStringLiteral("Aperture"), QStringLiteral("f/1.8")},
                                     {QStringLiteral("ISO"), QStringLiteral("400")}};
    EXPECT_EQ(rows, expected);
}

TEST_F(ImageInfoTest, NamesWithQuotesAndShellCharactersAreRead)
{
    // These names would be broken up or run by a shell, or end a quoted string too early. Finding
    // the make written into each file shows that the path arrived unchanged.
    for (const char* name : {"it's.jpg", "‘curly’ ‚low‛.jpg", "a;b.jpg", "$(rm -rf x).jpg", "\"quoted\".jpg"}) {
        const QString path = writeJpeg(folder.filePath(QString::fromUtf8(name)));
        writeCameraExif(path);
        const ImageInfoFacts facts = collect(imageAt(path));
        EXPECT_EQ(facts.exif.value(QStringLiteral("Image Make")), QStringLiteral("Acme")) << name;
        EXPECT_EQ(facts.format, QStringLiteral("JPG")) << name;
    }
}

TEST_F(ImageInfoTest, AnImportedJpegNotMeasuredYetShowsItsSizeFromTheFile)
{
    // Just imported: its strip thumbnail, which records the size, is still
    // to be made.
    const QString path = writeJpeg(folder.filePath(QStringLiteral("large.jpg")), QSize(3000, 2000));
    // Built by hand and not with imageAt(), which would record 120 × 80 and so hide whether the
    // file is measured.
    const ImageModelPtr image = ImageModel::create(QStringLiteral("large"), std::nullopt, QStringLiteral("large.jpg"));
    image->fullPath = path;
    image->originalFullPath = path;
    const ImageInfoFacts facts = collect(image);
    const QList<Facts::Row> photo = facts.photoRows();
    ASSERT_EQ(photo.size(), 5);
    EXPECT_EQ(photo.at(1).first, QStringLiteral("Image Info"));
    EXPECT_EQ(photo.at(1).second.toStdString(), "3000 × 2000");
    // Collecting also changes the model it was given: the measured size is stored in it.
    EXPECT_EQ(image->imageWidth, 3000) << "the size read is recorded";
    EXPECT_EQ(image->imageHeight, 2000);
}

TEST_F(ImageInfoTest, ADeletedFileAndAPngWithoutExif)
{
    const QString path = writeJpeg(folder.filePath(QStringLiteral("gone.jpg")));
    const ImageModelPtr gone = imageAt(path);
    ASSERT_TRUE(QFile::remove(path));
    // The size comes from the model and outlives the file, while the three rows after it need the
    // file and show "--". Their number stays five.
    ImageInfoFacts facts = collect(gone);
    const QList<Facts::Row> photo = facts.photoRows();
    ASSERT_EQ(photo.size(), 5);
    EXPECT_EQ(photo.at(0).second, QStringLiteral("gone.jpg"));
    EXPECT_EQ(photo.at(1).second, QString::fromUtf8("120 × 80"));
    EXPECT_EQ(photo.at(2).second, QStringLiteral("--"));
    EXPECT_EQ(photo.at(3).second, QStringLiteral("--"));
    EXPECT_EQ(photo.at(4).second, QStringLiteral("--"));
    EXPECT_TRUE(facts.cameraRows().isEmpty());

    QImage png(40, 30, QImage::Format_ARGB32);
    png.fill(Qt::darkCyan);
    const QString pngPath = folder.filePath(QStringLiteral("plain.png"));
    ASSERT_TRUE(png.save(pngPath, "PNG"));
    // imageAt() records 120 × 80 although this picture is 40 × 30; only the format and the camera
    // facts are checked here.
    facts = collect(imageAt(pngPath));
    EXPECT_EQ(facts.format, QStringLiteral("PNG"));
    EXPECT_TRUE(facts.exif.isEmpty());
    EXPECT_TRUE(facts.cameraRows().isEmpty());
}

TEST_F(ImageInfoTest, WindowsRowsTable)
{
    // Fields that are absent give no row. A focal length wins over a lens model, a number gets one
    // decimal ("2" becomes "f/2.0"), and text that is no number is kept. A date with colons is
    // shown as read, unlike in the rows made from the file's own tags, while an ISO date is
    // formatted.
    const struct {
        const char* name;
        QMap<QString, QString> fields;
        QList<Facts::Row> rows;
    } cases[] = {
        {"camera",
         {{"make", "Acme"}, {"model", "X1"}, {"focalLength", "50"}, {"fNumber", "1.8"}},
         {{"Capture Device", "Acme X1"}, {"Lens", "50 mm"}, {"Aperture", "f/1.8"}}},
        {"lens model without focal length", {{"lensModel", "Zoom 24-70"}}, {{"Lens", "Zoom 24-70"}}},
        {"lens model beside a focal length", {{"lensModel", "Zoom 24-70"}, {"focalLength", "35"}}, {{"Lens", "35 mm"}}},
        {"f-number not a number", {{"fNumber", "wide"}}, {{"Aperture", "f/wide"}}},
        {"whole f-number", {{"fNumber", "2"}}, {{"Aperture", "f/2.0"}}},
        {"date as read", {{"dateTimeOriginal", "2024:05:01 10:20:30"}}, {{"Shooting Date", "2024:05:01 10:20:30"}}},
        {"ISO date", {{"dateTimeOriginal", "2024-05-01T10:20:30"}}, {{"Shooting Date", "05/01/2024 10:20"}}},
        {"model only", {{"model", " X1 "}, {"iso", "200"}}, {{"Capture Device", "X1"}, {"ISO", "200"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Facts::windowsRows(c.fields), c.rows) << c.name;
}

// A system reader whose answers the test gives, one per path.
class ScriptedSystemExif final : public platform::SystemExif {
public:
    // Each call stays suspended until the test completes the entry stored for its path. A second
    // call for the same path replaces that entry.
    QCoro::Task<std::optional<QByteArray>> readProperties(QString path) override
    {
        auto& gate = gates[path];
        gate = std::make_shared<Completer<std::optional<QByteArray>>>();
        // gate refers into the hash, and a later call can move its entries. The copy is made
        // before suspending and keeps this call's completer alive even when the entry is replaced.
        auto pending = gate;
        auto waiting = pending->future();
        co_return co_await waiting;
    }
    QHash<QString, std::shared_ptr<Completer<std::optional<QByteArray>>>> gates;
};

TEST_F(ImageInfoTest, TheNewestPressWinsAndAnySystemFieldsComeFirst)
{
    auto* system = new ScriptedSystemExif;
    platform::registerPlugin<platform::SystemExif>(engine->registrar(), system);
    const QString first = writeJpeg(folder.filePath(QStringLiteral("first.jpg")));
    const QString second = writeJpeg(folder.filePath(QStringLiteral("second.jpg")));
    // Only the second file has tags of its own, "Acme" and "X1". The panel must later show "Sys
    // Cam", which proves that the system's answer was used in their place.
    writeCameraExif(second);
    showWindow();
    ImageInfoPopupController& popup = ImageInfoPopupController::ensure(container);
    workspace->viewingImage.set(imageAt(first, QStringLiteral("a")));
    QTest::mouseClick(button, Qt::LeftButton);
    workspace->viewingImage.set(imageAt(second, QStringLiteral("b")));
    QTest::mouseClick(button, Qt::LeftButton);
    // Both requests must be waiting before one is answered; otherwise the order of completion
    // would not be the one under test.
    ASSERT_TRUE(waitUntil([&] { return system->gates.size() == 2; }));
    // The newer press ends first, with the system's fields.
    system->gates.value(second)->complete(QByteArray(R"({"010F":"Sys","0110":"Cam"})"));
    ASSERT_TRUE(waitUntil([&] { return popup.open.value(); }));
    EXPECT_EQ(popup.facts().image->uuid, QStringLiteral("b"));
    EXPECT_TRUE(popup.facts().exif.isEmpty()); // the system answered: no own reading
    EXPECT_EQ(popup.facts().cameraRows().value(0).second, QStringLiteral("Sys Cam"));
    // The older, slower one is dropped.
    system->gates.value(first)->complete(std::nullopt);
    // The older request resumes here and may go on in the background, as it got no system fields.
    // Waiting for the pool and running events again gives its late result every chance to replace
    // the newer one before the check.
    spin();
    backgroundPool()->waitForDone();
    spin();
    EXPECT_EQ(popup.facts().image->uuid, QStringLiteral("b"));

    // Any press on the layer closes and forgets.
    QTest::mouseClick(popup.overlay(), Qt::LeftButton, {}, QPoint(5, 5));
    spin();
    EXPECT_FALSE(popup.open.value());
    EXPECT_FALSE(popup.facts().image);
}

TEST_F(ImageInfoTest, ThePanelFollowsTheWindowAndTheButtonWithoutImageDoesNothing)
{
    showWindow();
    // The button's panel and workspace are those of its container.
    ASSERT_FALSE(ServiceContainer::instance().isRegistered<AddonDetailController>());
    EXPECT_FALSE(ServiceContainer::instance().isRegistered<ImageInfoPopupController>());
    // This lookup must come before ensure(), which makes a controller when there is none and would
    // hide that the button had not registered it.
    ImageInfoPopupController* made = ImageInfoPopupController::existingIn(container);
    ASSERT_TRUE(made) << "the first button registers the panel's controller";
    ImageInfoPopupController& popup = ImageInfoPopupController::ensure(container);
    EXPECT_EQ(&popup, made);
    // No image is viewed yet, so the press must not open anything.
    QTest::mouseClick(button, Qt::LeftButton);
    spin();
    EXPECT_FALSE(popup.open.value());
    const QString path = writeJpeg(folder.filePath(QStringLiteral("p.jpg")));
    workspace->viewingImage.set(imageAt(path));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return popup.open.value(); }));
    auto* layer = qobject_cast<ImageInfoPopup*>(popup.overlay());
    ASSERT_TRUE(layer);
    // Looks up the overlay and the button's position again on each call, so the same checks hold
    // before and after the window changes size.
    const auto expectPlaced = [&] {
        // The button's corner is mapped to window coordinates, the same ones the overlay uses
        // because it fills the window.
        const QRect anchor(button->mapTo(window.get(), QPoint(0, 0)), button->size());
        auto* current = qobject_cast<ImageInfoPopup*>(popup.overlay());
        ASSERT_TRUE(current);
        EXPECT_EQ(current->geometry(), window->rect());
        EXPECT_EQ(current->panel()->geometry().left(), anchor.left() - 193);
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge: a
        // panel with top 100 and height 50 has bottom() 149 and its edge at 150. That edge lies 40
        // above the button.
        EXPECT_EQ(current->panel()->geometry().bottom() + 1, anchor.top() - 40);
        EXPECT_LE(current->panel()->width(), 320);
    };
    expectPlaced();
    // The button moves with the window, its right edge going from 480 to 700 - 420 = 280, so a
    // panel left at its old place would fail the second check.
    window->resize(700, 560);
    spin();
    expectPlaced();
    EXPECT_EQ(rowTexts(popup.overlay()->findChild<QWidget*>(QStringLiteral("photoSection"))).value(0),
              QStringLiteral("File name=p.jpg"));
    // The button's screen goes: so does the panel.
    delete button;
    button = nullptr;
    spin();
    EXPECT_FALSE(popup.open.value());
    EXPECT_FALSE(popup.overlay());
}

// ---- pictures

struct Language {
    AppLocale locale;
    // Returned by the language hook. It is kept apart from the suffix because the two differ for
    // Chinese: "zh" here, "zh_CN" in picture names.
    const char* code;
    const char* suffix;
};
const Language kLanguages[] = {
    {AppLocale::vi, "vi", "vi"}, {AppLocale::en, "en", "en"}, {AppLocale::zhCn, "zh", "zh_CN"}};

TEST_F(ImageInfoTest, ImageInfoPictures)
{
    // The long name puts the file name row's width to the test, as the panel is at most 320 wide.
    const QString camera = writeJpeg(folder.filePath(QStringLiteral("IMG_2024_holiday_beach_sunset_final.jpg")));
    writeCameraExif(camera);
    const QString plain = writeJpeg(folder.filePath(QStringLiteral("plain.jpg")));
    showWindow();
    for (const Language& language : kLanguages) {
        // Set before the press, so that the panel is built with its texts in this language.
        setLanguage(language.locale, QString::fromLatin1(language.code));
        for (const auto& [path, name] :
             {std::pair{camera, QStringLiteral("with_exif")}, std::pair{plain, QStringLiteral("without_exif")}}) {
            ImageInfoPopupController& popup = ImageInfoPopupController::ensure(container);
            workspace->viewingImage.set(imageAt(path));
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return popup.open.value(); }));
            spin();
            auto* layer = qobject_cast<ImageInfoPopup*>(popup.overlay());
            ASSERT_TRUE(layer);
            // The camera section must exist for the file with tags and be absent, not just empty,
            // for the other one.
            EXPECT_EQ(bool(layer->findChild<QWidget*>(QStringLiteral("exifSection"))),
                      name == QLatin1String("with_exif"));
            // Gives names such as "panel_with_exif_zh_CN", one for each pairing of file and
            // language, so no picture overwrites another.
            const QString full = QStringLiteral("panel_%1_%2").arg(name, QString::fromLatin1(language.suffix));
            expectShowsWhole(layer->panel(), full);
            writePicture(grabPicture(window.get()), QStringLiteral("image_info"), full);
            // Takes the panel down before the file or language changes, so that the next round's
            // picture comes from a new press.
            popup.removeOverlay();
            spin();
        }
    }
}

TEST(ProcessLauncher, RunsWithArgumentsAndEnvironmentAndKillsAtTheBound)
{
    platform::linux_impl::LinuxProcessLauncher launcher;
    std::optional<platform::ProcessLauncher::Result> result;
    // The launcher is passed by reference and must outlive the task. The request is a copy, so
    // moving it into run() leaves the test's own object intact.
    auto run = [](platform::ProcessLauncher& launcher, platform::ProcessLauncher::Request request,
                  std::optional<platform::ProcessLauncher::Result>& out) -> QCoro::Task<> {
        auto running = launcher.run(std::move(request));
        out = co_await running;
    };
    platform::ProcessLauncher::Request echo;
    echo.program = QStringLiteral("/bin/sh");
    // After -c and the script, the next argument becomes $0 and the one after it $1. The text
    // "it's $(x);" therefore reaches printf as data and must come back unexpanded, followed by "|"
    // and the variable's value. Exit code 3 can't be mistaken for a default.
    echo.arguments = {QStringLiteral("-c"), QStringLiteral("printf '%s|%s' \"$1\" \"$ZARVI_X\"; exit 3"),
                      QStringLiteral("sh"), QStringLiteral("it's $(x);")};
    echo.environment.insert(QStringLiteral("ZARVI_X"), QStringLiteral("‘v’"));
    auto first = run(launcher, echo, result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->started);
    EXPECT_FALSE(result->timedOut);
    EXPECT_EQ(result->exitCode, 3);
    EXPECT_EQ(QString::fromUtf8(result->standardOutput), QString::fromUtf8("it's $(x);|‘v’"));

    // The wait ends as soon as result has a value, so the last one must be cleared or the next run
    // would be judged by it.
    result.reset();
    platform::ProcessLauncher::Request slow;
    slow.program = QStringLiteral("/bin/sleep");
    slow.arguments = {QStringLiteral("30")};
    // The program would sleep for 30 seconds; the limit of 200 ms ends it long before, and the
    // result must say so with timedOut and a nonzero exit code.
    slow.timeoutMs = 200;
    auto second = run(launcher, slow, result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->timedOut);
    EXPECT_NE(result->exitCode, 0);

    result.reset();
    platform::ProcessLauncher::Request missing;
    // A program that can't be started still completes the task: the caller gets a result with
    // started false and is not left waiting.
    missing.program = QStringLiteral("/nonexistent/zarvi-program");
    auto third = run(launcher, missing, result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->started);
}

} // namespace
} // namespace zarvi::test
