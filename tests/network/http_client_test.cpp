// The REST client against the local photo service over real HTTP.
#include "core/controller.h"
#include "tests/network/network_fixture.h"
#include "tests/support/network_catch_up.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/z_api_utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvi;
using namespace zarvi::test;
using Kind = RequestError::Kind;
using Maintenance = local_service::LocalPhotoService::Maintenance;
using local_service::LoggedRequest;

namespace {

// A loopback port whose kernel queue takes `backlog` connections that are
// never accepted nor read. With a backlog of 0 and the queue filled, a new
// connection never gets through its handshake.
class SilentListener {
public:
    explicit SilentListener(int backlog) : m_backlog(backlog)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, backlog);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    // Fills the accept queue so that later handshakes are dropped.
    void fill(int connections)
    {
        for (int i = 0; i < connections; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
        // The queue holds backlog + 1 connections: once that many handshakes
        // completed, every later one is dropped.
        for (int i = 0; i < connections && i <= m_backlog; ++i) {
            pollfd connected{m_fillers.at(i), POLLOUT, 0};
            ::poll(&connected, 1, kHangGuardMs);
        }
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }

private:
    int m_backlog;
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

QString writeFile(const TempDir& folder, const QString& name, qint64 size)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray chunk(1 << 20, 'z');
    for (qint64 written = 0; written < size; written += chunk.size())
        file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
    return file.fileName();
}

} // namespace

class HttpClientTest : public NetworkTest {};

