// The workspace's import of dropped or picked files and the strip
// thumbnails made for them in the background.
#include "common/services/file_operation/file_operation_service.h"
#include "common/services/file_operation/last_import_directory_service.h"
#include "core/clock.h"
#include "core/exception_text.h"
#include "core/frame.h"
#include "core/service_container.h"
#include "engine/application.h"
#include "features/services/process_management/workspace_job_services.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/screen/strip_thumbnail_loader.h"
#include "localization/locale_settings.h"
#include "utils/helpers/background_task.h"
#include "utils/image/image_pixels.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/z_loaders.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUuid>
#include <QWidget>

// Turns file paths into workspace images and gives each one a small thumbnail for the strip. Drops
// and the file dialog both end in _processFilePaths, which filters the paths, appends the new
// images to workspaceImages in one step and queues them for thumbnails. From there a queue, a pump
// and a running counter limit how many _generateStripThumb jobs overlap, and each finished job
// schedules the pump again. stripThumbGeneration ties this work to one workspace session: work
// that began under an older number is dropped or ends without refreshing the list.
Q_DECLARE_LOGGING_CATEGORY(lcAddonDetail)

namespace zarvi {

namespace {

// A missing or whitespace-only original falls through to fullPath. The result can still be empty,
// which _generateStripThumb treats as a failure.
QString sourcePathOf(const ImageModel& image)
{
    const QString original = image.originalFullPath.value_or(QString()).trimmed();
    return original.isEmpty() ? image.fullPath.trimmed() : original;
}

} // namespace

// Looks at the text of the path only, not at the file. "Photo.JPG" is tested as "jpg", and a path
// without a dot is refused.
bool AddonDetailController::hasAcceptedImageExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return ZImageUtils::supportedImageExtensions().contains(path.mid(dot + 1).toLower());
}

// With seven names, the first five are joined and the count passed on is 2; exactly five are still
// listed in full.
QString AddonDetailController::skippedNamesText(const QStringList& names)
{
    if (names.size() <= kSkippedNamesShown)
        return names.join(QStringLiteral(", "));
    return t().addons().skippedNamesMore({.names = names.mid(0, kSkippedNamesShown).join(QStringLiteral(", ")),
                                          .count = int(names.size() - kSkippedNamesShown)});
}

void AddonDetailController::onDropImages(const QStringList& paths)
{
    // Cleared before the extension check, so that the early return for a drop without usable files
    // also ends the dragging state.
    isDraggingFiles.set(false);
    QStringList accepted;
    for (const QString& path : paths) {
        if (hasAcceptedImageExtension(path))
            accepted.append(path);
    }
    if (accepted.isEmpty()) {
        ZLoaders::warningSnackBar(
            t().general().retry(),
            t().addons().noValidImageFound({.extensions = ZImageUtils::supportedImageExtensionsString()}));
        return;
    }
    // Once one path is accepted, the rejected ones of the same drop are left out without a notice.
    _processFilePaths(accepted);
}

QCoro::Task<> AddonDetailController::onClickToImport()
{
    auto* dialogs = m_container.findOrNull<IFileOperationService>();
    if (!dialogs) {
        // Nothing to pick with: said like a picker that failed.
        const QString text = QStringLiteral("No file dialog is available");
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("onClickToImport error: ") + text;
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(text));
        co_return;
    }
    try {
        PickFilesOptions options;
        options.allowMultiple = true;
        options.allowedExtensions = ZImageUtils::supportedImageExtensions();
        options.dialogTitle = t().addons().selectImages();
        auto picking = whileOpen(dialogs->pickFiles(FilePickKind::custom, options));
        const FilePickResult chosen = co_await picking;
        // No result and an empty list both end the import quietly, with a log line and no message
        // to the user.
        if (!chosen || chosen->isEmpty()) {
            qCDebug(lcAddonDetail).noquote() << QStringLiteral("No image selected.");
            co_return;
        }
        _processFilePaths(*chosen);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("onClickToImport error: ") + text;
        ZLoaders::errorSnackBar(t().general().retry(), QVariant(text));
    }
}

