#include "config/app_config.h"

#include "utils/helpers/shell_services.h"
#include "utils/storage/key_value_store.h"

#include <QUrl>

namespace zarvi {

namespace {

// Development builds talk to the local photo service and the local broker
// that the run command starts (it passes their actual addresses in the start
// environment). Production hosts and every secret are supplied when the shipped
// build is made; they have no built-in value.
const QString kDevApiBaseUrl = QStringLiteral("http://127.0.0.1:8080/");
const QString kDevRabbitMqUrl = QStringLiteral("amqp://queue-process@127.0.0.1:5672");
const QString kDevDownloadUrl = QStringLiteral("http://127.0.0.1:8080/download");
const QString kDevThumbnailHost = QStringLiteral("127.0.0.1");
const QString kDevCdnHost = QStringLiteral("127.0.0.1");

const QString kPublicSecureTokenUrl = QStringLiteral("https://securetoken.googleapis.com/v1/token");
const QString kPublicIdentityUrl = QStringLiteral("https://identitytoolkit.googleapis.com/v1");
const QString kPublicGoogleAuthorizationUrl = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
const QString kPublicGoogleTokenUrl = QStringLiteral("https://oauth2.googleapis.com/token");

// The authority of a URL text: what follows "//" up to the path, query or
// fragment. Empty (start -1) when the text has none.
struct AuthoritySpan {
    qsizetype start = -1;
    qsizetype end = -1;
};

AuthoritySpan authorityOf(const QString& url)
{
    const qsizetype marker = url.indexOf(QLatin1String("//"));
    if (marker < 0)
        return {};
    const qsizetype start = marker + 2;
    qsizetype end = url.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    return {start, end};
}

// The user-info as written (the authority's text before its last "@").
std::optional<QString> rawUserInfo(const QString& url)
{
    const AuthoritySpan span = authorityOf(url);
    if (span.start < 0)
        return std::nullopt;
    const QStringView authority = QStringView(url).mid(span.start, span.end - span.start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    return authority.left(at).toString();
}

} // namespace

QString maskUrlUserInfo(const QString& url)
{
    const AuthoritySpan span = authorityOf(url);
    if (span.start < 0) {
        // No authority marker: still hide anything that looks like
        // "user:password@host".
        const qsizetype at = url.lastIndexOf(QLatin1Char('@'));
        return at < 0 ? url : QStringLiteral("***") + url.mid(at);
    }
    const QStringView authority = QStringView(url).mid(span.start, span.end - span.start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return url;
    return url.left(span.start) + QStringLiteral("***") + url.mid(span.start + at);
}

RabbitMqEndpoint RabbitMqEndpoint::parse(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString host = parsed.isValid() ? parsed.host() : QString();
    if (host.isEmpty())
        throw ConfigFormatError(QStringLiteral("RABBITMQ_URL thiếu host: ") + maskUrlUserInfo(url));

    RabbitMqEndpoint endpoint;
    endpoint.host = host;
    endpoint.port = parsed.port(kDefaultPort);
    const QString userInfo = rawUserInfo(url).value_or(QString());
    if (userInfo.isEmpty()) {
        endpoint.user = QStringLiteral("guest");
    } else {
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            endpoint.user = userInfo;
        } else {
            endpoint.user = userInfo.left(colon);
            endpoint.password = userInfo.mid(colon + 1);
        }
    }
    return endpoint;
}

AppConfig& AppConfig::instance()
{
    static AppConfig config(BuildSettings::compiled(), nullptr, QProcessEnvironment::systemEnvironment());
    return config;
}

AppConfig::AppConfig(BuildSettings settings, KeyValueStore* store, const QProcessEnvironment& start)
    : m_settings(std::move(settings)),
      m_environment(appEnvironmentFromString(m_settings.environmentName.isEmpty() ? QStringLiteral("prod")
                                                                                  : m_settings.environmentName)),
      m_store(store)
{
    // A shipped build keeps what it was built with, whatever its environment says.
    if (m_environment != AppEnvironment::dev)
        return;
    const struct {
        const char* key;
        const char* variable;
    } overridable[] = {{kApiBaseUrl, kApiBaseUrlVariable},
                       {kRabbitMqUrl, kRabbitMqUrlVariable},
                       {kCdnHost, kCdnHostVariable},
                       {kThumbnailHost, kThumbnailHostVariable}};
    for (const auto& entry : overridable) {
        const QString value = start.value(QString::fromLatin1(entry.variable)).trimmed();
        if (!value.isEmpty())
            m_startValues.insert(QString::fromLatin1(entry.key), value);
    }
}

QString AppConfig::string(const char* key, const QString& devDefault, const QString& prodDefault) const
{
    const QString name = QString::fromLatin1(key);
    if (const auto started = m_startValues.constFind(name); started != m_startValues.constEnd())
        return *started;
    const QString given = m_settings.value(name);
    if (!given.isEmpty())
        return given;
    return m_environment == AppEnvironment::dev ? devDefault : prodDefault;
}

QString AppConfig::apiBaseUrl() const
{
    return string(kApiBaseUrl, kDevApiBaseUrl, {});
}
QString AppConfig::rabbitMqUrl() const
{
    return string(kRabbitMqUrl, kDevRabbitMqUrl, {});
}
QString AppConfig::rawDownloadPageUrl() const
{
    return string(kDownloadUrl, kDevDownloadUrl, {});
}
QString AppConfig::thumbnailHost() const
{
    return string(kThumbnailHost, kDevThumbnailHost, {});
}
QString AppConfig::cdnHost() const
{
    return string(kCdnHost, kDevCdnHost, {});
}
QString AppConfig::appcastFeedUrl() const
{
    return string(kAppcastFeedUrl, {}, {});
}
QString AppConfig::firebaseApiKeyWindows() const
{
    return string(kFirebaseApiKeyWindows, {}, {});
}
QString AppConfig::googleClientId() const
{
    return string(kGoogleClientId, {}, {});
}
QString AppConfig::googleClientSecret() const
{
    return string(kGoogleClientSecret, {}, {});
}
QString AppConfig::googleAuthorizationUrl() const
{
    return string(kGoogleAuthorizationUrl, kPublicGoogleAuthorizationUrl, kPublicGoogleAuthorizationUrl);
}
QString AppConfig::googleTokenUrl() const
{
    return string(kGoogleTokenUrl, kPublicGoogleTokenUrl, kPublicGoogleTokenUrl);
}
QString AppConfig::firebaseIdentityUrl() const
{
    return string(kFirebaseIdentityUrl, kPublicIdentityUrl, kPublicIdentityUrl);
}
QString AppConfig::firebaseSecureTokenUrl() const
{
    return string(kFirebaseSecureTokenUrl, kPublicSecureTokenUrl, kPublicSecureTokenUrl);
}

const RabbitMqEndpoint& AppConfig::rabbitMq() const
{
    std::lock_guard<std::mutex> lock(m_rabbitMqMutex);
    if (!m_rabbitMq)
        m_rabbitMq = RabbitMqEndpoint::parse(rabbitMqUrl()); // a throw leaves it unset
    return *m_rabbitMq;
}

bool AppConfig::nativeAutoUpdateEnabled() const
{
    return !appcastFeedUrl().trimmed().isEmpty();
}

QString AppConfig::getDownloadPageUrl() const
{
    return buildLocalizedDownloadUrl(rawDownloadPageUrl(), ShellServices::languageCode());
}

QString AppConfig::buildLocalizedDownloadUrl(const QString& url, const QString& languageCode)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return url;
    QString segment = QStringLiteral("/vi");
    if (languageCode.startsWith(QLatin1String("zh")))
        segment = QStringLiteral("/zh");
    else if (languageCode.startsWith(QLatin1String("en")))
        segment = QStringLiteral("/en");

    QString host = parsed.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal
    QString result = parsed.scheme() + QStringLiteral("://") + host;
    if (parsed.port() >= 0)
        result += QLatin1Char(':') + QString::number(parsed.port());
    return result + segment + QStringLiteral("/download");
}

QString AppConfig::firebaseTokenUrl() const
{
    return firebaseSecureTokenUrl() + QStringLiteral("?key=") +
           QString::fromLatin1(QUrl::toPercentEncoding(firebaseApiKeyWindows()));
}

QString AppConfig::appVersion() const
{
    const KeyValueStore& store = m_store ? *m_store : KeyValueStore::instance();
    const QString stored = store.readString(QStringLiteral("appVersion"));
    if (stored.isEmpty())
        return {};
    return m_environment == AppEnvironment::dev ? stored + QStringLiteral(" (dev)") : stored;
}

} // namespace zarvi
