#pragma once
#include <QHash>
#include <QString>

namespace zarvi {

// The values given when the application was built: the environment name and
// one text per setting key. An empty text means "not given".
struct BuildSettings {
    QString environmentName;
    QHash<QString, QString> values;

    QString value(const QString& key) const { return values.value(key); }

    // The values compiled into this build.
    static const BuildSettings& compiled();
};

} // namespace zarvi
