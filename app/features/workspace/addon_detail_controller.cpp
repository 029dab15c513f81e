/*
 * Runs the image workspace of an add-on: which images are selected, viewed or marked for deletion,
 * which are busy, and what is loaded ahead of the user. Taps and deletions change shared
 * observables, and a change of the viewed image starts a server prefetch and a download of
 * neighbouring results. An image is looked up by its trimmed uuid where it has one, by its pointer
 * otherwise. Job services are asked only if they already exist, so a busy test or a reset creates
 * none. Entering an add-on installs the saved-images source at once and resets the workspace a
 * frame later; leaving or closing takes the source away. Coroutines that outlast a change of view
 * compare a generation number after each wait and stop when it has moved on.
 */
#include "features/workspace/addon_detail_controller.h"

#include "core/frame.h"
#include "core/image_memory_cache.h"
#include "core/navigator.h"
#include "core/service_container.h"
#include "data/storage/saved_addon_images_store.h"
#include "engine/application.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/cache/zarvi_cache_manager.h"
#include "utils/helpers/background_task.h"
#include "utils/image/render_photo_thumbnail_url.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>
#include <cmath>

Q_LOGGING_CATEGORY(lcAddonDetail, "zarvi.addon.detail")

namespace zarvi {

namespace {

// A null image and one without a uuid both give an empty string, which the callers treat as
// "cannot be looked up by uuid".
QString trimmedUuid(const ImageModelPtr& image)
{
    return image ? image->uuid.trimmed() : QString();
}

// A job service that exists now; one only registered has nothing running
// and is not created by asking.
template <class T>
T* existingService(ServiceContainer& container)
{
    if (!container.isRegistered<T>() || !container.hasInstance<T>())
        return nullptr;
    return container.findOrNull<T>();
}

// One source for the whole process, shared by the controllers. An empty function means the real
// keyboard is asked.
AddonDetailController::ModifierSource& modifierSource()
{
    static AddonDetailController::ModifierSource source;
    return source;
}

Qt::KeyboardModifiers pressedModifiers()
{
    if (const auto& source = modifierSource())
        return source();
    // Asks for the keys held at this moment, because the tap handlers are given an image and no
    // input event.
    return QGuiApplication::queryKeyboardModifiers();
}

bool shiftHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ShiftModifier);
}

// Either key counts because Qt on macOS reports Command as Control and the Control key as Meta.
bool ctrlHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier);
}

bool isMaskKey(const std::optional<QString>& key)
{
    return key && (*key == QLatin1String("remove-object") || *key == QLatin1String("inpaint-white-mask"));
}

// Loads one address into the image cache: downloaded through the result
// cache, decoded on the thread pool. Errors are ignored.
QCoro::Task<> loadIntoImageCache(ZarviCacheManager* cache, QString url)
{
    // An address already in memory costs no download, so calling this again for the same
    // neighbours is cheap.
    if (url.isEmpty() || ImageMemoryCache::instance().find(url))
        co_return;
    try {
        const std::optional<QString> file = co_await cache->getSingleFile(url);
        if (!file)
            co_return;
        // The path is copied into the lambda, so the pool thread shares nothing with this
        // coroutine while it decodes.
        const QString path = *file;
        auto decoding = inBackground([path] { return QImage(path); });
        const QImage image = co_await decoding;
        // A file that does not decode is not stored, so a later call for the same address tries
        // again instead of finding a null picture.
        if (!image.isNull())
            ImageMemoryCache::instance().insert(url, image);
    } catch (const std::exception& error) {
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("[AddonDetail] prefetch failed: ") +
                                                QString::fromUtf8(error.what());
    }
}

QCoro::Task<> runTemplateFetch(AddonSettingsHolder* holder)
{
    // The task is launched with nobody awaiting it, so a failed fetch has to be caught and logged
    // here.
    try {
        co_await holder->fetchTemplates();
    } catch (const std::exception& error) {
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("Error triggering templates refresh: ") +
                                                QString::fromUtf8(error.what());
    }
}

} // namespace

AddonDetailController::AddonDetailController(ServiceContainer& container, QObject* parent)
    : AddonDetailController(container, Options{}, parent)
{
}

AddonDetailController::AddonDetailController(ServiceContainer& container, Options options, QObject* parent)
    : Controller(parent), m_container(container), m_options(std::move(options))
{
}

AddonDetailController::~AddonDetailController()
{
    // Covers a controller destroyed without onClose. After onClose it does nothing, because the
    // ownership flag is already down.
    clearWorkspaceImagesSource();
}

AddonDetailController* AddonDetailController::existingIn(ServiceContainer& container)
{
    return existingService<AddonDetailController>(container);
}

void AddonDetailController::setModifierSource(ModifierSource source)
{
    modifierSource() = std::move(source);
}

// ---- lifecycle

void AddonDetailController::onInit()
{
    // Code that changes the viewed image need not start the neighbour prefetch itself; setting the
    // observable leads there.
    connect(&viewingImage, &ObservableBase::changed, this, [this] { onViewingImageChanged(); });

    // A flag given in the options wins over the NetworkManager's. With neither, nothing is
    // followed and templates are not fetched again on reconnection.
    Observable<bool>* flag = m_options.connectedFlag;
    if (!flag) {
        if (auto* network = m_container.findOrNull<NetworkManager>())
            flag = &network->connected();
    }
    if (flag) {
        m_followedFlag = flag;
        // The starting value is recorded so that only a step from offline to online counts.
        // Starting online, then going offline and online again, gives one fetch, at the last step.
        m_wasConnected = flag->value();
        m_connectivityConnection = connect(flag, &ObservableBase::changed, this, [this, flag] {
            const bool connected = flag->value();
            const bool cameBack = connected && !m_wasConnected;
            m_wasConnected = connected;
            if (cameBack)
                _triggerActiveSettingsControllerFetch();
        });
    }
}

