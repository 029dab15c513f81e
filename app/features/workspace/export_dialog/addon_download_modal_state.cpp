/*
 * Keeps the export dialog's selection, previewed image and export settings, and turns them into a
 * batch for the export queue. Widgets call the handlers, which change the members and emit a
 * change signal; the derived getters then recompute the title, quality, format and button state
 * from those members and the quota. The outside world is reached through a struct of callbacks
 * that application() wires to the service container, and callbacks left unset mostly have a
 * fallback. The export itself is a coroutine that copies its context first, because the dialog may
 * close while it waits for the network, the folder chooser or the queue.
 */
#include "features/workspace/export_dialog/addon_download_modal_state.h"

#include "common/services/file_operation/file_operation_service.h"
#include "common/widgets/layout/z_frame_services.h"
#include "core/exception_text.h"
#include "core/service_container.h"
#include "data/repositories/authentication/authentication_repository.h"
#include "data/storage/saved_addon_images_store.h"
#include "features/services/connectivity/network_manager.h"
#include "features/services/export/unified_export_service.h"
#include "features/services/external_editor/external_editor_presence.h"
#include "features/services/preferences/preview_setting_controller.h"
#include "features/workspace/addon_detail_controller.h"
#include "features/workspace/export_queue/addon_local_export_queue_controller.h"
#include "features/workspace/server_prep/addon_server_prep_controller.h"
#include "localization/locale_settings.h"
#include "utils/failures/result.h"
#include "utils/helpers/z_helper_functions.h"
#include "utils/image/z_image_utils.h"
#include "utils/popups/z_loaders.h"
#include "utils/storage/key_value_store.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <algorithm>

Q_LOGGING_CATEGORY(lcDownloadModal, "zarvi.export.dialog")

