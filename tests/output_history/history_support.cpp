/*
 * Builds the data and surroundings that the output-history tests share: small models, a PNG on
 * disk, and a workspace with its engine, view, clock and picture cache. SetUp installs the
 * process-wide pieces, then puts the workspace in the program's service container. A test then
 * opens an add-on or adds result images through that workspace, and uses spin to let queued work
 * run. TearDown removes the controllers first, waits for downloads and background jobs, and only
 * then takes away what those could still use.
 */
#include "tests/output_history/history_support.h"

#include "features/workspace/canvas/canvas_picture_loader.h"
#include "features/workspace/output_history/output_history_popup_controller.h"
#include "platform/linux/clipboard_linux.h"
#include "platform/plugins.h"
#include "tests/support/wait.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/popups/z_loaders.h"
#include "utils/theme/z_app_theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

namespace zarvi::test {

AddonTemplateModel templateOf(const QString& id, qint64 order, const QJsonObject& names, const QStringList& categories,
                              const QString& prompt)
{
    AddonTemplateModel model;
    model.id = id;
    model.order = order;
    // Empty arguments leave their field as the model starts out, so a test can have a template
    // with no names, prompt or categories at all.
    if (!names.isEmpty())
        model.namesByLanguage = QJsonValue(names);
    if (!prompt.isEmpty())
        model.prompt = prompt;
    if (!categories.isEmpty())
        model.fields = QJsonObject{{QStringLiteral("category"), QJsonArray::fromStringList(categories)}};
    return model;
}

Person personOf(const QString& id)
{
    Person person;
    person.id = id;
    return person;
}

QString writePng(const QString& folder, const QString& name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x40, 0x80, 0xC0));
    gradient.setColorAt(1, QColor(0xE0, 0x90, 0x50));
    // A new QImage has uninitialised pixels, so the fill has to cover the whole rectangle.
    painter.fillRect(image.rect(), gradient);
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

void HistoryTest::SetUp()
{
    ASSERT_TRUE(folder.isValid());
    Clock::setInstance(&clock);
    cache = std::make_unique<ZarviCacheManager>(folder.filePath(QStringLiteral("network")));
    CanvasPictureLoader::setNetworkCache(cache.get());
    ZAppTheme::apply(*qApp);
    ZLoaders::resetForTests();
    AddonSettingsHolders::clear();
    QDir().mkpath(folder.filePath(QStringLiteral("data/assets")));
    engine = std::make_unique<engine::Engine>(engine::EngineProject(folder.filePath(QStringLiteral("data"))));
    platform::registerPlugin<platform::Clipboard>(engine->registrar(), new platform::linux_impl::LinuxClipboard);
    view = new engine::View;
    view->setContent(new QWidget);
    engine->setView(view);
    workspace = ServiceContainer::instance().put(new AddonDetailController(ServiceContainer::instance()), true);
    setLanguage(AppLocale::en, QStringLiteral("en"));
}

void HistoryTest::TearDown()
{
    ServiceContainer::instance().remove<OutputHistoryPopupController>();
    ServiceContainer::instance().remove<AddonDetailController>();
    spin();
    // Downloads still running end before their cache goes.
    EXPECT_TRUE(waitUntil([this] {
        return CanvasPictureLoader::loadsInFlight() == 0 && cache->activeDownloads() == 0 &&
               cache->queuedDownloads() == 0;
    }));
    // Jobs may post results as they finish, so the pool is drained before the next spin.
    backgroundPool()->waitForDone();
    spin();
    // The loader holds a plain pointer to the cache and must let go of it before the cache is
    // destroyed.
    CanvasPictureLoader::setNetworkCache(nullptr);
    cache.reset();
    AddonSettingsHolders::clear();
    ShellServices::reset();
    ZLoaders::resetForTests();
    delete view;
    engine.reset();
    LocaleSettings::instance().setLocale(AppLocale::vi);
    Clock::setInstance(nullptr);
}

void HistoryTest::openAddon(const QString& key, const QJsonObject& extra)
{
    QJsonObject json = extra;
    // The key argument replaces one in the extra fields, while a name given there is kept.
    json.insert(QStringLiteral("key"), key);
    if (!json.contains(QStringLiteral("name")))
        json.insert(QStringLiteral("name"), key);
    workspace->currentAddon.set(AddonModel::fromJson(json));
    workspace->currentAddonKey.set(key);
}

void HistoryTest::spin()
{
    // Handling one event can post another, hence several rounds. Deferred deletes are sent
    // explicitly, since processEvents alone may leave them queued.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

ImageModelPtr HistoryTest::resultImage(const QString& uuid, AddonOutputHistoryPtr history)
{
    ImageModelPtr image = ImageModel::create(uuid);
    image->imageEditedUrl = QStringLiteral("https://cdn.test/") + uuid + QStringLiteral(".png");
    image->outputHistory = std::move(history);
    workspace->workspaceImages.append(image);
    return image;
}

void HistoryTest::setLanguage(AppLocale locale, const QString& code)
{
    LocaleSettings::instance().setLocale(locale);
    // The code is captured by value because the hook outlives this call.
    ShellServices::hooks().languageCode = [code] { return code; };
}

} // namespace zarvi::test
