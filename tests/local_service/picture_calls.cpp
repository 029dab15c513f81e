/*
 * Sends HTTP calls from tests to a local service and turns the answers into plain structs. The
 * JSON and form helpers build their addresses through address(), downloads take a complete
 * address, and one QNetworkAccessManager, alive from SetUp to TearDown, sends them. Apart from
 * startDownload, which hands back a running reply, the calls end in finishJson or finishDownload:
 * these wait, copy out status and body and schedule the reply for deletion, so its pointer must
 * not be used afterwards. runOneRow chains the steps of a job: submit, look up until it ends,
 * download. The free functions at the end judge pictures by pixels and bytes alone.
 */
#include "tests/local_service/picture_calls.h"

#include "tests/support/wait.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace zarvi::test {

namespace {

// startExport in render_off_thread_test.cpp spells out the same value, so the two have to change
// together.
const QByteArray kBearer = QByteArrayLiteral("Bearer local-test-token");

bool finished(QNetworkReply* reply)
{
    return waitUntil([reply] { return reply->isFinished(); });
}

// The colours at the middle of the four quarters of `image`.
QList<QRgb> quarterColours(const QImage& image)
{
    // Sampling points scale with the image, so pictures of different sizes can be compared. A
    // 150x100 image is read at (37,25), (112,25), (37,75) and (112,75), far from the quarter
    // borders where resampling blends colours.
    const int w = image.width(), h = image.height();
    return {image.pixel(w / 4, h / 4), image.pixel(3 * w / 4, h / 4), image.pixel(w / 4, 3 * h / 4),
            image.pixel(3 * w / 4, 3 * h / 4)};
}

} // namespace

void PictureCallsFixture::SetUp()
{
    LocalServiceFixture::SetUp();
    m_calls = new QNetworkAccessManager;
}

void PictureCallsFixture::TearDown()
{
    // Replies are children of their manager, so any left over go with it, before the base class
    // tears down its own part.
    delete m_calls;
    m_calls = nullptr;
    LocalServiceFixture::TearDown();
}

QImage PictureCallsFixture::quarters(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // QImage starts with uninitialised pixels, so the four fills must cover it all. They overlap
    // by one column and row and the later fill wins: at width 5 the left takes columns 0 to 2,
    // then the right paints 2 to 4.
    const int w = size.width(), h = size.height();
    painter.fillRect(0, 0, w / 2 + 1, h / 2 + 1, QColor(220, 40, 40));
    painter.fillRect(w / 2, 0, w - w / 2, h / 2 + 1, QColor(40, 180, 60));
    painter.fillRect(0, h / 2, w / 2 + 1, h - h / 2, QColor(40, 60, 200));
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 220, 60));
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

QByteArray PictureCallsFixture::encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QUrl PictureCallsFixture::address(const QString& path) const
{
    // QUrl::resolved treats a path without a leading slash as relative to the base address, and
    // leaves a complete address unchanged.
    return m_target ? m_target->baseUrl().resolved(QUrl(path)) : url(path);
}

HttpReply PictureCallsFixture::getJson(const QString& path, const QString& token)
{
    QNetworkRequest request(address(path));
    request.setRawHeader("Authorization", token.isEmpty() ? kBearer : "Bearer " + token.toLatin1());
    return finishJson(m_calls->get(request));
}

Upload PictureCallsFixture::upload(const QString& addonKey, const QString& fileName, const QByteArray& bytes)
{
    // The part is labelled image/png whatever the file name says. On a refused upload the missing
    // JSON keys read as empty values, so the caller gets empty strings besides the failed check.
    const HttpReply reply = postForm(QStringLiteral("file-streaming/upload-addons"),
                                     {{QStringLiteral("addon_key"), addonKey}}, fileName, bytes, "image/png");
    EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
    const QJsonObject file = reply.body.value(QStringLiteral("files")).toArray().first().toObject();
    return {file.value(QStringLiteral("id")).toString(), file.value(QStringLiteral("url")).toString()};
}

HttpReply PictureCallsFixture::postJson(const QString& path, const QJsonObject& body)
{
    QNetworkRequest request(address(path));
    request.setRawHeader("Authorization", kBearer);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return finishJson(m_calls->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

HttpReply PictureCallsFixture::postForm(const QString& path, const QList<QPair<QString, QString>>& fields,
                                        const QString& fileName, const QByteArray& bytes, const QByteArray& mimeType)
{
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        form->append(part);
    }
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"files\"; filename=\"%1\"").arg(fileName));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(mimeType));
    file.setBody(bytes);
    form->append(file);
    QNetworkRequest request(address(path));
    request.setRawHeader("Authorization", kBearer);
    QNetworkReply* reply = m_calls->post(request, form);
    // The form is read while the request is being sent, so it must live as long as the reply. As
    // the reply's child it is freed by the deleteLater() in finishJson.
    form->setParent(reply);
    return finishJson(reply);
}