void AddonDetailController::onReady()
{
    _prefetchAdjacentEditedImages(viewingImage.value().value_or(nullptr));
}

void AddonDetailController::onClose()
{
    // Background work is stopped before the view and the source are given up. The workspace lists
    // themselves are not cleared here; they go with the object.
    _cancelBackgroundImagePrep();
    // Raised so that a prefetch still waiting on a download stops there.
    ++prefetchGeneration;
    stopFaceDetectListeners();
    viewTransform.set(QMatrix4x4());
    disconnect(m_connectivityConnection);
    clearWorkspaceImagesSource();
    // The timer below uses the application as its context, not this controller, because it has to
    // fire after the controller may be gone.
    StripThumbnailLoader::forgetDecodes(); // the strip's pictures go with it
    // Its images, tiles and decodes are freed as it goes, small blocks
    // scattered over the heaps: once it has gone, their pages go back.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { engine::returnFreedMemoryToTheSystem(); });
}

void AddonDetailController::onViewingImageChanged()
{
    // The observable holds an optional pointer, so "not set" and "set to null" are folded into one
    // null here.
    const ImageModelPtr image = viewingImage.value().value_or(nullptr);
    if (image)
        prefetchForViewOnServer(image);
    // The returned task is not awaited: it runs up to its first wait inside this call and goes on
    // from the event loop. With a null image it returns before raising the generation, so clearing
    // the view does not itself stop a prefetch under way.
    _prefetchAdjacentEditedImages(image);
}

// Add-on, route and images source are set at once, so they can be read in the same frame; the old
// images stay until the reset runs. Without an add-on the previous one stays current, but the
// reset still happens.
void AddonDetailController::onEnterAddon(const std::optional<AddonModel>& addon,
                                         const std::optional<QString>& currentRoute)
{
    const QString route = currentRoute.value_or(QStringLiteral("null"));
    if (addon) {
        qCDebug(lcAddonDetail).noquote()
            << QStringLiteral("[AddonDetail] onInit: id=%1, function=%2, name=%3, enabled=%4, templates=%5, "
                              "currentRoute=%6")
                   .arg(addon->id.value_or(QStringLiteral("null")), addon->key, addon->name,
                        addon->enabled ? QStringLiteral("true") : QStringLiteral("false"),
                        QString::number(addon->templates ? addon->templates->size() : 0), route);
        const QByteArray json = QJsonDocument(addon->toJson()).toJson(QJsonDocument::Indented);
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("[AddonDetail] onInit data:\n") + QString::fromUtf8(json);
        currentAddon.set(*addon);
        currentAddonKey.set(addon->key);
        // These keys work on one image at a time. With multi-select off, onImageTap ignores Shift
        // and Ctrl and treats the tap as a plain one.
        const bool single = addon->key == QLatin1String("remove-object") ||
                            addon->key == QLatin1String("inpaint-white-mask") ||
                            addon->key == QLatin1String("swapface");
        allowMultiSelect.set(!single);
    } else {
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("[AddonDetail] onInit: addon=null, currentRoute=") + route;
    }
    if (currentRoute)
        returnRoute.set(*currentRoute);
    installWorkspaceImagesSource();

    const QString id = addon ? addon->id.value_or(QStringLiteral("null")) : QStringLiteral("null");
    // The reset waits for the next frame, so an image put into the workspace before then is
    // dropped with the old ones. The id is copied as text, for the log line only.
    afterNextFrame(this, [this, id] {
        resetAddonWorkspace();
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("[AddonDetail] workspace reset on enter addon: ") + id;
    });
}

// Goes further than the reset on entering: the settings holders lose their workspace fields too,
// and saved images no longer read from this workspace.
void AddonDetailController::onLeaveWorkspace()
{
    resetAddonWorkspace();
    resetAllAddonSettingsControllers();
    clearWorkspaceImagesSource();
}

// Empties everything tied to the images but keeps the add-on, the return route and the settings.
// Clearing the viewed image runs onViewingImageChanged, which finds null and starts no new
// prefetch.
void AddonDetailController::resetAddonWorkspace()
{
    _cancelBackgroundImagePrep();
    workspaceImages.clear();
    StripThumbnailLoader::forgetDecodes(); // the strip's pictures go with its images
    selectedImages.clear();
    viewingImage.clear();
    // -1 means "no anchor": a Shift tap then adds no range and is handled as if Shift were not
    // held.
    selectionAnchorIndex = -1;
    isSelectMode.set(false);
    exitDeleteMode();
    isApplyRunning.set(false);
    isDraggingFiles.set(false);
    uploadingUuids.clear();
    // Polling is stopped before the job ids are forgotten, and the queue listeners after it, so
    // both ways of hearing about a detection end with the images they belong to.
    if (auto* polling = existingService<FaceDetectPolling>(m_container))
        polling->stopAllPolling();
    detectingJobIds.clear();
    // The images of these jobs are gone from the workspace: their queues
    // are no longer listened to.
    stopFaceDetectListeners();
    if (auto* prep = existingService<WorkspaceServerPrep>(m_container))
        prep->cancelAllForAddonSwitch();
}

void AddonDetailController::resetAllAddonSettingsControllers()
{
    for (AddonSettingsHolderKind kind : AddonSettingsHolders::workspaceResetOrder()) {
        // A kind whose holder does not exist is skipped, so the reset does not depend on which
        // settings forms have been opened.
        if (AddonSettingsHolder* holder = AddonSettingsHolders::find(kind))
            holder->resetWorkspaceFields();
    }
}

