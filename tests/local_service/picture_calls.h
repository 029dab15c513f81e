#pragma once
// The calls a signed-in client makes to the local service to get pictures
// made: uploads, JSON and form posts with a bearer token, process lookups
// until the end, and downloads with their content type. Blocking, for the
// tests only: each spins the event loop until its reply arrives.
#include "tests/support/local_service_fixture.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <ostream>

// Sizes and format names in failure messages as people read them.
inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << "x" << size.height();
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace zarvi::test {

struct Download {
    int status = 0;
    QByteArray contentType;
    QByteArray bytes;
};

struct Upload {
    QString fileId;
    QString url;
};

class PictureCallsFixture : public LocalServiceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A picture of `size` with four coloured quarters, so that resampling
    // and encoding have real content to work on.
    static QImage quarters(QSize size);
    static QByteArray encoded(const QImage& image, const char* format);

    // The calls go to `other` from now on (null: the fixture's service).
    void aimAt(local_service::LocalPhotoService* other) { m_target = other; }
    // `path` on the service the calls go to.
    QUrl address(const QString& path) const;

    // A GET with the bearer `token` (empty: the fixture's own).
    HttpReply getJson(const QString& path, const QString& token = {});
    // Uploads `bytes` as one add-on image ("file-streaming/upload-addons").
    Upload upload(const QString& addonKey, const QString& fileName, const QByteArray& bytes);
    HttpReply postJson(const QString& path, const QJsonObject& body);
    // A multipart form: text fields, then one file part named "files".
    HttpReply postForm(const QString& path, const QList<QPair<QString, QString>>& fields, const QString& fileName,
                       const QByteArray& bytes, const QByteArray& mimeType);
    // Looks the process up until it ends (each lookup moves it on); the
    // address of its first result picture, empty when it did not succeed.
    QString resultOf(const QString& processId);
    // Submits one row to "ai-addons/<addonKey>" and downloads its first
    // result; a failed submit or job fails the test.
    Download runOneRow(const QString& addonKey, const QJsonObject& row);
    Download download(const QString& url);
    // A GET left running, for a test to finish (finishDownload) later.
    class QNetworkReply* startDownload(const QString& url);
    Download finishDownload(class QNetworkReply* reply);

private:
    HttpReply finishJson(class QNetworkReply* reply);
    class QNetworkAccessManager* m_calls = nullptr;
    local_service::LocalPhotoService* m_target = nullptr;
};

// Expects every quarter of `result` to keep the colour it has in `source`,
// each channel within `tolerance`.
void expectSameQuarters(const QImage& result, const QImage& source, int tolerance);

// The format the bytes really are, from their signature: "jpeg", "png",
// "webp", or empty for anything else.
QByteArray signatureFormat(const QByteArray& bytes);
// The format and pixel size QImageReader finds in the bytes, told by
// content alone.
QPair<QByteArray, QSize> readerView(const QByteArray& bytes);

} // namespace zarvi::test
