#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi::platform {

// The EXIF fields the operating system's own imaging library reads from a
// file: one JSON object of property ids (four upper-case hexadecimal
// digits, "010F") to their values, as that library's reader printed it.
// None when the system offers no such reader (Linux) or the reading
// failed; the caller then reads the file itself.
class SystemExif : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "system_exif";
    using QObject::QObject;

#ifndef Q_MOC_RUN
    virtual QCoro::Task<std::optional<QByteArray>> readProperties(QString path) = 0;
#endif
};

} // namespace zarvi::platform