TEST_F(HttpClientTest, SendsTheStoredTokenAsBearerAndTheVersionOnlyWhenAsked)
{
    service().script(QStringLiteral("ai-addons/quota"), 200, QJsonObject{{"success", true}});
    service().script(QStringLiteral("ai-addons/upscale"), 200, QJsonObject{{"success", true}});

    auto plain = run(client->get(QStringLiteral("ai-addons/quota")));
    ASSERT_TRUE(plain->value) << "request failed";
    RequestOptions withVersion;
    withVersion.sendAppVersion = true;
    auto submit =
        run(client->post(QStringLiteral("ai-addons/upscale"),
                         RequestBody::fromJson(QJsonObject{{"data", QJsonArray{QJsonObject{{"a", 1}}}}}), withVersion));
    ASSERT_TRUE(submit->value);

    const auto quota = service().requestsTo(QStringLiteral("ai-addons/quota"));
    ASSERT_EQ(quota.size(), 1);
    EXPECT_EQ(quota[0].method, QStringLiteral("GET"));
    EXPECT_EQ(quota[0].header("Authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_FALSE(quota[0].hasHeader("app-version"));

    const auto upscale = service().requestsTo(QStringLiteral("ai-addons/upscale"));
    ASSERT_EQ(upscale.size(), 1);
    EXPECT_EQ(upscale[0].header("app-version"), QByteArray("1.21.1 (dev)"));
    EXPECT_EQ(upscale[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(upscale[0].jsonBody().value("data").toArray().at(0).toObject().value("a").toInt(), 1);
    EXPECT_EQ(submit->value->data.toObject().value("success").toBool(), true);
}

TEST_F(HttpClientTest, NoRequestLeavesWithoutAStoredToken)
{
    store.remove(QStringLiteral("token"));
    auto outcome = run(client->get(QStringLiteral("ai-addons/quota")));
    const auto error = outcome->errorAs<ZExceptions>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message, QStringLiteral("Authentication token not found. Please login again."));
    EXPECT_EQ(error->code, QStringLiteral("login-token-notfound"));
    EXPECT_TRUE(service().requestLog().isEmpty());

    // A stored empty text counts as a token; calls that need none go out.
    store.write(QStringLiteral("token"), QString());
    run(client->get(QStringLiteral("health")));
    store.remove(QStringLiteral("token"));
    RequestOptions anonymous;
    anonymous.authorize = false;
    run(client->get(QStringLiteral("health"), anonymous));
    const auto health = service().requestsTo(QStringLiteral("health"));
    ASSERT_EQ(health.size(), 2);
    EXPECT_EQ(health[0].header("Authorization").trimmed(), QByteArray("Bearer")) << "sent with an empty token";
    EXPECT_FALSE(health[1].hasHeader("Authorization"));
}

TEST_F(HttpClientTest, MaintenanceRefusesRequestsBeforeSendingExceptTheMaintenanceCheck)
{
    recorder.maintenanceActive = true;
    auto refused = run(client->get(QStringLiteral("ai-addons/list-addons")));
    const auto error = refused->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::Cancelled);
    EXPECT_FALSE(error->hasResponse());
    EXPECT_EQ(error->errorValue(), QStringLiteral("System maintenance is active"));
    EXPECT_EQ(recorder.modalShows, 1);
    EXPECT_EQ(recorder.forcedChecks, 0) << "a refusal is no failure of the service";
    EXPECT_TRUE(service().requestLog().isEmpty());

    service().script(QStringLiteral("maintenance"), 200, QJsonObject{{"success", true}});
    auto check = run(client->get(QStringLiteral("maintenance")));
    EXPECT_TRUE(check->value.has_value());
    EXPECT_EQ(service().requestsTo(QStringLiteral("maintenance")).size(), 1);
}

struct MaintenanceCase {
    const char* name;
    int status;
    QByteArray body;
    bool forcedCheck;
};

class ForcedMaintenanceCheck : public NetworkTest, public ::testing::WithParamInterface<MaintenanceCase> {};

TEST_P(ForcedMaintenanceCheck, StartsOnlyOnFailuresThatLookLikeMaintenance)
{
    const MaintenanceCase& c = GetParam();
    service().scriptRaw(QStringLiteral("ai-addons/quota"), c.status, c.body, "application/json");
    auto outcome = run(client->get(QStringLiteral("ai-addons/quota")));
    const auto error = outcome->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::BadResponse);
    EXPECT_EQ(error->status(), c.status);
    EXPECT_EQ(recorder.forcedChecks, c.forcedCheck ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ForcedMaintenanceCheck,
    ::testing::Values(
        MaintenanceCase{"Status503EmptyBody", 503, "", true},
        MaintenanceCase{"Status403", 403, R"({"success":false,"error":{"code":403,"message":"Forbidden"}})", true},
        MaintenanceCase{"ErrorTextInCapitals", 500, R"({"success":false,"error":"Down for MAINTENANCE"})", true},
        MaintenanceCase{"MessageText", 500, R"({"success":false,"message":"Scheduled maintenance"})", true},
        MaintenanceCase{"ErrorObjectNamingMaintenance", 500,
                        R"({"success":false,"error":{"code":1,"message":"maintenance window"}})", true},
        MaintenanceCase{"ErrorObject", 500, R"({"success":false,"error":{"code":1,"message":"boom"}})", false},
        MaintenanceCase{"NotFound", 404, "", false}, MaintenanceCase{"TextBody", 500, "maintenance", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, EachMaintenanceModeOfTheServiceStartsOneForcedCheck)
{
    int expected = 0;
    for (Maintenance mode : {Maintenance::Forbidden, Maintenance::Unavailable, Maintenance::BodyOnly}) {
        service().setMaintenance(mode);
        auto outcome = run(client->get(QStringLiteral("ai-addons/list-addons")));
        EXPECT_TRUE(outcome->errorAs<RequestError>().has_value());
        EXPECT_EQ(recorder.forcedChecks, ++expected);
    }
    service().setMaintenance(Maintenance::Off);
    auto health = run(client->get(QStringLiteral("health")));
    EXPECT_TRUE(health->value.has_value());
    EXPECT_EQ(recorder.forcedChecks, expected);
}

TEST_F(HttpClientTest, DevelopmentLogLinesKeepSensitiveRepliesAndTheTokenOut)
{
    service().script(QStringLiteral("ai-addons/list-addons"), 200,
                     QJsonObject{{"success", true}, {"data", "catalogue"}});
    service().script(QStringLiteral("auth/user-info"), 200, QJsonObject{{"success", true}, {"data", "secret-user"}});
    service().script(QStringLiteral("ai-addons/quota"), 200, QJsonObject{{"success", true}, {"data", 7}});
    service().script(QStringLiteral("bytes"), 200, QJsonObject{{"data", "bytes-body"}});
    service().script(QStringLiteral("fails"), 500, QJsonObject{{"success", false}, {"echo", kToken}});

    run(client->get(QStringLiteral("ai-addons/list-addons")));
    run(client->get(QStringLiteral("auth/user-info")));
    run(client->get(QStringLiteral("ai-addons/quota")));
    RequestOptions raw;
    raw.rawBytes = true;
    run(client->get(QStringLiteral("bytes"), raw));
    run(client->get(QStringLiteral("fails")));
    run(client->get(QStringLiteral("ai-addons/quota?key=AIzaTopSecret&lang=en&code=4/0Ab-secret")));

    const QStringList& lines = recorder.debugLines;
    EXPECT_TRUE(recorder.logged(QStringLiteral("ai-addons/quota?key=***&lang=en&code=***")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Request[GET] => PATH: ai-addons/list-addons")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Response[200] => PATH: ai-addons/list-addons")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[SENSITIVE_LOG] Request[GET] => PATH: auth/user-info")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[SENSITIVE_LOG] Response[200] => PATH: auth/user-info")));
    EXPECT_TRUE(lines.contains(QStringLiteral(R"(Response[200] => DATA: {"data":7,"success":true})")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Response[200] => DATA: [Binary Data]")));
    EXPECT_TRUE(recorder.logged(QStringLiteral("Error[500] => DATA: {")));
    EXPECT_TRUE(recorder.logged(QStringLiteral(" => MESSAGE: The service answered with status 500.")));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("catalogue"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("secret-user"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("TopSecret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Ab-secret"))) << line.toStdString();
    }

    recorder.debugLines.clear();
    client->setDevelopment(false);
    run(client->get(QStringLiteral("ai-addons/quota")));
    run(client->get(QStringLiteral("fails")));
    EXPECT_TRUE(recorder.debugLines.isEmpty()) << recorder.debugLines.join('\n').toStdString();
}

TEST_F(HttpClientTest, SuccessNotificationWhenTheRequestAsksForOne)
{
    service().script(QStringLiteral("feedback"), 200, QJsonObject{{"success", true}});
    RequestOptions notify;
    notify.showSuccess = true;
    run(client->post(QStringLiteral("feedback"), RequestBody::fromJson(QJsonObject{}), notify));
    recorder.texts.insert(QStringLiteral("success.title"), QStringLiteral("Thành công"));
    notify.successMessage = QStringLiteral("Thanks for the feedback");
    run(client->post(QStringLiteral("feedback"), RequestBody::fromJson(QJsonObject{}), notify));
    run(client->post(QStringLiteral("feedback"), RequestBody::fromJson(QJsonObject{})));

    ASSERT_EQ(recorder.snackBars.size(), 2);
    EXPECT_EQ(recorder.snackBars[0], (QPair<QString, QString>{"Success", "Success"}));
    EXPECT_EQ(recorder.snackBars[1], (QPair<QString, QString>{"Thành công", "Thanks for the feedback"}));

    service().failNext(QStringLiteral("feedback"), 400, 1, QStringLiteral("bad"));
    run(client->post(QStringLiteral("feedback"), RequestBody::fromJson(QJsonObject{}), notify));
    EXPECT_EQ(recorder.snackBars.size(), 2) << "no success notification for a failure";
}

TEST_F(HttpClientTest, AddressesAndTheCurlStyleRequestLine)
{
    client->setBaseUrl(QUrl(QStringLiteral("https://api.example.test/v1/")));
    EXPECT_EQ(client->fullAddress(QStringLiteral("/ai-addons/upscale")),
              QStringLiteral("https://api.example.test/v1/ai-addons/upscale"));
    EXPECT_EQ(client->fullAddress(QStringLiteral("ai-addons/upscale")),
              QStringLiteral("https://api.example.test/v1/ai-addons/upscale"));
    EXPECT_EQ(client->fullAddress(QStringLiteral("https://cdn.example.test/a.png")),
              QStringLiteral("https://cdn.example.test/a.png"));
    EXPECT_EQ(client->debugRequestLine(QStringLiteral("ai-addons/upscale"), false),
              QStringLiteral(R"x([DEBUG_PRINT] curl -X POST "https://api.example.test/v1/ai-addons/upscale"  -H )x"
                             R"x("app-version: 1.21.1 (dev)" -H "Content-Type: application/json")x"));
    client->setAppVersion(QString());
    EXPECT_EQ(client->debugRequestLine(QStringLiteral("file-streaming/upload-addons"), true),
              QStringLiteral(R"([DEBUG_PRINT] curl -X POST "https://api.example.test/v1/file-streaming/upload-addons" )"
                             R"( -H "Content-Type: multipart/form-data")"));
    // User-info of the base address never reaches a log line.
    client->setBaseUrl(QUrl(QStringLiteral("https://user:pa55@api.example.test/")));
    EXPECT_FALSE(client->debugRequestLine(QStringLiteral("x"), false).contains(QStringLiteral("pa55")));
}

TEST_F(HttpClientTest, EmptyVersionSendsNoVersionHeaderAndNoVersionInTheLine)
{
    client->setAppVersion(QString());
    service().script(QStringLiteral("ai-addons/upscale"), 200, QJsonObject{{"success", true}});
    RequestOptions options;
    options.sendAppVersion = true;
    run(client->post(QStringLiteral("ai-addons/upscale"), RequestBody::fromJson(QJsonObject{}), options));
    const auto requests = service().requestsTo(QStringLiteral("ai-addons/upscale"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].hasHeader("app-version"));
    EXPECT_TRUE(recorder.logged(QStringLiteral("[DEBUG_PRINT] curl -X POST ")));
    EXPECT_FALSE(recorder.logged(QStringLiteral("app-version")));
}

TEST_F(HttpClientTest, UploadsFilesAsStreamedMultipartParts)
{
    const QString photo = writeFile(folder, QStringLiteral("photo one.jpg"), 3 * 1024 * 1024 + 17);
    service().script(QStringLiteral("file-streaming/upload-addons"), 200, QJsonObject{{"success", true}});
    MultipartBody body;
    body.fields.append({QStringLiteral("addon_key"), QStringLiteral("upscale")});
    body.files.append({QStringLiteral("files"), photo, {}, {}});
    RequestOptions options;
    options.sendAppVersion = true;
    options.sendTimeoutMs = HttpClient::kUploadTimeoutMs;
    options.receiveTimeoutMs = HttpClient::kUploadTimeoutMs;
    auto outcome =
        run(client->post(QStringLiteral("file-streaming/upload-addons"), RequestBody::fromMultipart(body), options));
    ASSERT_TRUE(outcome->value.has_value());

    const auto requests = service().requestsTo(QStringLiteral("file-streaming/upload-addons"));
    ASSERT_EQ(requests.size(), 1);
    const LoggedRequest& upload = requests[0];
    EXPECT_TRUE(upload.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(upload.header("app-version"), QByteArray("1.21.1 (dev)"));
    EXPECT_TRUE(upload.body.contains(R"(Content-Disposition: form-data; name="addon_key")"));
    EXPECT_TRUE(upload.body.contains(R"(name="files"; filename="photo one.jpg")"));
    EXPECT_TRUE(upload.body.contains("Content-Type: image/jpeg"));
    EXPECT_TRUE(upload.body.contains(QByteArray(3 * 1024 * 1024 + 17, 'z')));
    EXPECT_TRUE(recorder.logged(QStringLiteral("Content-Type: multipart/form-data")));
}

TEST_F(HttpClientTest, MultipartHeaderValuesCannotEndTheirQuotes)
{
    // A quote or a backslash (an escape inside a quoted string, so a trailing
    // one swallows the closing quote) is encoded; line breaks and other
    // control characters go.
    const QString photo = writeFile(folder, QStringLiteral("plain.jpg"), 64);
    service().script(QStringLiteral("file-streaming/upload-streaming"), 200, QJsonObject{{"success", true}});
    struct Case {
        QString fileName;
        QByteArray header;
    };
    const Case cases[] = {
        {QStringLiteral("photo.jpg\\"), R"(filename="photo.jpg%5C")"},
        {QStringLiteral("a\"b.jpg"), R"(filename="a%22b.jpg")"},
        {QStringLiteral("line\r\nX-Injected: 1.jpg"), R"(filename="lineX-Injected: 1.jpg")"},
        {QStringLiteral("tab\there\x7f.jpg"), R"(filename="tabhere.jpg")"},
        {QStringLiteral("caf\u00e9.jpg"), QByteArray("filename=\"caf\xc3\xa9.jpg\"")},
    };
    MultipartBody body;
    for (const Case& c : cases)
        body.files.append({QStringLiteral("files"), photo, c.fileName, "image/jpeg"});
    auto outcome =
        run(client->post(QStringLiteral("file-streaming/upload-streaming"), RequestBody::fromMultipart(body)));
    ASSERT_TRUE(outcome->value.has_value());
    const auto requests = service().requestsTo(QStringLiteral("file-streaming/upload-streaming"));
    ASSERT_EQ(requests.size(), 1);
    const QByteArray& sent = requests[0].body;
    for (const Case& c : cases)
        EXPECT_TRUE(sent.contains(QByteArray(R"(Content-Disposition: form-data; name="files"; )") + c.header + "\r\n"))
            << c.header.toStdString();
    EXPECT_FALSE(sent.contains("\r\nX-Injected")) << "no header line of its own";
}

TEST_F(HttpClientTest, AnUnreadableUploadFileFailsBeforeSending)
{
    MultipartBody body;
    body.files.append({QStringLiteral("files"), folder.filePath(QStringLiteral("missing.png")), {}, {}});
    auto outcome =
        run(client->post(QStringLiteral("file-streaming/upload-streaming"), RequestBody::fromMultipart(body)));
    const auto error = outcome->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::Other);
    EXPECT_TRUE(service().requestLog().isEmpty());
}

TEST_F(HttpClientTest, ReceiveTimeOutAbortsAStalledReplyAfterSixtySeconds)
{
    service().setStalled(QStringLiteral("ai-addons/quota"));
    auto outcome = launch(client->get(QStringLiteral("ai-addons/quota")));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    ASSERT_TRUE(catchUpWithTheNetwork(*client)); // the client knows it is waiting for the reply
    const qint64 started = clock.monotonicMs();
    // Just short of the time-out the request still waits: a later request
    // through the same client has ended, and it is not over.
    clock.advance(HttpClient::kReceiveTimeoutMs - 1);
    ASSERT_TRUE(catchUpWithTheNetwork(*client));
    EXPECT_FALSE(outcome->done) << "aborted before the time-out";
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    const auto error = outcome->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::ReceiveTimeout);
    EXPECT_FALSE(error->hasResponse());
    EXPECT_GE(clock.monotonicMs() - started, HttpClient::kReceiveTimeoutMs);
    EXPECT_TRUE(recorder.logged(QStringLiteral("Error[null] => DATA: null => MESSAGE: ")));
    EXPECT_EQ(client->requestsInFlight(), 0);
}

TEST_F(HttpClientTest, ConnectTimeOutWhenTheHandshakeNeverCompletes)
{
    SilentListener listener(0);
    listener.fill(3);
    client->setBaseUrl(listener.url());
    auto outcome = launch(client->get(QStringLiteral("ai-addons/quota")));
    ASSERT_TRUE(waitUntil([&] { return client->requestsInFlight() == 1; })); // its connect wait is armed
    clock.advance(HttpClient::kConnectTimeoutMs - 1);
    EXPECT_FALSE(outcome->done);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    const auto error = outcome->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::ConnectionTimeout);
    EXPECT_FALSE(error->hasResponse());
}

TEST_F(HttpClientTest, SendTimeOutWhenThePeerStopsReadingAnUpload)
{
    SilentListener listener(8);
    client->setBaseUrl(listener.url());
    const QString big = writeFile(folder, QStringLiteral("big.png"), 48 * 1024 * 1024);
    MultipartBody body;
    body.files.append({QStringLiteral("files"), big, {}, {}});
    RequestOptions options;
    options.sendTimeoutMs = HttpClient::kUploadTimeoutMs;
    options.receiveTimeoutMs = HttpClient::kUploadTimeoutMs;
    auto outcome = launch(
        client->post(QStringLiteral("file-streaming/upload-streaming"), RequestBody::fromMultipart(body), options));
    // The body goes out until the peer's buffers are full; from then on no
    // chunk is written and the send wait runs out on the fake clock.
    QElapsedTimer guard;
    guard.start();
    while (!outcome->done && guard.elapsed() < kHangGuardMs) {
        waitUntil([&] { return outcome->done; }, 5);
        clock.advance(5000);
    }
    ASSERT_TRUE(outcome->done);
    const auto error = outcome->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::SendTimeout);
}

