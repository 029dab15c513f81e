// Pictures of the workspace canvas in Vietnamese, English and Chinese:
// empty, slider compare with its labels, split compare, an image waiting
// in the queue (the original shown) and an original that is gone.
#include "canvas_support.h"
#include "localization/locale_settings.h"
#include "tests/support/pictures.h"

#include <QFile>
#include <QTest>

namespace zarvi::test {
namespace {

// The suffix names the saved pictures and also goes into the image ids and result names, which
// keeps the files and queue entries of one language apart from those of the next.
struct Language {
    AppLocale locale;
    const char* suffix;
};

const Language kLanguages[] = {{AppLocale::vi, "vi"}, {AppLocale::en, "en"}, {AppLocale::zhCn, "zh_CN"}};

class CanvasPictures : public CanvasTest {
protected:
    // The first settle lets pending changes take effect, and the second delivers what the clock's
    // jump caused. Repainting after both makes the grab show the end state.
    void save(const QString& name)
    {
        settle();
        clock.advance(1000); // the fades at their end
        settle();
        view()->repaint();
        const QImage picture = grabPicture(view());
        writePicture(picture, QStringLiteral("workspace_canvas"), name);
        expectShowsWhole(view(), name);
    }
    // The result fully shown: thumbnail, full picture and its size.
    void waitForResult()
    {
        ASSERT_TRUE(waitFor([&] {
            // The edited layer can still be missing here, so it is tested before its picture is
            // asked.
            EditedImageLayer* edited = canvas()->editedLayer();
            return edited && edited->picture()->previewReady() && canvas()->resultNaturalSize();
        }));
        settle();
    }
};

TEST_F(CanvasPictures, EveryStateInThreeLanguages)
{
    AddonLocalApplyQueueController& queue = installQueue();
    installTracker();
    for (const Language& l : kLanguages) {
        SCOPED_TRACE(l.suffix);
        const QString suffix = QString::fromLatin1(l.suffix);
        LocaleSettings::instance().setLocale(l.locale);
        // Images of the round before may still be queued. Their ids are found through
        // workspaceImages, so they must leave the queue before that list is emptied.
        for (const ImageModelPtr& queued : holder().workspaceImages.values())
            queue.removeQueuedItemByUuid(queued->uuid);
        holder().viewingImage.set(std::nullopt);
        holder().workspaceImages.assign({});
        holder().compareMode.set(QStringLiteral("slider"));
        showView();
        save(QStringLiteral("empty_") + suffix);

        auto image = addImage(QStringLiteral("u-") + suffix);
        image->imageEditedUrl = publishResult(QStringLiteral("r-") + suffix, QSize(1200, 900));
        view(image);
        waitForResult();
        ASSERT_TRUE(canvas()->sliderShown());
        // The drag uses mouse events in canvas coordinates: press on the middle of the handle,
        // move 80 to the left and release at that same point. The saved picture then shows the
        // slider away from its starting position.
        const QPointF handle = canvas()->sliderGeometry().handle.center();
        QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, handle.toPoint());
        QTest::mouseMove(canvas(), (handle - QPointF(80, 0)).toPoint());
        QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, (handle - QPointF(80, 0)).toPoint());
        save(QStringLiteral("slider_") + suffix);

        holder().compareMode.set(QStringLiteral("split"));
        waitForResult();
        ASSERT_TRUE(canvas()->splitLayout());
        save(QStringLiteral("split_") + suffix);

        holder().compareMode.set(QStringLiteral("slider"));
        holdInQueue(image);
        // Waiting for the result would not fit here, because a queued image shows its original;
        // the original layer is asked instead.
        ASSERT_TRUE(waitFor([&] { return canvas()->originalLayer()->hasPicture(); }));
        save(QStringLiteral("processing_") + suffix);

        auto gone = addImage(QStringLiteral("gone-") + suffix);
        // With the original and preview files deleted and fullPath leading to bytes that are no
        // picture, nothing is left to decode and the layer reports failure. This is prepared
        // before view(gone), which starts the loading.
        QFile::remove(*gone->originalFullPath);
        QFile::remove(*gone->previewFullPath);
        gone->fullPath = folder.filePath(QStringLiteral("broken-") + suffix + QStringLiteral(".png"));
        QFile broken(gone->fullPath);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        view(gone);
        ASSERT_TRUE(waitFor([&] { return canvas()->originalLayer()->failed(); }));
        save(QStringLiteral("error_") + suffix);
    }
}

} // namespace
} // namespace zarvi::test
