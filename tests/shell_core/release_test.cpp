#include "core/clock.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/temp_dir.h"
#include "utils/network/http_client.h"
#include "utils/storage/key_value_store.h"
#include "utils/version/app_repository.h"
#include "utils/version/app_update_utils.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

QJsonObject fullRelease()
{
    return {
        {"id", "rel-42"},
        {"platform", "windows"},
        {"channel", "stable"},
        {"version", "1.22.0"},
        {"build_number", "120"},
        {"download_url", "https://d.example.test/Zarvi-1.22.0.exe"},
        {"file_name", "Zarvi-1.22.0.exe"},
        {"file_size_bytes", 73400320},
        {"checksum_sha256", "ab12"},
        {"min_os_version", "10.0.19041"},
        {"app_notes", QJsonObject{{"en", "Faster exports"}, {"vi", QString::fromUtf8("Xuất ảnh nhanh hơn")}}},
        {"metadata", QJsonObject{{"mandatory", false}}},
        {"is_active", true},
        {"released_at", "2026-02-01T08:00:00Z"},
        {"created_at", "2026-01-31 10:00:00Z"},
        {"updated_at", "2026-02-01T08:00:00.250+07:00"},
    };
}

class ReleaseModelTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override { Clock::setInstance(nullptr); }
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
};

