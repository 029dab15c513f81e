#pragma once
// The state of the export dialog, without widgets: which result images are
// chosen (selection, anchor of a Shift range, the previewed one), the cap
// the remaining export count puts on the choice, the export settings, the
// file-name rule and the export action that hands one item per chosen
// image to the export queue. The dialog's widgets read it and rebuild on
// `changed`; every outside service comes through AddonDownloadModalServices
// so that tests replace each one.
#include "data/models/image_model.h"
#include "features/workspace/export_queue/local_export_job.h"
#include "utils/image/render_photo_thumbnail_url.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ExternalEditorPresence;
class HeaderQuotaReadings;
class ServiceContainer;

enum class AddonExportOutputMode { quick, highDetail };
enum class ExportFileNameOption { keepOriginal, autoName };
enum class AddonDownloadNoticeKind { success, warning, error };
// What the dialog's key bindings do.
enum class DownloadModalIntent { selectAll, clearSelection, previousThumb, nextThumb };

// What the dialog is opened with.
struct AddonDownloadModalParams {
    QString initialUrl;
    // The exportable result addresses; a position here is an image index.
    QStringList imageUrls;
    // The workspace's add-on key, or "render_photo" from the gallery.
    QString addonFunction;
    // The records behind the addresses (any order, any length).
    QList<ImageModelPtr> images;
    // Indices to select at start (gallery only).
    std::optional<QList<int>> initialSelectedIndices;
};

// One hand-over to the export queue.
struct AddonExportBatch {
    QString fileNamePrefix;
    QString format;
    QList<LocalExportEnqueueItem> items;
    QString quality;
    QString targetDirectory;
    std::optional<int> maxLongEdgeCap;
};

// The outside services of the dialog. `application()` fills each from the
// running application; tests replace single ones.
struct AddonDownloadModalServices {
    // The usage counters (the quota holder); null when not registered.
    std::function<HeaderQuotaReadings*()> quota;
    // The external editor's presence, whose flag the dialog follows; null
    // when not registered.
    std::function<ExternalEditorPresence*()> editorPresence;
    // The editor-found flag, read now; and its refresh at the dialog's start.
    std::function<bool()> editorFound;
    std::function<void()> refreshEditor;
    // The user's preview quality ("2K" when none).
    std::function<QString()> previewQuality;
    std::function<QCoro::Task<bool>()> isConnected;
    // The folder dialog: the chosen folder, none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(std::optional<QString> startFolder, QString title)>
        chooseDirectory;
    std::function<std::optional<QString>()> lastExportDirectory;
    std::function<QCoro::Task<>(QString)> saveLastExportDirectory;
    // Wall-clock milliseconds since the epoch (the name stamp).
    std::function<qint64()> nowMs;
    // The queue's enqueueBatchAndStart: the number of jobs queued.
    std::function<QCoro::Task<int>(AddonExportBatch)> enqueue;
    // The open workspace's images (empty when none is open).
    std::function<QList<ImageModelPtr>()> workspaceImages;
    // The saved-image stores' original name of a record, or none.
    std::function<QCoro::Task<std::optional<QString>>(ImageModelPtr)> storedOriginalName;
    // The server preparation's readiness of a record.
    std::function<bool(const ImageModelPtr&)> isServerReady;
    std::function<void(AddonDownloadNoticeKind, QString title, QString message)> notify;
    std::function<void(const QString&)> log;
    // The content network and thumbnail hosts of the address rule.
    std::function<RenderPhotoHosts()> thumbnailHosts;
    // Refreshes the signed-in profile (and with it the usage counters).
    std::function<QCoro::Task<>()> refreshProfile;

    // The application's parts registered in `container` (which outlives
    // the dialog).
    static AddonDownloadModalServices application(ServiceContainer& container);
};

class AddonDownloadModalState : public QObject {
    Q_OBJECT
public:
    static inline const QString kRenderPhoto = QStringLiteral("render_photo");
    static inline const QString kNameInfix = QStringLiteral("_Zarvi_");
    static inline const QString kExport4kTag = QStringLiteral("[export-4k] ");

    AddonDownloadModalState(AddonDownloadModalParams params, AddonDownloadModalServices services,
                            QObject* parent = nullptr);
    ~AddonDownloadModalState() override;

    const AddonDownloadModalParams& params() const { return m_params; }
    AddonDownloadModalServices& services() { return m_services; }
    int imageCount() const { return int(m_params.imageUrls.size()); }

    // ---- fields
    const QList<int>& selectedIndices() const { return m_selected; }
    bool isSelected(int index) const { return m_selected.contains(index); }
    int anchorIndex() const { return m_anchor; }
    int previewIndex() const { return m_preview; }
    bool isDownloading() const { return m_downloading; }
    AddonExportOutputMode outputMode() const { return m_outputMode; }
    ExportFileNameOption fileNameOption() const { return m_fileNameOption; }
    bool exportPhotoshopFile() const { return m_exportPhotoshopFile; }
    QString selectedQuality() const { return m_selectedQuality; }
    QString selectedFormat() const { return m_selectedFormat; }

