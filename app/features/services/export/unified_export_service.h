#pragma once
// Turns one result image into a file on disk. A local export downloads the
// image, scales it to the size the quality asks for, encodes it in the
// chosen format and writes it into the chosen folder; a 4K export is posted
// to the service, and every started process is handed to the process
// tracker with the folder and name its file goes to. Also the quality test
// and the memory of the last export folder.
//
// Every file goes through the one writer of kept files
// (utils/storage/kept_file_writer.h): a safe name, never an existing file
// replaced, nothing left behind on failure or cancel. Decoding, scaling,
// encoding and writing run as one job on the thread pool.
#include "core/cancel_token.h"
#include "data/models/image_model.h"
#include "utils/failures/result.h"
#include "utils/response/addon_batch_submit_response.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace zarvi {

class KeyValueStore;
class ServiceContainer;

struct UnifiedExportResult {
    QString file;
};

struct Export4kItem {
    QString fileId;
    QString imageUrl;
};

// Where a finished 4K export goes.
struct Export4kDiskSaveTarget {
    QString folder;
    QString prefix; // "export_4k" when none was given
    QString extension; // "png" or "jpg"
    QString fileName; // without extension; may be empty
};

class UnifiedExportService {
public:
    UnifiedExportService() = delete;

    static constexpr const char* kLastExportDirectoryKey = "last_export_directory";
    static constexpr const char* kExportToKey = "export_to";
    static constexpr const char* k4kAddonKey = "export-4k";
    static constexpr int kSdLongEdge = 1280;
    static constexpr int kHdLongEdge = 1920;

    // The texts of the export's failures.
    static QString noImageText(); // "Không có ảnh để export."
    static QString decodeText(); // "Không thể đọc dữ liệu ảnh để lưu local."
    static QString convertText(const QString& format); // "… để chuyển sang JPG."
    static QString no4kResultText(); // "Export 4K không trả về kết quả."
    static QString failed4kText(); // "Export 4K không thành công."
    static QString invalid4kItemText(); // "Dữ liệu export 4K không hợp lệ (…)."

    // ---- rules
    static bool is4kExportQuality(const QString& quality);
    // "4k", "2k", "sd" or "hd".
    static QString _normalizeQuality(const QString& quality);
    // "png" or "jpg".
    static QString _normalizeFormat(const QString& format);
    // The long-edge cap of a local export: the given cap when above 0, else
    // none for "2k", 1280 for "sd", 1920 otherwise.
    static std::optional<int> localLongEdge(std::optional<int> maxLongEdgeCap, const QString& normalQuality);

    // ---- local export
    // Downloads `sourceUrl` and writes the scaled and encoded picture into
    // `targetDirectory` as the export file name (or prefix_ms when blank)
    // with the format's extension, the first free numbered name. `cancel`
    // is checked before the download, between the steps and before the
    // rename, and aborts the download; a cancelled export fails with
    // CancelledError and leaves nothing. Nothing to export and a picture
    // that cannot be read or encoded are the failure, with the text the user
    // is shown; a failed download or write stays an exception.
    static QCoro::Task<Result<UnifiedExportResult>>
    exportAndSave(QString exportFileName, QString fileNamePrefix, QString sourceUrl, std::optional<int> maxLongEdgeCap,
                  QString format, QString quality, QString targetDirectory, std::shared_ptr<CancelToken> cancel = {});

    // The work after the download, on the calling thread (the thread pool
    // runs it; benchmarks call it directly): the bytes to write for the
    // normal format and quality, then the write. The written path.
    static Result<QString> _resizeLocalAndSaveSync(const QByteArray& downloaded, const QString& baseName,
                                                   std::optional<int> maxLongEdgeCap, const QString& normalFormat,
                                                   const QString& normalQuality, const QString& targetDirectory,
                                                   const std::function<bool()>& isCancelled = {});
    // The encoded bytes alone (the same rules, no write).
    static Result<QByteArray> _localExportBytes(const QByteArray& downloaded, std::optional<int> maxLongEdgeCap,
                                                const QString& normalFormat, const QString& normalQuality,
                                                const std::function<bool()>& isCancelled = {});

    // ---- 4K export
    // A refused submission (nothing valid to post, the service said no, no
    // process started) is the failure, with the text the user is shown: the
    // service's own message, or ours. A failed request stays an exception.
    // The post goes through the file repository of `container` and every
    // started process to its Export4kProcessRegistrar; the container
    // outlives the call.
    static QCoro::Task<Result<AddonBatchResultItem>>
    export4kSingleAndRegister(ServiceContainer& container, QString exportFileName, QString fileId,
                              QString fileNamePrefix, QString sourceUrl, QString format, ImageModelPtr image,
                              QString targetDirectory);
    static QCoro::Task<Result<QList<AddonBatchResultItem>>>
    export4kBatchAndSave(ServiceContainer& container, QString exportFileName, QString fileNamePrefix,
                         QList<Export4kItem> items, QString format, QList<ImageModelPtr> sourceImages,
                         QString targetDirectory);
    // The printable form of one of the export's refusals, as a job shows
    // it: "Exception: " + its text.
    static QString printable(const ShownFailure& failure) { return QStringLiteral("Exception: ") + failure.text; }

    // The disk target the tracker keeps for a 4K process (prefix "export_4k"
    // when blank, extension by the format, names trimmed).
    static Export4kDiskSaveTarget makeExport4kTarget(const QString& fileName, const QString& prefix,
                                                     const QString& format, const QString& folder);
    // The base name of a finished 4K export: the target's file name, or
    // prefix_id8_ms when it is blank (id8: the process id without "-", its
    // first 8 characters).
    static QString export4kBaseName(const Export4kDiskSaveTarget& target, const QString& processId, qint64 nowMs);
    // Writes the downloaded 4K result for the tracker (on the thread pool):
    // the first free numbered form of export4kBaseName. The written path, or
    // the failure of bytes that are no picture it can write; throws
    // kept_files::WriteError.
    static QCoro::Task<Result<QString>> saveExport4kResult(Export4kDiskSaveTarget target, QString processId,
                                                           QByteArray bytes);

    // ---- last export folder
    // Remembered in `store`; a folder that is gone counts as none.
    static std::optional<QString> getLastExportDirectory(const KeyValueStore& store);
    static QCoro::Task<> saveLastExportDirectory(KeyValueStore& store, QString path);

    // ---- the session warm-up a 4K export starts before it posts (installed
    // by the wiring: AppDependencies::warmBackgroundServices)
    static void setWarmBackgroundServices(std::function<void()> warm);
    static bool hasWarmBackgroundServices();
};

} // namespace zarvi
