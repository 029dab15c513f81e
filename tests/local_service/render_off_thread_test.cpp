// The service makes pictures on its workers, never on the thread that
// serves HTTP: while a result, a thumbnail or an export conversion is being
// made, every other request is answered, and the picture's own answer
// follows once it is made. The workers are held at their start to see it.
#include "tests/local_service/picture_calls.h"
#include "tests/support/wait.h"
#include "tools/local_service/render_queue.h"
#include "tools/local_service/service_state.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

namespace zarvi::test {
namespace {

// Result and thumbnail are GETs on a finished job's picture; exportConversion is a form post that
// carries its own picture and needs no job.
enum class Work { result, thumbnail, exportConversion };

struct WorkCase {
    const char* name;
    Work work;
    QSize expected; // of the picture answered, from a 150x100 upload
};

void PrintTo(const WorkCase& c, std::ostream* out)
{
    *out << c.name;
}

class PicturesOffTheServingThread : public PictureCallsFixture, public ::testing::WithParamInterface<WorkCase> {
protected:
    // Reaches into the running service's state, so a test can hold its workers and read their
    // counts directly.
    local_service::RenderQueue& renders() { return local_service::ServiceState::of(service()).renders(); }

    // The address of a finished upscale result of `picture`.
    QString finishedResult(const QImage& picture)
    {
        // Uploads, submits with scale 2 and looks the process up to its end, so a 150x100 picture
        // leads to a 300x200 result. An empty address means one of these steps failed.
        const Upload uploaded = upload(QStringLiteral("upscale"), QStringLiteral("photo.png"), encoded(picture, "PNG"));
        const HttpReply submitted = postJson(
            QStringLiteral("ai-addons/upscale"),
            QJsonObject{{QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("image_url"), uploaded.url},
                                                                        {QStringLiteral("file_id"), uploaded.fileId},
                                                                        {QStringLiteral("scale"), 2}}}}});
        processId = submitted.body.value(QStringLiteral("process_ids")).toArray().first().toString();
        return resultOf(processId);
    }

    // The editor's export of `png` as JPEG, left running.
    QNetworkReply* startExport(const QByteArray& png)
    {
        // Built by hand because postForm waits for its reply, while the test needs this one still
        // running.
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart format;
        format.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"format\""));
        format.setBody("jpg");
        form->append(format);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"files\"; filename=\"edited.png\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
        file.setBody(png);
        form->append(file);
        QNetworkRequest request(address(QStringLiteral("file-streaming/export")));
        request.setRawHeader("Authorization", "Bearer local-test-token");
        QNetworkReply* reply = network.post(request, form);
        // Keeps the form alive while it is sent and frees it with the reply, which finishDownload
        // later schedules for deletion.
        form->setParent(reply);
        return reply;
    }

    QString processId;
    // The base fixture's manager is private, so the export post needs its own. finishDownload
    // takes replies from either, as it touches only the reply.
    QNetworkAccessManager network;
};

