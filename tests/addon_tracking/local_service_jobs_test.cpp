// The local service's jobs as a newcomer's run sees them: they run by
// themselves at the set pace and their result picture is made from the
// picture uploaded for them.
#include "tests/addon_tracking/tracker_support.h"
#include "tools/local_service/result_pictures.h"
#include "tools/local_service/status_publisher.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace zarvi;
using namespace zarvi::test;
using local_service::JobRunner;

namespace {

// The tests send a picture up with one helper and bring the result back with the other, so both
// directions pass through the service instead of reading its files.
class LocalServiceJobs : public ServiceCallsTest {
protected:
    // A picture of two halves (so a resize that loses detail shows).
    QString uploadPicture(const QString& addonKey)
    {
        // The expected sizes in the first test are multiples of this 40 by 30, so both must change
        // together.
        QImage picture(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, x < 20 ? qRgb(30, 90, 200) : qRgb(220, 220, 220));
        const QString path = folder.filePath(addonKey + QStringLiteral("-source.png"));
        EXPECT_TRUE(picture.save(path, "PNG"));
        auto image = ImageModel::create(QStringLiteral("4a0c9b1e-7f2a-4c56-9a57-0d4f2d0c7a12"), std::nullopt,
                                        QStringLiteral("photo.png"));
        // The upload takes its content from this path, so the picture has to be saved before.
        image->fullPath = path;
        auto outcome = run(files->uploadFilesAddons({image}, addonKey));
        EXPECT_TRUE(outcome->value && outcome->value->files && !outcome->value->files->isEmpty());
        return outcome->value->files->first().id.value_or(QString());
    }
    QImage fetched(const QString& address)
    {
        // Drops the leading slash, as get() takes a path without one: "/a/b.png" becomes
        // "a/b.png".
        const HttpReply reply = get(QUrl(address).path().mid(1));
        EXPECT_EQ(reply.status, 200) << address.toStdString();
        // Data that is no PNG gives a null image, which the caller has to check for.
        return QImage::fromData(reply.raw, "PNG");
    }
};

TEST_F(LocalServiceJobs, TheResultIsMadeFromTheUploadAtTheSizeTheAddonImplies)
{
    struct Case {
        QString key;
        QJsonObject options;
        QSize size;
    };
    // From 40 by 30, a scale of 2 gives 80 by 60 and "4x" gives 160 by 120; an addon without a
    // scale keeps the size.
    const QList<Case> cases{
        {"upscale", {{"scale", 2}}, QSize(80, 60)},
        {"upscale", {{"scale", "4x"}}, QSize(160, 120)},
        {"portrait", {}, QSize(40, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.key + " " + QString::number(c.size.width())).toStdString());
        const QString fileId = uploadPicture(c.key);
        QJsonObject options = c.options;
        options.insert(QStringLiteral("file_id"), fileId);
        const QString id = state().startProcess(c.key, options, fileId, QString(), true).id;
        // Takes the job to its end at once, so the status can be read on the next lines without
        // waiting.
        JobRunner::of(service()).finish(id);
        const local_service::ServiceState::Process* process = state().process(id);
        ASSERT_TRUE(process);
        ASSERT_EQ(process->status, QStringLiteral("success"));
        const QImage result = fetched(process->resultUrl);
        ASSERT_FALSE(result.isNull());
        EXPECT_EQ(result.size(), c.size);
        // Before and after truly differ, and the picture is the upload's:
        // its left half stays bluer than its right half.
        const QRgb left = result.pixel(result.width() / 4, result.height() / 4);
        const QRgb right = result.pixel(result.width() * 3 / 4, result.height() / 4);
        EXPECT_GT(qBlue(left) - qRed(left), qBlue(right) - qRed(right));
        if (c.key != QLatin1String("upscale")) {
            EXPECT_NE(left, qRgb(30, 90, 200)) << "a visible tone change";
            // The key written in the bottom-left corner: white dots on a dark band.
            int white = 0;
            // For 40 by 30 this covers rows 20 to 29 and columns 0 to 29. The upload's brightest
            // colour is 220, so pure white must come from the writing.
            for (int y = result.height() * 2 / 3; y < result.height(); ++y)
                for (int x = 0; x < result.width() / 2 + 10 && x < result.width(); ++x)
                    white += result.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
            EXPECT_GT(white, 0);
        }
    }
}

TEST_F(LocalServiceJobs, AnUpscaleFactorIsReadInEachSpelling)
{
    // Numbers and text count alike, in either case of the letter. Unreadable text, a null value
    // and the out-of-range 100 fall back to 2.
    const QList<QPair<QJsonValue, int>> table{{2, 2},  {4, 4}, {"4x", 4}, {"2X", 2}, {"huge", 2}, {QJsonValue(), 2},
                                              {100, 2}};
    for (const auto& [value, factor] : table)
        EXPECT_EQ(local_service::upscaleFactor(QJsonObject{{"scale", value}}), factor);
}

TEST_F(LocalServiceJobs, APacedJobPublishesRisingProgressAndEndsByItself)
{
    const std::optional<BrokerAddress> broker = suiteBroker();
    // Fails instead of skipping, and returns, so the broker is set wherever it is dereferenced
    // below.
    if (!broker)
        GTEST_FAIL() << "no suite broker (ZARVI_TEST_AMQP_URL unset): run the suite through scripts/test, which starts one";
    local_service::StatusPublisher& publisher = service().statusPublisher();
    publisher.setBroker(broker->url);
    // The fixture's own address makes the queue name differ from that of another test alive at the
    // same time.
    publisher.setUserId(QStringLiteral("paced-") + QString::number(quintptr(this)));
    JobRunner::of(service()).setPace(0); // each step on the next turn of the event loop
    // These switches shape the expected list below: the capital letter in "Processing" and the
    // second "success" at its end.
    JobRunner::of(service()).setSwitches({.processingCapitalised = true, .secondSuccess = true});
    const QString id = state().startProcess(QStringLiteral("portrait"), {}, QString(), QString(), true).id;
    // finish() is not called here; the job has to get to its end through the event loop alone.
    ASSERT_TRUE(waitUntil([&] { return state().process(id)->status == QLatin1String("success"); }));
    QStringList statuses;
    QList<double> progress;
    for (const auto& sent : publisher.sent()) {
        // Messages for another queue would add entries to the list and break the exact comparison.
        if (sent.queue != id)
            continue;
        const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
        statuses.append(body.value(QStringLiteral("status")).toString());
        progress.append(body.value(QStringLiteral("progress")).toDouble());
    }
    EXPECT_EQ(statuses, (QStringList{"pending", "Processing", "Processing", "Processing", "success", "success"}));
    // Equal neighbours count as sorted, so the second success may repeat the progress of the
    // first.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), 100.0);
    // Both queues are removed, the job's and the user's, so they do not pile up on the broker that
    // the suite shares.
    for (const QString& queue : {id, publisher.userId()})
        broker_ops::remove(*broker, queue);
}

} // namespace