Download PictureCallsFixture::runOneRow(const QString& addonKey, const QJsonObject& row)
{
    const HttpReply submitted =
        postJson(QStringLiteral("ai-addons/") + addonKey, QJsonObject{{QStringLiteral("data"), QJsonArray{row}}});
    EXPECT_EQ(submitted.status, 200) << submitted.raw.toStdString();
    const QString resultUrl =
        resultOf(submitted.body.value(QStringLiteral("process_ids")).toArray().first().toString());
    EXPECT_FALSE(resultUrl.isEmpty()) << "the " << addonKey.toStdString() << " job did not succeed";
    // The expectation above doesn't stop the function, so this return avoids a GET on an empty
    // address. The caller sees status 0.
    if (resultUrl.isEmpty())
        return {};
    return download(resultUrl);
}

QString PictureCallsFixture::resultOf(const QString& processId)
{
    // A lookup moves the process on; a handful more than it needs ends it.
    for (int lookup = 0; lookup < 10; ++lookup) {
        const HttpReply reply = getJson(QStringLiteral("ai/get-image-process/") + processId);
        const QJsonObject data = reply.body.value(QStringLiteral("data")).toObject();
        const QString status = data.value(QStringLiteral("status")).toString();
        // A success without a photo entry gives an empty string and records no failure here, so
        // callers check for it.
        if (status == QLatin1String("success"))
            return data.value(QStringLiteral("photo"))
                .toArray()
                .first()
                .toObject()
                .value(QStringLiteral("image_url"))
                .toString();
        // Any other status with a 200 means the process is still going, and the loop asks again at
        // once without a pause.
        if (reply.status != 200 || status == QLatin1String("failed") || status == QLatin1String("cancelled")) {
            ADD_FAILURE() << "process " << processId.toStdString()
                          << " ended without a result: " << reply.raw.toStdString();
            return {};
        }
    }
    ADD_FAILURE() << "process " << processId.toStdString() << " did not end";
    return {};
}

Download PictureCallsFixture::download(const QString& address)
{
    return finishDownload(startDownload(address));
}

QNetworkReply* PictureCallsFixture::startDownload(const QString& address)
{
    // No bearer token is sent, and the address is not resolved against the service, so it must be
    // complete.
    return m_calls->get(QNetworkRequest(QUrl(address)));
}

Download PictureCallsFixture::finishDownload(QNetworkReply* reply)
{
    // ASSERT_TRUE needs a function returning void, so after a timeout the code goes on. A reply
    // that has no status yet gives an invalid QVariant, which toInt() turns into 0.
    EXPECT_TRUE(finished(reply)) << "no reply for " << reply->url().toString().toStdString();
    Download result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.bytes = reply->readAll();
    reply->deleteLater();
    return result;
}

HttpReply PictureCallsFixture::finishJson(QNetworkReply* reply)
{
    EXPECT_TRUE(finished(reply)) << "no reply from the local service";
    HttpReply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.raw = reply->readAll();
    // A body that isn't a JSON object becomes an empty object; raw keeps the text for failure
    // messages.
    result.body = QJsonDocument::fromJson(result.raw).object();
    reply->deleteLater();
    return result;
}

void expectSameQuarters(const QImage& result, const QImage& source, int tolerance)
{
    // This leaves only this function, not the calling test. It guards the pixel reads below, which
    // need a real image.
    ASSERT_FALSE(result.isNull());
    const QList<QRgb> got = quarterColours(result);
    const QList<QRgb> want = quarterColours(source);
    for (int i = 0; i < 4; ++i) {
        // The worst channel decides: (214,43,41) against (220,40,40) differs by 6, 3 and 1, so it
        // passes at tolerance 6 and fails at 5.
        const int off = std::max({std::abs(qRed(got[i]) - qRed(want[i])), std::abs(qGreen(got[i]) - qGreen(want[i])),
                                  std::abs(qBlue(got[i]) - qBlue(want[i]))});
        EXPECT_LE(off, tolerance) << "quarter " << i << ": #" << std::hex << (got[i] & 0xffffff) << " instead of #"
                                  << (want[i] & 0xffffff);
    }
}

QByteArray signatureFormat(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray::fromHex("ffd8ff")))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith(QByteArray::fromHex("89504e470d0a1a0a")))
        return QByteArrayLiteral("png");
    // RIFF is a container shared with other formats such as WAV, so the type at offset 8 has to
    // match too. Bytes 4 to 7 hold a length and are skipped.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return {};
}

QPair<QByteArray, QSize> readerView(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Makes the reader test the content itself, without relying on a format name. Unreadable bytes
    // give an empty format and an invalid size.
    reader.setDecideFormatFromContent(true);
    return {reader.format(), reader.size()};
}

} // namespace zarvi::test