    // ---- settings (each replaces one field)
    void setOutputMode(AddonExportOutputMode mode);
    void setFileNameOption(ExportFileNameOption option);
    // Ignored while the editor is not found.
    void setExportPhotoshopFile(bool on);
    void _onQualityTap(const QString& quality);
    void setSelectedFormat(const QString& format);

    // ---- derived
    // Below 1: no cap.
    int _remainingQuota() const;
    QString _effectiveExportQuality() const;
    std::optional<int> _effectiveMaxLongEdgeCap() const;
    QString exportFormat() const;
    bool _isRenderPhotoExport() const { return m_params.addonFunction == kRenderPhoto; }
    QString _currentUrl() const;
    // The thumbnail address of a result at a pixel size.
    QString thumbnailAddress(const QString& url, QSize pixels) const;
    int _selectableThumbnailCount() const;
    bool _isAllThumbnailsSelected() const;
    bool editorFound() const;
    // The switch as shown: on only while set and the editor is found.
    bool photoshopSwitchShownOn() const { return m_exportPhotoshopFile && editorFound(); }
    // Whether the export button takes presses.
    bool exportButtonEnabled() const;
    QString _getTitleText() const;

    // ---- selection and preview
    void _setPreviewIndex(int index);
    void _onThumbnailTap(int index, Qt::KeyboardModifiers modifiers);
    void _onThumbnailCheckTap(int index);
    void _selectAllThumbnails();
    void _deselectAllThumbnails();
    void _clearMultiSelection();
    // The strip's key handler on a key-down (or its repeat): true when
    // handled. Esc with at most one image selected is passed on.
    bool _handleModalKeyEvent(int key, Qt::KeyboardModifiers modifiers);
    // The key bindings around it (Ctrl/Cmd+A, Esc, the arrows).
    static std::optional<DownloadModalIntent> _modalShortcuts(int key, Qt::KeyboardModifiers modifiers);
    void _modalActions(DownloadModalIntent intent);
    // Both, as the strip's focus widget runs them: true when consumed.
    bool dispatchKey(int key, Qt::KeyboardModifiers modifiers);

    // ---- export
    // The export action of the button. Completes once the request was
    // handed to the queue or refused; the hand-over goes on when the
    // dialog closes meanwhile.
    QCoro::Task<> _onDownload();
    // The dialog is on screen (its widget sets it); awaits check it.
    void setShown(bool shown) { m_shown = shown; }
    bool isShown() const { return m_shown; }

    // ---- names and records (also used by the export action's copy)
    struct Context {
        AddonDownloadModalParams params;
        AddonDownloadModalServices services;
        ExportFileNameOption fileNameOption = ExportFileNameOption::autoName;
        bool exportPhotoshopFile = false;
        int previewIndex = 0;
    };
    Context context() const;
    // The record of a result address, loosely matched (by address, by
    // position, by name, else a fallback).
    static ImageModelPtr _imageModelForUrl(const Context& context, const QString& url);
    // Only a record whose address or path equals the address.
    static ImageModelPtr exactImageModelForUrl(const Context& context, const QString& url);
    static QCoro::Task<std::optional<QString>> _findOriginalFileNameFromStore(Context context, ImageModelPtr record);
    static QCoro::Task<QString> _getBaseFileName(Context context, ImageModelPtr record);
    // The name without extension, the forbidden characters replaced,
    // "export" when empty or UUID-like.
    static QString cleanBaseName(const QString& winner);
    ImageModelPtr _imageModelForUrl(const QString& url) const { return _imageModelForUrl(context(), url); }

signals:
    void changed();
    // After the next frame: scroll the strip to the index / focus the strip.
    void scrollStripRequested(int index);
    void focusStripRequested();
    // The export was handed over: the dialog closes.
    void closeRequested();

private:
    void setDownloading(bool on);
    bool addByLimitRule(int index);
    void emitChanged() { emit changed(); }

    AddonDownloadModalParams m_params;
    AddonDownloadModalServices m_services;
    QList<int> m_selected;
    int m_anchor = -1;
    int m_preview = 0;
    bool m_downloading = false;
    bool m_shown = true;
    AddonExportOutputMode m_outputMode = AddonExportOutputMode::highDetail;
    ExportFileNameOption m_fileNameOption = ExportFileNameOption::autoName;
    bool m_exportPhotoshopFile = false;
    QString m_selectedQuality = QStringLiteral("2K");
    QString m_selectedFormat = QStringLiteral("JPEG");
};

} // namespace zarvi