TEST_F(HttpClientTest, CloseEndsRequestsInFlightAndRefusesNewOnes)
{
    service().setStalled(QStringLiteral("ai/get-image-process/p1"));
    auto outcome = launch(client->get(QStringLiteral("ai/get-image-process/p1")));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    client->close();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    const auto error = outcome->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::Cancelled);
    EXPECT_FALSE(error->hasResponse());

    const int logged = service().requestLog().size();
    auto after = run(client->get(QStringLiteral("health")));
    ASSERT_TRUE(after->errorAs<RequestError>().has_value());
    EXPECT_EQ(after->errorAs<RequestError>()->kind(), Kind::Cancelled);
    EXPECT_EQ(service().requestLog().size(), logged);
}

// A screen's state holder whose one flow asks the service and writes the
// answer into itself.
class ScreenOwner : public Controller {
public:
    struct Seen {
        bool afterTheAwait = false;
        bool inTheHandler = false;
    };

    ScreenOwner(HttpClient* client, std::shared_ptr<Seen> seen) : m_client(client), m_seen(std::move(seen)) {}

    void load() { launch(fetch()); }
    int answers = 0;

private:
    QCoro::Task<> fetch()
    {
        try {
            const HttpResponse reply =
                co_await whileOpen([this] { return m_client->get(QStringLiteral("ai-addons/quota")); });
            m_seen->afterTheAwait = true;
            answers += reply.status;
        } catch (...) {
            m_seen->inTheHandler = true;
            ++answers;
        }
    }

