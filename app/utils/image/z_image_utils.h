#pragma once
// The application's image helpers: pixel-size readers, the add-on crop
// presets and upload-size previews, cached downscaled previews, the cover
// crop, the preview-quality preference and its caps, camera-RAW and
// extension tests, the plain byte download, the export writer, the mapping
// of the service's face boxes, face crops and the feathered merge of edited
// faces.
//
// Everything is static. Pixel work (decoding, resizing, cropping, blurring,
// blending, PNG encoding) runs on the thread pool and is awaited; only the
// header reader (at most 1024 bytes) and the arithmetic run on the calling
// thread. Every decode applies the EXIF orientation, so a size read here
// always agrees with the pixels decoded here. Every produced image is PNG.
#include "core/cancel_token.h"
#include "data/local/stored_records.h"
#include "utils/image/mask_layers.h"
#include "utils/response/export_response.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class ZImageUtils {
public:
    ZImageUtils() = delete;

    static constexpr const char* kTag = "[ZImageUtils]";
    static constexpr const char* kPreviewQualityKey = "PREVIEW_QUALITY";
    static constexpr const char* kDefaultPreviewQuality = "2K";
    // Bytes the header reader looks at.
    static constexpr int kHeaderBytes = 1024;
    // The download's wait for the next bytes of a reply.
    static constexpr qint64 kDownloadReceiveTimeoutMs = 60000;

    // ---- pixel sizes
    // The size of the decoded first frame (orientation applied); none when
    // the file is missing or does not decode. Never throws.
    static QCoro::Task<std::optional<QSize>> readImagePixelSize(QString file);
    // The size written in the file's header (PNG, GIF, WebP, JPEG), from at
    // most the first 1024 bytes, nothing decoded; none for anything else,
    // including a JPEG whose frame header lies further in. A JPEG's EXIF
    // orientation, when it comes before the frame header, is applied.
    static std::optional<QSize> readImagePixelSizeSync(const QString& file);
    // The same on bytes already read.
    static std::optional<QSize> pixelSizeFromHeader(const QByteArray& head);

    // ---- crop presets and upload sizes
    // The 17 presets near one megapixel, narrowest first.
    static const QList<QSize>& addonAiCropPresets();
    // The preset whose aspect is nearest width ÷ height (ties keep the
    // earlier one). Throws std::invalid_argument for a side below 1.
    static QSize addonAiCropPresetForSize(int width, int height);
    // The preset times `scale`, each side floored, made even, at least 2.
    static QSize addonAiCropDimensions(int width, int height, double scale = 2.0);

    // The file to upload an image from: `currentPreviewPath` when its size
    // already is the upload size of the source, the source itself when the
    // source has that size, else a fresh upload-size preview. Falls back to
    // the current preview, else the source, when no preview can be made.
    static QCoro::Task<QString> ensureAddonUploadCropReferencePath(std::optional<QString> currentPreviewPath,
                                                                   QString sourcePath, QString cacheKey);
    // A PNG preview of `source` in the application's temporary folder, made
    // once per tag, source modification time and cap: downscaled to `maxLongEdge`
    // (none when the source is not larger), or, with `alignDimensionsTo` above
    // 0, the upload-size copy (none when the source already has that size).
    // None when the source is missing; a source that does not decode throws.
    static QCoro::Task<std::optional<QString>> createPreviewFileIfNeeded(QString tag, int maxLongEdge, QString source,
                                                                         QString cacheKey, int alignDimensionsTo = 0);
    // The preview's file name (without folder) for these parts.
    static QString previewFileName(const QString& tag, const QString& cacheKey, qint64 modifiedMs, int maxLongEdge,
                                   bool uploadSize);

    // ---- cover crop
    // The largest part of native W × H with the aspect aspectW : aspectH,
    // then scaled so that its long edge is at most `maxLongEdge` (when above 0).
    // Throws std::invalid_argument when a size is not above 0.
    static QSize nativeCoverCropSize(int nativeWidth, int nativeHeight, double aspectWidth, double aspectHeight,
                                     std::optional<int> maxLongEdge = std::nullopt);
    // Cover-crops `source` to that size and writes it as PNG to `output`
    // (folders created); false on any failure.
    static QCoro::Task<bool> cropCoverToAspectAtNativeSize(QString source, QString output, double aspectWidth,
                                                           double aspectHeight,
                                                           std::optional<int> maxLongEdge = std::nullopt);

    // ---- preview quality
    // The one reader of the preference: the user's key, then the bare key,
    // trimmed; "2K" when blank, missing or unreadable.
    static QString readPreviewQualityOrDefault();
    static QString previewQualityStorageKeyForCurrentUser();
    static int maxLongEdgeFromPreviewQuality(const QString& quality);
    static bool needsPreviewQualityDecodeCap(const QSizeF& natural, const QString& quality);
    static QSize decodeDimensionsForPreviewQuality(const QSizeF& natural, const QString& quality);

    // ---- small helpers
    static int addonStripThumbLongEdgePx(double devicePixelRatio);
    static bool isRawFile(const QString& path);
    static const QStringList& rawExtensions();
    static const QStringList& supportedImageExtensions();
    static QString supportedImageExtensionsString();

    // ---- transfer
    // One plain GET (own network access, no token, no interceptors) of an
    // http(s) address; the body on status 200. Other statuses throw
    // ZExceptions "Download overlay failed: {status}" (code: the status);
    // network failures and the 60 s receive time-out throw RequestError;
    // other schemes are refused with ZExceptions before any traffic. A
    // `cancel` token aborts the request when it fires (RequestError
    // `cancelled`, also when it fired before the call).
    static QCoro::Task<QByteArray> downloadBytes(QUrl url, std::shared_ptr<CancelToken> cancel = {});
    // Downloads `file.url` and writes it through the one writer of kept
    // files (utils/storage/kept_file_writer.h) into folder (made when
    // missing) as name.format, or the first free "name (n).format": an
    // existing file is never replaced. The written path. Refuses a format
    // that is not a plain image extension and a name with separators or "..".
    static QCoro::Task<QString> saveExportedFile(ExportedFile file, QString folder, QString fileName);

    // ---- face boxes
    // An `xyxy` box of the service (upload-size pixels, or fractions of it)
    // mapped to target pixels; the zero rectangle for a box of another
    // length or an empty target.
    static QRectF mapServerXyxyToTargetRect(const QSizeF& target, const QList<double>& xyxy,
                                            std::optional<QSizeF> uploadSize = std::nullopt);

    // ---- face crops
    // The PNG crops of the parts that have a four-number box, in order.
    static QCoro::Task<QList<QByteArray>> cropPartGetBytes(QList<CropPartEntity> crops, QString path);
    // The crops that have a four-number box, each with `cropBytes` set, in
    // order; the image is decoded once (not at all for an empty list).
    static QCoro::Task<QList<CropPartEntity>> cropPartFromPosition(QByteArray imageBytes, QList<CropPartEntity> crops);
    // One crop of a decoded image as PNG bytes; throws std::invalid_argument
    // for a box that is not four numbers.
    static QCoro::Task<QByteArray> _cropFromDecodedImage(QImage image, QList<double> xyxy);

    // ---- feathered merge
    // Downloads every overlay in order, then merges them.
    static QCoro::Task<QByteArray> mergeMultipleFromUrlsWithFeather(QByteArray base, QList<QList<double>> boxes,
                                                                    QStringList urls);
    // Draws each overlay, feathered, into its box on the base; later ones
    // over earlier ones. Throws std::invalid_argument for lists of unequal
    // length, and the decode error of any picture.
    static QCoro::Task<QByteArray> mergeMultipleOverlaysWithFeather(QByteArray base, QList<QList<double>> boxes,
                                                                    QList<QByteArray> overlays);
    // The overlay with its alpha multiplied by the feather mask: alpha
    // clamp(11·A − 2550, 0, 255), blurred with sigma 6 inside the overlay.
    static QCoro::Task<QImage> _createFeatheredOverlay(QImage overlay);

    // ---- mask composite
    // The working picture with its mask painted white over it, as PNG (8
    // bits a channel with alpha, the picture's own alpha kept), at the
    // picture's size. The mask is one 8-bit coverage layer: the segments of
    // the picture's size blended in, then the regions and strokes
    // (`paintMaskRegionsAndStrokes`), erasers clearing what lies below them
    // in the layer. Runs on the thread pool. Throws image_pixels::DecodeError
    // for bytes that do not decode and WriteError when nothing is encoded.
    static QCoro::Task<QByteArray> composeImageWithMaskLayers(QByteArray imageBytes, QList<MaskRegion> regions,
                                                              QList<MaskSegment> segments, QList<MaskStroke> strokes);
    // The same on the calling thread (for the thread pool and benchmarks).
    static QByteArray composeImageWithMaskLayersSync(const QByteArray& imageBytes, const QList<MaskRegion>& regions,
                                                     const QList<MaskSegment>& segments,
                                                     const QList<MaskStroke>& strokes);
    // The first frame of the bytes, orientation applied, at its natural size.
    static QImage _decodeUiImage(const QByteArray& bytes);
    // A stroke's radius in picture pixels: a radius of at most 1 with every
    // point normalised is a fraction of the width, anything else pixels.
    static double _maskRadiusPxFromStroke(const MaskStroke& stroke, double imageWidth);
    // Regions, then strokes, in list order, in picture pixels (the painter's
    // own transform maps them on): adding ones in `colour`, erasers with
    // CompositionMode_Clear, anti-aliased; strokes with round caps and joins.
    // The composite and the canvas's mask painter both draw with it, so the
    // screen shows what is sent. Leaves the painter's state as it found it.
    static void paintMaskRegionsAndStrokes(QPainter& painter, QSizeF imageSize, const QList<MaskRegion>& regions,
                                           const QList<MaskStroke>& strokes, const QColor& colour = Qt::white);
    // One stroke: a one-point stroke is a dot of the stroke's pixel radius
    // filled with `dotBrush`, a longer one a band of twice that width drawn
    // with `strokePen` (its width set here). Normalised points are scaled by
    // the picture's size, others taken as pixels.
    static void _paintMaskStrokeOnCanvas(QPainter& painter, const MaskStroke& stroke, QPen strokePen,
                                         const QBrush& dotBrush, QSizeF imageSize);

    // Fault injection for tests: runs on the writing thread after each chunk
    // of a preview file went to its temporary file, before it takes its name.
    static void setPreviewChunkWrittenHook(std::function<void(qint64 written, qint64 total)> hook);
};

} // namespace zarvi
