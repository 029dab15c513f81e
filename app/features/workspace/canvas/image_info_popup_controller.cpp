/*
 * Runs the life of the image-information panel from a button press to its closing. A press starts
 * a coroutine that gathers the facts, and the outcome is kept in m_facts, from which the panel can
 * be rebuilt without reading the file again. An event filter on the button's window triggers that
 * rebuild. setButton has to come before a press, since showFor does nothing without a button, and
 * removeOverlay is the one way an open panel is taken down short of destruction.
 */
#include "features/workspace/canvas/image_info_popup_controller.h"

#include "core/service_container.h"
#include "platform/plugins.h"
#include "platform/system_exif.h"
#include "utils/formatters/z_formatter.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>

namespace zarvi {

ImageInfoPopupController::ImageInfoPopupController(QObject* parent) : Service(parent) {}

ImageInfoPopupController::~ImageInfoPopupController()
{
    // Deleted at once, not later, because the layer's close callback holds this controller's
    // pointer. The guard is null when the layer is already gone.
    if (m_overlay)
        delete m_overlay.data();
}

ImageInfoPopupController& ImageInfoPopupController::ensure(ServiceContainer& container)
{
    if (ImageInfoPopupController* found = container.findOrNull<ImageInfoPopupController>())
        return *found;
    return *container.put(new ImageInfoPopupController, true);
}

ImageInfoPopupController* ImageInfoPopupController::existingIn(ServiceContainer& container)
{
    if (!container.hasInstance<ImageInfoPopupController>())
        return nullptr;
    return container.findOrNull<ImageInfoPopupController>();
}

void ImageInfoPopupController::setButton(QWidget* button)
{
    if (m_button == button)
        return;
    m_button = button;
    // An earlier button stays connected, but while another button is set its destruction changes
    // nothing: the captured pointer, only compared and never dereferenced, no longer matches.
    if (button)
        connect(button, &QObject::destroyed, this, [this, button] {
            // The button went with its screen: its panel goes too. (A widget
            // tells before its guards are cleared.)
            if (!m_button || m_button.data() == button) {
                m_button = nullptr;
                removeOverlay();
            }
        });
}

QCoro::Task<ImageInfoFacts> ImageInfoPopupController::collect(ImageModelPtr image)
{
    ImageInfoFacts facts;
    facts.image = image;
    const QString path = ImageInfoFacts::pathOf(image);
    const QFileInfo file(path);
    // Without a readable path the facts keep their "--" defaults, yet still carry the image, so
    // the panel opens all the same.
    if (path.isEmpty() || !file.isFile())
        co_return facts;
    facts.fileSize = ImageInfoFacts::fileSizeText(file.size());
    facts.format = ImageInfoFacts::formatText(path);
    if (!image->imageWidth || !image->imageHeight) {
        // Not measured yet (the strip thumbnail that measures it is still to
        // be made): the file's header tells, without a decode, and the size
        // is recorded as that thumbnail would.
        const QString own = path;
        auto sizing = inBackground([own] { return image_pixels::headerSize(own); });
        const std::optional<QSize> size = co_await sizing;
        // Checked again after the wait, since the size may have been recorded meanwhile and must
        // not be overwritten.
        if (size && size->width() > 0 && size->height() > 0 && (!image->imageWidth || !image->imageHeight)) {
            image->imageWidth = size->width();
            image->imageHeight = size->height();
        }
    }
    const QDateTime modified = file.lastModified();
    if (modified.isValid())
        facts.date = ZFormatter::formatDateTimeLocale(modified);
    if (auto* system = platform::plugin<platform::SystemExif>()) {
        auto reading = system->readProperties(path);
        const std::optional<QByteArray> output = co_await reading;
        if (output)
            facts.windowsExif = ImageInfoFacts::parseWindowsExif(*output);
    }
    // Reached when there is no system reader, it gave no output, or its output held no fields. The
    // worker tries the file reader first and loads the whole file into memory only if that finds
    // no tags.
    if (facts.windowsExif.isEmpty()) {
        const QString own = path;
        auto reading = inBackground([own] {
            ExifReader::Tags tags = ExifReader::readFile(own);
            if (tags.isEmpty()) {
                QFile bytes(own);
                if (bytes.open(QIODevice::ReadOnly))
                    tags = ExifReader::readBytes(bytes.readAll());
            }
            return tags;
        });
        facts.exif = co_await reading;
    }
    co_return facts;
}

void ImageInfoPopupController::press(ImageModelPtr image)
{
    if (image)
        launch(showFor(std::move(image)));
}

QCoro::Task<> ImageInfoPopupController::showFor(ImageModelPtr image)
{
    if (!image || !m_button)
        co_return;
    // Two quick presses take generations 1 and 2. If the first collection ends last, it compares 1
    // with 2 and leaves the second one's panel alone.
    const quint64 generation = ++m_generation;
    auto collecting = whileOpen(collect(image));
    ImageInfoFacts facts = co_await collecting;
    if (generation != m_generation || !m_button || !m_button->isVisible())
        co_return;
    m_facts = std::move(facts);
    createAndShowOverlay();
}

void ImageInfoPopupController::createAndShowOverlay()
{
    if (!m_facts.image || !m_button || !m_button->window())
        return;
    // Silent, because m_facts is needed a few lines below to build the new layer. A rebuild
    // therefore sets open to false and then to true again.
    removeOverlay(true);
    QWidget* window = m_button->window();
    if (m_window != window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
    }
    // Installing the same filter again does not double it; Qt moves it to the front, so a rebuild
    // on the same window is harmless.
    window->installEventFilter(this);
    // The panel never outlives this controller (its destructor deletes it).
    auto* layer = new ImageInfoPopup(window, m_button, m_facts, [this] { removeOverlay(); });
    m_overlay = layer;
    layer->show();
    layer->raise();
    open.set(true);
}

void ImageInfoPopupController::removeOverlay(bool silent)
{
    if (m_overlay) {
        m_overlay->hide();
        // Deferred, as the close callback can run inside the layer's own event handler. Clearing
        // the guard lets a new layer take its place before the old one is deleted.
        m_overlay->deleteLater();
    }
    m_overlay = nullptr;
    open.set(false);
    if (!silent)
        m_facts = ImageInfoFacts{};
}

void ImageInfoPopupController::didChangeMetrics()
{
    // Built again for the button's new place.
    if (m_overlay && m_facts.image)
        createAndShowOverlay();
}

bool ImageInfoPopupController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        didChangeMetrics();
    return Service::eventFilter(watched, event);
}

void ImageInfoPopupController::onClose()
{
    if (m_window)
        m_window->removeEventFilter(this);
    removeOverlay();
}

} // namespace zarvi
