// The face-swap holder's choices, readiness, start over and hooks. The
// target photo's upload and detection are in swap_face_target.cpp, the face
// pictures in swap_face_thumbnails.cpp and the Apply row in
// swap_face_payload.cpp.
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"

#include "core/service_container.h"
#include "data/repositories/file_repository.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"
#include "localization/locale_settings.h"
#include "utils/amqp/rabbit_mq_client.h"
#include "utils/popups/z_full_screen_loader.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMatrix4x4>

// The one definition of the category; other sources that log to it, such as swap_face_payload.cpp,
// only declare it.
Q_LOGGING_CATEGORY(lcSwapFace, "zarvi.swapface")

namespace zarvi {

namespace {

// Either path will do. Only the text is tested, not whether the file exists on disk.
bool hasLocalImage(const ImageModelPtr& image)
{
    if (!image)
        return false;
    return !image->originalFullPath.value_or(QString()).trimmed().isEmpty() || !image->fullPath.trimmed().isEmpty();
}

} // namespace

// Empty options mean the registered repository, the application's broker client and the screen's
// pixel ratio.
SwapFaceSettingsController::SwapFaceSettingsController(ServiceContainer& container)
    : SwapFaceSettingsController(container, Options{})
{
}

// The viewed image also counts in canApply but is not in the list below. A change of it arrives
// indirectly: onViewedImageChanged clears the choices, and those values are followed here.
SwapFaceSettingsController::SwapFaceSettingsController(ServiceContainer& container, Options options)
    : m_container(container), m_options(std::move(options))
{
    // Every input of canApply announces itself through one value, which the
    // settings panel follows for its Apply button.
    for (const ObservableBase* source :
         {static_cast<const ObservableBase*>(&targetImage), static_cast<const ObservableBase*>(&selectedSourceFaceIds),
          static_cast<const ObservableBase*>(&targetFaceBySourceFace)})
        connect(source, &ObservableBase::changed, &m_validity, &ObservableBase::refresh);
}

SwapFaceSettingsController::~SwapFaceSettingsController() = default;

SwapFaceSettingsController* SwapFaceSettingsController::instance(ServiceContainer& container)
{
    return container.findOrNull<SwapFaceSettingsController>();
}

const QStringList& SwapFaceSettingsController::acceptedExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("webp")};
    return extensions;
}

// The text after the last dot is compared in lower case: "photo.JPG" passes, "photo." and "photo"
// do not. For "a.b/photo" the text is "b/photo", which the separator test turns away.
bool SwapFaceSettingsController::hasAcceptedExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString extension = path.mid(dot + 1).toLower();
    // A dot inside a folder name is no extension.
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\\')))
        return false;
    return acceptedExtensions().contains(extension);
}

FileRepository& SwapFaceSettingsController::files() const
{
    return m_options.files ? *m_options.files : m_container.find<FileRepository>();
}

RabbitMQClient& SwapFaceSettingsController::broker() const
{
    return m_options.broker ? *m_options.broker : RabbitMQClient::instance();
}

int SwapFaceSettingsController::thumbPixelSide() const
{
    // Stays at 1.0 when there is neither a function in the options nor an application object.
    double ratio = 1.0;
    if (m_options.devicePixelRatio)
        ratio = m_options.devicePixelRatio();
    else if (qGuiApp)
        ratio = qGuiApp->devicePixelRatio();
    // Rounded up so that the picture is never smaller than the pixels it covers: a ratio of 1.1
    // gives 48.4 and so 49, while 0.5 is raised to 1 and gives 44.
    return std::max(1, int(std::ceil(kThumbSide * std::max(1.0, ratio))));
}

// ---- choices

ImageModelPtr SwapFaceSettingsController::primarySourceImage() const
{
    // The viewed image goes first; the first selected one only stands in when none is viewed.
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    if (!workspace)
        return nullptr;
    if (const ImageModelPtr viewed = workspace->viewingImage.value().value_or(nullptr))
        return viewed;
    return workspace->selectedImages.isEmpty() ? nullptr : workspace->selectedImages.at(0);
}