namespace zarvi {

namespace {

// Trims as well as tests, so a text of blanks alone becomes "no value" and a kept value carries no
// outer spaces: " ab " gives "ab", "  " gives nullopt.
std::optional<QString> noneWhenEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> noneWhenEmpty(const std::optional<QString>& text)
{
    return text ? noneWhenEmpty(*text) : std::nullopt;
}

// Folds null and blank into one empty string, so callers need a single isEmpty() test for both.
QString trimmedOr(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// The last component of a path ("a/b/c.png" -> "c.png").
QString lastComponent(const QString& path)
{
    QString text = path;
    // Trailing separators go first; otherwise "a/b/" would yield an empty component instead of
    // "b".
    while (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\')))
        text.chop(1);
    // Both separators count whatever the platform, and the later one wins: "a/b\c.png" gives
    // "c.png".
    const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    return cut >= 0 ? text.mid(cut + 1) : text;
}

// The last component of an address's path; of the whole text when it does
// not parse as an address with a scheme.
QString lastComponentOfUrlOrPath(const QString& text)
{
    const QUrl url(text);
    // A one-letter scheme is taken for a Windows drive, so "C:/pics/a.png" is cut as a path. For a
    // real address only path() is used, which leaves a query string out of the name.
    if (url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1)
        return lastComponent(url.path());
    return lastComponent(text);
}

// Counts as a name: non-empty after trimming and not UUID-like.
bool counts(const QString& candidate)
{
    // UUID-like names are turned down because they tell the user nothing; the name search then
    // moves on to its next source.
    const QString trimmed = candidate.trimmed();
    return !trimmed.isEmpty() && !ZHelperFunctions::isUuidString(trimmed);
}

QString clipUrl(const QString& url)
{
    // Used for log lines only: up to 96 characters pass unchanged, longer text is cut to 96 and
    // marked with an ellipsis.
    constexpr int kMax = 96;
    return url.size() > kMax ? url.left(kMax) + QString::fromUtf8("…") : url;
}

// The connectivity monitor of `container` asked now; the container
// outlives the dialog.
QCoro::Task<bool> connectedIn(ServiceContainer& container)
{
    auto asking = container.find<NetworkManager>().isConnected();
    const bool online = co_await asking;
    co_return online;
}

} // namespace

// ---- services --------------------------------------------------------------

AddonDownloadModalServices AddonDownloadModalServices::application(ServiceContainer& container)
{
    // The callbacks hold the container by reference and look their part up when called, not now.
    // The container must therefore outlive every copy of this struct, including the one a running
    // export keeps after the dialog has closed.
    AddonDownloadModalServices s;
    // May give null; _remainingQuota() then falls back to the image count, which means no limit.
    s.quota = [&container] { return container.findOrNull<HeaderQuotaReadings>(); };
    s.editorPresence = [&container] { return container.findOrNull<ExternalEditorPresence>(); };
    s.editorFound = [&container] {
        auto* presence = container.findOrNull<ExternalEditorPresence>();
        return presence && presence->editorFound().value();
    };
    s.refreshEditor = [&container] {
        // The preferences holder is registered lazily by the general
        // bindings; looking it up creates it. Its start refreshes the flag
        // as well, so a run without the bindings only skips the lookup.
        if (container.isRegistered<PreviewSettingController>())
            (void)container.find<PreviewSettingController>();
        if (const auto& load = PreviewSettingController::hooks().loadPhotoshopInstallDir)
            load();
    };
    s.previewQuality = [] { return ZImageUtils::readPreviewQualityOrDefault(); };
    s.isConnected = [&container] { return connectedIn(container); };
    s.chooseDirectory = [&container](std::optional<QString> start,
                                     QString title) -> QCoro::Task<std::optional<QString>> {
        // A missing file service looks the same as a cancelled chooser: no folder, so the export
        // ends quietly.
        auto* files = container.findOrNull<IFileOperationService>();
        if (!files)
            co_return std::nullopt;
        auto asking = files->getDirectoryPath(start, title);
        std::optional<QString> chosen = co_await asking;
        co_return chosen;
    };
    // The folder is remembered in the container's store.
    s.lastExportDirectory = [&container]() -> std::optional<QString> {
        const KeyValueStore* store = container.findOrNull<KeyValueStore>();
        return store ? UnifiedExportService::getLastExportDirectory(*store) : std::nullopt;
    };
    s.saveLastExportDirectory = [&container](QString path) -> QCoro::Task<> {
        // Without a store the task simply completes, and the folder is not remembered for the next
        // export.
        if (KeyValueStore* store = container.findOrNull<KeyValueStore>()) {
            auto saving = UnifiedExportService::saveLastExportDirectory(*store, path);
            co_await saving;
        }
    };
    s.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Gives back the number of images the queue took; _onDownload() treats 0 as nothing exported
    // and keeps the dialog open.
    s.enqueue = [&container](AddonExportBatch batch) -> QCoro::Task<int> {
        auto handing = container.find<AddonLocalExportQueueController>().enqueueBatchAndStart(
            batch.fileNamePrefix, batch.format, batch.items, batch.quality, batch.targetDirectory,
            batch.maxLongEdgeCap);
        const int count = co_await handing;
        co_return count;
    };
    // Empty when there is no workspace controller; the name lookup then goes straight to the
    // stored names.
    s.workspaceImages = [&container]() -> QList<ImageModelPtr> {
        if (auto* workspace = container.findOrNull<AddonDetailController>())
            return workspace->workspaceImages.values();
        return {};
    };
    // The record is dereferenced at once, so it must not be null; _findOriginalFileNameFromStore()
    // returns before this call when it is.
    s.storedOriginalName = [](ImageModelPtr record) -> QCoro::Task<std::optional<QString>> {
        const QString fileId = trimmedOr(record->fileId);
        // The edited image's address stands in only when the record has no image address of its
        // own.
        QString url = trimmedOr(record->imageUrl);
        if (url.isEmpty())
            url = record->imageEditedUrl.trimmed();
        // The one file id fills the first three lookup arguments, since the record offers no
        // separate ids here.
        auto finding = SavedAddonImagesStore::findOriginalFileName(
            fileId, fileId, fileId, url, trimmedOr(record->originalFullPath), record->uuid.trimmed());
        std::optional<QString> name = co_await finding;
        co_return name;
    };
    s.isServerReady = [](const ImageModelPtr& record) { return AddonServerPrepController::isServerReady(record); };
    s.notify = [](AddonDownloadNoticeKind kind, QString title, QString message) {
        switch (kind) {
        case AddonDownloadNoticeKind::success:
            ZLoaders::successSnackBar(title, message);
            break;
        case AddonDownloadNoticeKind::warning:
            ZLoaders::warningSnackBar(title, message);
            break;
        case AddonDownloadNoticeKind::error:
            ZLoaders::errorSnackBar(title, QVariant(message));
            break;
        }
    };
    s.log = [](const QString& line) { qCDebug(lcDownloadModal).noquote() << line; };
    s.thumbnailHosts = [] { return RenderPhotoHosts::fromConfig(); };
    s.refreshProfile = [&container]() -> QCoro::Task<> {
        auto* session = container.findOrNull<AuthenticationRepository>();
        if (!session)
            co_return;
        try {
            // A refused or unreachable refresh comes back as a failure value
            // and keeps the counters shown: nothing to tell the user.
            auto asking = session->getUserInfo();
            (void)co_await asking;
        } catch (...) {
            // Only what the repository did not expect lands here; the
            // dialog goes on with the counters it has.
            logUnexpected(QStringLiteral("refreshing the download counters"), std::current_exception());
        }
    };
    return s;
}

// ---- state -----------------------------------------------------------------

AddonDownloadModalState::AddonDownloadModalState(AddonDownloadModalParams params, AddonDownloadModalServices services,
                                                 QObject* parent)
    : QObject(parent), m_params(std::move(params)), m_services(std::move(services))
{
    // Asked before anything else, so that the editor flag is being refreshed by the time the
    // dialog reads it.
    if (m_services.refreshEditor)
        m_services.refreshEditor();
    const int n = imageCount();
    if (n == 0)
        return;
    // An initial URL that is not in the list falls back to the first image.
    int a = int(m_params.imageUrls.indexOf(m_params.initialUrl));
    if (a < 0)
        a = 0;
    const std::optional<QList<int>>& given = m_params.initialSelectedIndices;
    if (given && !given->isEmpty()) {
        const int cap = _remainingQuota();
        // Takes the given indices in their order, skipping duplicates and those out of range,
        // until the quota is filled. With 5 images, 2 exports left and {4, 4, 9, 1, 0} the
        // selection becomes [4, 1]: the second 4 and the 9 are skipped, and the loop stops before
        // 0.
        for (int index : *given) {
            if (cap >= 1 && m_selected.size() >= cap)
                break;
            if (index >= 0 && index < n && !m_selected.contains(index))
                m_selected.append(index);
        }
    }
    // A dialog with images opens with at least one selected, even if all the given indices were
    // unusable.
    if (m_selected.isEmpty())
        m_selected.append(a);
    m_anchor = a;
    // The preview prefers the initial image but must start on a selected one, so it moves to the
    // first selected when the initial image was not among the given indices. The anchor for Shift
    // ranges stays on the initial image.
    m_preview = m_selected.contains(a) ? a : m_selected.first();
}

AddonDownloadModalState::~AddonDownloadModalState() = default;

// ---- settings

void AddonDownloadModalState::setOutputMode(AddonExportOutputMode mode)
{
    m_outputMode = mode;
    emitChanged();
}

void AddonDownloadModalState::setFileNameOption(ExportFileNameOption option)
{
    m_fileNameOption = option;
    emitChanged();
}

void AddonDownloadModalState::setExportPhotoshopFile(bool on)
{
    // Without an editor the switch cannot be moved in either direction and no change is signalled.
    // A flag set earlier can outlive the editor, which is why the export asks for the editor
    // again.
    if (!editorFound())
        return;
    m_exportPhotoshopFile = on;
    emitChanged();
}

void AddonDownloadModalState::_onQualityTap(const QString& quality)
{
    m_selectedQuality = quality;
    emitChanged();
}

void AddonDownloadModalState::setSelectedFormat(const QString& format)
{
    m_selectedFormat = format;
    emitChanged();
}

// ---- derived

int AddonDownloadModalState::_remainingQuota() const
{
    // The number of images that may still be exported. A missing, zero or negative limit means
    // unlimited and gives the image count, so callers can compare against it without a special
    // case.
    HeaderQuotaReadings* quota = m_services.quota ? m_services.quota() : nullptr;
    const std::optional<int> limit = quota ? quota->exportLimit() : std::nullopt;
    if (limit && *limit > 0) {
        const int used = quota->exportUsed().value_or(0);
        // Clamped because the used counter can pass the limit: 20 allowed and 18 used leaves 2, 25
        // used leaves 0 and not -5.
        return std::max(0, *limit - used);
    }
    return imageCount();
}

QString AddonDownloadModalState::_effectiveExportQuality() const
{
    // Quick mode follows the preview quality and leaves the chosen quality tile untouched, so
    // switching back restores the user's choice.
    if (m_outputMode == AddonExportOutputMode::quick)
        return m_services.previewQuality ? m_services.previewQuality() : QStringLiteral("2K");
    return m_selectedQuality;
}

std::optional<int> AddonDownloadModalState::_effectiveMaxLongEdgeCap() const
{
    // Only quick mode limits the long edge; nullopt means that the batch sets no cap.
    if (m_outputMode == AddonExportOutputMode::quick)
        return ZImageUtils::maxLongEdgeFromPreviewQuality(_effectiveExportQuality());
    return std::nullopt;
}

QString AddonDownloadModalState::exportFormat() const
{
    // Quick mode forces JPEG without overwriting the selected format, which applies again in the
    // other mode.
    return m_outputMode == AddonExportOutputMode::quick ? QStringLiteral("JPEG") : m_selectedFormat;
}

QString AddonDownloadModalState::_currentUrl() const
{
    // The clamp keeps the lookup in range; with no images at all the initial URL is the only thing
    // left to show.
    const int n = imageCount();
    if (n == 0)
        return m_params.initialUrl;
    return m_params.imageUrls.at(std::clamp(m_preview, 0, n - 1));
}

QString AddonDownloadModalState::thumbnailAddress(const QString& url, QSize pixels) const
{
    const RenderPhotoHosts hosts = m_services.thumbnailHosts ? m_services.thumbnailHosts() : RenderPhotoHosts{};
    return buildRenderPhotoThumbnailUrl(url, {.width = pixels.width(), .height = pixels.height()}, hosts);
}

int AddonDownloadModalState::_selectableThumbnailCount() const
{
    const int n = imageCount();
    const int remaining = _remainingQuota();
    // With 0 left the selection is not capped, and exportButtonEnabled() blocks the export
    // instead. For 8 images, 3 left gives 3, 20 left gives 8 and 0 left gives 8.
    return remaining < 1 ? n : std::min(remaining, n);
}

bool AddonDownloadModalState::_isAllThumbnailsSelected() const
{
    // Compares counts, not indices: with 8 images and 3 exports left, any three selected images
    // tick the "select all" box.
    return imageCount() > 0 && m_selected.size() >= _selectableThumbnailCount();
}

bool AddonDownloadModalState::editorFound() const
{
    return m_services.editorFound && m_services.editorFound();
}

bool AddonDownloadModalState::exportButtonEnabled() const
{
    // Off while an export is being handed over, when the quota is used up, or when more is
    // selected than is left, as can happen if the quota shrinks after selecting. An empty
    // selection does not disable it; _onDownload() answers that with a notice.
    if (m_downloading)
        return false;
    const int remaining = _remainingQuota();
    if (remaining == 0)
        return false;
    return !(remaining >= 1 && m_selected.size() > remaining);
}

QString AddonDownloadModalState::_getTitleText() const
{
    // Measured against all images, not against what the quota allows. With 5 images, 0 selected
    // gives the "all processed" title with the total, 3 gives the "selected" title with 3, and 5
    // gives the "all selected" title with the total.
    const int n = imageCount();
    const int k = int(m_selected.size());
    const auto& texts = t();
    const QString photos = texts.processingComplete().photos().toLower();
    if (k == 0)
        return texts.processingComplete().allProcessedPhotos() + QStringLiteral(" (%1 %2)").arg(n).arg(photos);
    if (k < n)
        return texts.addons().selected({.count = k});
    return texts.addons().selectedAll() + QStringLiteral(" (%1 %2)").arg(n).arg(photos);
}

// ---- selection and preview

bool AddonDownloadModalState::addByLimitRule(int index)
{
    // Appends the index if the quota has room, else warns and leaves the selection as it was. The
    // caller must have checked that the index is in range and not selected yet, because duplicates
    // would spoil the counts.
    const int remaining = _remainingQuota();
    if (remaining < 1 || m_selected.size() < remaining) {
        m_selected.append(index);
        return true;
    }
    if (m_services.notify)
        m_services.notify(AddonDownloadNoticeKind::warning, t().general().retry(), t().addons().exportLimitReached());
    return false;
}

void AddonDownloadModalState::_setPreviewIndex(int index)
{
    // Moves the preview without touching the selection. Out-of-range targets are ignored, which
    // also covers the arrow keys in an empty dialog, where the targets are 0 and -1.
    if (index < 0 || index >= imageCount())
        return;
    m_preview = index;
    // The anchor follows the preview, so a Shift click after moving with the arrow keys extends
    // from the image in view.
    m_anchor = index;
    emitChanged();
    emit scrollStripRequested(index);
}

void AddonDownloadModalState::_onThumbnailTap(int index, Qt::KeyboardModifiers modifiers)
{
    if (index < 0 || index >= imageCount())
        return;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Control and Meta are treated alike, so either key toggles an image on every platform.
    const bool command = modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier);
    // Shift adds the whole span between the anchor and the clicked image, in either direction, and
    // keeps what was selected outside it.
    if (shift && m_anchor >= 0) {
        const int from = std::min(m_anchor, index);
        const int to = std::max(m_anchor, index);
        // Images of the span that are already selected take no further quota, so they are counted
        // to be left out of the sum below.
        int already = 0;
        for (int i = from; i <= to; ++i)
            if (m_selected.contains(i))
                ++already;
        const int remaining = _remainingQuota();
        const int k = int(m_selected.size());
        const int size = to - from + 1;
        // The span is added whole or not at all. With {1, 2} selected, anchor 1 and a click on 4,
        // the span holds 4 images, 2 of them new, so 4 exports are needed; if only 3 are left
        // nothing is added and the notice says that 1 more fits.
        if (remaining > 0 && remaining < k + (size - already)) {
            if (m_services.notify)
                m_services.notify(AddonDownloadNoticeKind::warning, t().general().retry(),
                                  t().addons().exportLimitSelect({.count = remaining - k}));
        } else {
            for (int i = from; i <= to; ++i)
                if (!m_selected.contains(i))
                    m_selected.append(i);
        }
    } else if (command) {
        if (m_selected.contains(index)) {
            m_selected.removeAll(index);
            // Toggling off the last selected image puts it back, so this gesture never leaves the
            // selection empty; the check mark and "deselect all" can.
            if (m_selected.isEmpty())
                m_selected.append(index);
        } else {
            addByLimitRule(index);
        }
    } else if (!m_selected.contains(index)) {
        addByLimitRule(index);
    }
    // Runs even when the quota refused the image: the user can still look at it, and the next
    // Shift range starts there.
    m_anchor = index;
    m_preview = index;
    emitChanged();
    emit scrollStripRequested(index);
    emit focusStripRequested();
}

void AddonDownloadModalState::_onThumbnailCheckTap(int index)
{
    // The check mark only removes. The preview stays where it is, and removing the last image
    // leaves the selection empty.
    if (index >= 0 && index < imageCount() && m_selected.contains(index)) {
        m_selected.removeAll(index);
        emitChanged();
    }
    // Sent even when nothing was removed, because the click may have taken the keyboard focus away
    // from the strip.
    emit focusStripRequested();
}

void AddonDownloadModalState::_selectAllThumbnails()
{
    if (imageCount() == 0)
        return;
    m_selected.clear();
    // Replaces the selection with the first images in strip order, up to the quota: with 8 images
    // and 3 left it becomes 0, 1, 2, even if 5 was selected before.
    const int m = _selectableThumbnailCount();
    for (int i = 0; i < m; ++i)
        m_selected.append(i);
    emitChanged();
}

void AddonDownloadModalState::_deselectAllThumbnails()
{
    if (imageCount() == 0)
        return;
    m_selected.clear();
    emitChanged();
}

void AddonDownloadModalState::_clearMultiSelection()
{
    // Collapses to the image in view, whether or not it was selected. Both callers require more
    // than one selected image, so the preview index belongs to a real image.
    m_selected = {m_preview};
    emitChanged();
}

bool AddonDownloadModalState::_handleModalKeyEvent(int key, Qt::KeyboardModifiers modifiers)
{
    // The first of the two key stages. It does not look at extra modifiers, so Shift+Left still
    // steps back and Ctrl+Shift+A still selects all.
    const bool command = modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier);
    if (key == Qt::Key_A && command) {
        _selectAllThumbnails();
        return true;
    }
    // With one image or none selected, Esc is left to the second stage.
    if (key == Qt::Key_Escape && m_selected.size() > 1) {
        _clearMultiSelection();
        return true;
    }
    if (key == Qt::Key_Left) {
        _setPreviewIndex(std::max(0, m_preview - 1));
        return true;
    }
    if (key == Qt::Key_Right) {
        _setPreviewIndex(std::min(imageCount() - 1, m_preview + 1));
        return true;
    }
    return false;
}

std::optional<DownloadModalIntent> AddonDownloadModalState::_modalShortcuts(int key, Qt::KeyboardModifiers modifiers)
{
    // Qt sets the keypad modifier on macOS arrow keys as well as on number pad keys; left in, it
    // would make them fail the "no modifier" test below.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_A && (held == Qt::ControlModifier || held == Qt::MetaModifier))
        return DownloadModalIntent::selectAll;
    if (held != Qt::NoModifier)
        return std::nullopt;
    switch (key) {
    case Qt::Key_Escape:
        return DownloadModalIntent::clearSelection;
    case Qt::Key_Left:
        return DownloadModalIntent::previousThumb;
    case Qt::Key_Right:
        return DownloadModalIntent::nextThumb;
    default:
        return std::nullopt;
    }
}

void AddonDownloadModalState::_modalActions(DownloadModalIntent intent)
{
    switch (intent) {
    case DownloadModalIntent::selectAll:
        _selectAllThumbnails();
        break;
    case DownloadModalIntent::clearSelection:
        // The key still counts as handled when there is nothing to collapse, because dispatchKey()
        // returns true for any intent it finds.
        if (m_selected.size() > 1)
            _clearMultiSelection();
        break;
    case DownloadModalIntent::previousThumb:
        _setPreviewIndex(std::max(0, m_preview - 1));
        break;
    case DownloadModalIntent::nextThumb:
        _setPreviewIndex(std::min(imageCount() - 1, m_preview + 1));
        break;
    }
}

bool AddonDownloadModalState::dispatchKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The order decides who acts: this stage takes select-all, the arrows and Esc on a multiple
    // selection. What reaches the shortcut table with a result is a bare Esc with fewer than two
    // images selected, which is swallowed without effect. Shift+Esc then matches nothing and goes
    // back to the caller.
    if (_handleModalKeyEvent(key, modifiers))
        return true;
    if (const std::optional<DownloadModalIntent> intent = _modalShortcuts(key, modifiers)) {
        _modalActions(*intent);
        return true;
    }
    return false;
}