void AddonDetailController::installWorkspaceImagesSource()
{
    // The store keeps this function beyond the call, so it holds a guarded pointer: once the
    // controller is destroyed it yields an empty list instead of reading freed memory.
    QPointer<AddonDetailController> self(this);
    SavedAddonImagesStore::setWorkspaceImagesSource(
        [self]() -> QList<ImageModelPtr> { return self ? self->workspaceImages.values() : QList<ImageModelPtr>{}; });
    m_ownsImagesSource = true;
}

void AddonDetailController::clearWorkspaceImagesSource()
{
    // Leaving, closing and destruction all come here. The flag makes the calls after the first do
    // nothing, and a controller that installed no source leaves the store alone.
    if (!m_ownsImagesSource)
        return;
    m_ownsImagesSource = false;
    SavedAddonImagesStore::setWorkspaceImagesSource({});
}

void AddonDetailController::_cancelBackgroundImagePrep()
{
    ++stripThumbGeneration;
    stripThumbQueue.clear();
}

void AddonDetailController::stopFaceDetectListeners()
{
    if (faceDetectJobHandlers.isEmpty())
        return;
    // The ids are copied and the map emptied before anything is stopped, so a second call made
    // meanwhile finds no handlers and returns.
    const QList<QString> jobIds = faceDetectJobHandlers.keys();
    faceDetectJobHandlers.clear();
    // With a consumer service the listeners are ended through it, and the broker client below is
    // not touched.
    if (auto* consumer = existingService<FaceDetectQueueConsumer>(m_container)) {
        for (const QString& jobId : jobIds)
            consumer->stopConsuming(jobId);
        return;
    }
    // Otherwise the client the queues were consumed on.
    RabbitMQClient* client = m_options.broker ? m_options.broker : RabbitMQClient::existingInstance();
    // No client exists and none is created just to stop listening.
    if (!client)
        return;
    for (const QString& jobId : jobIds) {
        // The lambda captures nothing and takes its values as parameters: those are copied into
        // the coroutine and live across the wait, while captures would go with the lambda at the
        // end of this statement. The guarded pointer covers a client that is already gone when the
        // body runs.
        [](QPointer<RabbitMQClient> on, QString queue) -> QCoro::Task<> {
            if (on)
                co_await on->stopListening(queue);
        }(client, jobId);
    }
}

// ---- resolution

ImageModelPtr AddonDetailController::resolveWorkspaceImage(const ImageModelPtr& image) const
{
    if (!image)
        return nullptr;
    // With a uuid the result is the workspace's own record, which may be another object than the
    // one passed in. Without one, only the very same object counts as being in the workspace.
    const QString uuid = image->uuid.trimmed();
    if (uuid.isEmpty())
        return indexByIdentity(image) >= 0 ? image : nullptr;
    return resolveWorkspaceImageByUuid(uuid);
}

ImageModelPtr AddonDetailController::resolveWorkspaceImageByUuid(const QString& uuid) const
{
    const QString wanted = uuid.trimmed();
    // An empty uuid matches nothing; otherwise two images that both lack one would be taken for
    // the same image.
    if (wanted.isEmpty())
        return nullptr;
    for (const ImageModelPtr& candidate : workspaceImages) {
        if (candidate && candidate->uuid.trimmed() == wanted)
            return candidate;
    }
    return nullptr;
}

int AddonDetailController::workspaceIndexOf(const ImageModelPtr& image) const
{
    // Resolving first lets an outdated copy of a record find its place: a copy with the uuid of
    // the entry at 3 gives 3, though its pointer is not in the list.
    const ImageModelPtr resolved = resolveWorkspaceImage(image);
    return resolved ? indexByIdentity(resolved) : -1;
}

bool AddonDetailController::_imageBelongsToWorkspace(const ImageModelPtr& image) const
{
    // Stricter than resolveWorkspaceImage: an image without a uuid does not belong, even if the
    // object itself is in the list.
    const QString uuid = trimmedUuid(image);
    return !uuid.isEmpty() && resolveWorkspaceImageByUuid(uuid) != nullptr;
}

int AddonDetailController::indexByIdentity(const ImageModelPtr& image) const
{
    // Gives -1 for null before searching, so a null entry in the list could not be reported as a
    // match.
    if (!image)
        return -1;
    return int(workspaceImages.values().indexOf(image));
}

// ---- busy tests

bool AddonDetailController::isUploadingForImage(const ImageModelPtr& image) const
{
    const QString uuid = trimmedUuid(image);
    if (uuid.isEmpty())
        return false;
    // The set is asked with a trimmed uuid, so whoever fills it has to store trimmed ones.
    if (uploadingUuids.contains(uuid))
        return true;
    const std::optional<QString>& key = currentAddonKey.value();
    // Only the two mask add-ons have a further upload, that of the painted mask. For them an image
    // also counts as uploading while its mask is being saved or sent.
    if (!isMaskKey(key))
        return false;
    AddonSettingsHolder* holder = AddonSettingsHolders::forSlug(*key);
    MaskPaintInteraction* mask = holder ? holder->maskPaintInteraction() : nullptr;
    if (!mask)
        return false;
    const std::optional<MaskUploadState> state = mask->stateFor(uuid);
    return state &&
           (state->uploadStatus == MaskUploadStatus::saving || state->uploadStatus == MaskUploadStatus::uploading);
}

bool AddonDetailController::isPreppingForImage(const ImageModelPtr& image) const
{
    auto* prep = existingService<WorkspaceServerPrep>(m_container);
    const QString uuid = trimmedUuid(image);
    return prep && !uuid.isEmpty() && prep->isPreppingForImage(uuid);
}