// Keeps "no entry" apart from an empty entry; canApply and prepareRow treat both as not assigned.
std::optional<QString> SwapFaceSettingsController::getTargetForSource(const QString& sourceFaceId) const
{
    if (const QString* found = targetFaceBySourceFace.find(sourceFaceId))
        return *found;
    return std::nullopt;
}

// Neither id is checked against the persons of the images here; prepareRow looks the target id up
// when Apply runs.
void SwapFaceSettingsController::setTargetForSource(const QString& sourceFaceId, const QString& targetFaceId)
{
    targetFaceBySourceFace.insert(sourceFaceId, targetFaceId);
    // An explicit write notifies even when the entry stays the same.
    targetFaceBySourceFace.refresh();
}

// New ids go to the end, and this order is the order of the mapping rows and of the request. The
// assigned target is not touched, so a face that is taken out and chosen again still has it.
void SwapFaceSettingsController::toggleSourceFace(const QString& sourceFaceId)
{
    selectedSourceFaceIds.update([&](QList<QString>& ids) {
        if (!ids.removeOne(sourceFaceId))
            ids.append(sourceFaceId);
    });
}

void SwapFaceSettingsController::closeTargetPicker()
{
    openTargetPickerSourceId.clear();
}

void SwapFaceSettingsController::clearSourceSelection()
{
    selectedSourceFaceIds.update([](QList<QString>& ids) { ids.clear(); });
    clearTargetSelection();
}

// The open picker is closed as well, since it offers faces for a mapping that has just been
// dropped.
void SwapFaceSettingsController::clearTargetSelection()
{
    targetFaceBySourceFace.clear();
    targetFaceBySourceFace.refresh();
    openTargetPickerSourceId.clear();
}

// Asks only for what is known locally. File ids and URLs are not needed yet:
// ensureTargetServerReady and prepareRow look at them during Apply.
bool SwapFaceSettingsController::canApply() const
{
    if (!hasLocalImage(primarySourceImage()))
        return false;
    if (!hasLocalImage(targetImage.value().value_or(nullptr)))
        return false;
    if (selectedSourceFaceIds.isEmpty())
        return false;
    // Each chosen face needs a target: with two chosen and one mapped the answer is still no.
    // Entries left over for faces no longer chosen do no harm.
    for (const QString& id : selectedSourceFaceIds) {
        const std::optional<QString> target = getTargetForSource(id);
        if (!target || target->isEmpty())
            return false;
    }
    return true;
}

bool SwapFaceSettingsController::isSwapFaceAddon() const
{
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    return workspace && workspace->currentAddonKey.value() == QLatin1String(kAddonKey);
}

// The number goes up before the value is set, so whoever is told of the new target already finds
// the new number. A null record is stored as "no value", not as a value that holds null.
void SwapFaceSettingsController::setTarget(const ImageModelPtr& record)
{
    ++m_targetGeneration;
    targetImage.set(record ? std::optional<ImageModelPtr>(record) : std::nullopt);
}

// ---- hooks

void SwapFaceSettingsController::startSourcePrep(const ImageModelPtr& image)
{
    if (!image || !isSwapFaceAddon() || !m_container.isRegistered<AddonServerPrepController>())
        return;
    // Not awaited: the outcome stays with the preparation and the image.
    launch([](ServiceContainer* container, ImageModelPtr source) -> QCoro::Task<> {
        // Nobody awaits this task, so its errors are caught and logged in here. The lambda
        // captures nothing: container and image are parameters, which live in the coroutine's
        // frame after the lambda itself is gone.
        try {
            auto preparing = AddonServerPrepController::instance(*container).ensureServerReady(source, true);
            co_await preparing;
        } catch (const std::exception& error) {
            qCDebug(lcSwapFace).noquote()
                << QStringLiteral("[SwapFace] source preparation: ") << QString::fromUtf8(error.what());
        }
    }(&m_container, image));
}

// The chosen ids name persons of the image viewed before, so they go before the new image is
// prepared.
void SwapFaceSettingsController::onViewedImageChanged()
{
    clearSourceSelection();
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    // Prepares only for the workspace that onInit took up; m_workspace is null once that one has
    // been destroyed.
    if (workspace && workspace == m_workspace.data())
        startSourcePrep(workspace->viewingImage.value().value_or(nullptr));
}

