#pragma once
#include <QObject>
#include <QUrl>

namespace zarvi::platform {

// Opens addresses outside the application: web pages in the user's default
// browser. Returns at once; true when the system took the address.
class UrlLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "url_launcher";
    using QObject::QObject;

    virtual bool launchUrl(const QUrl& url) = 0;
};

} // namespace zarvi::platform