// New images keep the order of the paths. Paths are not compared with each other or with the
// workspace, so the same file given twice becomes two images with different uuids. A
// std::exception is logged and not passed on, and the images collected up to then are still
// returned.
QList<ImageModelPtr> AddonDetailController::_processFilePaths(const QStringList& paths)
{
    QList<ImageModelPtr> added;
    if (paths.isEmpty())
        return added;
    try {
        LastImportDirectoryService::rememberDirectory(paths.first());

        QStringList rawNames;
        QStringList largeNames;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            // Vanished files and folders go into neither name list, so a batch made only of these
            // reaches the general warning further down.
            if (!info.exists() || !info.isFile())
                continue;
            // Tested before the size, so an oversized RAW file is reported once, as RAW.
            if (ZImageUtils::isRawFile(path)) {
                rawNames.append(info.fileName());
                continue;
            }
            if (info.size() > kMaxImportBytes) {
                largeNames.append(info.fileName());
                continue;
            }
            // The fresh uuid is the key by which the thumbnail pump finds this image again later.
            auto image = ImageModel::create(QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                            info.fileName(), info.fileName());
            image->fullPath = info.filePath();
            image->originalFullPath = info.filePath();
            // The pump only takes images in the pending state; with another status this one would
            // be passed over.
            image->stripThumbStatus = AddonStripThumbStatus::pending;
            added.append(image);
        }

        if (!rawNames.isEmpty() || !largeNames.isEmpty()) {
            QString message;
            if (!rawNames.isEmpty())
                message +=
                    t().addons().skippedRawFiles({.count = int(rawNames.size()), .list = skippedNamesText(rawNames)});
            if (!largeNames.isEmpty())
                message += t().addons().skippedSizeFiles(
                    {.count = int(largeNames.size()), .list = skippedNamesText(largeNames)});
            // The timer fires after this call has returned, so the message is captured by value.
            // RAW and oversized files share this one notice.
            Clock::instance().singleShot(kSkippedNoticeDelayMs, this, [message] {
                ZLoaders::errorSnackBar(t().addons().fileSkipWarning(), QVariant(message));
            });
        }

        if (!added.isEmpty()) {
            // The batch is appended to a copy and assigned once, so the list changes once and not
            // per image. This comes before the view and selection are set because references to
            // images are resolved against this list.
            QList<ImageModelPtr> images = workspaceImages.values();
            images.append(added);
            workspaceImages.assign(images);
            // An unset value and a null pointer both count as nothing being viewed. An image
            // already on view stays there, and the selection below is likewise only filled when it
            // is empty.
            if (!viewingImage.value().value_or(nullptr))
                viewingImage.set(added.first());
            if (selectedImages.isEmpty())
                selectedImages.assign({added.first()});
            ZLoaders::successSnackBar(t().success().title(),
                                      t().success().addImagesGeneral({.count = int(added.size())}));
        } else if (rawNames.isEmpty() && largeNames.isEmpty()) {
            // Nothing usable and nothing to name: the files were gone.
            ZLoaders::warningSnackBar(
                t().general().retry(),
                t().addons().noValidImageFound({.extensions = ZImageUtils::supportedImageExtensionsString()}));
        }

        // Has to follow the assignment to workspaceImages, since the pump looks each image up
        // there and skips those it can't find.
        _scheduleStripThumbGeneration(added);
        if (!added.isEmpty()) {
            if (m_container.isRegistered<WorkspaceServerPrep>()) {
                if (auto* prep = m_container.findOrNull<WorkspaceServerPrep>())
                    prep->enqueueForBackgroundPrep(added);
            }
        }
    } catch (const std::exception& error) {
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("_processFilePaths error: ") +
                                                QString::fromUtf8(error.what());
    }
    return added;
}

// ---- strip thumbnails

void AddonDetailController::_scheduleStripThumbGeneration(const QList<ImageModelPtr>& images)
{
    if (images.isEmpty())
        return;
    // Taken now and compared a frame later: a batch scheduled under 4 is dropped if the number has
    // become 5 by then.
    const int generation = stripThumbGeneration;
    afterNextFrame(this, [this, images, generation] {
        // A reset in between cancelled these.
        if (generation != stripThumbGeneration)
            return;
        stripThumbQueue.append(images);
        _scheduleStripThumbPump();
    });
}

void AddonDetailController::_scheduleStripThumbPump()
{
    // Several requests before the timer fires collapse into a single pump run.
    if (stripThumbPumpScheduled)
        return;
    stripThumbPumpScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered before pumping, because a job that ends during the pump asks for another run;
        // with the flag still up that request would be lost.
        stripThumbPumpScheduled = false;
        _pumpStripThumbQueue();
    });
}

