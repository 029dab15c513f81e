// Exports, the job lookup and the probe of an image address.
#include "tests/service_calls/service_calls_fixture.h"
#include "tools/local_service/routes/multipart_form.h"
#include "utils/exceptions/z_exceptions.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvi;
using namespace zarvi::test;
using Probe = AddonUploadUrlProbeResult;

namespace {

// A server that refuses byte ranges with 416 and answers a plain request
// with the headers of a large picture, a first chunk, and then nothing: a
// probe that does not stop after 512 bytes waits for the rest.
class RangeRefusingServer : public QObject {
public:
    // `chunk` is how many body bytes a plain request gets out of the ten million promised. The
    // tests choose it on either side of the 512 the probe needs: 600 is enough to decide, 10 is
    // not.
    explicit RangeRefusingServer(int chunk) : m_chunk(chunk)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it gives null. A connection left here would never have its readyRead handled.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/big.png").arg(m_server.serverPort()); }
    // Both counters count requests with complete headers, not connections, so a probe that sends
    // its two requests over one connection still counts as one of each.
    int ranged = 0;
    int plain = 0;

private:
    void answer(QTcpSocket* socket)
    {
        // The headers may arrive in pieces over several readyRead signals. The bytes are gathered
        // per socket, and nothing is answered or counted until the blank line that ends the
        // headers is there.
        m_requests[socket] += socket->readAll();
        if (!m_requests[socket].contains("\r\n\r\n"))
            return;
        // Header names are case-insensitive, so the request is lower-cased first. The leading line
        // break ties the match to the start of a header line, so the same word inside an address
        // or a value does not count.
        if (m_requests[socket].toLower().contains("\r\nrange:")) {
            ++ranged;
            // The zero length tells the client that this reply is complete, so it can go on to its
            // plain request without waiting for the connection to close.
            socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
        } else {
            ++plain;
            // The announced length is far above what is written and the socket stays open, so the
            // client sees neither the end of the body nor an error.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 10000000\r\n\r\n");
            socket->write(QByteArray(m_chunk, 'p'));
        }
        // A later request on the same connection must be judged by its own headers. With the old
        // bytes kept, a plain request after a ranged one would be counted as ranged again.
        m_requests[socket].clear();
        socket->flush();
    }

