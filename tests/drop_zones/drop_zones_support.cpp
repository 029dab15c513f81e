/*
 * Sets up and takes down the surroundings of the drop-zone tests, and wraps drags, test images and
 * waiting into single calls. SetUp points process-wide services at members of the fixture, then
 * starts the engine and shows a window whose navigator builds the page; show() places a widget on
 * that page, and drags go to the same window in window coordinates. The drag helpers and show()
 * finish with spin(), so queued follow-up work has had a chance to run before the test looks. Work
 * finished by other threads needs settle() instead.
 */
#include "drop_zones_support.h"

#include "common/widgets/upload/saved_images_usage.h"
#include "data/storage/saved_addon_images_store.h"
#include "localization/locale_settings.h"
#include "platform/linux/file_drop_linux.h"
#include "platform/plugins.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace zarvi::test {

void DropZoneFixture::SetUp()
{
    // The global keeps a pointer to a fixture member, which dies with the fixture, so TearDown has
    // to set it back to null. The two setStore calls below follow the same rule.
    Clock::setInstance(&clock);
    ZAppTheme::apply(*qApp);
    LocaleSettings::instance().setLocale(AppLocale::en);
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    // A failure leaves SetUp at once; googletest skips the test body but still runs TearDown,
    // which copes because window, view and engine are still null.
    ASSERT_TRUE(store.open(temp.path()));
    SavedAddonImagesStore::setStore(&store);
    SavedAddonImagesStore::resetCache();
    SavedImagesMeter::setStore(&store);
    SavedImagesMeter::setDocumentsFolder(temp.filePath(QStringLiteral("documents")));

    // The engine with the real Linux file-drop service, rendering frames
    // off-screen so that after-frame work runs.
    QDir().mkpath(temp.filePath(QStringLiteral("data/assets")));
    engine = std::make_unique<engine::Engine>(engine::EngineProject(temp.filePath(QStringLiteral("data"))));
    platform::registerPlugin<platform::FileDrop>(engine->registrar(), new platform::linux_impl::LinuxFileDrop);
    view = new engine::View;
    view->setContent(new QWidget);
    engine->setView(view);

    window = new QWidget;
    window->setObjectName(QStringLiteral("dropZoneWindow"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(container, window);
    // page stays null until the navigator calls this, which is why show() asserts it first.
    navigator->setHomePage([this] {
        page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, zPalette().scaffold);
        page->setPalette(pal);
        new QVBoxLayout(page);
        return page;
    });
    layout->addWidget(navigator);
    navigator->start(QString());
    window->resize(900, 900);
    window->show();
    spin();
}

void DropZoneFixture::TearDown()
{
    ZLoaders::resetForTests();
    ZFullScreenLoader::resetForTests();
    // Widgets go first, while the engine, the store and the services they may use still exist.
    delete window;
    window = nullptr;
    spin();
    delete view;
    engine.reset();
    ServiceContainer::instance().clear();
    SavedAddonImagesStore::setStore(nullptr);
    SavedAddonImagesStore::resetCache();
    SavedImagesMeter::setStore(nullptr);
    SavedImagesMeter::setDocumentsFolder(std::nullopt);
    Clock::setInstance(nullptr);
}

QString DropZoneFixture::writeImage(const QString& name, const QColor& colour, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = temp.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

ImageModelPtr DropZoneFixture::imageOf(const QString& path, const QString& uuid, const QString& fileName)
{
    auto image = ImageModel::create(uuid);
    image->fullPath = path;
    if (!fileName.isEmpty())
        image->fileName = fileName;
    return image;
}

void DropZoneFixture::show(QWidget* widget, const QSize& size)
{
    ASSERT_NE(page, nullptr);
    widget->setParent(page);
    widget->setFixedWidth(size.width());
    // A height of 0 leaves the widget free to choose its own, as the saved-image zone does with
    // QSize(420, 0).
    if (size.height() > 0)
        widget->setFixedHeight(size.height());
    static_cast<QVBoxLayout*>(page->layout())->addWidget(widget, 0, Qt::AlignTop | Qt::AlignLeft);
    widget->show();
    spin();
}

bool DropZoneFixture::settle(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event runs, so one that already holds costs no waiting.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    spin();
    return true;
}

void DropZoneFixture::spin(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
    }
}

bool DropZoneFixture::dragEnter(const QPoint& windowPos, const QStringList& files)
{
    // The answer is taken before spin(), so later events cannot change it.
    const bool accepted = drag.enter(window, windowPos, files);
    spin();
    return accepted;
}

void DropZoneFixture::dragLeave()
{
    drag.leave(window);
    spin();
}

bool DropZoneFixture::drop(const QPoint& windowPos, const QStringList& files)
{
    const bool accepted = drag.drop(window, windowPos, files);
    spin();
    return accepted;
}

QPoint DropZoneFixture::centreOf(QWidget* widget) const
{
    return widget->mapTo(window, widget->rect().center());
}

} // namespace zarvi::test
