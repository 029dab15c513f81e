#pragma once
// The application's one source of configuration. Every value is fixed when
// the application is built: a setting is the value given for its key at
// build time when that is not empty, else the default of the build
// environment. Nothing is read from a file and nothing changes during a run.
// The one exception is a development build, which takes the local photo
// service's and broker's addresses from its start environment (the run
// command starts both on fresh ports, so the build does not change with
// them); a production build ignores that environment.
#include "config/build_settings.h"
#include "utils/constants/enums.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <exception>
#include <mutex>
#include <optional>

namespace zarvi {

class KeyValueStore;

// A setting whose text does not have the form it needs.
class ConfigFormatError : public std::exception {
public:
    explicit ConfigFormatError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The message broker's endpoint as parsed from RABBITMQ_URL: host, port,
// user and password only (the URL's virtual host, query and scheme are not
// kept).
struct RabbitMqEndpoint {
    QString host;
    int port = 5672;
    QString user;
    QString password;

    static constexpr int kDefaultPort = 5672;

    // Throws ConfigFormatError "RABBITMQ_URL thiếu host: <url>" (the URL with
    // its user-info masked) when the URL names no host. The user-info is
    // taken as written, without percent-decoding; none gives user "guest".
    static RabbitMqEndpoint parse(const QString& url);
};

// The URL with the part before "@" of its authority replaced by "***", for
// logs and error texts. A text without user-info comes back unchanged.
QString maskUrlUserInfo(const QString& url);

class AppConfig {
public:
    // The setting keys.
    static constexpr const char* kApiBaseUrl = "API_BASE_URL";
    static constexpr const char* kRabbitMqUrl = "RABBITMQ_URL";
    static constexpr const char* kDownloadUrl = "DOWNLOAD_URL";
    static constexpr const char* kThumbnailHost = "THUMBNAIL_HOST";
    static constexpr const char* kCdnHost = "CDN_HOST";
    static constexpr const char* kAppcastFeedUrl = "APPCAST_FEED_URL";
    static constexpr const char* kFirebaseApiKeyWindows = "FIREBASE_API_KEY_WINDOWS";
    static constexpr const char* kGoogleClientId = "GOOGLE_CLIENT_ID";
    static constexpr const char* kGoogleClientSecret = "GOOGLE_CLIENT_SECRET";
    static constexpr const char* kGoogleAuthorizationUrl = "GOOGLE_AUTHORIZATION_URL";
    static constexpr const char* kGoogleTokenUrl = "GOOGLE_TOKEN_URL";
    static constexpr const char* kFirebaseIdentityUrl = "FIREBASE_IDENTITY_URL";
    static constexpr const char* kFirebaseSecureTokenUrl = "FIREBASE_SECURE_TOKEN_URL";

    // The environment variables a development build reads at start, in place
    // of the build-time values of API_BASE_URL, RABBITMQ_URL, CDN_HOST and
    // THUMBNAIL_HOST (the local service serves results and thumbnails too).
    // Empty or unset leaves the build-time value.
    static constexpr const char* kApiBaseUrlVariable = "ZARVI_API_BASE_URL";
    static constexpr const char* kRabbitMqUrlVariable = "ZARVI_RABBITMQ_URL";
    static constexpr const char* kCdnHostVariable = "ZARVI_CDN_HOST";
    static constexpr const char* kThumbnailHostVariable = "ZARVI_THUMBNAIL_HOST";

    // The configuration of this build, made on first use from the compiled
    // values and the process's environment; lives for the run.
    static AppConfig& instance();

    // A configuration of the given build values; `store` is where the
    // installed version is read (the default store when null). In a
    // development build `start` may override the local addresses (see
    // kApiBaseUrlVariable); a production build never reads it.
    explicit AppConfig(BuildSettings settings, KeyValueStore* store = nullptr,
                       const QProcessEnvironment& start = QProcessEnvironment());
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    AppEnvironment environment() const { return m_environment; }

    QString apiBaseUrl() const;
    QString rabbitMqUrl() const;
    QString rawDownloadPageUrl() const;
    QString thumbnailHost() const;
    QString cdnHost() const;
    QString appcastFeedUrl() const;
    QString firebaseApiKeyWindows() const;
    QString googleClientId() const;
    QString googleClientSecret() const;
    // Google's consent page and its code exchange, the identity provider's
    // account service (credential sign-in, user lookup) and its secure-token
    // service; the public addresses unless given at build time.
    QString googleAuthorizationUrl() const;
    QString googleTokenUrl() const;
    QString firebaseIdentityUrl() const;
    QString firebaseSecureTokenUrl() const;

    // The broker endpoint, parsed on the first read and kept; a failed parse
    // is not kept, so the next read tries again. Throw ConfigFormatError.
    QString rabbitMqHost() const { return rabbitMq().host; }
    int rabbitMqPort() const { return rabbitMq().port; }
    QString rabbitMqUser() const { return rabbitMq().user; }
    QString rabbitMqPass() const { return rabbitMq().password; }

    // True when APPCAST_FEED_URL, trimmed, is not empty.
    bool nativeAutoUpdateEnabled() const;

    // The download page for the current language.
    QString getDownloadPageUrl() const;
    // scheme://host[:port] + "/zh" | "/en" | "/vi" + "/download"; an address
    // that cannot be parsed comes back unchanged.
    static QString buildLocalizedDownloadUrl(const QString& url, const QString& languageCode);

    // The identity provider's token-refresh address.
    QString firebaseTokenUrl() const;

    // The installed version for service requests: "appVersion" from the
    // key-value store, " (dev)" appended in a development build; empty when
    // nothing is stored.
    QString appVersion() const;

    // The value given at build time for `key` (empty when not given).
    QString buildValue(const QString& key) const { return m_settings.value(key); }
    // True when the value of setting `key` came from the start environment.
    bool isStartOverride(const QString& key) const { return m_startValues.contains(key); }

private:
    QString string(const char* key, const QString& devDefault, const QString& prodDefault) const;
    const RabbitMqEndpoint& rabbitMq() const;

    BuildSettings m_settings;
    AppEnvironment m_environment;
    QHash<QString, QString> m_startValues; // development builds only
    KeyValueStore* m_store;
    mutable std::mutex m_rabbitMqMutex;
    mutable std::optional<RabbitMqEndpoint> m_rabbitMq;
};

} // namespace zarvi
