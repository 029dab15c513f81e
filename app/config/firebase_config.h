#pragma once
#include <QString>

namespace zarvi {

// The options with which the cloud core is initialised at start-up.
struct FirebasePlatformOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
};

class AppConfig;

class FirebaseConfig {
public:
    // The Windows options (the only platform the client ships for): the
    // identity API key of AppConfig and the identity project's fixed values,
    // all given when the application is built.
    static FirebasePlatformOptions currentPlatform();
    static FirebasePlatformOptions forConfig(const AppConfig& config);
};

// The desktop OAuth client credentials for the Google sign-in client.
class ZOAuthCredentials {
public:
    static QString windowsClientId();
    static QString windowsClientSecret();
};

} // namespace zarvi