void AddonDetailController::_pumpStripThumbQueue()
{
    // Blank, removed or already handled entries are taken off the queue without using a slot. With
    // six usable images and nothing running, four start and two wait for a job to end.
    while (stripThumbRunning < kMaxStripThumbsRunning && !stripThumbQueue.isEmpty()) {
        const ImageModelPtr head = stripThumbQueue.takeFirst();
        const QString uuid = head ? head->uuid.trimmed() : QString();
        if (uuid.isEmpty())
            continue;
        // The queue may hold an outdated object, so the image is looked up again by uuid and the
        // results go to the one now in the list. An image already ready or failed is not processed
        // again.
        const ImageModelPtr image = resolveWorkspaceImageByUuid(uuid);
        if (!image || image->stripThumbStatus != AddonStripThumbStatus::pending)
            continue;
        // Counted before the launch, so that the loop condition already includes this job when it
        // is next tested.
        ++stripThumbRunning;
        // The controller and image are passed as parameters, not captured: parameters are copied
        // into the coroutine's frame, while captures would be gone with the temporary lambda after
        // the first suspension.
        launch([](AddonDetailController* self, ImageModelPtr target) -> QCoro::Task<> {
            try {
                auto making = self->whileOpen(self->_generateStripThumb(target));
                co_await making;
            } catch (...) {
                logUnexpected(QStringLiteral("the strip thumbnail of an imported image"), std::current_exception());
                // _generateStripThumb handles its own failures
            }
            // Placed after the catch so that success and failure both give the slot back; a missed
            // decrement would lower the limit for good.
            --self->stripThumbRunning;
            // The import's decodes and encodes have all ended: their buffers
            // were freed in between blocks that live on, in every thread's
            // heap, and stay resident until the heaps are told to give them
            // back (the turn after, once this job's frame has gone too).
            if (self->stripThumbRunning == 0 && self->stripThumbQueue.isEmpty())
                QTimer::singleShot(0, self, [] { engine::returnFreedMemoryToTheSystem(); });
            self->_scheduleStripThumbPump();
        }(this, image));
    }
}

QCoro::Task<> AddonDetailController::_generateStripThumb(ImageModelPtr image)
{
    // Read before the first suspension, so the comparison at the end shows whether a reset
    // happened during the work.
    const int generation = stripThumbGeneration;
    const QString uuid = image->uuid.trimmed();
    const QString source = sourcePathOf(*image);
    // Nothing has been awaited yet, so checking membership is enough before the refresh, without
    // comparing generations.
    if (uuid.isEmpty() || source.isEmpty() || !QFileInfo::exists(source)) {
        image->stripThumbStatus = AddonStripThumbStatus::failed;
        if (_imageBelongsToWorkspace(image))
            workspaceImages.refresh();
        co_return;
    }
    const int longEdge = ZImageUtils::addonStripThumbLongEdgePx(_stripThumbDevicePixelRatio());
    try {
        // The header only: the size never costs a decode.
        auto sizing = whileOpen(inBackground([source] { return image_pixels::headerSize(source); }));
        const std::optional<QSize> size = co_await sizing;
        // An unreadable header leaves the image's dimensions as they were, and the thumbnail is
        // still attempted.
        if (size) {
            image->imageWidth = size->width();
            image->imageHeight = size->height();
        }
        auto making = whileOpen(
            ZImageUtils::createPreviewFileIfNeeded(QStringLiteral("addon_strip_thumb"), longEdge, source, uuid));
        const std::optional<QString> made = co_await making;
        // When no preview file comes back, the source itself serves as the thumbnail and the
        // status is still ready. Its loaded copy is then kept, because the strip goes on using
        // that file.
        image->stripThumbPath = made.value_or(source);
        image->stripThumbStatus = AddonStripThumbStatus::ready;
        // The strip shows the thumbnail from now on: the decode of the
        // source its tile showed meanwhile is not kept beside it.
        if (made && *made != source)
            StripThumbnailLoader::forgetFile(source);
    } catch (const std::exception& error) {
        qCDebug(lcAddonDetail).noquote() << QStringLiteral("_generateStripThumb error: ") +
                                                QString::fromUtf8(error.what());
        // The failed status keeps the pump from trying this image again, while the path still
        // points at the source.
        image->stripThumbStatus = AddonStripThumbStatus::failed;
        image->stripThumbPath = source;
    }
    // The image's own fields have been written by now in either case; after a reset or a removal
    // only the list refresh is withheld.
    if (generation != stripThumbGeneration || !_imageBelongsToWorkspace(image))
        co_return;
    workspaceImages.refresh();
}

double AddonDetailController::_stripThumbDevicePixelRatio() const
{
    // A supplied source is used as it is, without the lower bound of 1.0 applied below.
    if (m_options.devicePixelRatio)
        return m_options.devicePixelRatio();
    double ratio = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible())
            ratio = std::max(ratio, widget->devicePixelRatioF());
    }
    // The densest visible window decides: with windows at 1.0 and 1.5 the thumbnails are sized for
    // 1.5. With no visible window, 2.0 is assumed.
    return ratio > 0 ? std::max(1.0, ratio) : 2.0;
}

} // namespace zarvi
