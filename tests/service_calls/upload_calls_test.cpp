// The three uploads and how the file calls' failed requests read.
#include "tests/service_calls/service_calls_fixture.h"
#include "tests/support/network_catch_up.h"
#include "tests/support/refusing_port.h"
#include "tools/local_service/routes/multipart_form.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/network/service_error_rules.h"

#include <QFile>
#include <QJsonArray>

using namespace zarvi;
using namespace zarvi::test;
using local_service::FormPart;

namespace {

// Reads back what the client really sent, so the tests judge the multipart form on the wire and
// not the client's idea of it.
class UploadCalls : public ServiceCallsTest {
protected:
    // The parts of the one request sent to `path`.
    QList<FormPart> sentParts(const QString& path)
    {
        // A test that uploads to the same path more than once has to clear the request log in
        // between, or this count fails.
        const auto requests = service().requestsTo(path);
        EXPECT_EQ(requests.size(), 1);
        if (requests.isEmpty())
            return {};
        // Kept in a member so that the bytes the parts were parsed from outlive this call, and so
        // that a test can also search the raw form.
        m_body = requests[0].body;
        auto parts = local_service::parseMultipartForm(requests[0].header("Content-Type"), m_body);
        EXPECT_TRUE(parts.has_value()) << "not a multipart form";
        return parts.value_or(QList<FormPart>{});
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so a comparison with real content then
        // fails and does not pass by accident.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray m_body;
};

TEST_F(UploadCalls, AddonUploadNamesEachFileByItsUuidAndTypesItByTheUploadedPath)
{
    const QString original = writePicture(QStringLiteral("holiday.png"), QSize(240, 180));
    // Half the size of the original, so the content and the logged dimensions tell which of the
    // two files was sent.
    const QString preview = writePicture(QStringLiteral("holiday-preview.png"), QSize(120, 90));
    // Neither the extension nor the content is that of a picture, which leads to the general type
    // application/octet-stream and to no dimensions in the log.
    const QString unknown = writeBytes(QStringLiteral("notes.zvq"), QByteArray(300, 'n'));

    auto plain = ImageModel::create(QStringLiteral("11111111-1111-4111-8111-111111111111"), std::nullopt,
                                    QStringLiteral("holiday.png"));
    plain->fullPath = original;
    plain->previewFullPath = QStringLiteral("   "); // blank: the full file goes
    // The user's name ends in .JPG while the preview that is sent is a PNG. The sent name keeps
    // .JPG, and the content type follows the uploaded file, image/png.
    auto withPreview = ImageModel::create(QStringLiteral("22222222-2222-4222-8222-222222222222"), std::nullopt,
                                          QStringLiteral("Beach.JPG"));
    withPreview->fullPath = original;
    // The spaces around the path have to be trimmed, or the preview would not be found on disk.
    withPreview->previewFullPath = QStringLiteral(" ") + preview + QStringLiteral(" ");
    // Without a file name there is no extension to append, so the bare uuid becomes the sent name.
    auto odd = ImageModel::create(QStringLiteral("33333333-3333-4333-8333-333333333333"));
    odd->fullPath = unknown;

    auto outcome = run(files->uploadFilesAddons({plain, withPreview, odd}, QStringLiteral("swap-face")));
    ASSERT_TRUE(outcome->value) << outcome->serviceError().toStdString();
    ASSERT_TRUE(outcome->value->success);
    ASSERT_EQ(outcome->value->files->size(), 3);
    EXPECT_TRUE(outcome->value->files->at(0).isUploadSuccessful());
    EXPECT_TRUE(outcome->value->files->at(0).jobId.has_value()) << "a face add-on starts a face-detect job";

    const QList<FormPart> parts = sentParts(QStringLiteral("file-streaming/upload-addons"));
    // Four parts: the add-on key first, then the three files in the order they were given.
    ASSERT_EQ(parts.size(), 4);
    struct Expected {
        QString fileName;
        QByteArray type;
        QString source;
    };
    const Expected expected[] = {
        {QStringLiteral("11111111-1111-4111-8111-111111111111.png"), "image/png", original},
        {QStringLiteral("22222222-2222-4222-8222-222222222222.JPG"), "image/png", preview},
        {QStringLiteral("33333333-3333-4333-8333-333333333333"), "application/octet-stream", unknown},
    };
    EXPECT_EQ(parts[0].name, QStringLiteral("addon_key"));
    EXPECT_EQ(parts[0].body.toByteArray(), QByteArray("swap-face"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Part 0 is the add-on key, so file i is part i + 1.
        const FormPart& part = parts[i + 1];
        EXPECT_EQ(part.name, QStringLiteral("files"));
        EXPECT_EQ(part.fileName, expected[i].fileName);
        EXPECT_EQ(part.contentType, expected[i].type);
        EXPECT_EQ(part.body.toByteArray(), contentOf(expected[i].source));
    }
    const auto request = service().requestsTo(QStringLiteral("file-streaming/upload-addons"))[0];
    EXPECT_EQ(request.header("app-version"), kVersion.toUtf8());

    // Sizes come from the pictures' headers; a file that is no picture has no line.
    EXPECT_TRUE(logged(QStringLiteral("[FileRepository] upload pixel 11111111-1111-4111-8111-111111111111: 240") +
                       QChar(0x00D7) + QStringLiteral("180 path=") + original));
    // The logged size is the preview's 120 x 90 and not the original's 240 x 180: the file that is
    // sent is the one that is measured.
    EXPECT_TRUE(logged(QStringLiteral("[FileRepository] upload pixel 22222222-2222-4222-8222-222222222222: 120") +
                       QChar(0x00D7) + QStringLiteral("90")));
    EXPECT_FALSE(logged(QStringLiteral("upload pixel 33333333")));
    EXPECT_TRUE(logged(QStringLiteral("[upload-addons] start addon_key=swap-face files=3 uuids=11111111-1111-4111-8111-"
                                      "111111111111,22222222-2222-4222-8222-222222222222,33333333-3333-4333-8333-"
                                      "333333333333")));
    // The fake clock is not advanced during the call, so the elapsed time is exactly 0ms and can
    // be compared as text.
    EXPECT_TRUE(logged(QStringLiteral("[upload-addons] done in 0ms status=200 body={")));
}

TEST_F(UploadCalls, OnlyAShortPlainExtensionOfTheUsersFileNameIsSent)
{
    const QString source = writePicture(QStringLiteral("source.png"), QSize(8, 8));
    const QString uuid = QStringLiteral("55555555-5555-4555-8555-555555555555");
    struct Case {
        QString fileName;
        QString sent;
    };
    // The length is counted without the dot, and an extension that is too long is dropped whole,
    // not shortened. Case is kept, as in .WEBP. Quotes and backslashes matter most, because the
    // name is sent between quotes and such a character could change where it ends.
    const Case cases[] = {
        {QStringLiteral("holiday.jpg"), uuid + QStringLiteral(".jpg")},
        {QStringLiteral("scan.WEBP"), uuid + QStringLiteral(".WEBP")},
        {QStringLiteral("raw.jpeg2000xy"), uuid + QStringLiteral(".jpeg2000xy")}, // ten characters
        {QStringLiteral("raw.jpeg2000xyz"), uuid}, // eleven
        {QStringLiteral("trail.jpg\\"), uuid},
        {QStringLiteral("quote.jp\"g"), uuid},
        {QStringLiteral("x.") + QString(3000, QLatin1Char('a')), uuid},
        {QStringLiteral("space.j pg"), uuid},
        {QStringLiteral("accent.p\u00e9g"), uuid},
        {QStringLiteral("ends-with-dot."), uuid},
        {QStringLiteral("noextension"), uuid},
    };
    for (const Case& c : cases) {
        // Only the first 40 characters go into the trace, so the name with 3000 letters does not
        // flood the output.
        SCOPED_TRACE(c.fileName.left(40).toStdString());
        // Each name is checked twice: here on the function alone, and below in the form that a
        // real upload sends.
        EXPECT_EQ(FileRepository::uploadName(uuid, c.fileName), c.sent);

        // Every round uploads to the same path, and sentParts accepts exactly one request in the
        // log.
        service().clearRequestLog();
        auto image = ImageModel::create(uuid, std::nullopt, c.fileName);
        image->fullPath = source;
        auto outcome = run(files->uploadFilesAddons({image}, QStringLiteral("upscale")));
        ASSERT_TRUE(outcome->value) << outcome->serviceError().toStdString();
        const QList<FormPart> parts = sentParts(QStringLiteral("file-streaming/upload-addons"));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[1].fileName, c.sent);
        EXPECT_EQ(parts[1].contentType, QByteArray("image/png")) << "the type is the uploaded file's";
        // This looks at the raw bytes, not the parsed form: the closing quote and the line break
        // must follow the name directly, so nothing else was added to the header and no parser can
        // hide a difference.
        EXPECT_TRUE(m_body.contains(QByteArray(R"(name="files"; filename=")") + c.sent.toUtf8() + "\"\r\n"));
    }
}

TEST_F(UploadCalls, StreamingAndCropUploads)
{
    ImageEntity image;
    image.uuid = QStringLiteral("44444444-4444-4444-8444-444444444444");
    image.fileName = QStringLiteral("portrait.jpeg");
    // The source ends in .jpg and the user's name in .jpeg. The sent name takes .jpeg from the
    // user's name, while the type image/jpeg belongs to the source file.
    image.fullPath = writePicture(QStringLiteral("portrait-source.jpg"), QSize(50, 40));
    auto streaming = run(files->uploadFilesStreaming({image}));
    ASSERT_TRUE(streaming->value) << streaming->serviceError().toStdString();
    const QList<FormPart> streamed = sentParts(QStringLiteral("file-streaming/upload-streaming"));
    // This upload sends the file alone; there is no add-on key part in front of it.
    ASSERT_EQ(streamed.size(), 1);
    EXPECT_EQ(streamed[0].fileName, QStringLiteral("44444444-4444-4444-8444-444444444444.jpeg"));
    EXPECT_EQ(streamed[0].contentType, QByteArray("image/jpeg"));

    QList<CropPartEntity> crops(3);
    crops[0].uuid = QStringLiteral("crop-a");
    // The bytes are no complete picture, and the test does not need one: crops go out from memory
    // just as they are, named by uuid with .png and typed image/png.
    crops[0].cropBytes = QByteArray("\x89PNG-face");
    crops[1].uuid = QStringLiteral("crop-b"); // no bytes: left out
    crops[2].uuid = QStringLiteral("crop-c");
    crops[2].cropBytes = QByteArray("\x89PNG-body");
    auto cropped = run(files->uploadCropFromPerson(crops));
    ASSERT_TRUE(cropped->value) << cropped->serviceError().toStdString();
    const QList<FormPart> sent = sentParts(QStringLiteral("files/upload-crop-data"));
    // Three crops went in and two parts come out; the order of the remaining ones is kept, so
    // crop-c moves up to second place.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].fileName, QStringLiteral("crop-a.png"));
    EXPECT_EQ(sent[0].contentType, QByteArray("image/png"));
    EXPECT_EQ(sent[0].body.toByteArray(), QByteArray("\x89PNG-face"));
    EXPECT_EQ(sent[1].fileName, QStringLiteral("crop-c.png"));
    EXPECT_EQ(cropped->value->files->at(1).originalName, QStringLiteral("crop-c.png"));
    const auto request = service().requestsTo(QStringLiteral("files/upload-crop-data"))[0];
    // The add-on upload sends the app-version header, the crop upload does not.
    EXPECT_FALSE(request.hasHeader("app-version"));

    service().clearRequestLog();
    // With its only crop left out, the form has no parts. The call still sends it and succeeds, so
    // a caller gets a reply here and not an error.
    auto none = run(files->uploadCropFromPerson({crops[1]}));
    EXPECT_TRUE(none->value) << "the empty form is sent all the same";
    EXPECT_EQ(service().requestsTo(QStringLiteral("files/upload-crop-data")).size(), 1);
}

TEST_F(UploadCalls, AFileThatCannotBeReadFailsAsUnexpectedBeforeAnyRequest)
{
    auto gone = ImageModel::create(QStringLiteral("55555555-5555-4555-8555-555555555555"));
    // A path in the test folder at which no file was ever written.
    gone->fullPath = folder.filePath(QStringLiteral("deleted.png"));
    auto outcome = run(files->uploadFilesAddons({gone}, QStringLiteral("upscale")));
    EXPECT_TRUE(outcome->serviceError().startsWith(QStringLiteral("Unexpected error occurred: ")))
        << outcome->serviceError().toStdString();
    // The file is read before anything is sent, so the service sees no request, not even a broken
    // one.
    EXPECT_TRUE(service().requestLog().isEmpty());

    // The same unreadable file now gives the token error and not the file error, which shows that
    // the token is checked first.
    store.remove(QStringLiteral("token"));
    auto noToken = run(files->uploadFilesAddons({gone}, QStringLiteral("upscale")));
    ASSERT_TRUE(noToken->errorAs<ZExceptions>());
    EXPECT_EQ(noToken->errorAs<ZExceptions>()->code, QStringLiteral("login-token-notfound"));
}

// One scripted refusal: the status, body and type the service sends, and the message and code the
// exception should then carry.
struct RequestErrorCase {
    const char* name;
    int status;
    QByteArray body;
    QByteArray type;
    QString message;
    std::optional<QString> code;
};

TEST_F(UploadCalls, RefusalsBecomeZExceptionsWithTheStatusAsCode)
{
    const QString source = writePicture(QStringLiteral("a.png"), QSize(8, 8));
    auto image = ImageModel::create(QStringLiteral("66666666-6666-4666-8666-666666666666"));
    image->fullPath = source;
    // Only this key has a translation; the first case below uses another key and therefore falls
    // back to the server's own message.
    translations.insert(QStringLiteral("error.file.known"), QStringLiteral("Translated refusal"));

    // The message comes from the translated key if there is one, then from the error object, the
    // top-level message or the error text. A body that is not JSON gives a general text with the
    // status. The code is the HTTP status each time, never the number in the body: 413 and not
    // 4130.
    const RequestErrorCase cases[] = {
        {"413 with an error object whose key is unknown", 413,
         R"({"success":false,"error":{"code":4130,"message":"The file is too large","i18nKey":"error.file.unknown"}})",
         "application/json", QStringLiteral("The file is too large"), QStringLiteral("413")},
        {"translated key wins", 422,
         R"({"success":false,"error":{"code":1,"message":"raw","i18nKey":"error.file.known"}})", "application/json",
         QStringLiteral("Translated refusal"), QStringLiteral("422")},
        {"400 with only a message", 400, R"({"message":"Bad form"})", "application/json", QStringLiteral("Bad form"),
         QStringLiteral("400")},
        {"an error text", 409, R"({"error":"Already uploaded"})", "application/json",
         QStringLiteral("Already uploaded"), QStringLiteral("409")},
        {"502 with a text body", 502, "<html>Bad gateway</html>", "text/html", QStringLiteral("Server Error (502)"),
         QStringLiteral("502")},
    };
    for (const RequestErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script serves one request, so each round gets its own refusal and nothing is left
        // over for the next.
        service().scriptRaw(QStringLiteral("file-streaming/upload-addons"), c.status, c.body, c.type, 1);
        auto outcome = run(files->uploadFilesAddons({image}, QStringLiteral("upscale")));
        const auto error = outcome->errorAs<ZExceptions>();
        // Asserted, because the lines below read the exception; without one they would access an
        // empty optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->code, c.code);
    }
    // The raw body is still logged although the user's message leaves it out.
    EXPECT_TRUE(logged(QStringLiteral("API trả lỗi: 502 => <html>Bad gateway</html>")));
    EXPECT_TRUE(logged(QStringLiteral("[upload-addons] fail in 0ms status=502 type=")));
}

TEST_F(UploadCalls, FailuresWithoutAReplyReadByTheirCause)
{
    const QString source = writePicture(QStringLiteral("b.png"), QSize(8, 8));
    auto image = ImageModel::create(QStringLiteral("77777777-7777-4777-8777-777777777777"));
    image->fullPath = source;

    // Maintenance stops the request before it is sent, while online.
    maintenanceActive = true;
    // The flag is read when the call is made, so setting the member is enough; the client does not
    // have to be rebuilt.
    auto stopped = run(files->uploadFilesAddons({image}, QStringLiteral("upscale")));
    ASSERT_TRUE(stopped->errorAs<ZExceptions>());
    EXPECT_EQ(stopped->errorAs<ZExceptions>()->message, QStringLiteral("Something went wrong."));
    // No reply arrived, so there is no status to use as code, and the code stays empty.
    EXPECT_FALSE(stopped->errorAs<ZExceptions>()->code);
    // Switched off again, or the following calls would stop at maintenance and never reach the
    // network.
    maintenanceActive = false;

    // Offline: the service cannot be reached and the monitor says so.
    const RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    // From here on the client talks to a port that refuses connections. The base address has to be
    // set back before the last part, which needs the real service.
    client->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.port())));
    connected = false;
    auto offline = run(files->uploadFilesAddons({image}, QStringLiteral("upscale")));
    ASSERT_TRUE(offline->errorAs<ZExceptions>());
    EXPECT_EQ(offline->errorAs<ZExceptions>()->message, QStringLiteral("No Internet Connection"));
    EXPECT_FALSE(offline->errorAs<ZExceptions>()->code);
    // The refusal is the same as before and only the monitor's answer changes, so the different
    // message depends on that answer alone.
    connected = true;
    auto refused = run(files->uploadFilesAddons({image}, QStringLiteral("upscale")));
    ASSERT_TRUE(refused->errorAs<ZExceptions>());
    EXPECT_EQ(refused->errorAs<ZExceptions>()->message,
              QStringLiteral("Unable to connect to the server. Please check your network connection and try again."));

    // Online, but the service never answers: the upload's receive time-out.
    client->setBaseUrl(service().baseUrl());
    service().setStalled(QStringLiteral("file-streaming/upload-addons"));
    // Started without waiting, because the clock has to be moved while the call is still open.
    auto held = start(files->uploadFilesAddons({image}, QStringLiteral("upscale")));
    // Waits until the service holds the request, so that the time-out under test is the one for
    // the reply and not one for connecting.
    ASSERT_TRUE(waitUntil([&] { return service().stalledCount() == 1; }));
    ASSERT_TRUE(catchUpWithTheNetwork(*client)); // the client knows its body went out
    // One millisecond past the client's ordinary receive time-out; an upload that used that limit
    // would be failing now.
    clock.advance(HttpClient::kReceiveTimeoutMs + 1);
    EXPECT_FALSE(held->done) << "uploads wait longer than the connection's 60 s";
    // This comes on top of the first step, so the total is past the upload's own limit wherever in
    // the exchange its timer began.
    clock.advance(HttpClient::kUploadTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return held->done; }));
    ASSERT_TRUE(held->errorAs<ZExceptions>());
    EXPECT_EQ(held->errorAs<ZExceptions>()->message,
              QStringLiteral("Unable to connect to the server. Please check your network connection and try again."));
    // With no reply there is neither status nor body, and the log writes both as null.
    EXPECT_TRUE(logged(QStringLiteral("status=null type=")));
    EXPECT_TRUE(logged(QStringLiteral("body=(null) message=")));
}

