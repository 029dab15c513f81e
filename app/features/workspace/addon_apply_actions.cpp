/*
 * Decides whether the open add-on can be applied to the workspace's images, and carries out Apply,
 * the download dialog and opening a result in an external editor. The controllers are looked up
 * through the container at each call, and the button states are built from shared queries:
 * applyEnabled() joins isValid(), isBusy() and getNonBusySelectedImages(). onApply() holds
 * isApplyRunning around _runApply(), which filters the images, prepares what the server needs,
 * builds a payload, enqueues one batch and starts the queue after the next frame. The workspace
 * can close during an await, so _runApply() tests stillOpen() after each one.
 */
#include "features/workspace/addon_apply_actions.h"

#include "common/widgets/layout/z_frame_services.h"
#include "core/exception_text.h"
#include "core/frame.h"
#include "core/service_container.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/external_editor/photoshop_open_action.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/addon_result_actions.h"
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"
#include "features/workspace/apply_queue/addon_apply_steps.h"
#include "features/workspace/apply_queue/addon_local_apply_queue_controller.h"
#include "features/workspace/export_dialog/addon_download_modal.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"
#include "localization/locale_settings.h"
#include "utils/popups/z_loaders.h"
#include "utils/validators/z_validator.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMatrix4x4>
#include <QPointer>
#include <QSet>
#include <exception>

Q_LOGGING_CATEGORY(lcAddonApply, "zarvi.addon.apply")

