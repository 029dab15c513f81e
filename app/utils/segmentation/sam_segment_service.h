#pragma once
// Click segmentation on the user's machine with the MobileSAM model pair: the
// encoder turns a picture into an embedding once, the decoder turns the
// embedding and one click into a mask, which is grown and feathered on the
// thread pool (mask_morphology) into a MaskSegment.
//
// The models run in the platform's model runtime (on its own thread);
// decoding, resizing, tensor building and mask extraction run on the thread
// pool, so the UI thread only sequences the steps.
#include "platform/model_runtime.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#ifndef Q_MOC_RUN
#include "core/completer.h"
#include "utils/image/mask_layers.h"
#include "utils/segmentation/sam_image_preprocessor.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class SamDownloadCancel;

struct SamImageEmbedding {
    std::vector<float> values; // the encoder's first output, flattened
    QList<qint64> shape;
    // The input it was made from, for its scale and original size. Its
    // tensor data has gone into the encoder and is empty here.
    SamPreprocessedImage preprocessedImage;
};

// One decoder output, read back from the runtime.
struct SamDecoderOutput {
    QString name;
    QList<qint64> shape;
    platform::ModelFloats values; // the runtime's memory, not a copy
};

class SamSegmentService : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntraOpThreads = 4;

    // The shared service over the registered model runtime, made on first use.
    static SamSegmentService& instance();
    // The shared one if it was made; the shutdown disposes only that.
    static SamSegmentService* existing();

    // A service over `runtime` (tests); null asks the platform on first load.
    explicit SamSegmentService(platform::ModelRuntime* runtime = nullptr, QObject* parent = nullptr);
    ~SamSegmentService() override;

    // Loads both models once (files first, see SamModelDownloader); callers
    // that arrive while a load runs share it and its outcome.
    QCoro::Task<> ensureInitialized(std::function<void(double)> onDownloadProgress = {});
    // The embedding of the encoded picture `bytes`.
    QCoro::Task<SamImageEmbedding> encodeImage(QByteArray bytes);
    // The segment under the click (x, y) in pixels of the picture the
    // embedding was made from, grown by `borderRadiusPx` and feathered by
    // `featherRadiusPx`.
    QCoro::Task<MaskSegment> segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding, int featherRadiusPx,
                                            double x, double y);
    // Closes both sessions and forgets the models' metadata. A load that
    // runs meanwhile is cut (its download aborted) and awaited first, and
    // whatever it made is closed too, so no session outlives this. A later
    // call loads again.
    QCoro::Task<> dispose();

    bool isInitializing() const { return m_initializing; }
    bool isLoaded() const { return m_encoder != 0 && m_decoder != 0; }
    int loadCount() const { return m_loadCount; }
    QString encoderInputName() const { return m_encoderInputName; }
    QList<qint64> encoderInputShape() const { return m_encoderInputShape; }
    QList<platform::ModelTensorInfo> decoderInputs() const { return m_decoderInputs; }

    // A drawable picture of straight RGBA bytes (copied).
    static QImage _decodeRgbaPreview(const QByteArray& rgba, int width, int height);

    // ---- pure steps, public for their tests
    // A list of numbers as integers (others truncated; non-numbers and
    // numbers outside the 64-bit range 0); a value that is not a list gives
    // an empty list.
    static QList<qint64> _parseShape(const QVariant& value);
    // The declared shape with every free dimension taken from the default;
    // the default when the lengths differ.
    static QList<qint64> _resolveConcreteShape(const QList<qint64>& declared, const QList<qint64>& fallback);
    // The shape to feed input `name`: the default when the decoder reports
    // no such input or no shape for it, else the resolved declaration.
    static QList<qint64> _shapeForInput(const QList<platform::ModelTensorInfo>& decoderInputs, const QString& name,
                                        const QList<qint64>& fallback);
    // The inputs to pass, in model order: those of `available` the decoder
    // declares; all of `available` when that leaves none.
    static QList<QPair<QString, platform::ModelTensorId>>
    _buildDecoderInputs(const QList<platform::ModelTensorInfo>& decoderInputs,
                        const QList<QPair<QString, platform::ModelTensorId>>& available);
    // The best mask as width × height bytes of 0 or 255; none without outputs.
    static std::optional<QByteArray> _extractBestMask(const QList<SamDecoderOutput>& outputs, int width, int height);
    // Whether the two sessions' inputs and outputs are what this service
    // feeds and reads; the reason when not.
    static std::optional<QString> _checkEncoderIo(const QList<platform::ModelTensorInfo>& inputs,
                                                  const QList<platform::ModelTensorInfo>& outputs);
    static std::optional<QString> _checkDecoderIo(const QList<platform::ModelTensorInfo>& inputs,
                                                  const QList<platform::ModelTensorInfo>& outputs);

private:
    // How a load ended (a task cannot carry an exception_ptr itself).
    struct LoadOutcome {
        std::exception_ptr error;
    };
    QCoro::Task<> load(std::function<void(double)> onDownloadProgress, std::shared_ptr<SamDownloadCancel> cancel);
    platform::ModelRuntime* runtime();
    void _cacheModelIoMetadata(const QList<platform::ModelTensorInfo>& encoderInputs,
                               const QList<platform::ModelTensorInfo>& decoderInputs);

    QPointer<platform::ModelRuntime> m_runtime;
    platform::ModelSessionId m_encoder = 0;
    platform::ModelSessionId m_decoder = 0;
    QString m_encoderInputName;
    QList<qint64> m_encoderInputShape;
    QList<platform::ModelTensorInfo> m_decoderInputs;
    bool m_initializing = false;
    int m_loadCount = 0;
    std::optional<Completer<LoadOutcome>> m_load;
    std::shared_ptr<SamDownloadCancel> m_cancel;
};

} // namespace zarvi
