/*
 * Turns clicks on a picture into mask segments for the remove-object tool, and hands the finished
 * mask over as request data. A click loads the segmenter, obtains the picture's embedding, cuts a
 * segment at the clicked point and appends it to that image's mask state. Embeddings are cached
 * per trimmed image uuid, and a preload started when an image is viewed or the click tool is
 * chosen can fill the cache ahead of the click. Each uuid also has a generation number, raised
 * whenever its embedding is forgotten. Work that waits compares generation and picture address
 * afterwards, so results for a replaced picture are dropped instead of stored.
 */
#include "features/workspace/settings/mask/remove_object_settings_controller.h"

#include "core/cancel_token.h"
#include "core/exception_text.h"
#include "features/workspace/addon_detail_controller.h"
#include "localization/locale_settings.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/shell_services.h"
#include "utils/image/mask_morphology.h"
#include "utils/image/z_image_utils.h"
#include "utils/segmentation/sam_model_downloader.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>

#include <qcoro/qcorofuture.h>

namespace zarvi {

Q_LOGGING_CATEGORY(lcMaskTools, "zarvi.mask.tools")

namespace {

// Compared with the workspace's current add-on key in followViewedImage. outputProfile spells the
// same key out itself, so a changed key has to be changed in both places.
const QString kRemoveObject = QStringLiteral("remove-object");

// The result address an image's working picture follows; empty without one.
QString pictureOf(const ImageModelPtr& image)
{
    // Trimmed here so that addresses differing only in outer spaces count as the same picture in
    // every comparison below.
    return image ? image->imageEditedUrl.trimmed() : QString();
}

// On the pool: the bytes, or none when the file cannot be read.
std::optional<QByteArray> readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Holds the segmenter until its sessions are closed.
QCoro::Task<> disposeSegmenter(std::shared_ptr<MaskSegmenter> segmenter)
{
    QCoro::Task<> disposing = segmenter->dispose();
    co_await std::move(disposing);
}

} // namespace

// Without a segmenter passed in, the controller wraps the shared SamSegmentService instance; a
// given one is used as it is.
RemoveObjectSettingsController::RemoveObjectSettingsController(ServiceContainer& container,
                                                               std::shared_ptr<MaskSegmenter> segmenter)
    : MaskPaintController(container),
      m_segmenter(segmenter ? std::move(segmenter) : std::make_shared<SamMaskSegmenter>(SamSegmentService::instance()))
{
}

RemoveObjectSettingsController::~RemoveObjectSettingsController() = default;

void RemoveObjectSettingsController::setClickBorderSlider(double value)
{
    // Stores the snapped slider position, not pixels. clickBorderPx converts it when a click needs
    // it.
    clickBorderSize.set(mask_morphology::snapClickSliderValue(10, 1, value));
}

void RemoveObjectSettingsController::setClickSmoothnessSlider(double value)
{
    clickBorderSmoothness.set(mask_morphology::snapClickSliderValue(5, 0, value));
}

int RemoveObjectSettingsController::clickBorderPx() const
{
    return mask_morphology::clickBorderPxFromSlider(clickBorderSize.value());
}

int RemoveObjectSettingsController::clickFeatherPx() const
{
    return mask_morphology::clickFeatherPxFromSlider(clickBorderSmoothness.value());
}

// ---- pictures and embeddings

int RemoveObjectSettingsController::pictureGeneration(const QString& uuid) const
{
    // A uuid that was never forgotten has generation 0, so no entry is needed before the first
    // encode.
    return m_generations.value(uuid.trimmed(), 0);
}

bool RemoveObjectSettingsController::hasEmbedding(const QString& uuid) const
{
    return m_embeddings.contains(uuid.trimmed());
}

void RemoveObjectSettingsController::forgetEmbedding(const QString& uuid)
{
    // Forgetting does not stop an encode that is running; it only makes its result unwelcome. An
    // encode started at generation 0 finds generation 1 when it ends, so runEncode leaves the
    // cache alone, though its waiters still receive the result. An empty uuid has no entries and
    // gets no generation.
    const QString key = uuid.trimmed();
    if (key.isEmpty())
        return;
    m_embeddings.remove(key);
    m_embeddingPictures.remove(key);
    m_pendingEncodes.remove(key);
    m_generations[key] = m_generations.value(key, 0) + 1;
}

// Expects a trimmed uuid, since it is used as the key directly. Both the cached embedding and a
// running encode are checked, because either may belong to the previous address. The iterators are
// last read before forgetEmbedding removes their entries.
void RemoveObjectSettingsController::dropIfPictureChanged(const QString& uuid, const ImageModelPtr& image)
{
    const QString picture = pictureOf(image);
    const auto cached = m_embeddingPictures.constFind(uuid);
    const auto pending = m_pendingEncodes.constFind(uuid);
    if ((cached != m_embeddingPictures.constEnd() && *cached != picture) ||
        (pending != m_pendingEncodes.constEnd() && pending->picture != picture))
        forgetEmbedding(uuid);
}

// Both tests are needed: the generation catches a cleared mask or a replaced working picture even
// if the address is equal, and the address catches a new result that nobody has reported through
// forgetEmbedding yet.
bool RemoveObjectSettingsController::isCurrent(const QString& uuid, int generation, const QString& picture,
                                               const ImageModelPtr& image) const
{
    return pictureGeneration(uuid) == generation && pictureOf(image) == picture;
}

MaskOutputProfile RemoveObjectSettingsController::outputProfile() const
{
    return {QStringLiteral("remove-object"), QStringLiteral("remove_object_working"),
            QStringLiteral("remove_object_masks"), false};
}

void RemoveObjectSettingsController::onWorkingPictureReplaced(const QString& uuid)
{
    // The embedding was computed from the old picture, so the next click has to encode the new
    // one.
    forgetEmbedding(uuid);
}

bool RemoveObjectSettingsController::isValid() const
{
    // The form is valid once the image the result would be applied to has a mask; without a
    // workspace or a target it is not.
    AddonDetailController* shown = workspace();
    const ImageModelPtr target = shown ? shown->maskPaintApplyTargetImage() : nullptr;
    const QString uuid = target ? target->uuid.trimmed() : QString();
    return !uuid.isEmpty() && hasMask(uuid);
}

QList<QJsonObject> RemoveObjectSettingsController::buildBatchData(const QList<ImageModelPtr>& images) const
{
    // Only the first image is used, and an empty list yields a null image and so no rows. The mask
    // address is required while the file id is optional: an address without an id gives one row
    // holding just image_url.
    const ImageModelPtr image = images.value(0);
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (uuid.isEmpty())
        return {};
    const RemoveObjectMaskState state = maskStateFor(uuid);
    const QString url = state.maskImageUrl().value_or(QString()).trimmed();
    const QString id = state.maskFileId().value_or(QString()).trimmed();
    if (url.isEmpty())
        return {};
    QJsonObject row{{QStringLiteral("image_url"), url}};
    if (!id.isEmpty())
        row.insert(QStringLiteral("file_id"), id);
    return {row};
}

// Fails in two ways: a picture that cannot be resolved or read comes back as a failed Result,
// while exceptions from the segmenter pass through to runEncode.
QCoro::Task<Result<SamImageEmbedding>> RemoveObjectSettingsController::encodeWorkingPicture(ImageModelPtr image)
{
    auto resolving = whileOpen(ensureWorkingImagePath(image));
    const Result<QString> file = co_await resolving;
    if (file.isFailure())
        co_return file.failure();
    const QString path = file.value();
    // The path is captured by value because the read runs on a pool thread.
    auto reading = inBackground([path] { return readBytes(path); });
    std::optional<QByteArray> bytes = co_await whileOpen(std::move(reading));
    if (!bytes)
        co_return ShownFailure::worded(QStringLiteral("addons.mask.cannotRead"), t().addons().mask().cannotRead());
    auto encoding = whileOpen(m_segmenter->encodeImage(std::move(*bytes)));
    SamImageEmbedding embedding = co_await encoding;
    co_return embedding;
}

QCoro::Task<> RemoveObjectSettingsController::runEncode(QString uuid, ImageModelPtr image, int generation,
                                                        Completer<EncodeOutcome> done)
{
    // The address is noted before the first wait, so the check at the end compares against the
    // picture this encode began with.
    const QString picture = pictureOf(image);
    EncodeOutcome outcome;
    // The encode's waiters hear of its end however it ends: when this
    // controller closes meanwhile, the coroutine ends where it waits.
    const auto tell = qScopeGuard([&outcome, &done] {
        // Neither field is set only if the coroutine was ended while waiting; the waiters then get
        // a CancelledError instead of waiting forever. In the normal case this guard runs last,
        // after the pending entry and the cache are settled.
        if (!outcome.encoded && !outcome.error)
            outcome.error = std::make_exception_ptr(CancelledError());
        done.complete(std::move(outcome));
    });
    try {
        auto encoding = whileOpen(encodeWorkingPicture(image));
        outcome.encoded = co_await encoding;
    } catch (...) {
        // The segmenter's failures reach every waiter of this encode.
        outcome.error = std::current_exception();
    }
    // The entry may already belong to a newer encode. If generation 0 finishes while generation 1
    // is pending, the newer entry must stay, or later callers would start another encode instead
    // of joining it.
    const auto pending = m_pendingEncodes.constFind(uuid);
    if (pending != m_pendingEncodes.constEnd() && pending->generation == generation)
        m_pendingEncodes.erase(pending);
    // Kept only while it is still of the image's working picture.
    if (outcome.encoded && outcome.encoded->hasValue() && isCurrent(uuid, generation, picture, image)) {
        // The two maps are written together, as dropIfPictureChanged can judge a cached embedding
        // only by the address stored beside it.
        m_embeddings.insert(uuid, outcome.encoded->value());
        m_embeddingPictures.insert(uuid, picture);
    }
}

QCoro::Task<Result<SamImageEmbedding>> RemoveObjectSettingsController::_ensureEmbedding(QString uuid,
                                                                                        ImageModelPtr image)
{
    // A cached embedding is returned without comparing addresses. The click and the preload call
    // dropIfPictureChanged beforehand, and cutSegmentAt checks isCurrent again before using the
    // result.
    const auto cached = m_embeddings.constFind(uuid);
    if (cached != m_embeddings.constEnd())
        co_return *cached;
    dropIfPictureChanged(uuid, image);
    const int generation = pictureGeneration(uuid);
    Completer<EncodeOutcome> done;
    const auto pending = m_pendingEncodes.constFind(uuid);
    if (pending != m_pendingEncodes.constEnd() && pending->generation == generation) {
        done = pending->done; // a preload and a click share one encode
    } else {
        // The entry goes in before the encode starts, because a QCoro task runs at once up to its
        // first wait. Inserted afterwards, the entry of an encode that had already ended would
        // never be removed by it.
        m_pendingEncodes.insert(uuid, PendingEncode{generation, pictureOf(image), done});
        launch(runEncode(uuid, image, generation, done));
    }
    QCoro::Task<EncodeOutcome> waiting = done.future();
    const EncodeOutcome outcome = co_await std::move(waiting);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Without an error there is a value here, since the guard in runEncode fills in an error
    // whenever both are missing.
    Result<SamImageEmbedding> encoded = *outcome.encoded;
    co_return encoded;
}

// ---- click segmentation

QCoro::Task<> RemoveObjectSettingsController::onSegmentClick(QString uuid, ImageModelPtr image, MaskStrokePoint point)
{
    // One click is handled at a time: the flag is raised before the first wait, so clicks arriving
    // meanwhile return without effect.
    uuid = uuid.trimmed();
    if (isSegmenting.value() || uuid.isEmpty())
        co_return;
    isSegmenting.set(true);
    isSamInitializing.set(true);
    dropIfPictureChanged(uuid, image);
    std::exception_ptr failure;
    std::optional<ShownFailure> refused;
    try {
        auto cutting = whileOpen(cutSegmentAt(uuid, image, point));
        refused = co_await cutting;
    } catch (...) {
        // Whatever the segmenter fails with is logged and shown below (a
        // build without models is told apart there).
        failure = std::current_exception();
    }
    // A refusal is a failed Result, such as an unreadable file, and a failure is an exception;
    // both end in one warning. A click dropped because the picture changed is neither, so it is
    // only logged.
    if (failure || refused) {
        qCDebug(lcMaskTools).noquote() << QStringLiteral("onSegmentClick error: ") +
                                              (refused ? refused->text : exceptionText(failure));
        // Without a checkable model list no model is fetched: the tool
        // cannot work in this build, whatever spot is clicked.
        const bool unavailable = failure && failureIs<SamModelsUnavailableError>(failure);
        ShellServices::warningSnackBar(
            ShellServices::text(QStringLiteral("addons.removeObjectToolClick"), QStringLiteral("Click")),
            unavailable ? ShellServices::text(QStringLiteral("addons.removeObjectClickUnavailable"),
                                              QStringLiteral("Click selection is not available in this build. Use "
                                                             "the brush or a selection instead."))
                        : ShellServices::text(QStringLiteral("addons.removeObjectSegmentFailed"),
                                              QStringLiteral("Could not segment at this point. Try another spot or "
                                                             "use the brush.")));
    }
    isSegmenting.set(false);
    // The click is over, but the flag stays up while a preload is still counted.
    isSamInitializing.set(m_preloads > 0);
}

QCoro::Task<std::optional<ShownFailure>> RemoveObjectSettingsController::cutSegmentAt(QString uuid, ImageModelPtr image,
                                                                                      MaskStrokePoint point)
{
    QPointer<RemoveObjectSettingsController> self(this);
    // The picture's identity and both slider values are fixed before the first wait, so moving a
    // slider during a model download does not alter this click.
    const int generation = pictureGeneration(uuid);
    const QString picture = pictureOf(image);
    const int borderPx = clickBorderPx();
    const int featherPx = clickFeatherPx();
    // The segmenter keeps the callback as a plain function, which no scope
    // ends: it asks whether this holder is still there.
    const std::function<void(double)> progress = [self](double fraction) {
        if (self)
            self->samDownloadProgress.set(fraction);
    };
    auto loading = whileOpen(m_segmenter->ensureInitialized(progress));
    co_await loading;
    isSamInitializing.set(m_preloads > 0);
    auto embeddingTask = whileOpen(_ensureEmbedding(uuid, image));
    Result<SamImageEmbedding> encoded = co_await embeddingTask;
    if (encoded.isFailure())
        co_return encoded.failure();
    SamImageEmbedding& embedding = encoded.value();
    std::optional<QSize> size;
    // The pixel size comes from the working file. If that cannot be had, the original size kept in
    // the embedding stands in.
    if (isCurrent(uuid, generation, picture, image)) {
        auto resolving = whileOpen(ensureWorkingImagePath(image));
        const Result<QString> file = co_await resolving;
        if (file.isFailure())
            co_return file.failure();
        auto reading = whileOpen(ZImageUtils::readImagePixelSize(file.value()));
        size = co_await reading;
    }
    if (!size || size->isEmpty())
        size = QSize(embedding.preprocessedImage.originalWidth, embedding.preprocessedImage.originalHeight);
    std::optional<MaskSegment> segment;
    if (isCurrent(uuid, generation, picture, image)) {
        // The click is stored as fractions of the picture: x 0.5 on a picture 800 pixels wide
        // becomes 400.
        const double x = point.x * size->width();
        const double y = point.y * size->height();
        // Moves out of this coroutine's own Result, not out of the entry in m_embeddings, which
        // later clicks on the same picture reuse.
        auto cutting = whileOpen(m_segmenter->segmentAtPoint(borderPx, std::move(embedding), featherPx, x, y));
        segment = co_await cutting;
    }
    if (segment && isCurrent(uuid, generation, picture, image)) {
        // Called before storeEdit, while the state still lacks the new segment. The change carries
        // the whole list, so the existing segments are copied first: two earlier segments plus
        // this one store three.
        _recordMaskLayersChange(uuid);
        RemoveObjectMaskStateChanges changes;
        changes.segments = maskStateFor(uuid).segments();
        changes.segments->append(std::make_shared<const MaskSegment>(std::move(*segment)));
        storeEdit(uuid, std::move(changes));
    } else {
        qCDebug(lcMaskTools).noquote() << QStringLiteral("onSegmentClick: the picture changed meanwhile; dropped");
    }
    co_return std::nullopt;
}

QCoro::Task<> RemoveObjectSettingsController::_preloadSamForImage(ImageModelPtr image)
{
    const QString uuid = image ? image->uuid.trimmed() : QString();
    if (uuid.isEmpty())
        co_return;
    dropIfPictureChanged(uuid, image);
    if (hasEmbedding(uuid))
        co_return;
    QPointer<RemoveObjectSettingsController> self(this);
    // Counts preloads rather than setting a flag, because several images can be preloading at
    // once. The catch below lets no failure skip the matching decrement: with two running, the
    // first to end leaves 1 and the flag stays up.
    ++m_preloads;
    isSamInitializing.set(true);
    std::exception_ptr failure;
    try {
        const std::function<void(double)> progress = [self](double fraction) {
            if (self)
                self->samDownloadProgress.set(fraction);
        };
        auto loading = whileOpen(m_segmenter->ensureInitialized(progress));
        co_await loading;
        auto encoding = whileOpen(_ensureEmbedding(uuid, image));
        const Result<SamImageEmbedding> encoded = co_await encoding;
        if (encoded.isFailure())
            qCDebug(lcMaskTools).noquote() << QStringLiteral("SAM preload error: ") + encoded.failureText();
    } catch (...) {
        // A preload is only a head start: its failure is logged, and the
        // click that needs the model tells the user.
        failure = std::current_exception();
    }
    if (failure)
        qCDebug(lcMaskTools).noquote() << QStringLiteral("SAM preload error: ") + exceptionText(failure);
    // Another preload, or a click, that runs meanwhile keeps the flag.
    if (--m_preloads == 0 && !isSegmenting.value())
        isSamInitializing.set(false);
}

void RemoveObjectSettingsController::clearMask(const QString& uuid)
{
    // Raising the generation also stops a click that is still being cut from adding its segment to
    // the mask just cleared.
    forgetEmbedding(uuid);
    MaskPaintController::clearMask(uuid);
}

// ---- life cycle

void RemoveObjectSettingsController::onClickToolChosen()
{
    if (ImageModelPtr image = viewedImage())
        launch(_preloadSamForImage(std::move(image)));
}

void RemoveObjectSettingsController::followViewedImage()
{
    // The viewed image also changes while another add-on is open; no model is loaded or picture
    // encoded then.
    AddonDetailController* shown = workspace();
    if (!shown || shown->currentAddonKey.value().value_or(QString()) != kRemoveObject)
        return;
    if (ImageModelPtr image = shown->viewingImage.value().value_or(ImageModelPtr()))
        launch(_preloadSamForImage(std::move(image)));
}

void RemoveObjectSettingsController::onInit()
{
    MaskPaintController::onInit();
    if (AddonDetailController* shown = workspace()) {
        m_viewedConnection =
            connect(&shown->viewingImage, &ObservableBase::changed, this, [this] { followViewedImage(); });
        // The connection reports only later changes, so an image already on view is handled by
        // this direct call.
        followViewedImage();
    }
}

void RemoveObjectSettingsController::onClose()
{
    MaskPaintController::onClose();
    forgetWorkingImages();
    disconnect(m_viewedConnection);
    m_embeddings.clear();
    m_embeddingPictures.clear();
    m_pendingEncodes.clear();
    // Raised so that nothing still running lands anywhere.
    for (auto it = m_generations.begin(); it != m_generations.end(); ++it)
        ++it.value();
    // Not wrapped in whileOpen, which would end the disposal along with this controller. The task
    // gets its own shared pointer to the segmenter.
    launch(disposeSegmenter(m_segmenter));
}

} // namespace zarvi