TEST_F(ReleaseModelTest, ReadsEveryMember)
{
    const AppReleaseModel release = AppReleaseModel::fromJson(fullRelease());
    EXPECT_EQ(release.id, "rel-42");
    EXPECT_EQ(release.channel, "stable");
    EXPECT_EQ(release.buildNumber, "120");
    EXPECT_EQ(release.fileName, QStringLiteral("Zarvi-1.22.0.exe"));
    EXPECT_EQ(release.fileSizeBytes, 73400320);
    EXPECT_EQ(release.minOsVersion, QStringLiteral("10.0.19041"));
    EXPECT_EQ(release.appNotes.value("en").toString(), "Faster exports");
    EXPECT_TRUE(release.isActive);
    EXPECT_EQ(release.releasedAt.toUTC(), QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(release.createdAt.toUTC(), QDateTime(QDate(2026, 1, 31), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(release.updatedAt.toUTC(), QDateTime(QDate(2026, 2, 1), QTime(1, 0, 0, 250), Qt::UTC));
}

TEST_F(ReleaseModelTest, AbsentAndNullMembersTakeTheirDefaults)
{
    QJsonObject json{{"id", "r"},
                     {"version", "1.0.0"},
                     {"file_size_bytes", QJsonValue()},
                     {"app_notes", QJsonValue()},
                     {"is_active", QJsonValue()},
                     {"released_at", QJsonValue()}};
    const AppReleaseModel release = AppReleaseModel::fromJson(json);
    EXPECT_EQ(release.platform, "");
    EXPECT_EQ(release.fileName, std::nullopt);
    EXPECT_EQ(release.fileSizeBytes, std::nullopt);
    EXPECT_TRUE(release.appNotes.isEmpty());
    EXPECT_FALSE(release.isActive);
    EXPECT_EQ(release.releasedAt, clock.now());
    EXPECT_EQ(release.updatedAt, clock.now());
    const AppReleaseModel none = AppReleaseModel::empty();
    EXPECT_TRUE(none.id.isEmpty() && none.version.isEmpty() && !none.isActive && !none.fileSizeBytes);
    EXPECT_EQ(none.createdAt, clock.now());
}

TEST_F(ReleaseModelTest, AMemberOfAnotherTypeMeansNoRelease)
{
    const struct {
        const char* member;
        QJsonValue value;
    } cases[] = {
        {"id", 42},
        {"version", 1.22},
        {"build_number", 120},
        {"download_url", QJsonArray{}},
        {"file_name", false},
        {"file_size_bytes", "73400320"},
        {"file_size_bytes", 12.5},
        {"checksum_sha256", QJsonObject{}},
        {"app_notes", "notes"},
        {"metadata", QJsonArray{}},
        {"is_active", "true"},
        {"is_active", 1},
        {"released_at", "yesterday"},
        {"created_at", 1700000000},
        {"updated_at", "2026-13-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        QJsonObject json = fullRelease();
        json.insert(QLatin1String(c.member), c.value);
        EXPECT_THROW(AppReleaseModel::fromJson(json), ReleaseFormatError) << c.member;
        const QJsonObject reply{{"success", true}, {"data", json}};
        EXPECT_EQ(AppUpdateUtils::evaluate("1.21.1", AppRepository::releaseFromReply(reply)).status,
                  AppUpdateStatus::unavailable)
            << c.member;
    }
}

TEST_F(ReleaseModelTest, ReplyEnvelope)
{
    const struct {
        QJsonValue body;
        bool release;
    } cases[] = {
        {QJsonObject{{"success", true}, {"data", fullRelease()}}, true},
        {QJsonObject{{"success", false}, {"data", fullRelease()}}, false},
        {QJsonObject{{"success", "true"}, {"data", fullRelease()}}, false},
        {QJsonObject{{"success", 1}, {"data", fullRelease()}}, false},
        {QJsonObject{{"success", true}, {"data", QJsonArray{fullRelease()}}}, false},
        {QJsonObject{{"success", true}}, false},
        {QJsonArray{}, false},
        {QJsonValue("<html>"), false},
        {QJsonValue(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!AppRepository::releaseFromReply(c.body).id.isEmpty(), c.release);
}

// The release lookup through the application's REST client, against the
// local photo service.
class ReleaseLookupTest : public test::LocalServiceFixture {
protected:
    void SetUp() override
    {
        LocalServiceFixture::SetUp();
        ASSERT_TRUE(store.open(dir.path()));
        client.setBaseUrl(service().baseUrl());
        client.setStore(&store);
    }
    AppReleaseModel fetch()
    {
        AppRepository repository(&store, AppRepository::httpClientTransport(client));
        return QCoro::waitFor(repository.fetchLatestRelease());
    }

    test::TempDir dir;
    KeyValueStore store;
    HttpClient client;
};

TEST_F(ReleaseLookupTest, AsksForTheStableWindowsReleaseWithTheToken)
{
    store.write("token", "tok-abc");
    service().script("app/releases/latest", 200, QJsonObject{{"success", true}, {"data", fullRelease()}});
    const AppReleaseModel release = fetch();
    EXPECT_EQ(release.id, "rel-42");
    EXPECT_EQ(AppUpdateUtils::evaluate("1.21.1", release).status, AppUpdateStatus::updateAvailable);

    const QList<local_service::LoggedRequest> requests = service().requestsTo("app/releases/latest");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query.queryItemValue("platform"), "windows");
    EXPECT_EQ(requests[0].query.queryItemValue("channel"), "stable");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-abc");
}

TEST_F(ReleaseLookupTest, WorksWithoutATokenAndNeverFails)
{
    service().script("app/releases/latest", 200, QJsonObject{{"success", true}, {"data", fullRelease()}}, 1);
    EXPECT_EQ(fetch().id, "rel-42");
    EXPECT_FALSE(service().requestsTo("app/releases/latest").first().hasHeader("Authorization"));

    QJsonObject numericBuild = fullRelease();
    numericBuild.insert("build_number", 120);
    const struct {
        int status;
        QJsonValue body;
    } failures[] = {
        {500, QJsonObject{{"success", false}, {"error", QJsonObject{{"code", 1}, {"message", "boom"}}}}},
        {404, QJsonValue()},
        {200, QJsonObject{{"success", false}}},
        {200, QJsonObject{{"success", true}, {"data", numericBuild}}},
        {200, QJsonArray{1, 2}},
    };
    for (const auto& failure : failures) {
        service().script("app/releases/latest", failure.status, failure.body, 1);
        const AppReleaseModel release = fetch();
        EXPECT_TRUE(release.id.isEmpty()) << failure.status;
        EXPECT_EQ(AppUpdateUtils::evaluate("1.21.1", release).status, AppUpdateStatus::unavailable);
    }

    // The service is gone: still no failure.
    client.close();
    EXPECT_TRUE(fetch().id.isEmpty());
}

} // namespace
} // namespace zarvi
