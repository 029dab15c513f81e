#include "config/app_config.h"
#include "config/firebase_config.h"
#include "tests/shell_core/shell_hooks_fixture.h"
#include "tests/support/temp_dir.h"
#include "utils/storage/key_value_store.h"

#include <gtest/gtest.h>

namespace zarvi {
namespace {

BuildSettings settings(const QString& environment, QHash<QString, QString> values = {})
{
    return BuildSettings{environment, std::move(values)};
}

TEST(AppEnvironmentTest, NamesMapToEnvironments)
{
    const struct {
        const char* name;
        AppEnvironment expected;
    } cases[] = {
        {"dev", AppEnvironment::dev},         {"DEV", AppEnvironment::dev},   {"Development", AppEnvironment::dev},
        {"dEvElOpMeNt", AppEnvironment::dev}, {"prod", AppEnvironment::prod}, {"production", AppEnvironment::prod},
        {"staging", AppEnvironment::prod},    {"", AppEnvironment::prod},     {" dev", AppEnvironment::prod},
        {"develop", AppEnvironment::prod},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appEnvironmentFromString(QString::fromLatin1(c.name)), c.expected) << c.name;
}

TEST(AppConfigTest, EmptyBuildValueFallsBackToTheEnvironmentDefault)
{
    const AppConfig dev(settings("dev", {{"API_BASE_URL", ""}, {"CDN_HOST", "cdn.example.test"}}));
    EXPECT_EQ(dev.environment(), AppEnvironment::dev);
    EXPECT_EQ(dev.apiBaseUrl(), "http://127.0.0.1:8080/");
    EXPECT_EQ(dev.cdnHost(), "cdn.example.test");

    // Production has no built-in hosts or secrets: what is not given stays empty.
    const AppConfig prod(settings("", {{"API_BASE_URL", "https://api.example.test/"}}));
    EXPECT_EQ(prod.environment(), AppEnvironment::prod);
    EXPECT_EQ(prod.apiBaseUrl(), "https://api.example.test/");
    EXPECT_EQ(prod.thumbnailHost(), "");
    EXPECT_EQ(prod.googleClientSecret(), "");
    EXPECT_EQ(prod.firebaseApiKeyWindows(), "");
}

QProcessEnvironment startEnvironment(std::initializer_list<std::pair<const char*, const char*>> variables)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return environment;
}

TEST(AppConfigTest, OnlyADevelopmentBuildTakesTheLocalAddressesFromItsStartEnvironment)
{
    const QHash<QString, QString> built{{"API_BASE_URL", "https://api.example.test/"},
                                        {"RABBITMQ_URL", "amqp://queue-process@mq.example.test:5671"},
                                        {"CDN_HOST", "cdn.example.test"},
                                        {"THUMBNAIL_HOST", "thumbs.example.test"},
                                        {"DOWNLOAD_URL", "https://download.example.test/"}};
    const QProcessEnvironment start = startEnvironment({{"ZARVI_API_BASE_URL", "http://127.0.0.1:41234/"},
                                                        {"ZARVI_RABBITMQ_URL", "amqp://guest:guest@127.0.0.1:41235"},
                                                        {"ZARVI_CDN_HOST", "127.0.0.1:41234"},
                                                        {"ZARVI_THUMBNAIL_HOST", "http://127.0.0.1:41234"},
                                                        // Not an overridable setting, nor its own key's name.
                                                        {"ZARVI_DOWNLOAD_URL", "https://other.example.test/"},
                                                        {"API_BASE_URL", "http://127.0.0.1:1/"}});
    const struct {
        const char* environment;
        const char* api;
        const char* broker;
        const char* brokerHost;
        int brokerPort;
        bool overridden;
    } cases[] = {
        {"dev", "http://127.0.0.1:41234/", "amqp://guest:guest@127.0.0.1:41235", "127.0.0.1", 41235, true},
        {"development", "http://127.0.0.1:41234/", "amqp://guest:guest@127.0.0.1:41235", "127.0.0.1", 41235, true},
        {"prod", "https://api.example.test/", "amqp://queue-process@mq.example.test:5671", "mq.example.test", 5671,
         false},
        {"", "https://api.example.test/", "amqp://queue-process@mq.example.test:5671", "mq.example.test", 5671, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const AppConfig config(settings(QString::fromLatin1(c.environment), built), nullptr, start);
        EXPECT_EQ(config.apiBaseUrl(), QString::fromLatin1(c.api));
        EXPECT_EQ(config.rabbitMqUrl(), QString::fromLatin1(c.broker));
        EXPECT_EQ(config.rabbitMqHost(), QString::fromLatin1(c.brokerHost));
        EXPECT_EQ(config.rabbitMqPort(), c.brokerPort);
        EXPECT_EQ(config.isStartOverride(AppConfig::kApiBaseUrl), c.overridden);
        EXPECT_EQ(config.cdnHost(), c.overridden ? "127.0.0.1:41234" : "cdn.example.test");
        EXPECT_EQ(config.thumbnailHost(), c.overridden ? "http://127.0.0.1:41234" : "thumbs.example.test");
        EXPECT_EQ(config.buildValue(AppConfig::kDownloadUrl), "https://download.example.test/");
        // The build-time values stay what they were.
        EXPECT_EQ(config.buildValue(AppConfig::kApiBaseUrl), "https://api.example.test/");
    }
}

TEST(AppConfigTest, ABlankStartValueLeavesTheBuildValueOrTheDefault)
{
    const QProcessEnvironment blank = startEnvironment({{"ZARVI_API_BASE_URL", "  "}, {"ZARVI_RABBITMQ_URL", ""}});
    const AppConfig builtIn(settings("dev"), nullptr, blank);
    EXPECT_EQ(builtIn.apiBaseUrl(), "http://127.0.0.1:8080/");
    EXPECT_EQ(builtIn.rabbitMqUrl(), "amqp://queue-process@127.0.0.1:5672");
    EXPECT_FALSE(builtIn.isStartOverride(AppConfig::kRabbitMqUrl));
    const AppConfig given(settings("dev", {{"API_BASE_URL", "http://127.0.0.1:9000/"}}), nullptr, blank);
    EXPECT_EQ(given.apiBaseUrl(), "http://127.0.0.1:9000/");
}

TEST(AppConfigTest, NativeAutoUpdateNeedsANonBlankFeed)
{
    EXPECT_FALSE(AppConfig(settings("prod")).nativeAutoUpdateEnabled());
    EXPECT_FALSE(AppConfig(settings("prod", {{"APPCAST_FEED_URL", "  \t "}})).nativeAutoUpdateEnabled());
    EXPECT_TRUE(AppConfig(settings("prod", {{"APPCAST_FEED_URL", "https://u.example.test/feed.xml"}}))
                    .nativeAutoUpdateEnabled());
}

TEST(AppConfigTest, TokenUrlCarriesTheApiKey)
{
    const AppConfig config(settings("prod", {{"FIREBASE_API_KEY_WINDOWS", "AIza-key_1"}}));
    EXPECT_EQ(config.firebaseTokenUrl(), "https://securetoken.googleapis.com/v1/token?key=AIza-key_1");
    const FirebasePlatformOptions options = FirebaseConfig::forConfig(config);
    EXPECT_EQ(options.apiKey, "AIza-key_1");
}

struct BrokerCase {
    const char* url;
    const char* host;
    int port;
    const char* user;
    const char* password;
};

void PrintTo(const BrokerCase& c, std::ostream* os)
{
    *os << c.url;
}

class BrokerUrlTest : public ::testing::TestWithParam<BrokerCase> {};

TEST_P(BrokerUrlTest, ParsesHostPortAndUserInfo)
{
    const BrokerCase& c = GetParam();
    const AppConfig config(settings("prod", {{"RABBITMQ_URL", QString::fromUtf8(c.url)}}));
    EXPECT_EQ(config.rabbitMqHost(), QString::fromUtf8(c.host));
    EXPECT_EQ(config.rabbitMqPort(), c.port);
    EXPECT_EQ(config.rabbitMqUser(), QString::fromUtf8(c.user));
    EXPECT_EQ(config.rabbitMqPass(), QString::fromUtf8(c.password));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerUrlTest,
    ::testing::Values(BrokerCase{"amqp://queue-process@mq.example.test", "mq.example.test", 5672, "queue-process", ""},
                      BrokerCase{"amqp://mq.example.test", "mq.example.test", 5672, "guest", ""},
                      BrokerCase{"amqp://u:p:q@mq.example.test:5673", "mq.example.test", 5673, "u", "p:q"},
                      BrokerCase{"amqp://:secret@mq.example.test", "mq.example.test", 5672, "", "secret"},
                      BrokerCase{"amqp://u:p@mq.example.test:1/vhost?heartbeat=10", "mq.example.test", 1, "u", "p"},
                      BrokerCase{"amqp://u:p@mq.example.test:65000", "mq.example.test", 65000, "u", "p"},
                      // Taken as written: no percent-decoding.
                      BrokerCase{"amqp://u%40x:p%3Aw@127.0.0.1:5672", "127.0.0.1", 5672, "u%40x", "p%3Aw"}));

TEST(BrokerUrlErrorTest, MissingHostFailsWithoutShowingThePassword)
{
    const struct {
        const char* url;
        const char* message;
    } cases[] = {
        {"amqp://queue-process:s3cret@", "RABBITMQ_URL thiếu host: amqp://***@"},
        {"amqp://queue-process:s3cret@/vhost", "RABBITMQ_URL thiếu host: amqp://***@/vhost"},
        {"queue-process:s3cret@", "RABBITMQ_URL thiếu host: ***@"},
        {"", "RABBITMQ_URL thiếu host: "},
        {"amqp:///vhost", "RABBITMQ_URL thiếu host: amqp:///vhost"},
    };
    for (const auto& c : cases) {
        const AppConfig config(settings("prod", {{"RABBITMQ_URL", QString::fromUtf8(c.url)}}));
        try {
            (void)config.rabbitMqHost();
            ADD_FAILURE() << "no error for " << c.url;
        } catch (const ConfigFormatError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
            EXPECT_FALSE(error.message().contains("s3cret"));
        }
        // A failed parse is not kept: every read fails again.
        EXPECT_THROW((void)config.rabbitMqPort(), ConfigFormatError);
    }
}

TEST(BrokerUrlErrorTest, MaskingLeavesUrlsWithoutUserInfoAlone)
{
    EXPECT_EQ(maskUrlUserInfo("amqp://mq.example.test:5672/x@y"), "amqp://mq.example.test:5672/x@y");
    EXPECT_EQ(maskUrlUserInfo("amqp://a:b@c@mq.example.test"), "amqp://***@mq.example.test");
}

TEST(DownloadUrlTest, LanguageSegmentAndAddressParts)
{
    const struct {
        const char* url;
        const char* language;
        const char* expected;
    } cases[] = {
        {"https://zarvi.example.test/download", "en", "https://zarvi.example.test/en/download"},
        {"https://zarvi.example.test/download", "zh", "https://zarvi.example.test/zh/download"},
        {"https://zarvi.example.test/download", "zh-CN", "https://zarvi.example.test/zh/download"},
        {"https://zarvi.example.test/download", "vi", "https://zarvi.example.test/vi/download"},
        {"https://zarvi.example.test/download", "fr", "https://zarvi.example.test/vi/download"},
        {"https://zarvi.example.test/download", "", "https://zarvi.example.test/vi/download"},
        {"http://127.0.0.1:8080/download", "en", "http://127.0.0.1:8080/en/download"},
        {"https://zarvi.example.test:443/a/b?c=d#e", "en", "https://zarvi.example.test:443/en/download"},
        {"not a url", "en", "not a url"},
        {"", "en", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppConfig::buildLocalizedDownloadUrl(QString::fromLatin1(c.url), QString::fromLatin1(c.language)),
                  QString::fromLatin1(c.expected))
            << c.url << " " << c.language;
}

class DownloadPageTest : public test::ShellHooksFixture {};

TEST_F(DownloadPageTest, FollowsTheCurrentLanguage)
{
    const AppConfig config(settings("prod", {{"DOWNLOAD_URL", "https://zarvi.example.test/download"}}));
    for (const char* code : {"vi", "en", "zh"}) {
        language = QString::fromLatin1(code);
        EXPECT_EQ(config.getDownloadPageUrl(), QStringLiteral("https://zarvi.example.test/%1/download").arg(code));
    }
    ShellServices::reset(); // no locale state yet: the base language
    EXPECT_EQ(config.getDownloadPageUrl(), "https://zarvi.example.test/vi/download");
}

TEST(AppVersionTest, StoredVersionWithTheDevelopmentMark)
{
    test::TempDir dir;
    KeyValueStore store;
    ASSERT_TRUE(store.open(dir.path()));
    const AppConfig dev(settings("development"), &store);
    const AppConfig prod(settings("prod"), &store);
    EXPECT_EQ(dev.appVersion(), "");
    store.write("appVersion", "");
    EXPECT_EQ(dev.appVersion(), "");
    store.write("appVersion", "1.21.1");
    EXPECT_EQ(dev.appVersion(), "1.21.1 (dev)");
    EXPECT_EQ(prod.appVersion(), "1.21.1");
}

} // namespace
} // namespace zarvi
