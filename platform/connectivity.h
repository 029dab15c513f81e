#pragma once
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace zarvi::platform {

// The kind of one network link; `none` means no link at all.
enum class ConnectivityKind { none, ethernet, wifi, mobile, bluetooth, vpn, other };

inline QString connectivityKindName(ConnectivityKind kind)
{
    switch (kind) {
    case ConnectivityKind::none:
        return QStringLiteral("none");
    case ConnectivityKind::ethernet:
        return QStringLiteral("ethernet");
    case ConnectivityKind::wifi:
        return QStringLiteral("wifi");
    case ConnectivityKind::mobile:
        return QStringLiteral("mobile");
    case ConnectivityKind::bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectivityKind::vpn:
        return QStringLiteral("vpn");
    case ConnectivityKind::other:
        break;
    }
    return QStringLiteral("other");
}

// "[wifi, vpn]"
inline QString connectivityKindsText(const QList<ConnectivityKind>& kinds)
{
    QString text = QStringLiteral("[");
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += connectivityKindName(kinds.at(i));
    }
    return text + QLatin1Char(']');
}

// The operating system's view of the machine's links: the current kinds on
// request and every change as a new list. A backend that cannot tell
// reports `none`, and callers decide by a name lookup.
class Connectivity : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPluginName = "connectivity";
    using QObject::QObject;

    virtual QList<ConnectivityKind> checkConnectivity() const = 0;
    // Which backend answers ("networkmanager", "glib", … or "unknown").
    virtual QString backendName() const = 0;

signals:
    void connectivityChanged(const QList<zarvi::platform::ConnectivityKind>& kinds);
};

} // namespace zarvi::platform

Q_DECLARE_METATYPE(zarvi::platform::ConnectivityKind)