bool AddonDetailController::isDetectingForImage(const ImageModelPtr& image) const
{
    // The job id is optional and compared trimmed, so detectingJobIds has to hold trimmed ids. An
    // image without a job is not detecting.
    if (!image || !image->jobId)
        return false;
    const QString jobId = image->jobId->trimmed();
    return !jobId.isEmpty() && detectingJobIds.contains(jobId);
}

AddonDetailController::ApplyBusyProbe AddonDetailController::applyBusyProbe() const
{
    // Looks both services up once, so a loop over many images does not repeat the lookup for each.
    // The probe holds bare pointers: use it straight away and do not keep it across a wait.
    return {existingService<ApplyQueueImageState>(m_container), existingService<AddonJobImageState>(m_container)};
}

bool AddonDetailController::ApplyBusyProbe::isBusy(const ImageModelPtr& image) const
{
    const QString uuid = trimmedUuid(image);
    if (uuid.isEmpty())
        return false;
    // When the queue exists its answer is final; the tracker is asked only where there is no
    // queue.
    if (queue)
        return queue->isImageBusyForNewApply(uuid);
    if (tracker)
        return tracker->hasInFlightAddonWorkForUuid(uuid);
    return false;
}

bool AddonDetailController::isImageBusyForApply(const ImageModelPtr& image) const
{
    return applyBusyProbe().isBusy(image);
}

bool AddonDetailController::canAddImageToSelection(const ImageModelPtr& image) const
{
    return !isImageBusyForApply(image);
}

// Asks about the workspace as a whole: one queued item or one job in flight is enough, whichever
// image it is for. isApplyTargetBusy looks only at the images Apply would take.
bool AddonDetailController::isApplying() const
{
    if (auto* queue = existingService<ApplyQueueImageState>(m_container); queue && queue->queuedItemCount() >= 1)
        return true;
    if (auto* tracker = existingService<AddonJobImageState>(m_container);
        tracker && tracker->countAddonJobsInFlight() >= 1)
        return true;
    return false;
}

QList<ImageModelPtr> AddonDetailController::imagesTargetedForApply() const
{
    // The first rule that yields something wins: the selection, then the viewed image if it is
    // still in the workspace, then a sole image. With three images, none selected and none viewed,
    // the result is empty; with a single image it is that one.
    if (!selectedImages.isEmpty())
        return selectedImages.values();
    if (ImageModelPtr viewed = resolveWorkspaceImage(viewingImage.value().value_or(nullptr)))
        return {viewed};
    if (workspaceImages.size() == 1)
        return {workspaceImages.at(0)};
    return {};
}

bool AddonDetailController::isApplyTargetBusy() const
{
    // One busy target is enough to answer yes. With no targets the answer is no, so "nothing to
    // apply to" has to be tested separately.
    for (const ImageModelPtr& image : imagesTargetedForApply()) {
        if (isImageBusyForApply(image))
            return true;
    }
    return false;
}

ImageModelPtr AddonDetailController::maskPaintApplyTargetImage() const
{
    // A mask belongs to one image, so only a selection of exactly one decides. With two or more
    // selected the viewed image is taken instead. A single selected image that is no longer in the
    // workspace gives null and does not fall through to the next rule.
    if (selectedImages.size() == 1)
        return resolveWorkspaceImage(selectedImages.at(0));
    if (ImageModelPtr viewed = resolveWorkspaceImage(viewingImage.value().value_or(nullptr)))
        return viewed;
    if (workspaceImages.size() == 1)
        return workspaceImages.at(0);
    return nullptr;
}

// ---- selection and viewing

void AddonDetailController::prefetchForViewOnServer(const ImageModelPtr& image)
{
    if (!image)
        return;
    if (auto* prep = existingService<WorkspaceServerPrep>(m_container))
        prep->prefetchForView(image);
}

// The common end of a tap: the image becomes the anchor and the viewed one, with zoom and pan
// reset. The viewed-image handler asks for the server prefetch too, so one tap can reach
// prefetchForView twice.
void AddonDetailController::commonTapTail(const ImageModelPtr& image, int index)
{
    selectionAnchorIndex = index;
    viewingImage.set(image);
    resetTransformation();
    prefetchForViewOnServer(image);
}

