#pragma once
// The two model files of the click segmentation (the MobileSAM image
// encoder and single-mask decoder). They are not installed with the
// application: they are fetched on first use from the addresses of a
// manifest, kept in the support folder's "mobile_sam_models", and every file,
// downloaded or found there, is checked against the manifest's size and
// SHA-256 before anything loads it. A file that fails is deleted.
//
// A download streams into "<name>.part" and is renamed to its name only once
// the body is complete (its Content-Length), of the manifest's size and of
// its digest, so a cut transfer never leaves a file under the final name.
#include "utils/constants/enums.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace zarvi {

// A failure of the segmentation's files or models; `message` is for the user.
class SamSegmentationError : public std::exception {
public:
    explicit SamSegmentationError(QString message) : message(std::move(message)), m_utf8(this->message.toUtf8()) {}
    const char* what() const noexcept override { return m_utf8.constData(); }
    QString message;

private:
    QByteArray m_utf8;
};

// The model list has no sizes and digests to check the files against, so
// none is downloaded: click selection cannot work in this build.
class SamModelsUnavailableError : public SamSegmentationError {
public:
    using SamSegmentationError::SamSegmentationError;
};

struct SamModelFile {
    QString name; // a plain file name
    QUrl url; // a model address (SamModelManifest::isModelAddress)
    qint64 size = 0; // exact size in bytes
    QByteArray sha256; // lower-case hex; empty: not pinned yet, never loaded
};

struct SamModelManifest {
    SamModelFile encoder;
    SamModelFile decoder;

    // The files on the public model hub.
    static SamModelManifest production();
    // {"encoder": {"name", "url", "size", "sha256"}, "decoder": {…}}. An
    // entry is refused, with a log line saying why, when a field is missing,
    // its name is not a plain file name, its size is not a whole number of
    // bytes above zero or its address is not a model address; that file then
    // keeps the build's own entry (production()) and the other entry is still
    // used. None when neither entry is usable or both name the same file.
    static std::optional<SamModelManifest> fromJson(const QByteArray& json,
                                                    AppEnvironment environment = buildEnvironment());
    // https with a host; a development build also takes http to a loopback
    // host, where the local photo service serves its stand-in models.
    static bool isModelAddress(const QUrl& url, AppEnvironment environment = buildEnvironment());
    // The environment this program was built for.
    static AppEnvironment buildEnvironment();
    // Every file has the size and SHA-256 digest a download is checked
    // against: only such a list is ever downloaded.
    bool isVerifiable() const;
};

// Cuts a running download when asked (the segmentation's dispose).
class SamDownloadCancel {
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    void setCurrent(QNetworkReply* reply);

private:
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_current;
};

class SamModelDownloader {
public:
    static const QString kFolderName; // "mobile_sam_models"
    static const QString kEncoderFileName; // "mobile_sam_image_encoder.onnx"
    static const QString kDecoderFileName; // "sam_mask_decoder_single.onnx"
    // A download that sends nothing for this long is cut (on the Clock).
    static constexpr qint64 kReceiveTimeoutMs = 60'000;

    // Files of older model layouts, deleted wherever found.
    static QStringList legacyFileNames();

    // The manifest in use: production's, unless one was set (development
    // builds and tests point it at the local service's stand-ins).
    static SamModelManifest manifest();
    static void setManifest(std::optional<SamModelManifest> manifest);
    // The folder; empty restores the support folder's "mobile_sam_models".
    static void setModelsDirectoryOverride(const QString& folder);

    // The folder, created with its parents when missing.
    static QCoro::Task<QString> modelsDirectory();
    static QString encoderPath();
    static QString decoderPath();

    // Completes when both files are present and verified; fails with a
    // SamSegmentationError (or the transfer's error) otherwise. `onProgress`
    // gets the fraction of the running download and exactly 0.5 after the
    // encoder and 1.0 after the decoder.
    static QCoro::Task<> ensureModelsDownloaded(std::function<void(double)> onProgress = {},
                                                std::shared_ptr<SamDownloadCancel> cancel = {});

    // Deletes legacy files, leftover "<name>.part" files and every model file
    // whose size or digest is not the manifest's.
    static QCoro::Task<> _purgeInvalidAndLegacy(QString folder);
    // The file's SHA-256 as lower-case hex (read on the thread pool); empty
    // when it cannot be read.
    static QCoro::Task<QByteArray> sha256OfFile(QString path);
};

} // namespace zarvi
