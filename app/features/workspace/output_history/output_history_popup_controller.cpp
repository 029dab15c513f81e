/*
 * Keeps a single panel in step with the image on the canvas: a request to open it, or a change of
 * the viewed image, stores that image, and rebuild() turns it into a record through
 * resolveHistory() and puts up a new popup. Gaps in a stored record are filled from the reference
 * file on disk first, then from a settings holder that still has the same reference. init()
 * connects to the workspace that exists when it is called; without one the panel follows nothing.
 * Window, anchor and overlay are held in guarded pointers, since each can be destroyed from
 * outside.
 */
#include "features/workspace/output_history/output_history_popup_controller.h"

#include "core/frame.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/output_history/output_history_popup.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/z_image_utils.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <algorithm>

namespace zarvi {

namespace {

// Blank text counts as absent, so callers can fall back with a plain test: "  " gives nullopt and
// " 4 MB " gives "4 MB".
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

bool hasResult(const ImageModelPtr& image)
{
    return image && (image->outputHistory || !image->imageEditedUrl.trimmed().isEmpty());
}

// Tries the localized name, then the add-on's own name, then a fixed word, so the result is never
// blank, even without a workspace or a current add-on.
QString addonNameFor(const AddonDetailController* workspace, const QString& language)
{
    const std::optional<AddonModel> addon = workspace ? workspace->currentAddon.value() : std::nullopt;
    if (addon) {
        const QString localized = addon->getLocalizedName(language).trimmed();
        if (!localized.isEmpty())
            return localized;
        if (!addon->name.trimmed().isEmpty())
            return addon->name.trimmed();
    }
    return QStringLiteral("Addon");
}

// Working copy of a record's reference fields. The two functions below fill only the fields that
// are still empty, so a stored value is never overwritten.
struct ReferenceValues {
    std::optional<QString> path;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> size;

