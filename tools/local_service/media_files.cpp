#include "tools/local_service/media_files.h"

#include "tools/local_service/local_photo_service.h"

#include <QBuffer>
#include <QHttpServerResponder>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTcpSocket>

namespace zarvi::local_service {

namespace {

constexpr int kMaxGeneratedSide = 8192;

QString normalised(QString name)
{
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

// "generated/640x480.png": a diagonal gradient of that size.
QByteArray generated(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^generated/(\\d{1,5})x(\\d{1,5})\\.png$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return {};
    const int w = match.captured(1).toInt();
    const int h = match.captured(2).toInt();
    if (w < 1 || h < 1 || w > kMaxGeneratedSide || h > kMaxGeneratedSide)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor(40, 90, 200));
    gradient.setColorAt(1, QColor(230, 120, 60));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

struct MediaFiles::Held {
    QPointer<QTcpSocket> socket;
    std::unique_ptr<QHttpServerResponder> responder;
    QByteArray rest;

    ~Held()
    {
        // A responder whose connection is gone must not touch it again.
        if (!socket)
            (void)responder.release();
    }
};

MediaFiles& MediaFiles::of(LocalPhotoService& service)
{
    if (auto* existing = service.findChild<MediaFiles*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new MediaFiles(service);
}

MediaFiles::MediaFiles(LocalPhotoService& service) : QObject(&service), m_service(service) {}

MediaFiles::~MediaFiles()
{
    m_held.clear();
}

QUrl MediaFiles::publish(const QString& name, const QByteArray& bytes, const QByteArray& mimeType)
{
    m_files.insert(normalised(name), File{bytes, mimeType});
    return address(name);
}

void MediaFiles::remove(const QString& name)
{
    m_files.remove(normalised(name));
}

QUrl MediaFiles::address(const QString& name) const
{
    return m_service.baseUrl().resolved(QUrl(QStringLiteral("media/") + normalised(name)));
}

void MediaFiles::holdAfter(const QString& name, qint64 sentBytes)
{
    m_holds.insert(normalised(name), std::max<qint64>(0, sentBytes));
}

int MediaFiles::heldCount() const
{
    int count = 0;
    for (const auto& held : m_held)
        if (held->socket)
            ++count;
    return count;
}

void MediaFiles::releaseHeld()
{
    m_holds.clear();
    std::vector<std::unique_ptr<Held>> held;
    held.swap(m_held);
    for (auto& entry : held)
        if (entry->socket)
            entry->responder->writeBody(entry->rest);
}

std::optional<MediaFiles::File> MediaFiles::find(const QString& name) const
{
    const QString key = normalised(name);
    const auto it = m_files.constFind(key);
    if (it != m_files.constEnd())
        return *it;
    QByteArray made = generated(key);
    if (!made.isEmpty())
        return File{std::move(made), QByteArrayLiteral("image/png")};
    return std::nullopt;
}

void MediaFiles::answer(const QString& name, QHttpServerResponder&& responder)
{
    const std::optional<File> file = find(name);
    if (!file) {
        m_service.noteAnswer(404);
        responder.write(QJsonDocument(LocalPhotoService::failureBody(404, QStringLiteral("File not found"),
                                                                     QStringLiteral("error.file.not_found"))),
                        QHttpServerResponder::StatusCode::NotFound);
        return;
    }
    m_service.noteAnswer(200);
    const auto hold = m_holds.constFind(normalised(name));
    if (hold == m_holds.constEnd()) {
        responder.write(file->bytes, file->mimeType);
        return;
    }
    const qint64 sent = std::min<qint64>(*hold, file->bytes.size());
    responder.writeStatusLine();
    responder.writeHeaders({{QByteArrayLiteral("Content-Type"), file->mimeType},
                            {QByteArrayLiteral("Content-Length"), QByteArray::number(file->bytes.size())}});
    if (sent > 0)
        responder.writeBody(file->bytes.left(sent));
    auto held = std::make_unique<Held>();
    held->socket = responder.socket();
    held->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    held->rest = file->bytes.mid(sent);
    m_held.push_back(std::move(held));
}

} // namespace zarvi::local_service
