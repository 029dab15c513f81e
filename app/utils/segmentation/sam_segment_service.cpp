/*
 * Loads an encoder and a decoder session in the model runtime and runs pictures and clicks through
 * them. encodeImage and segmentAtPoint both begin with ensureInitialized, which lets one load run
 * at a time; load sets the session ids and the cached input metadata only after both models have
 * passed their checks, and dispose clears them again. The service keeps no picture state: the
 * caller carries the embedding from encodeImage to segmentAtPoint. Errors are held as
 * exception_ptr and rethrown after the clean-up, because C++ does not allow co_await inside a
 * catch handler.
 */
#include "utils/segmentation/sam_segment_service.h"

#include "localization/locale_settings.h"
#include "platform/plugins.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/checked_integer.h"
#include "utils/image/mask_morphology.h"
#include "utils/segmentation/sam_model_downloader.h"
#include "utils/segmentation/segmentation_log.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

Q_LOGGING_CATEGORY(lcSegmentation, "zarvi.segmentation")

namespace zarvi {

namespace {

using platform::ModelTensorId;
using platform::ModelTensorInfo;

// The inputs segmentAtPoint builds tensors for. _checkDecoderIo refuses a decoder that declares
// another name, so this list and the planned tensors there must change together.
const QStringList& decoderInputNames()
{
    static const QStringList names{QStringLiteral("image_embeddings"), QStringLiteral("point_coords"),
                                   QStringLiteral("point_labels"),     QStringLiteral("mask_input"),
                                   QStringLiteral("has_mask_input"),   QStringLiteral("orig_im_size")};
    return names;
}

// The rank each decoder input has in the MobileSAM export.
int expectedDecoderRank(const QString& name)
{
    // These ranks equal the lengths of the fallback shapes in segmentAtPoint, for instance 3 for
    // point_coords with {1, 1, 2}. _resolveConcreteShape drops a declared shape of another length,
    // so a mismatch has to be caught at load time.
    if (name == QLatin1String("image_embeddings") || name == QLatin1String("mask_input"))
        return 4;
    if (name == QLatin1String("point_coords"))
        return 3;
    if (name == QLatin1String("point_labels"))
        return 2;
    return 1; // has_mask_input, orig_im_size
}

// Gives text such as "[-1, -1, 3]" for logs and error reasons; free dimensions show as the model
// reports them.
QString shapeText(const QList<qint64>& shape)
{
    QStringList parts;
    for (qint64 d : shape)
        parts << QString::number(d);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString metadataText(const QList<ModelTensorInfo>& infos)
{
    QStringList parts;
    // Both values go into one arg call, so a "%2" inside a model's input name is not taken for a
    // placeholder.
    for (const ModelTensorInfo& info : infos)
        parts << QStringLiteral("{name: %1, shape: %2}").arg(info.name, shapeText(info.shape));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString describeError(std::exception_ptr error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. SamSegmentationError
    // derives from std::exception, so its handler has to stand before the general one.
    try {
        std::rethrow_exception(error);
    } catch (const SamSegmentationError& e) {
        return e.message;
    } catch (const platform::ModelRuntimeError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The index of the mask output and of the score output, by name.
void pickOutputs(const QList<SamDecoderOutput>& outputs, int* maskIndex, int* scoreIndex)
{
    *maskIndex = -1;
    *scoreIndex = -1;
    // With the outputs "masks", "iou_predictions" and "low_res_masks" this gives mask 0 and score
    // 1; the low-resolution one is passed over. An index stays -1 when no name fits, and the last
    // fitting name wins when several do.
    for (int i = 0; i < outputs.size(); ++i) {
        const QString name = outputs[i].name.toLower();
        if (name.contains(QLatin1String("mask")) && !name.contains(QLatin1String("low_res")))
            *maskIndex = i;
        else if (name.contains(QLatin1String("iou")))
            *scoreIndex = i;
    }
}

// Set by instance() and cleared by the destructor of the service it points to. No lock guards it,
// so its users must stay on one thread.
SamSegmentService* g_shared = nullptr;

} // namespace

SamSegmentService& SamSegmentService::instance()
{
    // The service has no parent and is not deleted here, so it lives until someone deletes it
    // explicitly.
    if (!g_shared)
        g_shared = new SamSegmentService;
    return *g_shared;
}

SamSegmentService* SamSegmentService::existing()
{
    return g_shared;
}

SamSegmentService::SamSegmentService(platform::ModelRuntime* runtime, QObject* parent)
    : QObject(parent), m_runtime(runtime)
{
}

SamSegmentService::~SamSegmentService()
{
    // Services made directly over their own runtime pass here too and must leave the shared
    // pointer alone. The sessions are not closed here, since a destructor cannot await; dispose
    // has to finish first.
    if (g_shared == this)
        g_shared = nullptr;
}

platform::ModelRuntime* SamSegmentService::runtime()
{
    // m_runtime is a QPointer and turns null when the runtime is destroyed, so the next call asks
    // the platform again instead of using a dead object.
    if (!m_runtime)
        m_runtime = platform::plugin<platform::ModelRuntime>();
    if (!m_runtime)
        throw SamSegmentationError(t().addons().segmentation().noRunner());
    return m_runtime;
}

// ------------------------------------------------------------------ loading

QCoro::Task<> SamSegmentService::ensureInitialized(std::function<void(double)> onDownloadProgress)
{
    if (isLoaded())
        co_return;
    // A caller that joins a running load gets its outcome, but its own onDownloadProgress is not
    // called. The completer is copied because the first caller resets m_load before completing it.
    if (m_load) {
        const Completer<LoadOutcome> running = *m_load;
        auto waiting = running.future();
        const LoadOutcome outcome = co_await waiting;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return;
    }
    const Completer<LoadOutcome> completer;
    // m_load is set before the first co_await, so a call arriving while this one is suspended
    // finds it and does not start a second load.
    m_load = completer;
    m_initializing = true;
    // Shared between the running load and m_cancel, through which dispose reaches it.
    auto cancel = std::make_shared<SamDownloadCancel>();
    m_cancel = cancel;

    std::exception_ptr error;
    try {
        auto loading = load(std::move(onDownloadProgress), cancel);
        co_await loading;
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        qCWarning(lcSegmentation).noquote()
            << QStringLiteral("[SamSegmentService] init error: ") + describeError(error);
    // The state is cleared before the waiters are completed: a waiter that resumes and calls in
    // again must see either a loaded service or no load at all, so that a failed load can be
    // retried.
    m_load.reset();
    m_cancel.reset();
    m_initializing = false;
    // complete is called on a copy because completer is const; the copies share one state, so
    // everyone waiting on m_load's future is woken. The outcome is passed on even after success,
    // with a null error.
    Completer<LoadOutcome>(completer).complete(LoadOutcome{error});
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> SamSegmentService::load(std::function<void(double)> onDownloadProgress,
                                      std::shared_ptr<SamDownloadCancel> cancel)
{
    // Asked for before the download, so that a machine without a model runtime fails at once and
    // fetches nothing.
    platform::ModelRuntime* models = runtime();
    // The runtime may be destroyed while this coroutine is suspended; the clean-up below goes
    // through this guard, not the raw pointer.
    QPointer<platform::ModelRuntime> guard(models);
    // Cancelling only sets a flag and cuts the transfer, so the flag is looked at again after the
    // long waits. Throwing inside the try block below leads to the clean-up of sessions already
    // opened.
    const auto checkCancelled = [&cancel] {
        if (cancel->isCancelled())
            throw SamSegmentationError(t().addons().segmentation().loadingStopped());
    };

    auto downloading = SamModelDownloader::ensureModelsDownloaded(std::move(onDownloadProgress), cancel);
    co_await downloading;
    checkCancelled();

    platform::ModelSessionId encoder = 0;
    platform::ModelSessionId decoder = 0;
    QList<ModelTensorInfo> encoderInputs;
    QList<ModelTensorInfo> decoderInputs;
    std::exception_ptr failure;
    try {
        // Counts loads that reached the opening of sessions; one that fails in the download is not
        // counted.
        ++m_loadCount;
        // The id is stored before the cancel check, so a load stopped right here still closes the
        // session it has just opened.
        encoder = co_await models->createSession(SamModelDownloader::encoderPath(), {kIntraOpThreads});
        checkCancelled();
        decoder = co_await models->createSession(SamModelDownloader::decoderPath(), {kIntraOpThreads});
        checkCancelled();
        encoderInputs = co_await models->inputMetadata(encoder);
        const QList<ModelTensorInfo> encoderOutputs = co_await models->outputMetadata(encoder);
        decoderInputs = co_await models->inputMetadata(decoder);
        const QList<ModelTensorInfo> decoderOutputs = co_await models->outputMetadata(decoder);
        // The metadata is checked now so that an unsuitable model is reported with a reason at
        // load time, not as a failed run on the first click.
        if (const auto problem = _checkEncoderIo(encoderInputs, encoderOutputs))
            throw SamSegmentationError(t().addons().segmentation().encoderUnusable({.reason = *problem}));
        if (const auto problem = _checkDecoderIo(decoderInputs, decoderOutputs))
            throw SamSegmentationError(t().addons().segmentation().decoderUnusable({.reason = *problem}));
        checkCancelled();
    } catch (...) {
        failure = std::current_exception();
    }
    // An id of 0 means that the session was not opened. If createSession fails for the decoder,
    // only the encoder is closed here.
    if (failure) {
        // Nothing this load made outlives it.
        if (guard && encoder)
            co_await guard->closeSession(encoder);
        if (guard && decoder)
            co_await guard->closeSession(decoder);
        std::rethrow_exception(failure);
    }
    // Both ids are set together, with no co_await between them, so isLoaded() does not turn true
    // for a half-finished load.
    m_encoder = encoder;
    m_decoder = decoder;
    _cacheModelIoMetadata(encoderInputs, decoderInputs);
}

void SamSegmentService::_cacheModelIoMetadata(const QList<ModelTensorInfo>& encoderInputs,
                                              const QList<ModelTensorInfo>& decoderInputs)
{
    // The default name stands when the model reports no input or an unnamed one; encodeImage feeds
    // its tensor under this name.
    m_encoderInputName = QStringLiteral("input_image");
    m_encoderInputShape.clear();
    if (!encoderInputs.isEmpty()) {
        if (!encoderInputs.first().name.isEmpty())
            m_encoderInputName = encoderInputs.first().name;
        m_encoderInputShape = encoderInputs.first().shape;
    }
    m_decoderInputs = decoderInputs;
    qCInfo(lcSegmentation).noquote() << QStringLiteral("[SamSegmentService] encoder input: ") + m_encoderInputName +
                                            QLatin1Char(' ') + shapeText(m_encoderInputShape);
    qCInfo(lcSegmentation).noquote() << QStringLiteral("[SamSegmentService] decoder inputs: ") +
                                            metadataText(m_decoderInputs);
}

std::optional<QString> SamSegmentService::_checkEncoderIo(const QList<ModelTensorInfo>& inputs,
                                                          const QList<ModelTensorInfo>& outputs)
{
    // Returns the reason for a refusal, or nullopt when the encoder fits what encodeImage feeds
    // and reads.
    if (inputs.size() != 1)
        return QStringLiteral("it has %1 inputs, not one").arg(inputs.size());
    const QList<qint64>& shape = inputs.first().shape;
    // The tensor is height × width × 3 (interleaved R, G, B). A channel-first
    // [1, 3, 1024, 1024] input would read those values in the wrong layout,
    // so it is refused rather than fed.
    if (shape.size() != 3 || !(shape[2] == 3 || shape[2] <= 0))
        return QStringLiteral("its input %1 is %2, not [height, width, 3]").arg(inputs.first().name, shapeText(shape));
    // encodeImage keeps the first output only, and its shape is later handed to the decoder as
    // image_embeddings, which has rank 4.
    if (outputs.isEmpty() || outputs.first().shape.size() != 4)
        return QStringLiteral("its first output is not an embedding of rank 4");
    return std::nullopt;
}

std::optional<QString> SamSegmentService::_checkDecoderIo(const QList<ModelTensorInfo>& inputs,
                                                          const QList<ModelTensorInfo>& outputs)
{
    // Only declared inputs are looked at, so a decoder that declares fewer than the six names
    // still passes; _buildDecoderInputs then leaves out the rest.
    for (const ModelTensorInfo& input : inputs) {
        if (!decoderInputNames().contains(input.name))
            return QStringLiteral("it needs an input %1 that is not fed").arg(input.name);
        // An input without a shape is accepted, because _shapeForInput uses the fallback for it.
        if (!input.shape.isEmpty() && input.shape.size() != expectedDecoderRank(input.name))
            return QStringLiteral("its input %1 is %2, of rank %3 here")
                .arg(input.name, shapeText(input.shape))
                .arg(expectedDecoderRank(input.name));
    }
    if (outputs.isEmpty())
        return QStringLiteral("it has no outputs");
    // Wrapped as outputs without values so that pickOutputs chooses here just as it does in
    // _extractBestMask: the output checked is the one read later, the first one when no name fits.
    QList<SamDecoderOutput> named;
    for (const ModelTensorInfo& output : outputs)
        named.append({output.name, output.shape, {}});
    int maskIndex = -1;
    int scoreIndex = -1;
    pickOutputs(named, &maskIndex, &scoreIndex);
    const QList<qint64>& maskShape = outputs[maskIndex < 0 ? 0 : maskIndex].shape;
    // _extractBestMask reads the last two dimensions as height and width and the one before them
    // as the number of masks, so at least two are needed.
    if (maskShape.size() < 2 || maskShape.size() > 4)
        return QStringLiteral("its mask output is %1, not of rank 2 to 4").arg(shapeText(maskShape));
    return std::nullopt;
}

QCoro::Task<> SamSegmentService::dispose()
{
    // The running load is awaited before the ids are read below. If it succeeds in spite of the
    // cancel, because it was past its last check, its sessions are in m_encoder and m_decoder by
    // then and are closed here.
    if (m_load) {
        if (m_cancel)
            m_cancel->cancel();
        const Completer<LoadOutcome> running = *m_load;
        auto waiting = running.future();
        co_await waiting; // its outcome is its callers'
    }
    // The ids are taken and zeroed before the first close is awaited. A call arriving meanwhile
    // sees an unloaded service, and a second dispose does not close the same sessions again.
    const platform::ModelSessionId encoder = std::exchange(m_encoder, 0);
    const platform::ModelSessionId decoder = std::exchange(m_decoder, 0);
    m_encoderInputName.clear();
    m_encoderInputShape.clear();
    m_decoderInputs.clear();
    // Checked before each close, since the runtime may have gone away during the previous wait.
    if (m_runtime && encoder)
        co_await m_runtime->closeSession(encoder);
    if (m_runtime && decoder)
        co_await m_runtime->closeSession(decoder);
}

// ------------------------------------------------------------------ encoding

QCoro::Task<SamImageEmbedding> SamSegmentService::encodeImage(QByteArray bytes)
{
    co_await ensureInitialized();
    auto preparing = inBackground([bytes] { return SamImagePreprocessor::preprocess(bytes); });
    SamPreprocessedImage image = co_await preparing;

    platform::ModelRuntime* models = runtime();
    const QString inputName = m_encoderInputName.isEmpty() ? QStringLiteral("input_image") : m_encoderInputName;
    // Height comes before width, in the [height, width, 3] layout that _checkEncoderIo has
    // accepted.
    const QList<qint64> shape{image.resizedHeight, image.resizedWidth, 3};
    const platform::ModelTensor input = co_await models->createFloatTensor(std::move(image.tensorData), shape);
    // A moved-from container may still hold something; the explicit reset makes sure the embedding
    // carries no tensor data.
    image.tensorData = {};

    SamImageEmbedding embedding;
    std::exception_ptr failure;
    try {
        QList<QPair<QString, ModelTensorId>> inputs;
        inputs.append({inputName, input.id});
        const QList<platform::NamedModelTensor> outputs = co_await models->run(m_encoder, inputs);
        // A second, inner failure is kept apart so that the outputs are released first even when
        // reading them fails; the outer handler then picks it up and the input tensor is released
        // as well.
        std::exception_ptr readFailure;
        try {
            if (outputs.isEmpty())
                throw SamSegmentationError(t().addons().segmentation().encoderNoResult());
            embedding.shape = outputs.first().tensor.shape;
            const platform::ModelFloats values = co_await models->readFloats(outputs.first().tensor.id);
            // toVector gives the embedding its own memory, so it does not depend on the output
            // tensors released below.
            embedding.values = values.toVector();
        } catch (...) {
            readFailure = std::current_exception();
        }
        for (const platform::NamedModelTensor& output : outputs)
            co_await models->releaseTensor(output.tensor.id);
        if (readFailure)
            std::rethrow_exception(readFailure);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, since the input tensor belongs to this call.
    co_await models->releaseTensor(input.id);
    if (failure)
        std::rethrow_exception(failure);
    embedding.preprocessedImage = std::move(image);
    co_return embedding;
}

// ------------------------------------------------------------------ segmentation

QCoro::Task<MaskSegment> SamSegmentService::segmentAtPoint(int borderRadiusPx, SamImageEmbedding embedding,
                                                           int featherRadiusPx, double x, double y)
{
    // The embedding is taken by value because its values are moved into a tensor below; a caller
    // who wants to click again on the same picture passes a copy and keeps its own.
    co_await ensureInitialized();
    platform::ModelRuntime* models = runtime();
    const double s = embedding.preprocessedImage.scale;
    const int w0 = embedding.preprocessedImage.originalWidth;
    const int h0 = embedding.preprocessedImage.originalHeight;
    if (w0 < 1 || h0 < 1)
        throw SamSegmentationError(t().addons().segmentation().noMaskAtClick());

    struct Planned {
        QString name;
        std::vector<float> values;
        QList<qint64> shape;
    };
    // A copy, because dispose may clear m_decoderInputs while this coroutine is suspended.
    const QList<ModelTensorInfo> metadata = m_decoderInputs;
    const auto shaped = [&metadata](const QString& name, QList<qint64> fallback) {
        return _shapeForInput(metadata, name, fallback);
    };
    std::vector<Planned> planned;
    // The embedding keeps the shape the encoder gave it and is not resolved against the decoder's
    // declaration.
    planned.push_back({QStringLiteral("image_embeddings"), std::move(embedding.values),
                       embedding.shape.isEmpty() ? QList<qint64>{1, 256, 64, 64} : embedding.shape});
    // The click is in pixels of the original picture, while the encoder saw the resized one. With
    // a scale of 0.5, a click at (800, 300) is fed as (400, 150).
    planned.push_back({QStringLiteral("point_coords"),
                       {float(x * s), float(y * s)},
                       shaped(QStringLiteral("point_coords"), {1, 1, 2})});
    planned.push_back({QStringLiteral("point_labels"), {1.0f}, shaped(QStringLiteral("point_labels"), {1, 1})});
    // There is no earlier mask to refine, but the tensor is still supplied: 256 × 256 = 65536
    // zeros, with has_mask_input at 0.
    planned.push_back({QStringLiteral("mask_input"), std::vector<float>(256 * 256, 0.0f),
                       shaped(QStringLiteral("mask_input"), {1, 1, 256, 256})});
    planned.push_back({QStringLiteral("has_mask_input"), {0.0f}, shaped(QStringLiteral("has_mask_input"), {1})});
    // Height first, then width, the reverse of the x, y order of point_coords.
    planned.push_back(
        {QStringLiteral("orig_im_size"), {float(h0), float(w0)}, shaped(QStringLiteral("orig_im_size"), {2})});

    // Each id is noted as soon as its tensor exists, so if creating the fourth fails, the first
    // three are still released.
    QList<QPair<QString, ModelTensorId>> made;
    std::optional<QByteArray> mask;
    std::exception_ptr failure;
    try {
        for (Planned& p : planned) {
            const platform::ModelTensor tensor = co_await models->createFloatTensor(std::move(p.values), p.shape);
            made.append({p.name, tensor.id});
        }
        // All planned tensors are created, but only the declared ones are passed on; the others
        // are released with them from made.
        const auto inputs = _buildDecoderInputs(metadata, made);
        const QList<platform::NamedModelTensor> outputs = co_await models->run(m_decoder, inputs);
        QList<SamDecoderOutput> read;
        std::exception_ptr readFailure;
        try {
            for (const platform::NamedModelTensor& output : outputs) {
                SamDecoderOutput o{output.name, output.tensor.shape, {}};
                o.values = co_await models->readFloats(output.tensor.id);
                read.append(std::move(o));
            }
        } catch (...) {
            readFailure = std::current_exception();
        }
        for (const platform::NamedModelTensor& output : outputs)
            co_await models->releaseTensor(output.tensor.id);
        if (readFailure)
            std::rethrow_exception(readFailure);
        // Runs a static function with captured values only, so the work on the pool does not touch
        // the service's members.
        auto extracting = inBackground([read = std::move(read), w0, h0] { return _extractBestMask(read, w0, h0); });
        mask = co_await extracting;
    } catch (...) {
        failure = std::current_exception();
    }
    for (const auto& [name, id] : made)
        co_await models->releaseTensor(id);
    if (failure)
        std::rethrow_exception(failure);

    // The cast matters where char is signed: a byte of 255 would compare as -1 and no pixel would
    // count as set. An absent mask and one without a set pixel end in the same error.
    const bool hasMask = mask && std::any_of(mask->cbegin(), mask->cend(), [](char b) { return uchar(b) >= 128; });
    if (!hasMask)
        throw SamSegmentationError(t().addons().segmentation().noMaskAtClick());

    mask_morphology::SamClickMaskProcessInput job;
    job.mask = std::move(*mask);
    job.width = w0;
    job.height = h0;
    job.borderRadius = borderRadiusPx;
    job.previewLongSideLimit = mask_morphology::kPreviewLongSideLimit;
    job.featherRadius = featherRadiusPx;
    const mask_morphology::SamClickMaskProcessOutput processed =
        co_await mask_morphology::processSamClickMaskInBackground(std::move(job));
    // The segment has the size of the original picture and keeps the click unscaled, unlike the
    // coordinates fed to the decoder.
    MaskSegment segment(w0, h0, processed.featheredMask, MaskStrokePoint{x, y});
    segment.attachPreviewImage(
        _decodeRgbaPreview(processed.previewRgba, processed.previewWidth, processed.previewHeight));
    co_return segment;
}

QImage SamSegmentService::_decodeRgbaPreview(const QByteArray& rgba, int width, int height)
{
    // Computed in qsizetype so that a large picture does not overflow int. A 100 × 50 preview
    // needs 20000 bytes; with fewer, a null image is returned, and extra bytes are ignored.
    if (width < 1 || height < 1 || rgba.size() < qsizetype(width) * height * 4)
        return {};
    const QImage view(reinterpret_cast<const uchar*>(rgba.constData()), width, height, width * 4,
                      QImage::Format_RGBA8888);
    // The view only points into rgba; the deep copy lets the image outlive those bytes.
    return view.copy();
}

// ------------------------------------------------------------------ pure steps

QList<qint64> SamSegmentService::_parseShape(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QList<qint64> out;
    // Every entry yields one number, so the rank is kept: an entry that cannot be read becomes 0,
    // which _resolveConcreteShape treats as a free dimension. A list of two strings gives [0, 0].
    for (const QVariant& entry : value.toList()) {
        switch (entry.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            out.append(entry.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // A number no dimension can have reads as a free one.
            out.append(checkedInt64(entry.toDouble()).value_or(0));
            break;
        default:
            out.append(0);
        }
    }
    return out;
}

QList<qint64> SamSegmentService::_resolveConcreteShape(const QList<qint64>& declared, const QList<qint64>& fallback)
{
    // A fallback dimension can only stand in for the one at the same position, so shapes of
    // different rank are not mixed.
    if (declared.size() != fallback.size())
        return fallback;
    QList<qint64> out = declared;
    // Zero and negative values both count as free: [1, -1, 2] with the fallback [1, 1, 2] becomes
    // [1, 1, 2].
    for (int i = 0; i < out.size(); ++i)
        if (out[i] < 1)
            out[i] = fallback[i];
    return out;
}

QList<qint64> SamSegmentService::_shapeForInput(const QList<ModelTensorInfo>& decoderInputs, const QString& name,
                                                const QList<qint64>& fallback)
{
    for (const ModelTensorInfo& input : decoderInputs) {
        if (input.name != name)
            continue;
        if (input.shape.isEmpty())
            return fallback;
        return _resolveConcreteShape(input.shape, fallback);
    }
    return fallback;
}

QList<QPair<QString, ModelTensorId>>
SamSegmentService::_buildDecoderInputs(const QList<ModelTensorInfo>& decoderInputs,
                                       const QList<QPair<QString, ModelTensorId>>& available)
{
    QList<QPair<QString, ModelTensorId>> out;
    for (const ModelTensorInfo& input : decoderInputs)
        for (const auto& entry : available)
            if (entry.first == input.name) {
                // The first entry of a matching name is taken, once per declared input. An input
                // missing from available is left out silently; _checkDecoderIo guards against that
                // at load time.
                out.append(entry);
                break;
            }
    return out.isEmpty() ? available : out;
}

std::optional<QByteArray> SamSegmentService::_extractBestMask(const QList<SamDecoderOutput>& outputs, int width,
                                                              int height)
{
    if (outputs.isEmpty() || width < 1 || height < 1)
        return std::nullopt;
    int maskIndex = -1;
    int scoreIndex = -1;
    pickOutputs(outputs, &maskIndex, &scoreIndex);
    const SamDecoderOutput& maskOutput = outputs[maskIndex < 0 ? 0 : maskIndex];

    qint64 best = 0;
    if (scoreIndex >= 0) {
        double bestScore = -1;
        const platform::ModelFloats& scores = outputs[scoreIndex].values;
        // Scores of 0.2, 0.9 and 0.5 choose mask 1. The comparison is strict, so the first of
        // equal scores wins, and without a usable score mask 0 is kept.
        for (size_t i = 0; i < scores.size(); ++i)
            if (scores[i] > bestScore) {
                bestScore = scores[i];
                best = qint64(i);
            }
    }
    const QList<qint64>& shape = maskOutput.shape;
    const qsizetype r = shape.size();
    // Dimensions are counted from the end, so [height, width], [n, height, width] and [1, n,
    // height, width] are read alike. Missing ones default to the picture's size and a single mask.
    const qint64 mh = r >= 2 ? shape[r - 2] : height;
    const qint64 mw = r >= 1 ? shape[r - 1] : width;
    const qint64 n = r >= 3 ? shape[r - 3] : 1;
    // There may be more scores than masks; the index must stay within the masks present.
    best = std::clamp<qint64>(best, 0, std::max<qint64>(n - 1, 0));
    const platform::ModelFloats& values = maskOutput.values;
    const qint64 available = qint64(values.size());

    QByteArray mask(qsizetype(width) * height, '\0');
    if (mh == height && mw == width) {
        // The masks lie one after another: at 400 × 300, mask 1 starts at value 120000. The count
        // is cut to the values present, and pixels beyond them stay 0.
        const qint64 offset = qint64(width) * height * best;
        const qint64 count = std::min<qint64>(qint64(width) * height, std::max<qint64>(0, available - offset));
        for (qint64 i = 0; i < count; ++i)
            if (values[size_t(offset + i)] > 0)
                mask[qsizetype(i)] = char(255);
        return mask;
    }
    // A mask without a usable size gives an all-zero result, which segmentAtPoint reports as no
    // mask at the click.
    if (mh < 1 || mw < 1)
        return mask;
    cv::Mat small(int(mh), int(mw), CV_8UC1, cv::Scalar(0));
    const qint64 offset = mh * mw * best;
    for (qint64 i = 0; i < mh; ++i)
        for (qint64 j = 0; j < mw; ++j) {
            // Values above 0 are inside the mask. The bounds check leaves pixels at 0 when fewer
            // values came than the shape promises.
            const qint64 at = offset + mw * i + j;
            if (at < available && values[size_t(at)] > 0)
                small.at<uchar>(int(i), int(j)) = 255;
        }
    cv::Mat large;
    // The mask is already 0 or 255 before it is enlarged, so interpolation makes grey values only
    // along its edges. The cut at 127 below puts the edge about halfway and makes the result
    // two-valued again.
    cv::resize(small, large, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    for (int row = 0; row < height; ++row) {
        const uchar* src = large.ptr<uchar>(row);
        char* dst = mask.data() + qsizetype(row) * width;
        for (int col = 0; col < width; ++col)
            dst[col] = src[col] > 127 ? char(255) : char(0);
    }
    return mask;
}

} // namespace zarvi
