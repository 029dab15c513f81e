#pragma once
// Pictures of the upload components: files and assets decoded off the UI
// thread, and the missing-image mark.
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QPainter;

namespace zarvi {

struct UploadImages {
    static constexpr const char* kBrokenImageIcon = ":/zarvi/icons/broken-image-icon.svg";

    // Decodes a file (or a resource) at a size that covers `bound` (no
    // larger than the file itself); a null image when it is missing or
    // cannot be decoded. Thread-safe.
    static QImage decode(const QString& path, const QSize& bound);
    // The file an asset path ("assets/images/x.png") names: the picture
    // compiled into the application, else the one in the engine's asset
    // folder; empty when neither exists. `assetFolder` is read on the UI
    // thread (assetFolder()). Thread-safe.
    static QString resolveAsset(const QString& assetPath, const QString& assetFolder);
    static QString assetFolder();

    // Awaitable forms, run on the thread pool.
    static QCoro::Task<QImage> decodeFile(QString path, QSize bound);
    static QCoro::Task<QImage> decodeAsset(QString assetPath, QSize bound);
    // Which of `paths` name existing files (same order as given).
    static QCoro::Task<QList<bool>> filesExist(QStringList paths);

    // The image drawn to cover `target` (cropped at the centre) or to fit
    // inside it (contained), with smooth scaling.
    static void drawCover(QPainter& painter, const QImage& image, const QRectF& target);
    static void drawContain(QPainter& painter, const QImage& image, const QRectF& target);
    // The broken-image mark, centred in `area`; with `text`, the text under
    // the icon.
    static void paintMissingMark(QPainter& painter, const QRectF& area, qreal iconSize, const QString& text = {});
};

// One picture that loads in the background and keeps showing the previous
// one until the new one is there. Decoded pictures are kept in the
// application's image memory cache.
class AsyncImage : public QObject {
    Q_OBJECT
public:
    enum class State { empty, loading, ready, failed };
    explicit AsyncImage(QObject* parent = nullptr);

    // Loads a local file; an empty path fails at once.
    void setFile(const QString& path, const QSize& bound);
    // Loads an asset picture ("assets/…").
    void setAsset(const QString& assetPath, const QSize& bound);
    // Shows `image` as it is (a picture loaded elsewhere).
    void setImage(const QImage& image);
    void clear();

    const QImage& image() const { return m_image; }
    State state() const { return m_state; }
    QString source() const { return m_source; }

signals:
    // The picture or the state changed.
    void changed();

private:
    void start(const QString& key, bool asset, const QString& source, const QSize& bound);
    QCoro::Task<> run(quint64 generation, QString key, bool asset, QString source, QSize bound);

    QImage m_image;
    State m_state = State::empty;
    QString m_source;
    QString m_key;
    quint64 m_generation = 0;
};

} // namespace zarvi