void AddonDetailController::onImageTap(const ImageModelPtr& image, bool forceView)
{
    if (!image)
        return;
    const int i = indexByIdentity(image);
    // A forced view ignores the keys held and leaves exactly this image selected, even if it is
    // busy.
    if (forceView) {
        viewingImage.set(image);
        selectedImages.assign({image});
        selectionAnchorIndex = i;
        resetTransformation();
        return;
    }
    const Qt::KeyboardModifiers modifiers = pressedModifiers();
    if (shiftHeld(modifiers) && selectionAnchorIndex != -1 && allowMultiSelect.value()) {
        // A range needs both ends in the list; a click on an image that is
        // not there leaves everything as it was.
        if (i < 0)
            return;
        const int count = int(workspaceImages.size());
        // The anchor may lie on either side of the tap: with anchor 5 and a tap on 2 the range is
        // 2 to 5.
        const int from = std::min(selectionAnchorIndex, i);
        // The anchor may be past the end if the list has shrunk since it was set, so the upper end
        // is clamped. With anchor 9, a tap on 3 and six images, the range is 3 to 5.
        const int to = std::min(std::max(selectionAnchorIndex, i), count - 1);
        // The range is added to what is already selected. Copying the list and assigning it once
        // replaces the selection in one step, and the pointer set spares a search of the list for
        // each candidate.
        QList<ImageModelPtr> selection = selectedImages.values();
        QSet<const ImageModel*> selected;
        for (const ImageModelPtr& entry : selection)
            selected.insert(entry.get());
        const ApplyBusyProbe busy = applyBusyProbe();
        for (int k = from; k <= to; ++k) {
            const ImageModelPtr& candidate = workspaceImages.at(k);
            if (selected.contains(candidate.get()) || busy.isBusy(candidate))
                continue;
            selected.insert(candidate.get());
            selection.append(candidate);
        }
        selectedImages.assign(std::move(selection));
        // The tapped image is viewed even if it was busy and stayed out of the selection. It also
        // becomes the new anchor: from anchor 2, a Shift tap on 5 and then on 7 covers 2 to 5,
        // then 5 to 7.
        commonTapTail(image, i);
        return;
    }
    if (ctrlHeld(modifiers) && allowMultiSelect.value()) {
        const qsizetype at = selectedImages.values().indexOf(image);
        if (at >= 0) {
            // Ctrl does not remove the last selected image; such a tap changes nothing. This also
            // guarantees an entry for constLast() below.
            if (selectedImages.size() > 1) {
                selectedImages.removeAt(at);
                if (viewingImage.value().value_or(nullptr) == image) {
                    // When the image taken out was the viewed one, the view moves to the last
                    // image still selected, so the viewed image does not drop out of the
                    // selection.
                    viewingImage.set(selectedImages.values().constLast());
                    resetTransformation();
                }
                selectionAnchorIndex = i;
                prefetchForViewOnServer(viewingImage.value().value_or(nullptr));
            }
            return;
        }
        // A busy image is left out of the selection but still viewed, so its progress or result
        // can be looked at.
        if (canAddImageToSelection(image))
            selectedImages.append(image);
        commonTapTail(image, i);
        return;
    }
    // A plain tap selects without the busy test, so a selection can consist of one busy image;
    // isApplyTargetBusy reports that case.
    selectedImages.assign({image});
    commonTapTail(image, i);
}

void AddonDetailController::onImageSelect(const ImageModelPtr& image)
{
    if (!image)
        return;
    // Outside select mode this is an ordinary tap, keys included. Inside it only the selection
    // changes: view and anchor stay, and the selection may become empty.
    if (!isSelectMode.value()) {
        onImageTap(image);
        return;
    }
    const qsizetype at = selectedImages.values().indexOf(image);
    if (at >= 0)
        selectedImages.removeAt(at);
    else if (canAddImageToSelection(image))
        selectedImages.append(image);
}

void AddonDetailController::onImageLongPress(const ImageModelPtr& image)
{
    // The mode is switched first, so a long press that enters it adds the image. One made while
    // the mode is on leaves it, and the image is then handled as an ordinary tap.
    toggleSelectMode();
    onImageSelect(image);
}

bool AddonDetailController::toggleSelectMode()
{
    isSelectMode.set(!isSelectMode.value());
    return isSelectMode.value();
}

void AddonDetailController::selectNextImage(bool forceView)
{
    if (workspaceImages.isEmpty())
        return;
    const int v = workspaceIndexOf(viewingImage.value().value_or(nullptr));
    // Does nothing when the viewed image is not in the list (-1) or is the last one; there is no
    // wrapping round. Without forceView the step goes through the tap rules, so holding Shift
    // extends the selection.
    if (v >= 0 && v < int(workspaceImages.size()) - 1)
        onImageTap(workspaceImages.at(v + 1), forceView);
}

void AddonDetailController::selectPreviousImage(bool forceView)
{
    if (workspaceImages.isEmpty())
        return;
    const int v = workspaceIndexOf(viewingImage.value().value_or(nullptr));
    // Greater than 0 rules out both the first image and the -1 of a viewed image that is not in
    // the list.
    if (v > 0)
        onImageTap(workspaceImages.at(v - 1), forceView);
}

void AddonDetailController::onSelectAll()
{
    QList<ImageModelPtr> selection;
    selection.reserve(workspaceImages.size());
    // Busy images are left out, as in a Shift range. Viewed image and anchor stay where they are.
    const ApplyBusyProbe busy = applyBusyProbe();
    for (const ImageModelPtr& image : workspaceImages) {
        if (!busy.isBusy(image))
            selection.append(image);
    }
    selectedImages.assign(std::move(selection));
}

void AddonDetailController::clearSelection()
{
    isSelectMode.set(false);
    selectedImages.clear();
    viewingImage.clear();
    selectionAnchorIndex = -1;
}

// Shrinks a multiple selection to the viewed image, or to the first one if that is gone. With at
// most one selected it acts only when nothing is viewed, and then picks an image to view.
void AddonDetailController::clearSelectionKeepViewingImage()
{
    const ImageModelPtr viewed = viewingImage.value().value_or(nullptr);
    if (selectedImages.size() > 1) {
        isSelectMode.set(false);
        ImageModelPtr target = resolveWorkspaceImage(viewed);
        if (!target && !workspaceImages.isEmpty())
            target = workspaceImages.at(0);
        // Reached only with an empty workspace, since otherwise the first image would have been
        // taken.
        if (!target) {
            selectedImages.clear();
            selectionAnchorIndex = -1;
            return;
        }
        selectedImages.assign({target});
        viewingImage.set(target);
        selectionAnchorIndex = indexByIdentity(target);
        resetTransformation();
        return;
    }
    if (!viewed && !workspaceImages.isEmpty()) {
        ImageModelPtr target = selectedImages.isEmpty() ? nullptr : resolveWorkspaceImage(selectedImages.at(0));
        if (!target)
            target = workspaceImages.at(0);
        viewingImage.set(target);
        if (selectedImages.isEmpty())
            selectedImages.assign({target});
        selectionAnchorIndex = indexByIdentity(target);
    }
}