    HttpClient* m_client;
    std::shared_ptr<ScreenOwner::Seen> m_seen;
};

// The owner ends while its reply is pending: the service sees the
// connection go at once, and no code of the owner runs after the await
// (neither the statements after it nor its handler), even when the owner
// is destroyed.
TEST_F(HttpClientTest, AClosedOwnersReplyIsAbortedAndItsFlowNeverResumes)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        service().setStalled(QStringLiteral("ai-addons/quota"));
        auto seen = std::make_shared<ScreenOwner::Seen>();
        auto owner = std::make_unique<ScreenOwner>(client.get(), seen);
        owner->load();
        ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
        ASSERT_EQ(client->requestsInFlight(), 1);
        if (destroy)
            owner.reset();
        else
            owner->close();
        EXPECT_TRUE(waitUntil([&] { return service().stalledCount() == 0; })) << "the service saw the connection close";
        EXPECT_TRUE(waitUntil([&] { return client->requestsInFlight() == 0; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_FALSE(seen->afterTheAwait);
        EXPECT_FALSE(seen->inTheHandler);
        if (owner) {
            EXPECT_EQ(owner->answers, 0);
            EXPECT_EQ(owner->runningRequests(), 0);
        }
        service().setStalled(QStringLiteral("ai-addons/quota"), false);
    }
}

// A token handed to the request (no scope current) ends the reply when it
// is cancelled, and a request with a cancelled token is never sent.
TEST_F(HttpClientTest, ARequestsCancelTokenEndsItsReplyAndStopsItBeforeSending)
{
    service().setStalled(QStringLiteral("ai-addons/quota"));
    const auto token = CancelToken::create();
    RequestOptions options;
    options.cancel = token;
    auto outcome = launch(client->get(QStringLiteral("ai-addons/quota"), options));
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    const auto error = outcome->errorAs<RequestError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::Cancelled);
    EXPECT_TRUE(waitUntil([&] { return service().stalledCount() == 0; }));

    const int logged = service().requestLog().size();
    auto after = run(client->get(QStringLiteral("health"), options));
    ASSERT_TRUE(after->errorAs<RequestError>().has_value());
    EXPECT_EQ(after->errorAs<RequestError>()->kind(), Kind::Cancelled);
    EXPECT_EQ(service().requestLog().size(), logged);
    EXPECT_EQ(client->requestsInFlight(), 0);
}

