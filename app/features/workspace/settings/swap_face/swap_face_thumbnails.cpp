// The face pictures of the face-swap form: cut once per key and kept for
// the holder's life. Reads of one key share one result; reads of one file
// asked for in the same turn share one decode. What is kept is the picture
// at the largest size the form shows, as PNG, not the whole crop.
#include "features/workspace/settings/swap_face/swap_face_settings_controller.h"
#include "utils/helpers/background_task.h"
#include "utils/image/face_thumbnails.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

Q_DECLARE_LOGGING_CATEGORY(lcSwapFace)

namespace zarvi {

QString SwapFaceSettingsController::thumbKey(const QString& path, const QString& personId, const QString& cropType,
                                             const QList<double>& box)
{
    QStringList numbers;
    for (double value : box)
        numbers.append(QString::number(value, 'g', 17));
    return QStringList{path, personId, cropType, numbers.join(QLatin1Char(','))}.join(QLatin1Char('|'));
}

std::optional<QByteArray> SwapFaceSettingsController::getCachedSourceFaceThumbBytes(const QString& path,
                                                                                    const QString& personId,
                                                                                    const QString& cropType,
                                                                                    const QList<double>& box) const
{
    const auto found = m_thumbBytes.constFind(thumbKey(path, personId, cropType, box));
    if (found == m_thumbBytes.cend())
        return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<QByteArray>> SwapFaceSettingsController::getSourceFaceThumbFuture(QString path,
                                                                                            QString personId,
                                                                                            QString cropType,
                                                                                            QList<double> box)
{
    const QString key = thumbKey(path, personId, cropType, box);
    if (const auto cached = m_thumbBytes.constFind(key); cached != m_thumbBytes.cend()) {
        const QByteArray bytes = *cached;
        co_return bytes;
    }
    if (const auto running = m_thumbFutures.constFind(key); running != m_thumbFutures.cend()) {
        const Completer<std::optional<QByteArray>> shared = *running;
        auto waiting = shared.future();
        const std::optional<QByteArray> bytes = co_await waiting;
        co_return bytes;
    }
    Completer<std::optional<QByteArray>> completer;
    m_thumbFutures.insert(key, completer);
    m_pendingThumbs[path].append(ThumbRequest{key, box});
    if (!m_thumbFlushQueued) {
        m_thumbFlushQueued = true;
        // After this turn: every read asked for meanwhile joins the batch.
        QMetaObject::invokeMethod(
            this, [this] { flushThumbReads(); }, Qt::QueuedConnection);
    }
    auto waiting = completer.future();
    const std::optional<QByteArray> bytes = co_await waiting;
    co_return bytes;
}

void SwapFaceSettingsController::flushThumbReads()
{
    m_thumbFlushQueued = false;
    const QHash<QString, QList<ThumbRequest>> batches = std::exchange(m_pendingThumbs, {});
    for (auto it = batches.cbegin(); it != batches.cend(); ++it)
        launch(cutThumbs(it.key(), it.value()));
}

QCoro::Task<> SwapFaceSettingsController::cutThumbs(QString path, QList<ThumbRequest> requests)
{
    const QString file = path;
    QList<QList<double>> boxes;
    QList<Completer<std::optional<QByteArray>>> readers;
    for (const ThumbRequest& request : std::as_const(requests)) {
        boxes.append(request.box);
        readers.append(m_thumbFutures.value(request.key));
    }
    // The readers hear of the end however the cut ends: a holder that closes
    // meanwhile ends this coroutine where it waits, and they get nothing.
    const auto answerTheRest = qScopeGuard([readers] {
        for (Completer<std::optional<QByteArray>> reader : readers)
            reader.complete(std::nullopt);
    });
    const int side = thumbPixelSide();
    QList<std::optional<QByteArray>> cut;
    bool decoded = false;
    try {
        auto cutting = inBackground([file, boxes, side]() -> std::optional<QList<std::optional<QByteArray>>> {
            if (file.isEmpty() || !QFileInfo(file).isFile())
                return std::nullopt;
            return face_thumbnails::cutScaled(file, boxes, side);
        });
        const std::optional<QList<std::optional<QByteArray>>> result = co_await whileOpen(std::move(cutting));
        if (result) {
            cut = *result;
            decoded = true;
        }
    } catch (const std::exception& error) {
        qCDebug(lcSwapFace).noquote()
            << QStringLiteral("[SwapFace] face picture of %1: %2").arg(file, QString::fromUtf8(error.what()));
    }
    if (decoded)
        ++m_thumbDecodes;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QString& key = requests.at(i).key;
        const std::optional<QByteArray> bytes = i < cut.size() ? cut.at(i) : std::nullopt;
        Completer<std::optional<QByteArray>> completer = m_thumbFutures.take(key);
        // Nothing came: the read is forgotten, so the next request tries again.
        if (bytes && !bytes->isEmpty())
            m_thumbBytes.insert(key, *bytes);
        completer.complete(bytes && !bytes->isEmpty() ? bytes : std::nullopt);
    }
}

} // namespace zarvi