void AddonDetailController::syncSelectionWithViewingImage(const std::optional<QString>& uuid)
{
    isSelectMode.set(false);
    // Tries, in this order, the viewed image, the given uuid, a sole selected image and a sole
    // workspace image. If none is found, only select mode changes.
    ImageModelPtr target = resolveWorkspaceImage(viewingImage.value().value_or(nullptr));
    if (!target && uuid)
        target = resolveWorkspaceImageByUuid(*uuid);
    if (!target && selectedImages.size() == 1)
        target = resolveWorkspaceImage(selectedImages.at(0));
    if (!target && workspaceImages.size() == 1)
        target = workspaceImages.at(0);
    if (!target)
        return;
    selectionAnchorIndex = indexByIdentity(target);
    viewingImage.set(target);
    // Leaves a selection that is already right alone, so its listeners are not told of a change.
    // An image without a uuid is assigned again regardless.
    const bool alreadyOnly =
        selectedImages.size() == 1 && selectedImages.at(0) == target && !target->uuid.trimmed().isEmpty();
    if (!alreadyOnly)
        selectedImages.assign({target});
}

void AddonDetailController::afterApplyClearSelectionAndFocusFirst(const QList<ImageModelPtr>& appliedImages)
{
    isSelectMode.set(false);
    selectionAnchorIndex = -1;

    // The workspace entry with the image's uuid, else the object itself.
    const auto entryOf = [this](const ImageModelPtr& image) -> ImageModelPtr {
        // An applied image may have left the workspace meanwhile; it is then used itself, and the
        // anchor stays at -1 because it has no position.
        const ImageModelPtr entry = resolveWorkspaceImageByUuid(trimmedUuid(image));
        return entry ? entry : image;
    };

    ImageModelPtr target;
    // The view stays where it is if the viewed image was applied. Otherwise it goes to the first
    // applied image with work queued or running, and failing that to the first applied one. With A
    // and B applied, C viewed and only B busy, B is shown.
    const QString viewedUuid = trimmedUuid(viewingImage.value().value_or(nullptr));
    if (!viewedUuid.isEmpty()) {
        bool applied = false;
        for (const ImageModelPtr& image : appliedImages)
            applied = applied || trimmedUuid(image) == viewedUuid;
        if (applied)
            target = resolveWorkspaceImageByUuid(viewedUuid);
    }
    if (!target) {
        for (const ImageModelPtr& image : appliedImages) {
            if (image && isImageBusyForApply(image)) {
                target = entryOf(image);
                break;
            }
        }
    }
    if (!target && !appliedImages.isEmpty() && appliedImages.constFirst())
        target = entryOf(appliedImages.constFirst());

    // The selection is emptied even when no target was found; the viewed image is then left as it
    // was.
    selectedImages.clear();
    if (!target)
        return;
    const int index = indexByIdentity(target);
    if (index >= 0)
        selectionAnchorIndex = index;
    viewingImage.set(target);
    selectedImages.assign({target});
    resetTransformation();
}

bool AddonDetailController::isImageInSelectedStrip(const ImageModelPtr& image) const
{
    if (!image)
        return false;
    const QString uuid = image->uuid.trimmed();
    // Records can be replaced by others with the same uuid, so the pointer is compared only for an
    // image that has none.
    if (uuid.isEmpty())
        return selectedImages.values().contains(image);
    for (const ImageModelPtr& selected : selectedImages) {
        if (trimmedUuid(selected) == uuid)
            return true;
    }
    return false;
}

bool AddonDetailController::isImageCurrentlyViewed(const ImageModelPtr& image) const
{
    // A viewed image that is no longer in the workspace counts as not viewed, even when asked
    // about itself.
    const ImageModelPtr viewed = resolveWorkspaceImage(viewingImage.value().value_or(nullptr));
    if (!viewed || !image)
        return false;
    const QString uuid = image->uuid.trimmed();
    if (!uuid.isEmpty())
        return uuid == viewed->uuid.trimmed();
    return image == viewed;
}

void AddonDetailController::resetTransformation()
{
    viewTransform.set(QMatrix4x4());
}

// ---- delete mode

void AddonDetailController::enterDeleteMode(const ImageModelPtr& image)
{
    isDeleteMode.set(true);
    // The marks are a list of their own, so deleting does not disturb the selection Apply works
    // on. Without an image the mode starts with no marks and no anchor.
    deleteSelection.assign(image ? QList<ImageModelPtr>{image} : QList<ImageModelPtr>{});
    deleteAnchorIndex = indexByIdentity(image);
}

void AddonDetailController::exitDeleteMode()
{
    isDeleteMode.set(false);
    deleteSelection.clear();
    deleteAnchorIndex = -1;
}

void AddonDetailController::onImageDeleteTap(const ImageModelPtr& image)
{
    const int i = indexByIdentity(image);
    if (i < 0)
        return;
    // Unlike a Shift tap on the selection, this leaves the anchor in place and marks busy images
    // too. From anchor 1, a tap on 4 marks 1 to 4, and a further one on 6 extends that to 1 to 6.
    if (shiftHeld(pressedModifiers()) && deleteAnchorIndex != -1) {
        const int count = int(workspaceImages.size());
        const int from = std::min(deleteAnchorIndex, i);
        const int to = std::min(std::max(deleteAnchorIndex, i), count - 1);
        QList<ImageModelPtr> marked = deleteSelection.values();
        QSet<const ImageModel*> present;
        for (const ImageModelPtr& entry : marked)
            present.insert(entry.get());
        for (int k = from; k <= to; ++k) {
            const ImageModelPtr& candidate = workspaceImages.at(k);
            if (present.contains(candidate.get()))
                continue;
            present.insert(candidate.get());
            marked.append(candidate);
        }
        deleteSelection.assign(std::move(marked));
        return;
    }
    toggleDeleteImageSelection(image);
}