TEST(UploadElapsedText, ReadsInMillisecondsSecondsOrMinutes)
{
    EXPECT_EQ(FileRepository::elapsedText(850), QStringLiteral("850ms"));
    // From one second on the text has two decimals with the exact milliseconds in brackets: 1234
    // ms reads 1.23s.
    EXPECT_EQ(FileRepository::elapsedText(1234), QStringLiteral("1.23s (1234ms)"));
    // 75300 ms are one minute and 15300 ms left over, hence 1m 15.3s.
    EXPECT_EQ(FileRepository::elapsedText(75300), QStringLiteral("1m 15.3s (75300ms)"));
    // Exactly 60000 ms already reads as minutes and not as 60 seconds.
    EXPECT_EQ(FileRepository::elapsedText(60000), QStringLiteral("1m 0.0s (60000ms)"));
    // Only what follows the last dot counts, and its case is kept: a.tar.GZ gives .GZ.
    EXPECT_EQ(FileRepository::extensionOf(QStringLiteral("a.tar.GZ")), QStringLiteral(".GZ"));
    // A dot at the very start marks a hidden file and does not begin an extension.
    EXPECT_EQ(FileRepository::extensionOf(QStringLiteral(".hidden")), QString());
    EXPECT_EQ(FileRepository::uploadName(QStringLiteral("u"), std::nullopt), QStringLiteral("u"));
}

} // namespace