    int m_chunk;
    QTcpServer m_server;
    QList<QTcpSocket*> m_sockets;
    // Bytes received so far for the request in progress on each socket; an entry is emptied once
    // that request is answered.
    QHash<QTcpSocket*, QByteArray> m_requests;
};

// A loopback port whose accept queue is full: a new connection never gets
// through its handshake.
class SilentListener {
public:
    // Binds to a port the system picks, listens with the smallest backlog and never calls accept.
    // The constructor's own connections then take up the queue, so the probe's later connection is
    // left without an answer.
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the structure leaves the port at 0, which asks the system for any free port, so
        // parallel test runs do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 0);
        // The length goes in as the size of the buffer and comes back as the size written. After
        // the call the address holds the real port, which both the filler connections and url()
        // need.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // More connections are made than the queue should hold, so that it is full whatever
        // rounding the system applies to a backlog of 0.
        for (int i = 0; i < 4; ++i) {
            // The filler sockets are made non-blocking before they connect; otherwise a connect
            // whose handshake is dropped would hold up the constructor.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // The descriptors stay open for the life of the object, because the waiting
            // connections are what keeps the queue full.
            m_fillers.push_back(fd);
        }
        // The first handshake fills the queue; the later ones are dropped.
        pollfd first{m_fillers.front(), POLLOUT, 0};
        ::poll(&first, 1, kHangGuardMs);
    }
    ~SilentListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/photo.png").arg(m_port); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

// Adds a way to get an address the local service really serves, so the probe tests start from a
// picture that exists and then script single replies over it.
class ExportAndProbe : public ServiceCallsTest {
protected:
    // The address of a file uploaded to the local service.
    QString uploadedUrl(QSize size)
    {
        auto image = ImageModel::create(QStringLiteral("88888888-8888-4888-8888-888888888888"), std::nullopt,
                                        QStringLiteral("probe.png"));
        // The file is named by its width only, for example probe-120.png for 120 x 80, so two
        // sizes of equal width in one test would overwrite each other.
        image->fullPath = writePicture(QStringLiteral("probe-%1.png").arg(size.width()), size);
        auto outcome = run(files->uploadFilesAddons({image}, QStringLiteral("upscale")));
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // QString. The failure is recorded here, and the next line gives an empty address instead
        // of reading a missing value.
        EXPECT_TRUE(outcome->value);
        return outcome->value ? outcome->value->files->first().url.value_or(QString()) : QString();
    }
};

TEST_F(ExportAndProbe, VersionTwoExportsSendTheirBodiesAndReadTheBatchReply)
{
    auto created =
        run(files->exportFilesV2Create({QJsonObject{{"file_id", "f-1"}, {"image_url", "http://example.test/1.png"}}},
                                       QStringLiteral("JPG"), QStringLiteral("4K")));
    ASSERT_TRUE(created->value) << created->serviceError().toStdString();
    EXPECT_TRUE(created->value->success);
    // A registered batch starts nothing on the server: it is counted and recorded.
    EXPECT_TRUE(created->value->processIds.value_or(QStringList()).isEmpty());
    // The size is asserted, not just expected, because the next line indexes the first batch.
    ASSERT_EQ(state().exportBatches.size(), 1);
    EXPECT_EQ(state().exportBatches[0].items.size(), 1);
    EXPECT_EQ(state().exports.used, 1);
    const auto createRequest = service().requestsTo(QStringLiteral("file-streaming/export/v2/create"));
    ASSERT_EQ(createRequest.size(), 1);
    // This call lower-cases its arguments: JPG and 4K went in, jpg and 4k go out. The exportFiles
    // call below sends its format as given, so PNG stays PNG.
    EXPECT_EQ(createRequest[0].jsonBody().value("format").toString(), QStringLiteral("jpg"));
    EXPECT_EQ(createRequest[0].jsonBody().value("quality").toString(), QStringLiteral("4k"));
    EXPECT_EQ(createRequest[0].header("app-version"), kVersion.toUtf8());

    auto exported = run(files->exportFiles({{QStringLiteral("f-2"), QStringLiteral("http://example.test/2.png")}},
                                           QStringLiteral("PNG")));
    ASSERT_TRUE(exported->value) << exported->serviceError().toStdString();
    // The earlier create request went to a path that starts with this one. Exactly one match
    // therefore also shows that requestsTo compares whole paths and not prefixes.
    const auto request = service().requestsTo(QStringLiteral("file-streaming/export/v2"));
    ASSERT_EQ(request.size(), 1);
    EXPECT_EQ(request[0].jsonBody().value("format").toString(), QStringLiteral("PNG"));
    const QJsonObject item = request[0].jsonBody().value("data").toArray().at(0).toObject();
    // The whole object is compared, so a field added to the item by mistake fails the test as well
    // as a missing one.
    EXPECT_EQ(item, (QJsonObject{{"file_id", "f-2"}, {"image_url", "http://example.test/2.png"}}));

    // The daily export limit refuses with the status as code.
    state().exports.used = state().exports.limit;
    // With the used count raised to the limit there is no room for even one more file, whatever
    // the limit is and however many exports ran before.
    auto refused = run(files->exportFiles({{QStringLiteral("f-3"), QStringLiteral("http://example.test/3.png")}},
                                          QStringLiteral("png")));
    ASSERT_TRUE(refused->errorAs<ZExceptions>());
    EXPECT_EQ(refused->errorAs<ZExceptions>()->code, QStringLiteral("429"));
}

TEST_F(ExportAndProbe, TheEditorExportConvertsTheFile)
{
    // The source is a PNG and the call asks for jpg, so the format and type in the reply can only
    // come from a conversion, while the original name keeps its .png.
    const QString source = writePicture(QStringLiteral("edited.png"), QSize(30, 20));
    auto exported = run(files->exportFile({source}, QStringLiteral("f-9"), QStringLiteral("jpg")));
    ASSERT_TRUE(exported->value) << exported->serviceError().toStdString();
    ASSERT_TRUE(exported->value->file);
    EXPECT_EQ(exported->value->file->format, QStringLiteral("jpg"));
    EXPECT_EQ(exported->value->file->mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(exported->value->file->originalName, QStringLiteral("edited.png"));
    const auto request = service().requestsTo(QStringLiteral("file-streaming/export"))[0];
    const QByteArray body = request.body;
    const auto parts = local_service::parseMultipartForm(request.header("Content-Type"), body);
    ASSERT_TRUE(parts);
    QStringList names;
    for (const auto& part : *parts)
        names.append(part.name);
    // The comparison covers the order as well as the names: both text fields go before the file.
    EXPECT_EQ(names, (QStringList{"id", "format", "files"}));
    // Unlike the version two create call above, this request carries no app-version header.
    EXPECT_FALSE(request.hasHeader("app-version"));
}

TEST_F(ExportAndProbe, TheJobLookupReturnsTheReplyAsItCame)
{
    auto image = ImageModel::create(QStringLiteral("99999999-9999-4999-8999-999999999999"), std::nullopt,
                                    QStringLiteral("face.png"));
    image->fullPath = writePicture(QStringLiteral("face.png"), QSize(200, 300));
    auto upload = run(files->uploadFilesAddons({image}, QStringLiteral("face-retouch")));
    ASSERT_TRUE(upload->value);
    // The job exists because the upload was made for a face add-on. An absent id becomes an empty
    // string, and the assertion below stops the test before it looks up nothing.
    const QString jobId = upload->value->files->first().jobId.value_or(QString());
    ASSERT_FALSE(jobId.isEmpty());

    auto job = run(files->getJobById(jobId));
    ASSERT_TRUE(job->value);
    // The value is the reply's whole JSON, envelope included, so the test steps into `data`
    // itself.
    const QJsonObject data = job->value->toObject().value("data").toObject();
    EXPECT_EQ(data.value("status").toString(), QStringLiteral("done"));
    EXPECT_EQ(data.value("crop_data").toArray().size(), 1);

    // An id the service does not know fails the call with the HTTP status as code; it does not
    // come back as an empty value.
    auto missing = run(files->getJobById(QStringLiteral("no-such-job")));
    ASSERT_TRUE(missing->errorAs<ZExceptions>());
    EXPECT_EQ(missing->errorAs<ZExceptions>()->code, QStringLiteral("404"));
}

TEST_F(ExportAndProbe, ProbeClassifiesTheRangedAnswer)
{
    // An address of blanks only is answered without asking the server. This has to run before the
    // upload below, because the check on the next line needs a request log that is still empty.
    EXPECT_EQ(*run(files->probeImageUrlExists(QStringLiteral("   ")))->value, Probe::notFound);
    EXPECT_TRUE(service().requestLog().isEmpty());

    const QString url = uploadedUrl(QSize(120, 80));
    // Drops the upload's own request, so the log afterwards holds only what the probe sent.
    service().clearRequestLog();
    EXPECT_EQ(*run(files->probeImageUrlExists(url))->value, Probe::exists);
    const auto probes = service().requestLog();
    // A single request shows that a ranged answer with content is enough and no plain request
    // follows.
    ASSERT_EQ(probes.size(), 1);
    // Both ends of a byte range are inclusive, so 0-1024 asks for 1025 bytes.
    EXPECT_EQ(probes[0].header("Range"), QByteArray("bytes=0-1024"));
    // The client's store holds a token, yet the probe must not send it along to a picture address.
    EXPECT_FALSE(probes[0].hasHeader("Authorization"));
    EXPECT_TRUE(logged(QStringLiteral("[server-prep] probe range result=AddonUploadUrlProbeResult.exists elapsedMs=")));

    // The service's paths are written without a leading slash, so /files/x/a.png has to become
    // files/x/a.png before it can be scripted.
    const QString path = QUrl(url).path().mid(1);
    const QString gone = QUrl(url).resolved(QUrl(QStringLiteral("/files/expired-id/probe.png"))).toString();
    EXPECT_EQ(*run(files->probeImageUrlExists(gone))->value, Probe::notFound);
    // The final 1 makes the scripted reply serve one request only; the address then answers
    // normally again. 410 counts as missing, just as the expired address above does.
    service().script(path, 410, QJsonObject{{"success", false}}, 1);
    EXPECT_EQ(*run(files->probeImageUrlExists(url))->value, Probe::notFound);
    service().scriptRaw(path, 200, QByteArray(), "image/png", 1);
    EXPECT_EQ(*run(files->probeImageUrlExists(url))->value, Probe::notFound) << "an empty body is no picture";

    // Cleared so that the count at the end covers this probe alone: a failed probe writes its
    // error line and no result line besides.
    debugLines.clear();
    service().script(path, 500, QJsonObject{{"success", false}}, 1);
    // A server error says nothing about whether the picture is there, so the answer is unknown and
    // not notFound.
    EXPECT_EQ(*run(files->probeImageUrlExists(url))->value, Probe::unknown);
    EXPECT_TRUE(logged(QStringLiteral("[server-prep] probe error status=500 type=")));
    EXPECT_EQ(debugLines.size(), 1);
}

TEST_F(ExportAndProbe, ARefusedRangeFallsBackToAPlainRequestCutAfter512Bytes)
{
    // 600 bytes pass the 512 the probe needs, and the other 9,999,400 never come. The call can
    // only finish within the guard time if the probe cuts the download itself.
    RangeRefusingServer server(600);
    auto outcome = run(files->probeImageUrlExists(server.url()));
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(*outcome->value, Probe::exists);
    EXPECT_EQ(server.ranged, 1);
    EXPECT_EQ(server.plain, 1);

    // A small picture whose whole body arrives also exists.
    const QString url = uploadedUrl(QSize(2, 2));
    // The script covers one request: the ranged one gets 416, and the plain one that follows
    // reaches the real picture, whose body ends before 512 bytes.
    service().script(QUrl(url).path().mid(1), 416, QJsonValue(), 1);
    EXPECT_EQ(*run(files->probeImageUrlExists(url))->value, Probe::exists);
}

TEST_F(ExportAndProbe, AnUnreachableHostIsUnknownAfterTheConnectTimeOut)
{
    SilentListener silent;
    // start() is used because run() waits for the end and reports a failure if it does not come,
    // while here the call has to be seen hanging first.
    auto probe = start(files->probeImageUrlExists(silent.url()));
    // The result is ignored on purpose. This gives the probe 200 ms of real time in which it could
    // wrongly finish, and the assertion below checks that it did not.
    waitUntil([&] { return probe->done; }, 200);
    ASSERT_FALSE(probe->done) << "the handshake should hang";
    // The time-out is measured on the fake clock, so it expires at once here and not after a real
    // wait.
    clock.advance(FileRepository::kProbeConnectTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return probe->done; }));
    EXPECT_EQ(*probe->value, Probe::unknown);
    EXPECT_TRUE(logged(QStringLiteral("[server-prep] probe error status=null type=")));

    // A server that answers the headers and then nothing: the receive time-out.
    RangeRefusingServer trickle(10);
    auto slow = start(files->probeImageUrlExists(trickle.url()));
    // The clock may only move once the server has answered the plain request; moved earlier, it
    // could trip a different time-out from the one under test.
    ASSERT_TRUE(waitUntil([&] { return trickle.plain == 1; }));
    waitUntil([&] { return slow->done; }, 200);
    ASSERT_FALSE(slow->done);
    clock.advance(FileRepository::kProbeReceiveTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return slow->done; }));
    // The 200 status and ten bytes have arrived, but fewer than 512 bytes without an end of body
    // prove nothing, so the result is unknown and not exists.
    EXPECT_EQ(*slow->value, Probe::unknown);
}

} // namespace