void AddonDetailController::toggleDeleteImageSelection(const ImageModelPtr& image)
{
    if (!image)
        return;
    if (isDeleteImageSelected(image))
        removeDeleteSelectedImage(image);
    else
        deleteSelection.append(image);
    // The anchor moves on unmarking as well, so the next Shift range starts from the image touched
    // last.
    deleteAnchorIndex = indexByIdentity(image);
}

void AddonDetailController::removeDeleteSelectedImage(const ImageModelPtr& image)
{
    if (!image)
        return;
    const QString uuid = image->uuid.trimmed();
    if (uuid.isEmpty()) {
        deleteSelection.removeIf([&](const ImageModelPtr& entry) { return entry == image; });
        return;
    }
    // Removes each entry with this uuid, matching isDeleteImageSelected; otherwise a toggle could
    // leave the image marked through another object.
    deleteSelection.removeIf([&](const ImageModelPtr& entry) { return trimmedUuid(entry) == uuid; });
}

bool AddonDetailController::isDeleteImageSelected(const ImageModelPtr& image) const
{
    if (!image)
        return false;
    const QString uuid = image->uuid.trimmed();
    if (uuid.isEmpty())
        return deleteSelection.values().contains(image);
    for (const ImageModelPtr& entry : deleteSelection) {
        if (trimmedUuid(entry) == uuid)
            return true;
    }
    return false;
}

void AddonDetailController::deleteImages(const QList<ImageModelPtr>& images)
{
    if (images.isEmpty())
        return;
    // The argument may be the workspace's own list, as in deleteAllImages, so all that is needed
    // from it is collected here, before the lists are changed.
    QSet<QString> uuids;
    QSet<const ImageModel*> objects;
    QStringList doomedUuids; // in the order given, for the queues
    uuids.reserve(images.size());
    objects.reserve(images.size());
    doomedUuids.reserve(images.size());
    for (const ImageModelPtr& image : images) {
        if (!image)
            continue;
        objects.insert(image.get());
        const QString uuid = image->uuid.trimmed();
        if (!uuid.isEmpty()) {
            uuids.insert(uuid);
            doomedUuids.append(uuid);
        }
    }
    // The record itself first (a pointer's hash), then its uuid; a uuid is
    // trimmed (copied) only when it has white space to lose.
    const auto isDeleted = [&](const ImageModelPtr& image) {
        if (!image)
            return false;
        if (objects.contains(image.get()))
            return true;
        const QString& uuid = image->uuid;
        if (uuid.isEmpty() || uuids.isEmpty())
            return false;
        // Looking at the two end characters is enough to know whether trimming would change the
        // uuid.
        if (uuid.front().isSpace() || uuid.back().isSpace())
            return uuids.contains(uuid.trimmed());
        return uuids.contains(uuid);
    };

    // Queued work of these images goes; jobs already on the server run on.
    auto* queue = existingService<ApplyQueueImageState>(m_container);
    auto* prep = existingService<WorkspaceServerPrep>(m_container);
    if (queue || prep) {
        for (const QString& uuid : std::as_const(doomedUuids)) {
            if (queue)
                queue->removeQueuedItemByUuid(uuid);
            if (prep)
                prep->removeFromBackgroundQueue(uuid);
        }
    }

    const ImageModelPtr viewed = viewingImage.value().value_or(nullptr);
    const bool viewedDeleted = viewed && isDeleted(viewed);
    ImageModelPtr replacement;
    // The replacement has to be found in the old list, where the neighbours of the deleted image
    // are still known. The nearest survivor after it is preferred, then the nearest before it. In
    // A B C D with B viewed, deleting B and C shows D; deleting B, C and D shows A.
    if (viewedDeleted) {
        const QList<ImageModelPtr>& before = workspaceImages.values();
        const int at = int(before.indexOf(viewed));
        if (at >= 0) {
            for (int k = at + 1; k < before.size() && !replacement; ++k) {
                if (!isDeleted(before.at(k)))
                    replacement = before.at(k);
            }
            for (int k = at - 1; k >= 0 && !replacement; --k) {
                if (!isDeleted(before.at(k)))
                    replacement = before.at(k);
            }
        }
    }

    QList<ImageModelPtr> remaining;
    remaining.reserve(workspaceImages.size());
    for (const ImageModelPtr& image : workspaceImages) {
        if (!isDeleted(image))
            remaining.append(image);
    }
    QList<ImageModelPtr> selection;
    for (const ImageModelPtr& image : selectedImages) {
        if (!isDeleted(image))
            selection.append(image);
    }

    std::optional<ImageModelPtr> nextViewed; // set when the viewed image changes
    if (!viewedDeleted) {
        // Removing earlier images shifts positions, so the anchor is worked out again from the
        // viewed image: viewed at 4 with 0 and 1 deleted, it becomes 2. With nothing viewed it is
        // -1.
        selectionAnchorIndex = viewed ? int(remaining.indexOf(viewed)) : -1;
    } else if (!remaining.isEmpty()) {
        // There is no replacement when the viewed object was not itself in the list and was
        // matched by uuid alone; the first remaining image is used then.
        const ImageModelPtr next = replacement ? replacement : remaining.constFirst();
        selectionAnchorIndex = int(remaining.indexOf(next));
        // The image now shown joins the selection, so a deletion does not end with a viewed but
        // unselected image while others remain.
        if (!selection.contains(next))
            selection.append(next);
        nextViewed = next;
    }
    if (remaining.isEmpty()) {
        // Three cases are told apart: no value leaves the view alone, a null pointer clears it, an
        // image is shown.
        nextViewed = ImageModelPtr();
        selectionAnchorIndex = -1;
        selection.clear();
    }
    // Each list announces itself once, also when only its records changed.
    workspaceImages.update([&](QList<ImageModelPtr>& list) { list = std::move(remaining); });
    selectedImages.update([&](QList<ImageModelPtr>& list) { list = std::move(selection); });
    // The view changes last: its handler looks the image up in workspaceImages to find neighbours,
    // so the new list has to be in place.
    if (nextViewed) {
        if (*nextViewed)
            viewingImage.set(*nextViewed);
        else
            viewingImage.clear();
    }
}