void SwapFaceSettingsController::onInit()
{
    if (AddonDetailController* workspace = AddonDetailController::existingIn(m_container)) {
        m_workspace = workspace;
        // The connection below reports later changes only, so the image already being viewed is
        // handled here.
        startSourcePrep(workspace->viewingImage.value().value_or(nullptr));
        m_listeners.append(
            connect(&workspace->viewingImage, &ObservableBase::changed, this, [this] { onViewedImageChanged(); }));
    }
    // Target ids belong to one photo, so a new or removed target drops the mapping. This is
    // followed even without a workspace.
    m_listeners.append(connect(&targetImage, &ObservableBase::changed, this, [this] { clearTargetSelection(); }));
}

void SwapFaceSettingsController::onClose()
{
    // The listeners go first, so nothing changed from here on calls back into the holder.
    for (const QMetaObject::Connection& connection : std::as_const(m_listeners))
        disconnect(connection);
    m_listeners.clear();
    // Neither channel may reach a closed holder: the queues are left and the
    // polling of every followed job stops too.
    const QStringList jobs = targetJobHandlers.keys();
    // The ids were copied beforehand, so the loop does not depend on the map, which is already
    // empty when stopJob runs.
    targetJobHandlers.clear();
    for (const QString& jobId : jobs)
        stopJob(jobId);
    ++m_targetGeneration;
}

void SwapFaceSettingsController::resetWorkspaceFields()
{
    // A detection still running would otherwise keep the drop area busy.
    _stopTargetFaceDetectListener();
    isDetectingTargetFaces = false;
    isDraggingOverTarget = false;
    // With the listener from onInit this clears the mapping too. The explicit clearing below also
    // covers a holder without that listener, or one that had no target to begin with.
    setTarget(nullptr);
    selectedSourceFaceIds.update([](QList<QString>& ids) { ids.clear(); });
    targetFaceBySourceFace.clear();
    targetFaceBySourceFace.refresh();
    openTargetPickerSourceId.clear();
}

QCoro::Task<> SwapFaceSettingsController::confirmAndResetFromBeginning(ImageModelPtr image)
{
    // Without an edited result there is nothing to start over from, so no dialog opens.
    if (!image || image->imageEditedUrl.trimmed().isEmpty())
        co_return;
    const Translations& tr = t();
    // The dialog can outlive the holder, so its button checks this pointer before it acts.
    QPointer<SwapFaceSettingsController> self(this);
    ZPopupDialogOptions options;
    options.barrierDismissible = true;
    options.secondaryText = tr.general().cancel();
    // Cancel only closes the dialog.
    options.onPressSecondaryButton = [](const ZDialogRef& dialog) { ZFullScreenLoader::closeDialog(dialog); };
    options.routeName = QStringLiteral("SwapFaceStartOverDialog");
    ZFullScreenLoader::openPopupDialog(
        nullptr,
        [self, image](const ZDialogRef& dialog) {
            ZFullScreenLoader::closeDialog(dialog);
            if (self)
                self->resetFromBeginning(image);
        },
        tr.fullScreenLoader().confirm(), tr.addons().swapResetConfirmMessage(), tr.addons().removeObjectStartOver(),
        options);
    // The task ends once the dialog has been opened, not when the user has answered; the reset
    // runs from the button.
    co_return;
}

void SwapFaceSettingsController::resetFromBeginning(const ImageModelPtr& image)
{
    AddonDetailController* workspace = AddonDetailController::existingIn(m_container);
    if (workspace)
        workspace->viewTransform.set(QMatrix4x4());
    // The target goes, and with it its detection: the drop area is free.
    _stopTargetFaceDetectListener();
    isDetectingTargetFaces = false;
    setTarget(nullptr);
    clearSourceSelection();
    clearTargetSelection();
    // The record is changed in place, which viewingImage cannot notice. The refresh after it
    // announces the change, and by then listeners read the cleared URL. In this holder it also
    // runs onViewedImageChanged again.
    if (image)
        image->imageEditedUrl.clear();
    if (workspace)
        workspace->viewingImage.refresh();
}

} // namespace zarvi