TEST_F(HttpClientTest, IdsFromTheServiceStayInsideTheirPathSegment)
{
    const QString hostile = QStringLiteral("../auth/x?y=1#z");
    EXPECT_EQ(ZApiUtils::jobById(hostile), QStringLiteral("jobs/..%2Fauth%2Fx%3Fy%3D1%23z"));
    EXPECT_EQ(ZApiUtils::cancelProcess(QStringLiteral("a/b")), QStringLiteral("proceed/a%2Fb/cancel"));
    EXPECT_EQ(ZApiUtils::addonDetail(QStringLiteral("upscale")), QStringLiteral("ai-addons/upscale"));
    EXPECT_EQ(ZApiUtils::imageProcess(QStringLiteral("ảnh 1")), QStringLiteral("ai/get-image-process/%E1%BA%A3nh%201"));
    EXPECT_EQ(ZApiUtils::userPromptById(QStringLiteral("..")), QStringLiteral("user-prompts/%2E%2E"));

    run(client->get(ZApiUtils::jobById(hostile)));
    ASSERT_EQ(service().requestLog().size(), 1);
    const LoggedRequest& sent = service().requestLog().first();
    EXPECT_EQ(sent.rawPath, QStringLiteral("jobs/..%2Fauth%2Fx%3Fy%3D1%23z"));
    EXPECT_TRUE(sent.query.isEmpty());
    EXPECT_FALSE(sent.path.startsWith(QStringLiteral("auth")));
}