// ---- records and names

AddonDownloadModalState::Context AddonDownloadModalState::context() const
{
    // A snapshot of what the name and record helpers need. They read it instead of the members, so
    // they can keep working after this object is gone.
    return Context{m_params, m_services, m_fileNameOption, m_exportPhotoshopFile, m_preview};
}

// Finds the record one of whose addresses or paths equals the URL after trimming, and never
// guesses from name or position. The first match in list order wins; null means that no record is
// certain to belong to this image.
ImageModelPtr AddonDownloadModalState::exactImageModelForUrl(const Context& context, const QString& url)
{
    const QString wanted = url.trimmed();
    if (wanted.isEmpty())
        return nullptr;
    for (const ImageModelPtr& record : context.params.images) {
        if (!record)
            continue;
        const QString candidates[] = {record->imageEditedUrl.trimmed(), trimmedOr(record->imageUrl),
                                      record->fullPath.trimmed(), trimmedOr(record->originalFullPath),
                                      trimmedOr(record->previewFullPath)};
        for (const QString& candidate : candidates)
            if (!candidate.isEmpty() && candidate == wanted)
                return record;
    }
    return nullptr;
}

// The lenient lookup for exports that can do without a certain match. It tries an exact address,
// then the same position in the URL list, then a similar file name, then the sole record, and at
// last the record at the preview index. Its result may be another image's record, so it must not
// decide which file id a 4K copy is asked for.
ImageModelPtr AddonDownloadModalState::_imageModelForUrl(const Context& context, const QString& url)
{
    const QList<ImageModelPtr>& images = context.params.images;
    const QString wanted = url.trimmed();
    if (wanted.isEmpty())
        return images.isEmpty() ? nullptr : images.first();
    if (ImageModelPtr exact = exactImageModelForUrl(context, url))
        return exact;
    const qsizetype position = context.params.imageUrls.indexOf(url);
    if (position >= 0 && position < images.size() && images.at(position))
        return images.at(position);
    const QString name = lastComponentOfUrlOrPath(wanted);
    if (!name.isEmpty()) {
        for (const ImageModelPtr& record : images) {
            if (!record)
                continue;
            const QString candidates[] = {
                lastComponent(QUrl(record->imageEditedUrl.trimmed()).path()),
                lastComponent(QUrl(trimmedOr(record->imageUrl)).path()), lastComponent(record->fullPath.trimmed()),
                lastComponent(trimmedOr(record->originalFullPath)), lastComponent(trimmedOr(record->previewFullPath))};
            for (const QString& candidate : candidates) {
                // An empty text is contained in every name and "." in every name with an
                // extension, so either would match the first record at hand.
                if (candidate.isEmpty() || candidate == QStringLiteral("."))
                    continue;
                // Containment works both ways, so "thumb_img_12.png" finds the record of
                // "img_12.png" and the reverse.
                if (candidate == name || candidate.contains(name) || name.contains(candidate))
                    return record;
            }
        }
    }
    if (images.size() == 1)
        return images.first();
    if (images.isEmpty())
        return nullptr;
    return images.at(std::clamp(context.previewIndex, 0, int(images.size()) - 1));
}

