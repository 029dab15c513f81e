#include "tools/local_service/model_files.h"

#include "tools/local_service/local_photo_service.h"

#include <QDir>
#include <QFile>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>

namespace zarvi::local_service {

namespace {

const QByteArray kType = QByteArrayLiteral("application/octet-stream");

} // namespace

struct ModelFiles::Held {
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

ModelFiles& ModelFiles::of(LocalPhotoService& service)
{
    if (auto* existing = service.findChild<ModelFiles*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new ModelFiles(service);
}

ModelFiles::ModelFiles(LocalPhotoService& service) : QObject(&service), m_service(service) {}

ModelFiles::~ModelFiles()
{
    m_held.clear();
}

QUrl ModelFiles::publish(const QString& name, const QByteArray& bytes)
{
    m_files.insert(name, bytes);
    return address(name);
}

int ModelFiles::publishFolder(const QString& folder)
{
    int count = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        publish(name, file.readAll());
        ++count;
    }
    return count;
}

QUrl ModelFiles::address(const QString& name) const
{
    return m_service.baseUrl().resolved(QUrl(QStringLiteral("models/") + name));
}

std::optional<QByteArray> ModelFiles::bytes(const QString& name) const
{
    const auto it = m_files.constFind(name);
    if (it == m_files.constEnd())
        return std::nullopt;
    return *it;
}

void ModelFiles::cutAfter(const QString& name, qint64 bytes)
{
    m_switches.insert(name, Switch{Fault::cut, std::max<qint64>(0, bytes)});
}

void ModelFiles::serveWrongBody(const QString& name)
{
    m_switches.insert(name, Switch{Fault::wrongBody, 0});
}

void ModelFiles::omitLength(const QString& name)
{
    m_switches.insert(name, Switch{Fault::noLength, 0});
}

void ModelFiles::stall(const QString& name)
{
    m_switches.insert(name, Switch{Fault::stall, 0});
}

void ModelFiles::clearFaults(const QString& name)
{
    if (name.isEmpty())
        m_switches.clear();
    else
        m_switches.remove(name);
}

void ModelFiles::releaseStalled()
{
    for (auto it = m_switches.begin(); it != m_switches.end();) {
        if (it->fault == Fault::stall)
            it = m_switches.erase(it);
        else
            ++it;
    }
    std::vector<std::unique_ptr<Held>> held;
    held.swap(m_held);
    for (auto& entry : held)
        if (entry->socket)
            entry->responder->writeBody(entry->rest);
}

int ModelFiles::stalledCount() const
{
    int count = 0;
    for (const auto& held : m_held)
        if (held->socket)
            ++count;
    return count;
}

void ModelFiles::answer(const QString& name, QHttpServerResponder&& responder)
{
    m_requests[name] += 1;
    const auto file = m_files.constFind(name);
    if (file == m_files.constEnd()) {
        m_service.noteAnswer(404);
        responder.write(QJsonDocument(LocalPhotoService::failureBody(404, QStringLiteral("File not found"),
                                                                     QStringLiteral("error.file.not_found"))),
                        QHttpServerResponder::StatusCode::NotFound);
        return;
    }
    m_service.noteAnswer(200);
    const Switch sw = m_switches.value(name);
    const QByteArray& body = *file;
    const QByteArray length = QByteArray::number(body.size());
    switch (sw.fault) {
    case Fault::none:
        responder.write(body, kType);
        return;
    case Fault::wrongBody: {
        QByteArray other = body;
        for (char& c : other)
            c = char(~uchar(c));
        responder.write(other, kType);
        return;
    }
    case Fault::noLength:
    case Fault::cut: {
        QTcpSocket* socket = responder.socket();
        responder.writeStatusLine();
        if (sw.fault == Fault::noLength)
            responder.writeHeaders({{QByteArrayLiteral("Content-Type"), kType},
                                    {QByteArrayLiteral("Connection"), QByteArrayLiteral("close")}});
        else
            responder.writeHeaders(
                {{QByteArrayLiteral("Content-Type"), kType}, {QByteArrayLiteral("Content-Length"), length}});
        responder.writeBody(sw.fault == Fault::noLength ? body : body.left(sw.cutAfter));
        // The connection ends here: without a length the body is what came
        // before the close; with one, the transfer was cut short.
        auto held = std::make_unique<Held>();
        held->socket = socket;
        held->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
        if (socket)
            socket->disconnectFromHost();
        // Kept until the service ends; its socket is gone by then.
        held->rest.clear();
        m_held.push_back(std::move(held));
        return;
    }
    case Fault::stall: {
        responder.writeStatusLine();
        responder.writeHeaders(
            {{QByteArrayLiteral("Content-Type"), kType}, {QByteArrayLiteral("Content-Length"), length}});
        auto held = std::make_unique<Held>();
        held->socket = responder.socket();
        held->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
        held->rest = body;
        m_held.push_back(std::move(held));
        return;
    }
    }
}

} // namespace zarvi::local_service