    // The path is left out: it is the key by which the other three are looked up, and nothing here
    // can supply it.
    bool complete() const { return width && height && size; }
};

void completeFromFile(ReferenceValues& values)
{
    if (!values.path)
        return;
    const QFileInfo info(*values.path);
    // A file that has been moved or deleted is no error: the gaps stay open for
    // completeFromHolders().
    if (!info.isFile())
        return;
    if (!values.size)
        values.size = AddonOutputHistory::formatFileSize(info.size());
    // The image is read only when a dimension is missing. A record with width 800 and no height
    // keeps its 800 and takes just the height from the file.
    if (!values.width || !values.height)
        if (const std::optional<QSize> size = ZImageUtils::readImagePixelSizeSync(*values.path)) {
            if (!values.width)
                values.width = size->width();
            if (!values.height)
                values.height = size->height();
        }
}

// Compares text, not files, so two spellings of one location do not match. `path` must arrive
// trimmed, as nonBlank() leaves it, because only the candidates are trimmed here.
bool isReferenceOf(const ImageModelPtr& image, const QString& path)
{
    if (!image || path.isEmpty())
        return false;
    const auto same = [&](const std::optional<QString>& candidate) {
        return candidate && candidate->trimmed() == path;
    };
    return same(image->fullPath) || same(image->originalFullPath) || same(image->imageUrl);
}

// A holder's reference image completes a record only when it is the
// record's own reference: another image chosen since would give another
// image's size.
void completeFromHolders(ReferenceValues& values)
{
    if (values.complete() || !values.path)
        return;
    using Kind = AddonSettingsHolderKind;
    // The first holder with a matching reference ends the search, even if it leaves some values
    // empty.
    for (Kind kind : {Kind::BackgroundReplace, Kind::FashionTryon, Kind::ProductBackground, Kind::HeadSwap}) {
        AddonApplySettings* holder = applySettingsOf(kind);
        if (!holder)
            continue;
        const ImageModelPtr image = holder->referenceImage();
        if (!isReferenceOf(image, *values.path))
            continue;
        // Zero or negative dimensions count as unknown and are not copied into the record.
        if (!values.width && image->imageWidth && *image->imageWidth > 0)
            values.width = int(*image->imageWidth);
        if (!values.height && image->imageHeight && *image->imageHeight > 0)
            values.height = int(*image->imageHeight);
        if (!values.size) {
            // The match may have come from the original path or the URL, so the size is read from
            // the image's own local file, and only if that file exists.
            const QFileInfo file(image->fullPath);
            if (!image->fullPath.isEmpty() && file.isFile())
                values.size = AddonOutputHistory::formatFileSize(file.size());
        }
        return;
    }
}

} // namespace

OutputHistoryPopupController::OutputHistoryPopupController(ServiceContainer& container, QObject* parent)
    : Service(parent), m_container(container)
{
}

OutputHistoryPopupController::~OutputHistoryPopupController()
{
    // The overlay is a widget and no child of this service, so it does not go with the service by
    // itself.
    if (m_overlay)
        delete m_overlay.data();
}

OutputHistoryPopupController& OutputHistoryPopupController::ensure(ServiceContainer& container)
{
    if (OutputHistoryPopupController* found = container.findOrNull<OutputHistoryPopupController>())
        return *found;
    return *container.put(new OutputHistoryPopupController(container), true);
}

OutputHistoryPopupController* OutputHistoryPopupController::existingIn(ServiceContainer& container)
{
    if (!container.hasInstance<OutputHistoryPopupController>())
        return nullptr;
    return container.findOrNull<OutputHistoryPopupController>();
}

AddonDetailController* OutputHistoryPopupController::workspace() const
{
    return AddonDetailController::existingIn(m_container);
}

void OutputHistoryPopupController::setAnchor(QWidget* anchor)
{
    // Setting the same anchor again returns early, which keeps a repeated call from adding a
    // second `destroyed` connection.
    if (m_anchor == anchor)
        return;
    m_anchor = anchor;
    // The connection to a replaced anchor stays in place, so the handler compares addresses: after
    // A was replaced by B, the end of A leaves the panel open.
    if (anchor)
        connect(anchor, &QObject::destroyed, this, [this, anchor] {
            // The button went with its screen: nothing is left to place the
            // panel against. (A widget tells before its guards are cleared.)
            if (!m_anchor || m_anchor.data() == anchor) {
                m_anchor = nullptr;
                removeOverlay();
            }
        });
}

void OutputHistoryPopupController::init()
{
    // The old connections go before the workspace is looked up, so a repeated call never makes one
    // change run the handler twice.
    disconnect(m_follower);
    disconnect(m_workspaceClosed);
    AddonDetailController* workspace = this->workspace();
    if (!workspace)
        return;
    m_follower = connect(&workspace->viewingImage, &ObservableBase::changed, this,
                         &OutputHistoryPopupController::onViewedImageChanged);
    m_workspaceClosed = connect(workspace, &Controller::closed, this, [this] { removeOverlay(); });
}

void OutputHistoryPopupController::onViewedImageChanged()
{
    if (!m_overlay)
        return;
    AddonDetailController* workspace = this->workspace();
    // Two levels can be empty here, the optional and the pointer in it. Both end as a null image,
    // which has no result and closes the panel.
    const ImageModelPtr image =
        workspace && workspace->viewingImage.value() ? *workspace->viewingImage.value() : ImageModelPtr();
    const bool withResult = hasResult(image);
    // Image and verdict are captured now, but the overlay is tested again in the callback, because
    // the panel may have been closed in between.
    afterNextFrame(this, [this, image, withResult] {
        if (!m_overlay)
            return;
        if (!withResult) {
            removeOverlay();
            return;
        }
        m_shownImage = image;
        rebuild();
    });
}

void OutputHistoryPopupController::createAndShowOverlay(QWidget* context, ImageModelPtr image)
{
    // The image is stored first and the old panel removed silently; a removal that is not silent
    // would reset it, and rebuild() would then return without opening anything.
    m_shownImage = image;
    removeOverlay(true);
    if (!image || !context || !context->window())
        return;
    // Must precede rebuild(), which needs m_window. It also puts back the event filter that
    // removeOverlay() has just taken off.
    watchWindow(context->window());
    rebuild();
}

void OutputHistoryPopupController::rebuild()
{
    if (!m_window || !m_shownImage)
        return;
    // An open panel is met here only when the viewed image changed, in a call made after the
    // frame; createAndShowOverlay() has already cleared m_overlay.
    if (m_overlay)
        delete m_overlay.data();
    m_shownHistory = resolveHistory(m_shownImage);
    // The popup keeps the close callback and may call it after this controller is gone, so the
    // callback holds a guarded pointer.
    QPointer<OutputHistoryPopupController> self(this);
    auto* popup = new OutputHistoryPopup(m_container, m_window, m_anchor, m_shownImage, m_shownHistory, [self] {
        if (self)
            self->removeOverlay();
    });
    m_overlay = popup;
    popup->show();
    popup->raise();
    shown.set(true);
}

void OutputHistoryPopupController::removeOverlay(bool silent)
{
    if (m_overlay) {
        // A press inside the layer may be the one that closes it.
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    // Cleared at once although the widget still waits for its deletion, so the other methods
    // already treat the panel as closed.
    m_overlay = nullptr;
    m_shownHistory.reset();
    if (m_window)
        m_window->removeEventFilter(this);
    shown.set(false);
    if (!silent)
        m_shownImage.reset();
}

void OutputHistoryPopupController::didChangeMetrics()
{
    if (!m_overlay || !m_shownImage)
        return;
    afterNextFrame(this, [this] {
        if (!m_overlay || !m_shownImage)
            return;
        if (auto* popup = qobject_cast<OutputHistoryPopup*>(m_overlay.data()))
            popup->place();
    });
}

void OutputHistoryPopupController::watchWindow(QWidget* window)
{
    // Moves the filter when the panel opens on another window. Installing it again on the same
    // window does not double it, since Qt keeps one entry per filter object.
    if (m_window && m_window != window)
        m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
}

bool OutputHistoryPopupController::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes: the resize still goes on to the window.
    if (watched == m_window && event->type() == QEvent::Resize)
        didChangeMetrics();
    return Service::eventFilter(watched, event);
}

void OutputHistoryPopupController::onClose()
{
    removeOverlay();
    disconnect(m_follower);
    disconnect(m_workspaceClosed);
}

std::optional<QString> OutputHistoryPopupController::resolveImageResolution(const ImageModelPtr& image)
{
    if (!image)
        return std::nullopt;
    // Both sides must be positive to be used. A stored 1024 by 0 falls through to the file.
    if (image->imageWidth && image->imageHeight && *image->imageWidth > 0 && *image->imageHeight > 0)
        return AddonOutputHistory::formatResolution(*image->imageWidth, *image->imageHeight);
    QString path = image->addonCanvasDisplayPath().value_or(QString());
    if (path.isEmpty())
        path = image->fullPath;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    if (const std::optional<QSize> size = ZImageUtils::readImagePixelSizeSync(path))
        return AddonOutputHistory::formatResolution(size->width(), size->height());
    return std::nullopt;
}

AddonOutputHistoryPtr OutputHistoryPopupController::resolveHistory(const ImageModelPtr& image) const
{
    if (!image)
        return nullptr;
    const QString language = ShellServices::languageCode();
    const QString name = addonNameFor(workspace(), language);
    if (image->outputHistory) {
        const AddonOutputHistory& stored = *image->outputHistory;
        ReferenceValues values{nonBlank(stored.referenceImagePath), stored.referenceImageWidth,
                               stored.referenceImageHeight, nonBlank(stored.referenceFileSize)};
        // The order sets the priority: the file named in the record comes first, and a holder
        // supplies only what the file could not.
        completeFromFile(values);
        completeFromHolders(values);
        std::optional<QString> resolution = nonBlank(stored.outputResolution);
        if (!resolution)
            resolution = resolveImageResolution(image);
        AddonOutputHistory::Completion completion;
        completion.referenceImagePath = values.path;
        completion.referenceImageWidth = values.width;
        completion.referenceImageHeight = values.height;
        completion.referenceFileSize = values.size;
        return stored.copyWith(name, resolution, completion);
    }
    // No record: the settings may have changed since Apply, so none of them
    // is read; what the image itself tells is all there is.
    AddonOutputHistory known;
    known.addonName = name;
    known.mode = QStringLiteral("template");
    if (image->savedAt)
        known.createdAt = QDateTime::fromMSecsSinceEpoch(*image->savedAt).toLocalTime();
    known.outputResolution = resolveImageResolution(image);
    return std::make_shared<const AddonOutputHistory>(known);
}

// With a 1200 by 800 window, an anchor at left 700 and top 700, and 600 wanted: left is 700 - 430
// = 270, bottom 660, height capped at 520, top 140. With the anchor's top at 300, bottom is 260,
// top is held at 16 and the height shrinks to 244.
QRect OutputHistoryPopupController::panelGeometry(const QRect& anchor, const QSize& window, int wanted)
{
    const int width = std::min(kPanelWidth, std::max(0, window.width() - 2 * kEdgeMargin));
    const int rightmost = window.width() - kPanelWidth - kEdgeMargin;
    // In a window 500 wide, rightmost is -116. The test keeps that case away from std::clamp,
    // whose behavior is undefined when the lower bound exceeds the upper one.
    const int left =
        rightmost < kEdgeMargin ? kEdgeMargin : std::clamp(anchor.left() - kAnchorOffset, kEdgeMargin, rightmost);
    const int bottom = anchor.top() - kGapAboveAnchor;
    int height = std::min(wanted, kPanelMaxHeight);
    const int top = std::max(kEdgeMargin, bottom - height);
    // An anchor near the window's top can put bottom above the margin: anchor top 50 gives bottom
    // 10 against top 16, and the height becomes 0 instead of -6.
    height = std::max(0, bottom - top);
    return {left, top, width, height};
}

} // namespace zarvi