QCoro::Task<std::optional<QString>> AddonDownloadModalState::_findOriginalFileNameFromStore(Context context,
                                                                                            ImageModelPtr record)
{
    if (!record)
        co_return std::nullopt;
    const QString fileId = trimmedOr(record->fileId);
    const QString uuid = record->uuid.trimmed();
    const QString imageUrl = trimmedOr(record->imageUrl);
    // The open workspace is searched first: its records are in memory, while the stored names have
    // to be waited for.
    const QList<ImageModelPtr> workspace =
        context.services.workspaceImages ? context.services.workspaceImages() : QList<ImageModelPtr>{};
    for (const ImageModelPtr& entry : workspace) {
        if (!entry)
            continue;
        const QString name = trimmedOr(entry->originalFileName);
        // Entries without a usable name are passed over before matching, so a later entry for the
        // same image can still supply one.
        if (!counts(name))
            continue;
        // Any one shared key is enough, and empty keys are excluded; otherwise two records that
        // both lack a file id would count as the same image.
        if ((!fileId.isEmpty() && fileId == trimmedOr(entry->fileId)) || (!uuid.isEmpty() && uuid == entry->uuid) ||
            (!imageUrl.isEmpty() &&
             (imageUrl == trimmedOr(entry->imageUrl) || imageUrl == entry->imageEditedUrl.trimmed())))
            co_return name;
    }
    if (!context.services.storedOriginalName)
        co_return std::nullopt;
    auto asking = context.services.storedOriginalName(record);
    const std::optional<QString> stored = co_await asking;
    if (stored && counts(*stored))
        co_return stored->trimmed();
    co_return std::nullopt;
}

