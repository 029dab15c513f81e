// The local service's activity log, as the run command keeps it: a line per
// request with its method, path, status and time, a line per job step, and
// never a password, a token or a query.
#include "tests/local_service/picture_calls.h"
#include "tools/local_service/auth_state.h"

#include <QRegularExpression>

namespace zarvi::test {
namespace {

// Signs in, uploads a picture, runs one upscale job and asks for an unknown route, while a
// callback collects the activity lines the service writes. The test then reads the collected lines
// in three ways: each must have the shape of a request or of a job step, the expected requests and
// steps must be among them, and no secret may appear in the joined text. The callback is set
// before the test body runs, so the sign-in is already logged.
class ActivityLog : public PictureCallsFixture {
protected:
    void SetUp() override
    {
        PictureCallsFixture::SetUp();
        service().setActivityLog([this](const QString& line) { lines.append(line); });
    }
    // The expression is searched for inside a line, not matched against the whole of it, so
    // callers write their own ^ and $.
    QStringList matching(const QString& pattern) const
    {
        return lines.filter(QRegularExpression(pattern));
    }
    QStringList lines;
};

TEST_F(ActivityLog, NamesEachRequestAndJobStepAndNoSecret)
{
    const HttpReply signedIn =
        post(QStringLiteral("auth/signin"),
             QJsonObject{{QStringLiteral("email"), QString::fromLatin1(local_service::AuthState::kDemoEmail)},
                         {QStringLiteral("password"), QString::fromLatin1(local_service::AuthState::kDemoPassword)}});
    ASSERT_EQ(signedIn.status, 200);
    const QString token = signedIn.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("access_token")).toString();
    // An empty string is contained in every string, so an empty token would fail the search for
    // secrets below for the wrong reason.
    ASSERT_FALSE(token.isEmpty());
    const Upload uploaded = upload(QStringLiteral("upscale"), QStringLiteral("photo.png"),
                                   encoded(quarters(QSize(40, 30)), "PNG"));
    const Download result = runOneRow(QStringLiteral("upscale"),
                                      QJsonObject{{QStringLiteral("image_url"), uploaded.url},
                                                  {QStringLiteral("file_id"), uploaded.fileId},
                                                  {QStringLiteral("scale"), 2}});
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(get(QStringLiteral("no-such-route?token=query-secret")).status, 404);

    // Fits a line such as "GET /health 200 0.4 ms". \S+ would let a query through, so the count
    // for /no-such-route below checks that separately: it wants a space right after the path.
    const QString request = QStringLiteral(R"(^(GET|POST|PUT|PATCH|DELETE) /\S+ \d{3} \d+\.\d ms$)");
    const QString step = QStringLiteral(R"(^job \S+ upscale: \S+ \d+%( error \S+)?$)");
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QRegularExpression(request)) || line.contains(QRegularExpression(step)))
            << line.toStdString();
    EXPECT_EQ(matching(QStringLiteral("^POST /auth/signin 200 ")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(matching(QStringLiteral("^POST /file-streaming/upload-addons 200 ")).size(), 1);
    EXPECT_EQ(matching(QStringLiteral("^POST /ai-addons/upscale 200 ")).size(), 1);
    // Only a lower bound, as the number of lookups depends on how often the job is asked about.
    EXPECT_GE(matching(QStringLiteral("^GET /ai/get-image-process/\\S+ 200 ")).size(), 1);
    EXPECT_EQ(matching(QStringLiteral("^GET /no-such-route 404 ")).size(), 1);
    // The job from its start to its end.
    EXPECT_EQ(matching(QStringLiteral("^job \\S+ upscale: pending 0%$")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_GE(matching(QStringLiteral("^job \\S+ upscale: processing \\d+%$")).size(), 1);
    EXPECT_EQ(matching(QStringLiteral("^job \\S+ upscale: success 100%$")).size(), 1);

    const QString all = lines.join('\n');
    // The token is the one this sign-in returned, and query-secret was sent in the address of the
    // unknown route.
    for (const QString& secret : {QString::fromLatin1(local_service::AuthState::kDemoPassword), token,
                                  QStringLiteral("local-test-token"), QStringLiteral("query-secret")})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
}

} // namespace
} // namespace zarvi::test