void AddonDetailController::deleteAllImages()
{
    deleteImages(workspaceImages.values());
    exitDeleteMode();
}

void AddonDetailController::deleteSelectedDeleteImages()
{
    // The marks are read before exitDeleteMode clears them, so the two calls cannot change places.
    deleteImages(deleteSelection.values());
    exitDeleteMode();
}

// ---- prefetch of neighbouring results

int AddonDetailController::prefetchThumbnailSide(qreal devicePixelRatio)
{
    const double side = std::ceil(double(devicePixelRatio) * kPrefetchBaseSide);
    // Tested before the conversion, because turning NaN or infinity into an int is undefined.
    // Finite values are rounded up and kept between 1 and the maximum.
    if (!std::isfinite(side))
        return kPrefetchMaxSide;
    return int(std::clamp(side, 1.0, double(kPrefetchMaxSide)));
}

QList<int> AddonDetailController::prefetchCandidateIndices(int index, int count)
{
    // Nearest first, and the following image before the preceding one. For index 2 of 5 and a
    // reach of 2 this gives 3, 1, 4, 0; positions outside the list are left out, so at index 0
    // only following images remain.
    QList<int> indices;
    for (int step = 1; step <= kPrefetchReach; ++step) {
        for (int candidate : {index + step, index - step}) {
            if (candidate >= 0 && candidate < count)
                indices.append(candidate);
        }
    }
    return indices;
}

QWidget* AddonDetailController::navigationContext() const
{
    if (m_options.navigationContext)
        return m_options.navigationContext();
    return Navigator::current();
}

ZarviCacheManager& AddonDetailController::resultCache() const
{
    return m_options.resultCache ? *m_options.resultCache : ZarviCacheManager::instance();
}

QCoro::Task<> AddonDetailController::_prefetchAdjacentEditedImages(ImageModelPtr image)
{
    // The controller may be destroyed during a wait, so after the first one its members are
    // reached only through this guarded pointer.
    QPointer<AddonDetailController> self(this);
    if (!image)
        co_return;
    const int index = indexByIdentity(image);
    if (index < 0)
        co_return;
    QWidget* context = navigationContext();
    if (!context)
        co_return;
    // Raised only once the image is known to be in the workspace and a context exists. An earlier
    // prefetch sees the new number at its next check and stops there.
    const int generation = ++prefetchGeneration;
    const int side = prefetchThumbnailSide(context->devicePixelRatioF());
    ZarviCacheManager* cache = &resultCache();
    const RenderPhotoHosts hosts = m_options.resultHosts.value_or(RenderPhotoHosts::fromConfig());

    QList<ImageModelPtr> candidates;
    // The neighbours are copied as pointers, because the workspace list can change while a
    // download is awaited.
    for (int k : prefetchCandidateIndices(index, int(workspaceImages.size())))
        candidates.append(workspaceImages.at(k));

    const auto stillCurrent = [&self, generation] { return self && self->prefetchGeneration == generation; };
    for (const ImageModelPtr& candidate : candidates) {
        if (!stillCurrent())
            co_return;
        // The address is read when its turn comes, so a result that arrives during earlier
        // downloads is picked up. Images without a result are skipped.
        const QString url = candidate ? candidate->imageEditedUrl.trimmed() : QString();
        if (url.isEmpty())
            continue;
        // The small picture comes before the full one, and one neighbour before the next, so the
        // nearest results are ready first and one download runs at a time.
        auto thumbnail =
            loadIntoImageCache(cache, buildRenderPhotoThumbnailUrl(url, {.width = side, .height = side}, hosts));
        co_await thumbnail;
        // Both ends of the wait matter: the view may have moved on or the controller gone, and
        // without a navigation context there is nothing left to load for. The order keeps self
        // from being used when it is null.
        if (!stillCurrent() || !self->navigationContext())
            co_return;
        co_await loadIntoImageCache(cache, url);
        if (!stillCurrent() || !self->navigationContext())
            co_return;
    }
}

// Runs when the connection comes back, for each template holder that exists and not just the one
// on screen.
void AddonDetailController::_triggerActiveSettingsControllerFetch()
{
    for (AddonSettingsHolderKind kind : AddonSettingsHolders::templateHolders()) {
        // The try is inside the loop, so a holder that cannot be found or started does not keep
        // the following ones from fetching.
        try {
            if (AddonSettingsHolder* holder = AddonSettingsHolders::find(kind))
                launch(runTemplateFetch(holder)); // anything else it ends with is logged there
        } catch (const std::exception& error) {
            qCDebug(lcAddonDetail).noquote()
                << QStringLiteral("Error triggering templates refresh: ") + QString::fromUtf8(error.what());
        }
    }
}

} // namespace zarvi
