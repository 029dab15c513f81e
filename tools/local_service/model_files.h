#pragma once
// The segmentation model files as the public model hub serves them, under
// "models/<name>": plain GET, no token, the bytes with their length. Tests
// publish the stand-in models; the run command serves a folder of them.
// Switches per file reach every failure of a download: the transfer cut
// after some bytes (the length announced is the whole file's), a different
// body of the same length, no length announced, and a stall after the
// headers until released.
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

class ModelFiles : public QObject {
    Q_OBJECT
public:
    static ModelFiles& of(LocalPhotoService& service);
    explicit ModelFiles(LocalPhotoService& service);
    ~ModelFiles() override;

    // Serves `bytes` at "models/<name>"; the absolute address.
    QUrl publish(const QString& name, const QByteArray& bytes);
    // Publishes every file of `folder` under its name; how many.
    int publishFolder(const QString& folder);
    QUrl address(const QString& name) const;
    std::optional<QByteArray> bytes(const QString& name) const;

    void cutAfter(const QString& name, qint64 bytes);
    void serveWrongBody(const QString& name);
    void omitLength(const QString& name);
    void stall(const QString& name);
    // Stops every switch of `name` (all files when empty).
    void clearFaults(const QString& name = {});
    // Ends the stalls: the held requests get their bodies.
    void releaseStalled();
    int stalledCount() const;

    int requestCount(const QString& name) const { return m_requests.value(name); }

    // Answers one request for `name`.
    void answer(const QString& name, QHttpServerResponder&& responder);

private:
    enum class Fault { none, cut, wrongBody, noLength, stall };
    struct Switch {
        Fault fault = Fault::none;
        qint64 cutAfter = 0;
    };
    struct Held;
    LocalPhotoService& m_service;
    QHash<QString, QByteArray> m_files;
    QHash<QString, Switch> m_switches;
    QHash<QString, int> m_requests;
    std::vector<std::unique_ptr<Held>> m_held;
};

} // namespace zarvi::local_service
