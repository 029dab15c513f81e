#pragma once
#include "engine/engine_export.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace zarvi::engine {

// Native plugins registered with the engine by name. The host registers the
// platform's implementations when the engine window is created; the
// application looks them up by the same names (see platform/plugins.h).
class ZARVI_ENGINE_EXPORT PluginRegistrar : public QObject {
    Q_OBJECT
public:
    explicit PluginRegistrar(QObject* parent = nullptr);

    // Takes ownership. A second plugin under a registered name replaces the
    // first, which is deleted.
    void registerPlugin(const QString& name, QObject* plugin);
    QObject* plugin(const QString& name) const;
    bool contains(const QString& name) const { return m_plugins.contains(name); }
    QStringList names() const;

    template <class T>
    T* get(const QString& name) const
    {
        return qobject_cast<T*>(plugin(name));
    }

signals:
    void pluginRegistered(const QString& name);

private:
    QHash<QString, QPointer<QObject>> m_plugins;
};

} // namespace zarvi::engine