TEST_P(PicturesOffTheServingThread, OtherRequestsAreAnsweredWhileAPictureIsMade)
{
    const WorkCase& c = GetParam();
    const QImage picture = quarters(QSize(150, 100));
    QString resultUrl;
    if (c.work != Work::exportConversion) {
        resultUrl = finishedResult(picture);
        ASSERT_FALSE(resultUrl.isEmpty());
    }

    // From here on, picture work stops at its start. The job lookups are already over, so what
    // gets held next belongs to the slow request below.
    renders().setHeld(true);
    QNetworkReply* slow = nullptr;
    switch (c.work) {
    case Work::result:
        slow = startDownload(resultUrl);
        break;
    case Work::thumbnail:
        // mid(1) drops the leading slash, so a result path /a/b.png becomes 64x64/a/b.png on the
        // service, without a double slash.
        slow = startDownload(address(QStringLiteral("64x64/") + QUrl(resultUrl).path().mid(1)).toString());
        break;
    case Work::exportConversion:
        slow = startExport(encoded(picture, "PNG"));
        break;
    }
    // The work is on a worker, held there.
    ASSERT_TRUE(waitUntil([&] { return renders().heldCount() == 1; })) << "no picture work started";

    // Three kinds of request have to get through while the worker is held: a plain GET, one with a
    // token, and an upload. Each call waits for its answer, so a blocked serving thread shows up
    // here as a failure.
    EXPECT_EQ(get(QStringLiteral("health")).status, 200);
    EXPECT_EQ(getJson(QStringLiteral("ai-addons/quota")).status, 200);
    const Upload another =
        upload(QStringLiteral("prompt-edit"), QStringLiteral("other.png"), encoded(quarters(QSize(20, 20)), "PNG"));
    EXPECT_FALSE(another.fileId.isEmpty()) << "an upload is taken meanwhile";
    // Checked after the three answers, which gave the event loop time to deliver an early reply.
    // Held work still counts as running, so the count of 1 also shows that the upload started no
    // picture work.
    EXPECT_FALSE(slow->isFinished()) << "the picture's answer came before its work was done";
    EXPECT_EQ(renders().running(), 1);

    // Must come before finishDownload, which would otherwise wait for work that can't go on.
    renders().setHeld(false);
    const Download answered = finishDownload(slow);
    ASSERT_EQ(answered.status, 200) << answered.bytes.toStdString();
    // For a result or a thumbnail the answer is the picture itself; the export's answer is JSON
    // and needs a second GET.
    QByteArray picked = answered.bytes;
    if (c.work == Work::exportConversion) {
        // The export answers with the converted file's address.
        const QJsonObject file = QJsonDocument::fromJson(answered.bytes)
                                     .object()
                                     .value(QStringLiteral("data"))
                                     .toObject()
                                     .value(QStringLiteral("file"))
                                     .toObject();
        const Download converted = download(file.value(QStringLiteral("url")).toString());
        ASSERT_EQ(converted.status, 200);
        // Looks at the bytes, so a PNG merely renamed or relabelled as JPEG would fail.
        EXPECT_EQ(signatureFormat(converted.bytes), QByteArrayLiteral("jpeg"));
        picked = converted.bytes;
    }
    EXPECT_EQ(readerView(picked).second, c.expected);
    EXPECT_EQ(renders().running(), 0);
}

// Sizes follow from the 150x100 upload: scale 2 gives 300x200, and the export keeps 150x100. The
// thumbnail fits a 64x64 box by width, and its height of 64 * 200 / 300 = 42.67 is expected as 42,
// with the fraction dropped.
INSTANTIATE_TEST_SUITE_P(Work, PicturesOffTheServingThread,
                         ::testing::Values(WorkCase{"Result", Work::result, {300, 200}},
                                           WorkCase{"Thumbnail", Work::thumbnail, {64, 42}},
                                           WorkCase{"ExportConversion", Work::exportConversion, {150, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

class ResultRenders : public PictureCallsFixture {};

// Requests for one result while it is being made wait for the same work.
TEST_F(ResultRenders, RequestsForOneResultShareItsRender)
{
    local_service::RenderQueue& renders = local_service::ServiceState::of(service()).renders();
    // Held even before the upload, so the lookups below must reach success with no picture made:
    // the render belongs to the download, not to the job.
    renders.setHeld(true);
    const Upload uploaded =
        upload(QStringLiteral("prompt-edit"), QStringLiteral("photo.png"), encoded(quarters(QSize(90, 60)), "PNG"));
    const HttpReply submitted =
        postJson(QStringLiteral("ai-addons/prompt-edit"),
                 QJsonObject{{QStringLiteral("data"),
                              QJsonArray{QJsonObject{{QStringLiteral("image_url"), uploaded.url},
                                                     {QStringLiteral("file_id"), uploaded.fileId},
                                                     {QStringLiteral("prompt"), QStringLiteral("warmer")}}}}});
    const QString resultUrl =
        resultOf(submitted.body.value(QStringLiteral("process_ids")).toArray().first().toString());
    ASSERT_FALSE(resultUrl.isEmpty());
    // Both GETs are started before either is waited for, so they overlap on a result not yet made.
    QNetworkReply* one = startDownload(resultUrl);
    QNetworkReply* two = startDownload(resultUrl);
    // Both conditions are needed. With only one request arrived, a single running render would say
    // nothing about sharing.
    ASSERT_TRUE(waitUntil(
        [&] { return service().requestsTo(QUrl(resultUrl).path()).size() == 2 && renders.heldCount() == 1; }));
    EXPECT_EQ(renders.running(), 1) << "one render for both requests";
    renders.setHeld(false);
    const Download a = finishDownload(one);
    const Download b = finishDownload(two);
    ASSERT_EQ(a.status, 200);
    // Equal bytes alone wouldn't prove sharing, since two renders could match; the running count
    // above does that. This checks that both waiting requests get the full picture, at the
    // upload's own 90x60.
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(readerView(a.bytes).second, QSize(90, 60));
}

} // namespace
} // namespace zarvi::test