namespace zarvi {

namespace {

// The function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
std::function<bool()>& connectedSource()
{
    static std::function<bool()> source;
    return source;
}

// The workspace Apply started with is still the open one.
bool stillOpen(ServiceContainer& container, const QPointer<AddonDetailController>& workspace)
{
    // The weak pointer turns null when the workspace is destroyed; the comparison also catches one
    // that is still alive but has been replaced in the container.
    return workspace && AddonDetailController::existingIn(container) == workspace.data();
}

// The keys whose settings holder decides Apply, and how.
enum class ValidityTest { holderIsValid, hasReferenceImage, promptWithinLimit };

// Picks the settings test for an add-on key. Keys are matched exactly, which is why several appear
// with both a hyphen and an underscore; a new spelling missing here would drop the add-on's test
// without an error.
std::optional<ValidityTest> validityTestFor(const QString& key)
{
    static const QSet<QString> holderIsValid = {
        QStringLiteral("background-replace"), QStringLiteral("product-background"), QStringLiteral("portrait"),
        QStringLiteral("prompt-edit"),        QStringLiteral("lighting-effect"),    QStringLiteral("weather-effect"),
        QStringLiteral("visual-effect"),      QStringLiteral("visual_effect"),      QStringLiteral("beautify-surface"),
        QStringLiteral("product-retouch"),    QStringLiteral("fashion-tryon"),      QStringLiteral("face-retouch"),
        QStringLiteral("face_retouch"),       QStringLiteral("style-transfer"),     QStringLiteral("style_transfer"),
        QStringLiteral("makeup-retouch"),     QStringLiteral("makeup_retouch"),     QStringLiteral("skin-retouch"),
        QStringLiteral("skin_retouch"),       QStringLiteral("id-photo"),           QStringLiteral("restore-colorize"),
        QStringLiteral("swapface"),           QStringLiteral("ai_enhancement"),     QStringLiteral("enhance-face"),
        QStringLiteral("remove-object"),      QStringLiteral("inpaint-white-mask"), QStringLiteral("bodyshape"),
        QStringLiteral("body-shape"),         QStringLiteral("body_shape"),
    };
    if (key == QStringLiteral("head-swap") || key == QStringLiteral("head_swap"))
        return ValidityTest::hasReferenceImage;
    if (key == QStringLiteral("beautify-house"))
        return ValidityTest::promptWithinLimit;
    if (holderIsValid.contains(key))
        return ValidityTest::holderIsValid;
    // No test means that the settings do not hold Apply back: isValidFor() then returns true.
    return std::nullopt;
}

QString trimmedEdited(const ImageModelPtr& image)
{
    return image ? image->imageEditedUrl.trimmed() : QString();
}

// The reference upload Apply runs for the open add-on, with its message;
// none when nothing is to be uploaded.
struct ReferenceUploadStep {
    AddonReferenceUpload* upload;
    QString message;
};

// Chooses the upload by key and, for three add-ons, by the settings tab: only tab 1 of those needs
// a reference on the server. Head swap uploads whatever the tab. An add-on without an upload part
// gets no step.
std::optional<ReferenceUploadStep> referenceUploadFor(const QString& key)
{
    auto* upload = applyPartOf<AddonReferenceUpload>(key);
    auto* settings = dynamic_cast<AddonApplySettings*>(AddonSettingsHolders::forSlug(key));
    if (!upload)
        return std::nullopt;
    const auto& addons = t().addons();
    // A missing settings holder reads as tab 0, so the three tab-dependent add-ons skip the
    // upload.
    const int tab = settings ? settings->tab() : 0;
    if (key == QStringLiteral("product-background") && tab == 1)
        return ReferenceUploadStep{upload, addons.productBackground().uploadReferenceFailed()};
    if (key == QStringLiteral("background-replace") && tab == 1)
        return ReferenceUploadStep{upload, addons.backgroundReplace().uploadReferenceFailed()};
    if (key == QStringLiteral("fashion-tryon") && tab == 1)
        return ReferenceUploadStep{upload, addons.fashionTryon().uploadReferenceFailed()};
    // The alias too: its reference must be on the server as much.
    if (key == QStringLiteral("head-swap") || key == QStringLiteral("head_swap"))
        return ReferenceUploadStep{upload, addons.headSwap().uploadReferenceFailed()};
    return std::nullopt;
}

} // namespace

void AddonApplyActions::setConnectedSource(std::function<bool()> source)
{
    connectedSource() = std::move(source);
}

bool AddonApplyActions::isConnected(ServiceContainer& container)
{
    // A set source overrides the network manager completely.
    if (connectedSource())
        return connectedSource()();
    if (NetworkManager* network = container.findOrNull<NetworkManager>())
        return network->connected().value();
    // With nothing to ask, the connection is assumed to be up, so Apply is not blocked.
    return true;
}

QString AddonApplyActions::addonFunction(ServiceContainer& container)
{
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    if (!workspace)
        return {};
    // The workspace's explicit key wins over the key of the add-on object, which is only the
    // fallback.
    if (const auto key = workspace->currentAddonKey.value())
        return *key;
    if (const auto addon = workspace->currentAddon.value())
        return addon->key;
    return {};
}

bool AddonApplyActions::hasSelectedImage(ServiceContainer& container)
{
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    return workspace && workspace->maskPaintApplyTargetImage() != nullptr;
}

bool AddonApplyActions::isValidFor(const QString& key)
{
    const std::optional<ValidityTest> test = validityTestFor(key);
    if (!test)
        return true;
    auto* settings = dynamic_cast<AddonApplySettings*>(AddonSettingsHolders::forSlug(key));
    // A tool whose settings decide Apply cannot be applied before its holder exists.
    if (!settings)
        return false;
    switch (*test) {
    case ValidityTest::holderIsValid:
        return settings->isValid();
    case ValidityTest::hasReferenceImage:
        return settings->hasReferenceImage();
    case ValidityTest::promptWithinLimit:
        return settings->promptWithinLimit();
    }
    // Needed for a value outside the enumerators; the cases above all return.
    return false;
}

bool AddonApplyActions::isValid(ServiceContainer& container)
{
    return isValidFor(addonFunction(container));
}

// Collects the images Apply would work on. The selection comes first, then the viewed image, then
// the only image of the workspace. The fallbacks depend on an empty selection, not on an empty
// result: with two selected images that are both busy the list is empty, even if the viewed image
// is free.
QList<ImageModelPtr> AddonApplyActions::getNonBusySelectedImages(ServiceContainer& container)
{
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    if (!workspace)
        return {};
    QList<ImageModelPtr> candidates = workspace->selectedImages.values();
    if (candidates.isEmpty())
        if (const auto viewed = workspace->viewingImage.value())
            if (ImageModelPtr resolved = workspace->resolveWorkspaceImage(*viewed))
                candidates.append(resolved);
    // With several images and none selected or viewed there is no telling which is meant, so the
    // list stays empty.
    if (candidates.isEmpty() && workspace->workspaceImages.size() == 1)
        candidates = workspace->workspaceImages.values();
    AddonLocalApplyQueueController* queue = AddonLocalApplyQueueController::existingIn(container);
    QList<ImageModelPtr> targets;
    for (const ImageModelPtr& image : candidates) {
        // An image without an id is dropped, because the queue is asked about images by id.
        if (!image || image->uuid.trimmed().isEmpty())
            continue;
        // Without a queue no image can be busy in it, so the filter is skipped.
        if (queue && queue->isImageBusyForNewApply(image->uuid.trimmed()))
            continue;
        targets.append(image);
    }
    return targets;
}

// Lists the result addresses in workspace order without duplicates: results A, B, A give A, B.
// Images without a result add nothing.
QStringList AddonApplyActions::collectSuccessImageUrls(ServiceContainer& container)
{
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    if (!workspace)
        return {};
    QStringList urls;
    for (const ImageModelPtr& image : workspace->workspaceImages) {
        const QString url = trimmedEdited(image);
        if (!url.isEmpty() && !urls.contains(url))
            urls.append(url);
    }
    // The viewed image's result is used only when no workspace image has one.
    if (urls.isEmpty()) {
        const QString viewed = trimmedEdited(workspace->viewingImage.value().value_or(nullptr));
        if (!viewed.isEmpty())
            urls.append(viewed);
    }
    return urls;
}

bool AddonApplyActions::isBusy(ServiceContainer& container)
{
    // Busy covers two spans: the target being worked on, and an Apply still preparing its batch
    // before the queue has it.
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    return workspace && (workspace->isApplyTargetBusy() || workspace->isApplyRunning.value());
}

bool AddonApplyActions::viewedImageHasResult(ServiceContainer& container)
{
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    return workspace && !trimmedEdited(workspace->viewingImage.value().value_or(nullptr)).isEmpty();
}

bool AddonApplyActions::showApply(ServiceContainer& container)
{
    return hasSelectedImage(container);
}

bool AddonApplyActions::applyEnabled(ServiceContainer& container)
{
    // The last test is separate from isBusy(): it also turns the button off when no image with an
    // id is left to apply to.
    return isValid(container) && !isBusy(container) && !getNonBusySelectedImages(container).isEmpty();
}

bool AddonApplyActions::showResultActions(ServiceContainer& container)
{
    // A result somewhere in the workspace is not enough; the image in view must have one too.
    return !isBusy(container) && !collectSuccessImageUrls(container).isEmpty() && viewedImageHasResult(container);
}

bool AddonApplyActions::hasDownloadDialog()
{
    return true; // the export dialog, or the registered stand-in
}

bool AddonApplyActions::hasExternalEditor(ServiceContainer& container)
{
    return container.findOrNull<ExternalEditorLauncher>() != nullptr;
}

bool AddonApplyActions::externalEditorEnabled(ServiceContainer& container)
{
    auto* launcher = container.findOrNull<ExternalEditorLauncher>();
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    // Exactly one image must be selected, and a launch still in progress keeps the button off.
    return launcher && workspace && !launcher->isOpening().value() && workspace->selectedImages.size() == 1;
}

bool AddonApplyActions::isSelfScrollingAddon(const QString& key)
{
    return key == QStringLiteral("lighting-effect") || key == QStringLiteral("visual-effect") ||
           key == QStringLiteral("visual_effect");
}

// Runs one Apply at a time for a workspace and reports its failure. The flag is set before the
// first await, so a second click during the preparation returns at once.
QCoro::Task<> AddonApplyActions::onApply(ServiceContainer& container)
{
    const QPointer<AddonDetailController> workspace = AddonDetailController::existingIn(container);
    if (!workspace || workspace->isApplyRunning.value())
        co_return;
    workspace->isApplyRunning.set(true);
    // The exception is kept so that the running flag is cleared first, on success and failure
    // alike, and the error is reported afterwards.
    std::exception_ptr failure;
    try {
        auto running = _runApply(container);
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // The workspace may have been destroyed during the await, which leaves the weak pointer null.
    if (workspace)
        workspace->isApplyRunning.set(false);
    if (failure) {
        // Shown and logged here: nothing above Apply would catch it.
        const QString text = exceptionText(failure);
        qCWarning(lcAddonApply).noquote() << QStringLiteral("[AddonDetail] Apply failed: ") + text;
        ZLoaders::errorSnackBar(t().error().general().title(), QVariant(text));
    }
}

// Does the work of Apply as a chain of steps, where a failing one ends it before anything is
// enqueued. Most such exits show a message; a closed workspace, invalid settings or a missing
// controller end it silently. Exceptions go up to onApply().
QCoro::Task<> AddonApplyActions::_runApply(ServiceContainer& container)
{
    const QPointer<AddonDetailController> workspace = AddonDetailController::existingIn(container);
    if (!workspace)
        co_return;
    const Translations& tr = t();
    if (!isConnected(container)) {
        ZLoaders::customToast(tr.general().noInternetConnection());
        co_return;
    }
    // A default matrix is the identity, so the view returns to its untransformed state, even if a
    // later check stops this Apply.
    workspace->viewTransform.set(QMatrix4x4());

    QList<ImageModelPtr> targets = getNonBusySelectedImages(container);
    if (!ZValidator::addonHasSelectionOrWarn(targets))
        co_return;
    // Asked again here although applyEnabled() asks it too, since nothing in onApply() depends on
    // that having been called.
    if (!isValid(container))
        co_return;

    // Images whose file is gone are dropped with a warning each, and the rest go on: with three
    // targets and one missing file, two are applied.
    QList<ImageModelPtr> kept;
    for (const ImageModelPtr& image : targets) {
        const QString original = image->originalFullPath.value_or(QString()).trimmed();
        // The original's path is preferred; the image's current path is checked only when the
        // original's is missing or blank.
        const QString path = original.isEmpty() ? image->fullPath.trimmed() : original;
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            kept.append(image);
            continue;
        }
        ZLoaders::warningSnackBar(tr.addons().title(), tr.addons().imageOriginalFileMovedOrDeletedWithName(
                                                           {.fileName = image->fileName.value_or(QString())}));
    }
    if (kept.isEmpty())
        co_return;

    // Read once before the awaits, so preparation, payload and batch all use the same add-on even
    // if the workspace's key changes meanwhile.
    const QString key = addonFunction(container);
    AddonLocalApplyQueueController* queue = AddonLocalApplyQueueController::existingIn(container);
    int count = 0;
    // The images are fixed from here on: the payload, the batch and the selection clean-up must
    // agree on the same list.
    const QList<ImageModelPtr> applied = kept;
    // Face swap needs more than the other add-ons: first the source image, then the target must be
    // ready on the server, and only then is the payload built. A failure at each stage has its own
    // warning.
    if (key == QStringLiteral("swapface")) {
        auto* steps = applyPartOf<SwapFaceApplySteps>(key);
        if (!steps)
            co_return;
        // A null source skips only its own preparation; the target is still prepared and the
        // payload still built.
        if (ImageModelPtr source = steps->primarySourceImage()) {
            AddonServerPrepController& prep = AddonServerPrepController::instance(container);
            auto preparing =
                prep.ensureServerReady(source, AddonServerPrepController::addonNeedsFaceDetectOnUpload(key));
            const bool ready = co_await preparing;
            if (!stillOpen(container, workspace))
                co_return;
            if (!ready) {
                ZLoaders::warningSnackBar(tr.addons().title(), tr.addons().serverPrepSourceFailed());
                co_return;
            }
        }
        auto targetPrep = steps->ensureTargetServerReady();
        const bool targetReady = co_await targetPrep;
        if (!stillOpen(container, workspace))
            co_return;
        if (!targetReady) {
            ZLoaders::warningSnackBar(tr.addons().title(), tr.addons().serverPrepTargetFailed());
            co_return;
        }
        auto building = steps->buildEnqueueBatchPayload(applied);
        const std::optional<QJsonObject> payload = co_await building;
        if (!stillOpen(container, workspace))
            co_return;
        if (!payload) {
            ZLoaders::warningSnackBar(tr.addons().title(), tr.addons().queuePayloadSwapfaceFailed());
            co_return;
        }
        // Looked up again because the queue found before the awaits may no longer be the
        // container's.
        queue = AddonLocalApplyQueueController::existingIn(container);
        if (!queue)
            co_return;
        count = queue->enqueueBatch(key, *payload, applied);
    } else {
        // The upload has to finish before the payload is built; without a step for this add-on and
        // tab, the code goes straight to the payload.
        if (const std::optional<ReferenceUploadStep> upload = referenceUploadFor(key)) {
            auto uploading = upload->upload->ensureReferenceUploaded();
            const bool uploaded = co_await uploading;
            if (!stillOpen(container, workspace))
                co_return;
            if (!uploaded) {
                ZLoaders::errorSnackBar(tr.general().retry(), QVariant(upload->message));
                co_return;
            }
        }
        // Unlike the face swap payload this one is built without an await, so the workspace check
        // above still holds.
        const std::optional<QJsonObject> payload = AddonApplyPayloadFactory::buildForEnqueue(key, applied);
        if (!payload) {
            ZLoaders::warningSnackBar(tr.addons().title(), tr.addons().queuePayloadAddonFailed());
            co_return;
        }
        queue = AddonLocalApplyQueueController::existingIn(container);
        if (!queue)
            co_return;
        count = queue->enqueueBatch(key, *payload, applied);
    }

    // When the queue took nothing, the selection stays as it is and neither the success message
    // nor the queue start follows.
    if (count == 0 || !stillOpen(container, workspace))
        co_return;
    workspace->afterApplyClearSelectionAndFocusFirst(applied);
    ZLoaders::successSnackBar(tr.addons().title(), tr.addons().queueImagesAddedWaiting({.count = count}));
    // The callback runs a frame later, when the queue may be gone, so it holds a weak pointer and
    // tests it.
    QPointer<AddonLocalApplyQueueController> started = queue;
    afterNextFrame(queue, [started] {
        if (!started)
            return;
        // The queue's own task: it outlives this Apply.
        auto starting = started->startQueueProcessing();
        Q_UNUSED(starting);
    });
}

// Opens the export dialog for the given results, unless the list is empty, the daily limit is used
// up or no workspace is open. A registered dialog takes the request in place of the built-in one.
void AddonApplyActions::openAddonDownloadModal(ServiceContainer& container, const QStringList& urls, QWidget* context)
{
    if (urls.isEmpty())
        return;
    if (auto* quota = container.findOrNull<HeaderQuotaReadings>()) {
        const std::optional<int> limit = quota->exportLimit();
        const std::optional<int> used = quota->exportUsed();
        // Blocks only when both readings are known and the limit is positive. A limit of 20 with
        // 20 used stops here and 19 used passes; a limit of 0 does not block.
        if (limit && used && *limit > 0 && *used >= *limit) {
            ZLoaders::errorSnackBar(t().general().retry(), QVariant(t().error().export_().daily_export_limit_reached(
                                                               {.limit_export = *limit})));
            return;
        }
    }
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    if (!workspace)
        return;
    const QString viewed = trimmedEdited(workspace->viewingImage.value().value_or(nullptr));
    AddonDownloadRequest request;
    request.urls = urls;
    // The dialog starts on the image in view if its result is among the addresses, otherwise on
    // the first; the list is known not to be empty here.
    request.initialUrl = urls.contains(viewed) ? viewed : urls.first();
    request.addonFunction = addonFunction(container);
    // The images are taken from the whole workspace by whether they have a result, not matched
    // against the addresses passed in.
    for (const ImageModelPtr& image : workspace->workspaceImages)
        if (!trimmedEdited(image).isEmpty())
            request.images.append(image);
    // Only the registered dialog is given the context widget; the built-in one is opened through
    // the container.
    if (auto* dialog = container.findOrNull<AddonDownloadDialog>()) {
        dialog->open(context, request);
        return;
    }
    AddonDownloadModalParams params;
    params.initialUrl = request.initialUrl;
    params.imageUrls = request.urls;
    params.addonFunction = request.addonFunction;
    params.images = request.images;
    AddonDownloadModal::open(container, std::move(params));
}

// Opens the viewed image's result in the external editor. The steps run from cheap to costly: a
// result must exist, a launcher must be registered, the editor must be installed, and only then is
// the image opened.
QCoro::Task<> AddonApplyActions::openInPhotoshop(ServiceContainer& container)
{
    const Translations& tr = t();
    AddonDetailController* workspace = AddonDetailController::existingIn(container);
    const ImageModelPtr viewed = workspace ? workspace->viewingImage.value().value_or(nullptr) : nullptr;
    // A null image gives an empty address as well, so this also covers a missing workspace and
    // nothing in view.
    if (trimmedEdited(viewed).isEmpty()) {
        ZLoaders::warningSnackBar(tr.general().retry(), tr.error().photoshop().missing_result());
        co_return;
    }
    auto* launcher = container.findOrNull<ExternalEditorLauncher>();
    if (!launcher)
        co_return;
    auto finding = launcher->findInstall();
    const bool installed = co_await finding;
    if (!installed) {
        auto showing = launcher->showNotFound();
        co_await showing;
        co_return;
    }
    // Empty means success; a value says how the opening failed.
    std::optional<ExternalEditorFailure> failure;
    try {
        auto opening = launcher->openAddonImage(viewed);
        failure = co_await opening;
    } catch (const std::exception& error) {
        // Told as a failed open; what it was goes to the log.
        qCWarning(lcAddonApply).noquote()
            << QStringLiteral("[AddonApply] opening in the editor failed: ") + QString::fromUtf8(error.what());
        // With isValidation false, this value ends in the last branch below, the general message
        // for a failed open.
        failure = ExternalEditorFailure{false, {}};
    }
    if (!failure)
        co_return;
    // The two codes with a dialog of their own are tested before the general validation branch,
    // which would otherwise take them and show only a snack bar.
    if (failure->isValidation && failure->code == QStringLiteral("error.photoshop.automation_denied")) {
        auto showing = launcher->showAutomationDenied();
        co_await showing;
    } else if (failure->isValidation && failure->code == QStringLiteral("error.photoshop.not_found")) {
        auto showing = launcher->showNotFound();
        co_await showing;
    } else if (failure->isValidation) {
        ZLoaders::errorSnackBar(tr.general().retry(), QVariant(PhotoshopOpenAction::photoshopErrorMessage(failure->code)));
    } else {
        ZLoaders::errorSnackBar(tr.general().retry(), QVariant(tr.error().photoshop().open_failed()));
    }
}

} // namespace zarvi
