/*
 * Works out what one tile of the image strip should show, paints it and turns presses on it into
 * operations. stripTileStateFor gathers tracker, workspace and apply queue into a plain state;
 * refreshState compares that with the previous one, and a difference leads to a repaint and, where
 * needed, a picture load or a newly composed base. paintEvent draws from the stored state, the
 * clock and the pulse start times. Loads and compositions run as coroutines in the tile's scope
 * and can finish after setImage has given the tile another image, so each checks a generation or a
 * key before it stores its result.
 */
#include "features/workspace/screen/image_addon_item.h"

#include "common/widgets/z_accessible.h"
#include "common/widgets/z_svg_icon.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_mask_paint_rules.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/job_tracking/addon_process_management_controller.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "localization/locale_settings.h"
#include "utils/helpers/background_task.h"
#include "utils/image/render_photo_thumbnail_url.h"
#include "utils/popups/z_full_screen_loader.h"
#include "utils/theme/z_app_theme.h"

#include <QEasingCurve>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

namespace zarvi {

namespace {

const QColor kTileBackground = QColor(0x1F, 0x1F, 0x22);
const QColor kSelectedGreen = QColor(0x22, 0xC5, 0x5E);
const QColor kLabelGrey = QColor(0xA3, 0xA3, 0xA3);

bool isWebAddress(const QString& path)
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

// The side of the picture area in device pixels: the 90 px tile less 2 px on each side is 86,
// times the screen ratio, rounded up. A ratio of 1.25 gives 107.5 and so 108. No widget, or a
// ratio of zero or less, counts as 1.
int tilePicturePx(const QWidget* widget)
{
    const double ratio = widget ? widget->devicePixelRatioF() : 1.0;
    return int(std::ceil((ImageAddonItem::kSize - 4) * (ratio > 0 ? ratio : 1.0)));
}

// Dereferences `image`, so it must not be null; stripPictureSourceFor checks that before it gets
// here. The canvas path is tried only when there is no original path at all, not when the
// original's file is missing. The existence test asks the file system on each call.
std::optional<QString> localDisplayPath(const ImageModelPtr& image)
{
    std::optional<QString> path = addonOriginalDisplayPath(image);
    if (!path)
        path = image->addonCanvasDisplayPath();
    if (!path || path->startsWith(QLatin1String("http")) || !QFileInfo::exists(*path))
        return std::nullopt;
    return path;
}

// Carries two places at once: the address of a square thumbnail and, if one exists on disk, a
// local file. loadPicture shows the file while the address loads and returns to it when the fetch
// fails. An empty `fallbackFile` means there is none.
StripPictureSource networkSource(const ImageModelPtr& image, const QString& url, int thumbnailPx)
{
    StripPictureSource source;
    source.kind = StripPictureSource::Kind::network;
    source.location = buildRenderPhotoThumbnailUrl(url.trimmed(), {.width = thumbnailPx, .height = thumbnailPx});
    source.fallbackFile = localDisplayPath(image).value_or(QString());
    return source;
}

// The tile's outline and the picture's rounded clip inside it; the same for
// every tile, so made once.
const QPainterPath& tileOutline()
{
    static const QPainterPath path = [] {
        QPainterPath p;
        p.addRoundedRect(QRectF(0, 0, ImageAddonItem::kSize, ImageAddonItem::kSize), ImageAddonItem::kRadius,
                         ImageAddonItem::kRadius);
        return p;
    }();
    return path;
}

const QPainterPath& pictureClip()
{
    static const QPainterPath path = [] {
        QPainterPath p;
        p.addRoundedRect(QRectF(2, 2, ImageAddonItem::kSize - 4, ImageAddonItem::kSize - 4), 10, 10);
        return p;
    }();
    return path;
}

} // namespace

// ---- rules -----------------------------------------------------------------

std::optional<StripPrimaryJob> primaryInFlightForImage(const AddonProcessManagementController& tracker,
                                                       const QString& rawUuid)
{
    const QString uuid = rawUuid.trimmed();
    if (uuid.isEmpty())
        return std::nullopt;
    QList<StripPrimaryJob> candidates;
    // The tracker can hold the same state object under the image's uuid and under a process id.
    // Comparing the pointers finds that process id, which a later cancel needs; if no process has
    // this state, the uuid itself serves as the id.
    if (const ProcessStatePtr* own = tracker.processStatesByUuid.find(uuid); own && *own) {
        QString id = uuid;
        for (const QString& processId : tracker.processStates.keys()) {
            if (tracker.processStates.value(processId) == *own) {
                id = processId;
                break;
            }
        }
        candidates.append({id, *own});
    }
    // 4K exports are told apart by their slug, whatever their message says.
    const auto isExport = [&tracker](const QString& processId) {
        return tracker.isExport4kProcess(processId) || tracker.addonServiceSlugForProcess(processId).value_or(
                                                           QString()) == AddonProcessManagementController::kExport4kKey;
    };
    // Then every process that lists this uuid, which covers jobs over several images. The job
    // found above may be added a second time; that changes nothing, since an equal rank never
    // replaces the earlier candidate.
    for (const QString& processId : tracker.processStates.keys()) {
        if (isExport(processId))
            continue;
        const std::optional<QStringList> uuids = tracker.uuidsForAddonProcess(processId);
        if (!uuids || !uuids->contains(uuid))
            continue;
        candidates.append({processId, tracker.processStates.value(processId)});
    }
    std::optional<StripPrimaryJob> best;
    // Rank 0 is a job with progress, rank 1 one still at zero, and 2 lets the first valid
    // candidate win. Only a strictly lower rank replaces the best: with the candidates at 0, 0.3
    // and 0.6, the one at 0.3 is returned, not the furthest.
    int bestRank = 2;
    for (const StripPrimaryJob& candidate : candidates) {
        const ProcessState* state = candidate.state.get();
        // Exports are tested again because the state found under the image's own uuid did not pass
        // through the filter of the loop above. Jobs that failed or reached a terminal status are
        // no longer in flight.
        if (!state || isExport(candidate.processId) || state->isError.value() || state->terminalStatus.hasValue() ||
            state->message.value() == AddonProcessManagementController::kExport4kMessage)
            continue;
        const int rank = state->progress.value() > 0 ? 0 : 1;
        if (rank < bestRank) {
            best = candidate;
            bestRank = rank;
        }
    }
    return best;
}

// The first source that exists wins: the edited result if preferred, the strip's own file, the
// original's display path, the canvas path, the uploaded image. With none of them the source is
// returned as constructed. Apart from networkSource's fallback file, nothing is checked on disk
// here; an unreadable file is dealt with in loadPicture.
StripPictureSource stripPictureSourceFor(const ImageModelPtr& image, bool preferEdited, int thumbnailPx)
{
    StripPictureSource source;
    if (!image)
        return source;
    if (preferEdited && !image->imageEditedUrl.trimmed().isEmpty())
        return networkSource(image, image->imageEditedUrl, thumbnailPx);
    if (std::optional<QString> strip = image->stripDisplayPath()) {
        source.kind = StripPictureSource::Kind::file;
        source.location = *strip;
        return source;
    }
    std::optional<QString> path = addonOriginalDisplayPath(image);
    if (!path)
        path = image->addonCanvasDisplayPath();
    if (!path) {
        const QString url = image->imageUrl.value_or(QString()).trimmed();
        if (!url.isEmpty())
            return networkSource(image, url, thumbnailPx);
        return source;
    }
    // A display path may itself be a web address; it must go through the thumbnail fetch, as the
    // file decoder would be handed an address otherwise.
    if (isWebAddress(*path))
        return networkSource(image, *path, thumbnailPx);
    source.kind = StripPictureSource::Kind::file;
    source.location = *path;
    return source;
}

// Takes a snapshot without changing anything. The order of the assignments matters, since later
// fields are derived from earlier ones. If the tracker, the workspace or the image is absent, the
// default state is returned with `trackerRegistered` false, and paintEvent then leaves the tile
// empty.
StripTileState stripTileStateFor(ServiceContainer& container, const ImageModelPtr& image)
{
    StripTileState s;
    AddonProcessManagementController* tracker = AddonProcessManagementController::existingIn(container);
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    if (!tracker || !workspace || !image)
        return s;
    s.trackerRegistered = true;
    const QString uuid = image->uuid.trimmed();
    const AddonLocalApplyQueueController* queue = AddonLocalApplyQueueController::existingIn(container);
    s.working = !uuid.isEmpty() && tracker->isAddonUiWorkingForImage(uuid);
    s.inQueue = addonImageInLocalApplyQueue(queue, uuid);
    // Working excludes waiting, so a tile whose image has both a running job and a queued one
    // shows the running job.
    s.waiting = !s.working && addonImageWaitingForApply(queue, uuid, tracker);
    const std::optional<StripPrimaryJob> primary = primaryInFlightForImage(*tracker, uuid);
    s.hasPrimary = primary.has_value();
    s.primaryProcessId = primary ? primary->processId : QString();
    // The ring and the queue phase are read only while the image counts as working. A job found
    // for an idle image still sets `hasPrimary`, but draws no ring.
    const ProcessState* shown = s.working && primary ? primary->state.get() : nullptr;
    s.queueWait = shown && shown->addonProgressDisplayPhase() == AddonProgressDisplayPhase::queueWait;
    s.prepping = workspace->isPreppingForImage(image);
    s.uploading = workspace->isUploadingForImage(image);
    s.detecting = workspace->isDetectingForImage(image);
    s.dimmed = s.working || s.waiting;
    s.localWork = s.prepping || s.uploading || s.detecting;
    const QString addonKey = workspace->currentAddonKey.value().value_or(QString());
    s.preferEdited = addonStripPreferEditedResult(addonKey, image, s.prepping, s.uploading, s.dimmed);
    // The close button needs something it can end: a queue entry or a job with an id. While the
    // image is prepared, uploaded or detected it is withheld, even if the tile is dimmed.
    s.dismissible = s.dimmed && !s.localWork && (s.inQueue || s.hasPrimary);
    if (isMaskPaintingAddon(addonKey) && !uuid.isEmpty())
        if (MaskPaintInteraction* masks = resolveMaskPaintInteraction(container))
            s.maskBadge = masks->stateFor(uuid).has_value();
    // A job that the server still holds in its queue counts as working, yet it is labelled as
    // waiting.
    if (s.working)
        s.label = s.queueWait ? StripTileState::Label::waiting : StripTileState::Label::processing;
    else if (s.waiting)
        s.label = StripTileState::Label::waiting;
    if (shown) {
        // The inputs are stored, not a finished fraction, so the ring can advance with the clock
        // between two refreshes.
        s.ring = AddonServerEtaProgressInputs::fromProcessState(s.primaryProcessId, *shown);
        s.showsRing = s.ring.isMeasurable();
    }
    s.deleteMode = workspace->isDeleteMode.value();
    s.deleteMarked = s.deleteMode && workspace->isDeleteImageSelected(image);
    s.viewed = workspace->isImageCurrentlyViewed(image);
    s.selected = workspace->isImageInSelectedStrip(image);
    return s;
}

// The queue entry takes precedence, and the function returns even when the queue no longer exists.
// So for an image that is queued and also has a running job, one click removes the queued item and
// leaves the job alone.
void dismissStripTask(ServiceContainer& container, bool inQueue, const QString& processId, const QString& rawUuid)
{
    const QString uuid = rawUuid.trimmed();
    if (uuid.isEmpty())
        return;
    if (inQueue) {
        if (AddonLocalApplyQueueController* queue = AddonLocalApplyQueueController::existingIn(container))
            queue->removeQueuedItemByUuid(uuid);
        return;
    }
    if (!processId.trimmed().isEmpty())
        if (AddonProcessManagementController* tracker = AddonProcessManagementController::existingIn(container))
            tracker->cancelAddonProcess(processId.trimmed()); // not awaited
}

// A triangle wave of 2400 ms, eased: up to 1 in the first 1200 ms and back to 0 in the next. After
// 300 ms t is 0.25 and the result 0.0625; after 600 ms and again after 1800 ms it is 0.5. A start
// later than `nowMs` counts as phase 0, and no start gives 0.
double StripTileAnimations::pulse(const std::optional<qint64>& sinceMs, qint64 nowMs)
{
    if (!sinceMs)
        return 0;
    constexpr qint64 kLeg = 1200;
    const qint64 phase = std::max<qint64>(0, nowMs - *sinceMs) % (2 * kLeg);
    const double t = phase < kLeg ? double(phase) / kLeg : 2.0 - double(phase) / kLeg;
    return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
}

// ---- ImageAddonItem --------------------------------------------------------

ImageAddonItem::ImageAddonItem(ServiceContainer& container, ImageModelPtr image, StripTileAnimations* animations,
                               QWidget* parent, std::optional<QColor> backdrop)
    : QWidget(parent),
      m_container(container),
      m_image(std::move(image)),
      m_animations(animations),
      m_backdrop(backdrop ? std::optional<QRgb>(backdrop->rgb()) : std::nullopt)
{
    setObjectName(QStringLiteral("imageAddonItem"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    // Read once, when the tile is built; a tile that is reused for another image keeps this value.
    if (AddonDetailController* holder = workspace())
        m_allowMultiSelect = holder->allowMultiSelect.value();
    // The functions below read `m_state` when they are called, so the selection and the
    // description need no update of their own when the state changes.
    ZAccessibleControl control = ZAccessibleControl::button([this] { tap(); });
    control.selected = [this] { return m_state.selected || m_state.viewed; };
    control.description = [this] { return accessibleState(); };
    makeAccessible(this, std::move(control));
    // The name is stored as finished text and has to be made again in the new language; the
    // description is composed whenever it is asked for.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { nameForAccessibility(); });
    nameForAccessibility();
    // Comes last, because a changed state is announced through the accessible control set up
    // above.
    refreshState();
}

// The running or waiting job comes first, then an upload, then the finished result, so an image
// edited earlier is not called done while it is processed again. The percentage is the one the
// ring shows: a fraction of 0.426 reads as 43%.
QString ImageAddonItem::accessibleState() const
{
    const Translations& tr = t();
    if (m_state.label == StripTileState::Label::processing) {
        QString text = tr.addons().imageStripProcessing();
        if (m_state.showsRing)
            text += QStringLiteral(" %1%").arg(qRound(shownRingFraction() * 100));
        return text;
    }
    if (m_state.label == StripTileState::Label::waiting)
        return tr.addons().imageStripWaiting();
    if (m_state.uploading)
        return tr.accessibility().uploading();
    if (m_image && !m_image->imageEditedUrl.trimmed().isEmpty())
        return tr.addons().done();
    return {};
}

void ImageAddonItem::nameForAccessibility()
{
    QString file;
    if (m_image)
        file = m_image->originalFileName.value_or(m_image->fileName.value_or(QString()));
    setAccessibleText(this, t().accessibility().photoTile({.name = file}));
}

ImageAddonItem::~ImageAddonItem() = default;

void ImageAddonItem::setImage(ImageModelPtr image, StripTileAnimations* animations)
{
    // Set before the early return: the same image may come with another entry of the pulse table,
    // and the old pointer must not be kept.
    m_animations = animations;
    if (image == m_image)
        return;
    m_image = std::move(image);
    nameForAccessibility();
    // Without this the former image's picture would stay in the tile until the new one has loaded.
    m_picture = QImage();
    // With an empty state, refreshState compares the new image with nothing. A file or network
    // source is then loaded even if it equals the one the tile had before.
    m_state = {};
    refreshState();
}

// Returns whether anything visible changed, so a caller can refresh many tiles and have only the
// changed ones repainted. Called again with nothing new, it starts no load.
bool ImageAddonItem::refreshState()
{
    StripTileState next = stripTileStateFor(m_container, m_image);
    if (next.primaryProcessId != m_state.primaryProcessId)
        m_ringTimeFraction = 0; // another job: its own share
    if (next.trackerRegistered)
        next.picture = stripPictureSourceFor(m_image, next.preferEdited,
                                             StripThumbnailLoader::networkThumbnailPx(devicePixelRatioF()));
    // The second condition covers a new tile whose source equals the default one: generation 0
    // means loadPicture has never run, so it has to run once for the picture to count as settled.
    const bool pictureChanged = next.picture != m_state.picture || (!m_pictureSettled && m_pictureGeneration == 0);
    const bool changed = !(next == m_state) || pictureChanged;
    // Stored before the calls below, since updateAnimations, loadPicture and prepareBase all read
    // `m_state`.
    m_state = std::move(next);
    updateAnimations();
    if (pictureChanged && m_state.trackerRegistered)
        loadPicture();
    if (changed) {
        prepareBase(); // the dimming may have changed
        update();
        announceAccessibleChange(this);
    }
    return changed;
}

// A start time is set only when there is none, so a refresh in mid-pulse does not begin the pulse
// again. Clearing it when the work ends lets the next work start from zero. Preparing and
// uploading share one start time, so the veil does not jump when one follows the other.
void ImageAddonItem::updateAnimations()
{
    if (!m_animations)
        return;
    const qint64 now = Clock::instance().monotonicMs();
    if (m_state.prepping || m_state.uploading) {
        if (!m_animations->uploadSinceMs)
            m_animations->uploadSinceMs = now;
    } else {
        m_animations->uploadSinceMs.reset();
    }
    if (m_state.detecting) {
        if (!m_animations->detectSinceMs)
            m_animations->detectSinceMs = now;
    } else {
        m_animations->detectSinceMs.reset();
    }
}

void ImageAddonItem::animationTick()
{
    // A ring that follows the estimate moves with the clock too.
    if ((m_animations && m_animations->running()) || (m_state.working && m_state.showsRing && m_state.ring.progressEndAt))
        update();
}

void ImageAddonItem::loadPicture()
{
    // Makes every load still under way outdated: it compares its own number with this one after
    // waiting and drops its result if they differ.
    const quint64 generation = ++m_pictureGeneration;
    m_pictureSettled = false;
    const StripPictureSource source = m_state.picture;
    const int side = tilePicturePx(this);
    std::optional<QString> fileKey;
    if (source.kind == StripPictureSource::Kind::file) {
        // A picture already decoded shows at once, without a turn of the loop.
        fileKey = StripThumbnailLoader::fileKey(source.location, side);
        if (std::optional<QImage> cached = fileKey ? StripThumbnailLoader::cached(*fileKey) : std::nullopt) {
            m_picture = *cached;
            m_pictureSettled = true;
            prepareBase();
            update();
            return;
        }
    }
    // Counts as settled at once, so paintEvent draws the placeholder icon and no spinner.
    if (source.kind == StripPictureSource::Kind::placeholder) {
        m_picture = QImage();
        m_pictureSettled = true;
        update();
        return;
    }
    const ImageModelPtr image = m_image;
    const int networkPx = StripThumbnailLoader::networkThumbnailPx(devicePixelRatioF());
    // The lambda captures nothing and takes everything by value as parameters, because a
    // coroutine's parameters live in its frame while captures would be gone with the lambda object
    // after the first suspension. The copies also keep the load tied to the image and source it
    // began with.
    m_scope.launch([](ImageAddonItem* self, quint64 generation, StripPictureSource source, int side, int networkPx,
                      ImageModelPtr image, std::optional<QString> fileKey) -> QCoro::Task<> {
        // Every awaitable is named first: g++ 12 destroys temporaries of an
        // awaited expression twice.
        std::optional<QImage> picture;
        if (source.kind == StripPictureSource::Kind::file) {
            // The base for the tile's dimming is composed in the decode's own
            // job.
            const BaseKey wanted = self->baseKey();
            ++self->m_baseCompositions;
            auto decoding = StripThumbnailLoader::decodeFileAnd(
                source.location, side,
                [wanted](const QImage& decoded) { return composeBase(decoded, wanted); },
                fileKey);
            std::optional<StripThumbnailLoader::Decoded> decoded = co_await self->m_scope.whileOpen(std::move(decoding));
            if (decoded) {
                picture = decoded->picture;
                if (generation == self->m_pictureGeneration && !decoded->made.isNull()) {
                    self->m_picture = decoded->picture;
                    const BaseKey made{self->m_picture.cacheKey(), wanted.dimmed, wanted.ratio, wanted.backdrop};
                    // If the tile was dimmed or moved to a screen with another ratio during the
                    // decode, the keys differ and the composed base is not taken over; prepareBase
                    // at the end then asks for a fitting one.
                    if (self->baseKey() == made) {
                        self->m_base = QPixmap::fromImage(std::move(decoded->made));
                        self->m_baseKey = made;
                    }
                }
            }
            if (!picture) {
                // The strip thumbnail or display file cannot be read: the
                // original, then the uploaded image, then the placeholder.
                const QString original = image->originalFullPath.value_or(image->fullPath);
                if (!original.isEmpty() && original != source.location && QFileInfo::exists(original)) {
                    auto again = StripThumbnailLoader::decodeFile(original, side);
                    picture = co_await self->m_scope.whileOpen(std::move(again));
                } else {
                    const QString url = image->imageUrl.value_or(QString()).trimmed();
                    if (!url.isEmpty()) {
                        const QString thumbnail =
                            buildRenderPhotoThumbnailUrl(url, {.width = networkPx, .height = networkPx});
                        auto fetching = StripThumbnailLoader::fetchNetwork(thumbnail, side);
                        picture = co_await self->m_scope.whileOpen(std::move(fetching));
                    }
                }
            }
        } else {
            if (!source.fallbackFile.isEmpty()) {
                // The local file stands in while the address loads.
                auto decoding = StripThumbnailLoader::decodeFile(source.fallbackFile, side);
                std::optional<QImage> local = co_await self->m_scope.whileOpen(std::move(decoding));
                // A newer load has begun: stop before fetching an address whose result would be
                // dropped.
                if (generation != self->m_pictureGeneration)
                    co_return;
                if (local) {
                    self->m_picture = *local;
                    self->prepareBase();
                    self->update();
                }
            }
            auto fetching = StripThumbnailLoader::fetchNetwork(source.location, side);
            picture = co_await self->m_scope.whileOpen(std::move(fetching));
            if (!picture && !source.fallbackFile.isEmpty()) {
                auto decoding = StripThumbnailLoader::decodeFile(source.fallbackFile, side);
                picture = co_await self->m_scope.whileOpen(std::move(decoding));
            }
        }
        if (generation != self->m_pictureGeneration)
            co_return;
        // The previous picture stays until the new one is ready; a failure
        // ends on the placeholder.
        self->m_picture = picture.value_or(QImage());
        self->m_pictureSettled = true;
        // For a file whose base came with the decode this does nothing: the copy of the picture
        // has the same cache key, so the base still fits.
        self->prepareBase();
        self->update();
    }(this, generation, source, side, networkPx, image, fileKey));
}

bool ImageAddonItem::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The help text belongs to the close button alone. Over the rest of the tile a text still
        // open is hidden, and the event counts as handled in both cases.
        if (m_state.dismissible && closeButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(),
                               LocaleSettings::instance().currentTranslations().general().taskManagerDismissRow(),
                               this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ImageAddonItem::mousePressEvent(QMouseEvent* event)
{
    // Accepted for every button, so the press does not go on to the parent and the matching
    // release comes to this tile.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_longPressFired = false;
    // `m_pressed` is already set, so the release still counts, but holding the close button down
    // does not start a long press.
    if (m_state.dismissible && closeButtonRect().contains(event->position().toPoint()))
        return;
    m_longPress = Clock::instance().start(kLongPressMs, this, [this] {
        if (!m_pressed)
            return;
        // Set even where multi-selection is off: a long hold then does nothing at all, and its
        // release is not taken for a tap.
        m_longPressFired = true;
        if (!m_allowMultiSelect)
            return;
        if (AddonDetailController* holder = workspace())
            holder->onImageLongPress(m_image);
    });
}

void ImageAddonItem::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
}

void ImageAddonItem::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        showContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    m_longPress.reset();
    // A release outside the tile gives the click up, as does a long press that has already fired.
    if (m_longPressFired || !rect().contains(event->position().toPoint()))
        return;
    // Asked before tap(), since the close button lies within the tile and the click would
    // otherwise open or select the image too.
    if (m_state.dismissible && closeButtonRect().contains(event->position().toPoint())) {
        dismissStripTask(m_container, m_state.inQueue, m_state.primaryProcessId, m_image ? m_image->uuid : QString());
        return;
    }
    tap();
}

AddonDetailController* ImageAddonItem::workspace() const
{
    return AddonDetailController::existingIn(m_container);
}

// Shared by the mouse and the accessible press. Delete mode is asked first, so it wins if select
// mode is on as well.
void ImageAddonItem::tap()
{
    AddonDetailController* holder = workspace();
    if (!holder)
        return;
    if (holder->isDeleteMode.value())
        holder->onImageDeleteTap(m_image);
    else if (holder->isSelectMode.value())
        holder->onImageSelect(m_image);
    else
        holder->onImageTap(m_image);
}

// Once the press is cleared, the release that follows is ignored and a long press still pending
// does not act.
void ImageAddonItem::cancelPress()
{
    m_pressed = false;
    m_longPress.reset();
}

void ImageAddonItem::showContextMenu(const QPoint& globalPos)
{
    Navigator* navigator = Navigator::current();
    if (!navigator)
        return;
    // The menu is placed in the navigator's coordinates, not in those of the tile or the screen.
    const QPoint at = navigator->mapFromGlobal(globalPos);
    // The menu keeps its entries as plain functions, which no scope or
    // connection context of this tile ends: the entry asks itself.
    QPointer<ImageAddonItem> self(this);
    ZPopupMenuEntry entry;
    entry.text = LocaleSettings::instance().currentTranslations().addons().deleteImage();
    entry.iconPath = kTrashIcon;
    entry.destructive = true;
    // The entry deletes nothing by itself; it enters delete mode with this image. It uses the
    // image the tile holds when the entry is tapped.
    entry.onTap = [self] {
        if (!self)
            return;
        if (AddonDetailController* holder = self->workspace())
            holder->enterDeleteMode(self->m_image);
    };
    ZFullScreenLoader::openCustomPopupMenu(QRect(at, QSize(1, 1)), {entry});
}

// The angle comes from the clock alone, one turn a second, so there is no state to keep and all
// spinners turn together: at 250 ms into a second the arc starts at 90 degrees. Qt counts in
// sixteenths of a degree and anticlockwise, hence the factor 16 and the minus sign.
void ImageAddonItem::paintSpinner(QPainter& painter, const QRectF& box, int size, const QColor& colour) const
{
    const qint64 now = Clock::instance().monotonicMs();
    const QRectF ring(box.center().x() - size / 2.0, box.center().y() - size / 2.0, size, size);
    QPen pen(colour, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const int start = int((now % 1000) * 360 / 1000);
    painter.drawArc(ring.adjusted(2, 2, -2, -2), -start * 16, 270 * 16);
}

// The share of time passed never falls during a job: if a new estimate lowers it from 0.40 to
// 0.35, 0.40 is kept. refreshState sets it back to 0 for another job. Both the ring and the
// accessible description come through here, so they agree.
double ImageAddonItem::shownRingFraction() const
{
    m_ringTimeFraction = std::max(m_ringTimeFraction, m_state.ring.timeFraction());
    return m_state.ring.merged(m_ringTimeFraction);
}

void ImageAddonItem::paintRing(QPainter& painter, const QRectF& box) const
{
    const QRectF ring(box.center().x() - 14, box.center().y() - 14, 28, 28);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 3));
    painter.drawEllipse(ring.adjusted(2, 2, -2, -2));
    QPen pen(Qt::white, 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Starts at the top, 90 degrees in Qt's count, and runs clockwise through the negative span: a
    // fraction of 0.25 gives -1440 sixteenths, a quarter turn.
    painter.drawArc(ring.adjusted(2, 2, -2, -2), 90 * 16, -int(shownRingFraction() * 360 * 16));
}

// Used for direct painting and by composeBase, so that a tile looks alike whether or not its base
// is ready. It must not touch the tile's members, as composeBase runs in the background.
void ImageAddonItem::paintPicture(QPainter& painter, const QImage& picture, bool dimmed)
{
    painter.fillPath(tileOutline(), kTileBackground);
    const QRectF inner = QRectF(0, 0, kSize, kSize).adjusted(2, 2, -2, -2);
    painter.save();
    painter.setClipPath(pictureClip());
    painter.setOpacity(dimmed ? 0.5 : 1.0);
    // The picture fills the square and its longer side is cut off evenly: 300 x 200 becomes 129 x
    // 86, and the clip removes 21.5 px on the left and on the right.
    const QSizeF size = QSizeF(picture.size()).scaled(inner.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(inner.center().x() - size.width() / 2, inner.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.drawImage(target, picture);
    painter.restore();
}

// Runs in background jobs and therefore works only from its arguments and the two shared paths;
// anything else that affects the result has to become part of BaseKey.
QImage ImageAddonItem::composeBase(const QImage& picture, const BaseKey& key)
{
    const qreal ratio = key.ratio;
    // Rounded up so that the image covers the whole tile: 90 px at a ratio of 1.25 is 112.5 and
    // becomes 113.
    const int side = int(std::ceil(kSize * ratio));
    QImage base(side, side, QImage::Format_ARGB32_Premultiplied);
    base.setDevicePixelRatio(ratio);
    base.fill(Qt::transparent);
    QPainter painter(&base);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPicture(painter, picture, key.dimmed);
    painter.end();
    if (!key.backdrop) {
        // The pixels alone: an image painted on keeps its paint engine, which
        // would otherwise be torn down on the UI thread with the tile's base.
        return base.copy();
    }
    // The transparent base blended over the backdrop as a frame blends it
    // over the band: the same pixels, every one of them opaque, so a frame
    // copies them.
    QImage flat(side, side, QImage::Format_ARGB32_Premultiplied);
    flat.fill(QColor::fromRgb(*key.backdrop));
    QPainter blend(&flat);
    blend.drawImage(0, 0, base);
    blend.end();
    QImage opaque = flat.convertToFormat(QImage::Format_RGB32);
    opaque.setDevicePixelRatio(ratio);
    return opaque;
}

// The base is never marked as outdated. It fits only as long as its key equals the present one, so
// a new picture, dimming or screen ratio rules it out by itself.
bool ImageAddonItem::hasComposedBase() const
{
    return !m_base.isNull() && m_baseKey == baseKey();
}

ImageAddonItem::BaseKey ImageAddonItem::baseKey() const
{
    const qreal ratio = devicePixelRatioF();
    return {m_picture.cacheKey(), m_state.dimmed, ratio > 0 ? ratio : 1.0, m_backdrop};
}

// Asks for the base ahead of the next frame, so that a paint finds it ready as often as possible
// instead of scaling and clipping the picture on the UI thread.
void ImageAddonItem::prepareBase()
{
    if (m_state.trackerRegistered && !m_picture.isNull() && !hasComposedBase())
        composeBaseInBackground();
}

void ImageAddonItem::composeBaseInBackground()
{
    const BaseKey key = baseKey();
    // paintEvent asks again with every frame that finds no fitting base; this keeps one request
    // from being started many times.
    if (m_composing && *m_composing == key)
        return;
    m_composing = key;
    ++m_baseCompositions;
    m_scope.launch([](ImageAddonItem* self, BaseKey key, QImage picture) -> QCoro::Task<> {
        auto composing = inBackground([picture, key] { return composeBase(picture, key); });
        QImage base = co_await self->m_scope.whileOpen(std::move(composing));
        // A later request has taken over. Its mark in `m_composing` has to stay, so this one
        // leaves without clearing it.
        if (!self->m_composing || !(*self->m_composing == key))
            co_return;
        // Cleared before the next check, so that a result that no longer fits does not block a new
        // request for the same key.
        self->m_composing.reset();
        if (!(self->baseKey() == key))
            co_return;
        // The same pixels as the frame painted meanwhile: no repaint.
        self->m_base = QPixmap::fromImage(std::move(base));
        self->m_baseKey = key;
    }(this, key, m_picture));
}

void ImageAddonItem::paintEvent(QPaintEvent*)
{
    ++m_repaints;
    if (!m_state.trackerRegistered)
        return; // no tracker: an empty box
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect());
    const StripTileState& s = m_state;

    // 1. base and thumbnail
    const QRectF inner = box.adjusted(2, 2, -2, -2);
    const QPainterPath& clip = pictureClip();
    if (!m_picture.isNull()) {
        if (hasComposedBase()) {
            painter.drawPixmap(0, 0, m_base);
        } else {
            paintPicture(painter, m_picture, s.dimmed);
            // This frame paints the picture directly and does not wait.
            composeBaseInBackground(); // for the next frames
        }
    } else {
        painter.fillPath(tileOutline(), kTileBackground);
        painter.save();
        painter.setClipPath(clip);
        painter.setOpacity(s.dimmed ? 0.5 : 1.0);
        painter.fillRect(inner, zPalette().surfaceField);
        // The spinner is for a network picture still loading. A file not yet decoded shows the
        // placeholder icon, as does any picture that failed.
        if (m_pictureSettled || s.picture.kind != StripPictureSource::Kind::network) {
            ZSvgIcon::paint(painter, kPlaceholderIcon, QRectF(inner.center().x() - 14, inner.center().y() - 14, 28, 28),
                            zPalette().iconGrey);
        } else {
            paintSpinner(painter, inner, 22, zPalette().iconGrey);
        }
        painter.restore();
    }

    // 2, 3. waiting and working veils
    if (s.waiting || s.working) {
        painter.fillPath(clip, QColor(0, 0, 0, 128));
        if (s.working && s.showsRing)
            paintRing(painter, inner);
        else
            paintSpinner(painter, inner, 28, Qt::white);
    }
    // 4, 5. pulsing veils of local work
    const qint64 now = Clock::instance().monotonicMs();
    auto pulseVeil = [&](double value, const QString& icon) {
        painter.save();
        painter.setOpacity(value);
        // The painter's opacity multiplies the colour's own alpha: at a pulse of 0.5 the veil
        // covers about 43 %, since 217 of 255 is 0.85.
        painter.fillPath(clip, QColor(0x11, 0x11, 0x11, 217));
        ZSvgIcon::paint(painter, icon, QRectF(inner.center().x() - 14, inner.center().y() - 14, 28, 28), Qt::white);
        painter.restore();
    };
    // The lower bound of 0.15 keeps the icon faintly visible at the bottom of the pulse. When
    // detection runs at the same time, its veil is painted over this one.
    if ((s.prepping || s.uploading) && m_animations)
        pulseVeil(std::max(0.15, StripTileAnimations::pulse(m_animations->uploadSinceMs, now)), kUploadIcon);
    if (s.detecting && m_animations)
        pulseVeil(std::max(0.15, StripTileAnimations::pulse(m_animations->detectSinceMs, now)), kFaceIcon);

    // 6. badge
    const QRectF badge(4, 4, 18, 18);
    if (s.maskBadge || s.preferEdited) {
        QPainterPath round;
        round.addRoundedRect(badge, 5, 5);
        painter.fillPath(round, QColor(0, 0, 0, 150));
        // One badge has room, and the mask goes before the brush when both apply.
        ZSvgIcon::paint(painter, s.maskBadge ? kMaskIcon : kBrushIcon, badge.adjusted(3, 3, -3, -3), Qt::white);
    }
    // 7. close button
    if (s.dismissible) {
        const QRectF close = closeButtonRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x16, 0x16, 0x18, 230));
        painter.drawEllipse(close);
        ZSvgIcon::paint(painter, kCloseIcon, QRectF(close.center().x() - 7, close.center().y() - 7, 14, 14), Qt::white);
    }
    // 8. status label
    if (s.label != StripTileState::Label::none) {
        const Translations& tr = LocaleSettings::instance().currentTranslations();
        const QString text = s.label == StripTileState::Label::processing ? tr.addons().imageStripProcessing()
                                                                          : tr.addons().imageStripWaiting();
        QFont font = zText().bodySmall.withSize(12).withWeight(500).font();
        painter.setFont(font);
        painter.setPen(s.working && !s.queueWait ? kSelectedGreen : kLabelGrey);
        const QFontMetrics metrics(font);
        // The line ends 4 px above the tile's lower edge: with a text height of 15 it runs from 71
        // to 86.
        const QRectF line(0, kSize - 4 - metrics.height(), kSize, metrics.height());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                         metrics.elidedText(text, Qt::ElideRight, kSize - 4));
    }
    // border
    QColor border;
    // In delete mode the green border is left out even for the viewed image, so that a border
    // there means only that the image is marked.
    if (s.deleteMode) {
        if (s.deleteMarked)
            border = zPalette().danger;
    } else if (s.viewed || s.selected) {
        border = kSelectedGreen;
    }
    if (border.isValid()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, 2));
        // Moved in by half the pen's width, the 2 px line lies wholly inside the widget, on the
        // rim that the picture leaves free.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
    // 9. delete mark
    if (s.deleteMarked) {
        // A 22 px circle, 6 px from the right and lower edges, so from 62 to 84 both ways. The
        // tick inside runs from (68, 73) through (71.5, 76.5) to (78.5, 69.5).
        const QRectF mark(kSize - 6 - 22, kSize - 6 - 22, 22, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(zPalette().danger);
        painter.drawEllipse(mark);
        QPen tick(Qt::white, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        QPainterPath check;
        check.moveTo(mark.left() + 6, mark.center().y());
        check.lineTo(mark.left() + 9.5, mark.center().y() + 3.5);
        check.lineTo(mark.right() - 5.5, mark.top() + 7.5);
        painter.drawPath(check);
    }
}

} // namespace zarvi