// Turns the chosen name into a file name without extension. "shot.final.png" gives "shot.final"
// and "a:b?.jpg" gives "a_b_".
QString AddonDownloadModalState::cleanBaseName(const QString& winner)
{
    QString name = winner.trimmed();
    const QString last = lastComponent(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character starts an extension, so ".env" keeps its whole name.
    if (dot > 0)
        name.chop(last.size() - dot);
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (QChar& c : name)
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    name = name.trimmed();
    // Checked again because cutting the extension can leave nothing, or a bare UUID.
    if (name.isEmpty() || ZHelperFunctions::isUuidString(name))
        return QStringLiteral("export");
    return name;
}

// Tries the sources from most to least telling: the record's original name, the workspace or
// stored name, the file path, the record's file name and the last part of the image address. The
// first that counts as a name wins, and "export" is the last resort, also for a null record.
QCoro::Task<QString> AddonDownloadModalState::_getBaseFileName(Context context, ImageModelPtr record)
{
    if (!record)
        co_return QStringLiteral("export");
    QString winner;
    if (counts(trimmedOr(record->originalFileName)))
        winner = trimmedOr(record->originalFileName);
    if (winner.isEmpty()) {
        auto finding = _findOriginalFileNameFromStore(context, record);
        const std::optional<QString> stored = co_await finding;
        if (stored && counts(*stored))
            winner = stored->trimmed();
    }
    if (winner.isEmpty()) {
        const QString path =
            record->originalFullPath ? record->originalFullPath->trimmed() : record->fullPath.trimmed();
        const QString component = path.isEmpty() ? QString() : lastComponent(path);
        if (counts(component))
            winner = component.trimmed();
    }
    if (winner.isEmpty() && counts(trimmedOr(record->fileName)))
        winner = trimmedOr(record->fileName);
    if (winner.isEmpty()) {
        const QUrl url(trimmedOr(record->imageUrl));
        const QString segment = url.isValid() ? lastComponent(url.path()) : QString();
        if (counts(segment))
            winner = segment.trimmed();
    }
    if (winner.isEmpty())
        co_return QStringLiteral("export");
    co_return cleanBaseName(winner);
}

// ---- export

void AddonDownloadModalState::setDownloading(bool on)
{
    // Also switches the export button, since exportButtonEnabled() reads this flag when the change
    // signal arrives.
    m_downloading = on;
    emitChanged();
}

namespace {

void logExport4k(const AddonDownloadModalServices& services, const QString& text)
{
    if (services.log)
        services.log(AddonDownloadModalState::kExport4kTag + text);
}

// Writes why a 4K copy cannot be asked for to the debug log; the refusal
// that stops the hand-over before anything is queued.
ShownFailure logRefusedExport4kPrep(const AddonDownloadModalServices& services, const QString& reason,
                                    const QString& url, const ImageModelPtr& record)
{
    // Builds one line joined by " | ". The failing URL is clipped and the record's addresses
    // appear only as lengths, so long addresses do not flood the log.
    QStringList parts{QStringLiteral("FAIL prep: ") + reason};
    if (!url.isEmpty())
        parts.append(QStringLiteral("url=") + clipUrl(url));
    if (record) {
        if (!record->uuid.trimmed().isEmpty())
            parts.append(QStringLiteral("uuid=") + record->uuid.trimmed());
        const QString fileId = trimmedOr(record->fileId);
        parts.append(QStringLiteral("fileId=") + (fileId.isEmpty() ? QStringLiteral("(empty)") : fileId));
        const QString imageUrl = trimmedOr(record->imageUrl);
        parts.append(QStringLiteral("imageUrl=") + (imageUrl.isEmpty()
                                                        ? QStringLiteral("(empty)")
                                                        : QStringLiteral("set(len=%1)").arg(imageUrl.size())));
        if (!record->imageEditedUrl.trimmed().isEmpty())
            parts.append(QStringLiteral("editedUrl=len=%1").arg(record->imageEditedUrl.trimmed().size()));
    }
    logExport4k(services, parts.join(QStringLiteral(" | ")));
    // Carries both a key and a translated text: _onDownload() writes the key to the log and shows
    // the text to the user.
    return ShownFailure::worded(QStringLiteral("addons.missingExportId4k"), t().addons().missingExportId4k());
}

} // namespace

QCoro::Task<> AddonDownloadModalState::_onDownload()
{
    // Drops a second press while one hand-over runs. No co_await lies between this test and
    // setDownloading(true), so two presses cannot both get past it.
    if (m_downloading)
        co_return;
    // From the first co_await on, this object may be deleted. Below that point the object is
    // reached only through this pointer and after stillShown(); everything else comes from the
    // copied context or the locals.
    QPointer<AddonDownloadModalState> self(this);
    const auto stillShown = [&self] { return self && self->isShown(); };
    // Everything the hand-over needs, copied: it goes on after the dialog closed.
    const Context ctx = context();
    // Refers to the copy inside the coroutine, not to the member, so the callbacks stay alive as
    // long as the export runs.
    const AddonDownloadModalServices& services = ctx.services;
    const auto notify = [&services](AddonDownloadNoticeKind kind, const QString& title, const QString& message) {
        if (services.notify)
            services.notify(kind, title, message);
    };

    HeaderQuotaReadings* quota = services.quota ? services.quota() : nullptr;
    if (quota) {
        const std::optional<int> limit = quota->exportLimit();
        // Reads the counters afresh, since the quota may have been used up after the button was
        // last drawn. With a limit of 20, a used count of 20 or more stops here with an error.
        if (limit && *limit > 0 && quota->exportUsed().value_or(0) >= *limit) {
            notify(AddonDownloadNoticeKind::error, t().error().general().title(),
                   t().error().export_().daily_export_limit_reached({.limit_export = *limit}));
            co_return;
        }
    }
    const QString noImageTitle = t().general().retry();
    const QString noImage = t().processingComplete().noImageToDownload();
    if (m_selected.isEmpty()) {
        notify(AddonDownloadNoticeKind::warning, noImageTitle, noImage);
        co_return;
    }
    // The selection is kept in click order; sorting exports the images in strip order and makes
    // the cut below predictable. [7, 2, 5] with 2 exports left exports 2 and 5.
    QList<int> sorted = m_selected;
    std::sort(sorted.begin(), sorted.end());
    const int remaining = _remainingQuota();
    if (remaining >= 1 && sorted.size() > remaining)
        sorted = sorted.mid(0, remaining);
    QStringList urls;
    for (int index : std::as_const(sorted)) {
        if (index < 0 || index >= imageCount())
            continue;
        const QString url = m_params.imageUrls.at(index).trimmed();
        if (!url.isEmpty())
            urls.append(url);
    }
    if (urls.isEmpty()) {
        notify(AddonDownloadNoticeKind::warning, noImageTitle, noImage);
        co_return;
    }
    // The settings are read before the first wait, so changing them while the folder chooser is
    // open does not affect this export.
    const QString quality = _effectiveExportQuality();
    const QString format = exportFormat();
    const std::optional<int> cap = _effectiveMaxLongEdgeCap();
    const bool is4k = UnifiedExportService::is4kExportQuality(quality);
    const bool renderPhoto = _isRenderPhotoExport();
    setDownloading(true);

    // Reopens the dialog for another try. Early exits after this point have to call it, or the
    // export button would stay disabled.
    const auto finish = [&self, &stillShown] {
        if (stillShown())
            self->setDownloading(false);
    };

    try {
        bool online = true;
        if (services.isConnected) {
            auto asking = services.isConnected();
            online = co_await asking;
        }
        // The check comes before the folder chooser, so the user is not asked for a folder when
        // the export cannot go on.
        if (!online) {
            if (stillShown())
                notify(AddonDownloadNoticeKind::error, t().general().retry(), t().general().noInternetConnection());
            finish();
            co_return;
        }
        const std::optional<QString> last =
            services.lastExportDirectory ? services.lastExportDirectory() : std::nullopt;
        std::optional<QString> chosen;
        if (services.chooseDirectory) {
            auto asking = services.chooseDirectory(last, t().processingComplete().chooseDirectory());
            chosen = co_await asking;
        }
        const QString folder = chosen ? chosen->trimmed() : QString();
        // A cancelled chooser is not an error: it ends without a notice and leaves the remembered
        // folder as it was.
        if (folder.isEmpty()) {
            finish();
            co_return;
        }
        // Saved before the images are checked, so the folder is remembered even if the batch is
        // refused below.
        if (services.saveLastExportDirectory) {
            auto saving = services.saveLastExportDirectory(folder);
            co_await saving;
        }
        // Taken once, so all automatic names in the batch carry the same time stamp.
        const qint64 stamp = services.nowMs ? services.nowMs() : QDateTime::currentMSecsSinceEpoch();
        const auto exportName = [&ctx, stamp](const QString& base) {
            return ctx.fileNameOption == ExportFileNameOption::autoName ? base + kNameInfix + QString::number(stamp)
                                                                        : base;
        };
        // Asks for the editor again for each image, because the switch may still be on from a time
        // when the editor was there.
        const auto includePsd = [&ctx, &services] {
            return ctx.exportPhotoshopFile && services.editorFound && services.editorFound();
        };
        const QString prefix = QStringLiteral("addon_") + ctx.params.addonFunction;
        AddonExportBatch batch{prefix, format, {}, quality, folder, std::nullopt};
        std::optional<ShownFailure> refused;
        // The two branches differ in how sure they must be of the record. A 4K copy is asked for
        // by file id, so one unclear image refuses the whole batch; other qualities export from
        // the URL and accept a guessed record or none.
        if (is4k) {
            logExport4k(services, QString::fromUtf8("enqueue hàng đợi export | addon=") + ctx.params.addonFunction +
                                      QString::fromUtf8(" | ảnh=") + QString::number(urls.size()) +
                                      QStringLiteral(" | format=") + format + QStringLiteral(" | dir=") + folder);
            for (const QString& url : std::as_const(urls)) {
                // A 4K copy is asked for the file id of this very image: only
                // a record whose address or path is the URL gives one.
                const ImageModelPtr record = exactImageModelForUrl(ctx, url);
                if (!record) {
                    refused = logRefusedExport4kPrep(
                        services, QString::fromUtf8("URL không khớp bản ghi ảnh nào của hộp thoại export"), url,
                        nullptr);
                    break;
                }
                const std::optional<QString> fileId = noneWhenEmpty(record->fileId);
                // Only Render Photo cannot go on without a file id. Other add-ons keep the item,
                // which is then marked as not ready on the server.
                if (renderPhoto && !fileId) {
                    refused = logRefusedExport4kPrep(
                        services, QString::fromUtf8("Render Photo thiếu file_id (imageOriginId / imageProcessId / id)"),
                        url, record);
                    break;
                }
                LocalExportEnqueueItem item;
                item.sourceUrl = url;
                item.fileId = fileId;
                item.imageUuid = record->uuid;
                const QString name = trimmedOr(record->fileName);
                item.fileName = name.isEmpty() ? QStringLiteral("export") : name;
                item.thumbnailUrl = url;
                // The small preview file is preferred for the queue's thumbnail, with the full
                // image as the fallback.
                item.thumbnailPath = noneWhenEmpty(record->previewFullPath);
                if (!item.thumbnailPath)
                    item.thumbnailPath = noneWhenEmpty(record->fullPath);
                // Render Photo counts as ready because its file id was checked above. Any other
                // add-on needs both the readiness callback to agree and a file id.
                item.serverReady =
                    renderPhoto || (services.isServerReady && services.isServerReady(record) && fileId.has_value());
                auto naming = _getBaseFileName(ctx, record);
                const QString base = co_await naming;
                item.exportFileName = exportName(base);
                item.includePsd = includePsd();
                item.originalFullPath = noneWhenEmpty(record->originalFullPath);
                item.fullPath = noneWhenEmpty(record->fullPath);
                batch.items.append(item);
            }
        } else {
            // Only this branch passes the cap on. It has a value in quick mode and is empty
            // otherwise.
            batch.maxLongEdgeCap = cap;
            for (const QString& url : std::as_const(urls)) {
                const ImageModelPtr record = _imageModelForUrl(ctx, url);
                LocalExportEnqueueItem item;
                item.sourceUrl = url;
                item.thumbnailUrl = url;
                // Without a record the item still goes out with its URL; _getBaseFileName() then
                // gives it the name "export".
                if (record) {
                    item.fileId = noneWhenEmpty(record->fileId);
                    item.imageUuid = record->uuid;
                    const QString name = trimmedOr(record->fileName);
                    item.fileName = name.isEmpty() ? QStringLiteral("export") : name;
                    item.thumbnailPath = noneWhenEmpty(record->previewFullPath);
                    if (!item.thumbnailPath)
                        item.thumbnailPath = noneWhenEmpty(record->fullPath);
                    item.originalFullPath = noneWhenEmpty(record->originalFullPath);
                    item.fullPath = noneWhenEmpty(record->fullPath);
                }
                auto naming = _getBaseFileName(ctx, record);
                const QString base = co_await naming;
                item.exportFileName = exportName(base);
                item.includePsd = includePsd();
                batch.items.append(item);
            }
        }
        // Tested before the queue is called, so items built before the failing image are dropped
        // with it and no partial batch is queued.
        if (refused) {
            logExport4k(services, QString::fromUtf8("lỗi: ") + refused->key);
            if (stillShown())
                notify(AddonDownloadNoticeKind::error, t().general().retry(),
                       QStringLiteral("Exception: ") + refused->text);
            finish();
            co_return;
        }
        int count = 0;
        if (services.enqueue) {
            auto handing = services.enqueue(batch);
            count = co_await handing;
        }
        if (is4k && count >= 1)
            logExport4k(services, QString::fromUtf8("đã enqueue %1 ảnh 4K vào hàng đợi export").arg(count));
        // This notice is shown even if the dialog has closed meanwhile, because the images are
        // queued all the same. The failure notices after the first wait appear only while the
        // dialog is shown.
        if (count > 0) {
            notify(AddonDownloadNoticeKind::success, t().success().title(),
                   t().addons().exportLocalQueuedToTaskManager({.count = count}));
            if (stillShown()) {
                // The flag is cleared before asking to close, since the close may delete this
                // object; nothing touches it after the signal.
                self->setDownloading(false);
                emit self->closeRequested();
            }
            co_return;
        }
        if (stillShown())
            notify(AddonDownloadNoticeKind::warning, noImageTitle, noImage);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        if (is4k)
            logExport4k(services, QString::fromUtf8("lỗi: ") + text);
        // Connection failures get a translated message in place of the raw error; other errors
        // show their own text.
        if (stillShown())
            notify(AddonDownloadNoticeKind::error, t().general().retry(),
                   NetworkManager::isConnectionError(text) ? t().general().connectionError() : text);
    }
    // Reached when the queue took nothing or an exception was caught; the other exits have already
    // reset the flag themselves.
    finish();
}

} // namespace zarvi
