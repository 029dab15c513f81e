#include "config/firebase_config.h"

#include "config/app_config.h"

namespace zarvi {

FirebasePlatformOptions FirebaseConfig::currentPlatform()
{
    return forConfig(AppConfig::instance());
}

FirebasePlatformOptions FirebaseConfig::forConfig(const AppConfig& config)
{
    FirebasePlatformOptions options;
    options.apiKey = config.firebaseApiKeyWindows();
    options.appId = config.buildValue(QStringLiteral("FIREBASE_APP_ID"));
    options.messagingSenderId = config.buildValue(QStringLiteral("FIREBASE_MESSAGING_SENDER_ID"));
    options.projectId = config.buildValue(QStringLiteral("FIREBASE_PROJECT_ID"));
    options.authDomain = config.buildValue(QStringLiteral("FIREBASE_AUTH_DOMAIN"));
    options.storageBucket = config.buildValue(QStringLiteral("FIREBASE_STORAGE_BUCKET"));
    options.measurementId = config.buildValue(QStringLiteral("FIREBASE_MEASUREMENT_ID"));
    return options;
}

QString ZOAuthCredentials::windowsClientId()
{
    return AppConfig::instance().googleClientId();
}

QString ZOAuthCredentials::windowsClientSecret()
{
    return AppConfig::instance().googleClientSecret();
}

} // namespace zarvi
