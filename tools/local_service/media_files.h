#pragma once
// Files the local service serves by address under "media/", the way the
// service's delivery network serves result and overlay pictures: plain GET,
// no token, the bytes as they are. Tests and the run publish pictures there;
// "media/generated/<w>x<h>.png" is a gradient picture of that size made on
// request. An unknown name answers 404. A file can be held: its requests get
// the status line, the headers and the first part of the body, then wait
// until released (or the client gives up).
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QHttpServerResponder;
class QTcpSocket;

namespace zarvi::local_service {

class LocalPhotoService;

class MediaFiles : public QObject {
    Q_OBJECT
public:
    // The files of `service`, made when first asked for.
    static MediaFiles& of(LocalPhotoService& service);
    explicit MediaFiles(LocalPhotoService& service);
    ~MediaFiles() override;

    // Serves `bytes` at "media/<name>" (`name` may hold "/"); the absolute address.
    QUrl publish(const QString& name, const QByteArray& bytes, const QByteArray& mimeType = "image/png");
    void remove(const QString& name);
    QUrl address(const QString& name) const;

    // Requests for `name` get the first `sentBytes` bytes of the body, then
    // wait (the headers announce the whole length).
    void holdAfter(const QString& name, qint64 sentBytes);
    int heldCount() const;
    // Sends the rest of every held body and stops holding.
    void releaseHeld();

    // Bytes and type for a path below "media/"; none when nothing is there.
    struct File {
        QByteArray bytes;
        QByteArray mimeType;
    };
    std::optional<File> find(const QString& name) const;
    // Answers one request for `name`.
    void answer(const QString& name, QHttpServerResponder&& responder);

private:
    struct Held;
    LocalPhotoService& m_service;
    QHash<QString, File> m_files;
    QHash<QString, qint64> m_holds;
    std::vector<std::unique_ptr<Held>> m_held;
};

} // namespace zarvi::local_service
