#pragma once
#include <QObject>
#include <QString>

namespace zarvi::platform {

// The installed package: product name, version and build number.
class PackageInfo : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "package_info";
    using QObject::QObject;

    virtual QString productName() const = 0;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

} // namespace zarvi::platform
