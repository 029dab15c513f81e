#include "engine/plugin_registrar.h"

namespace zarvi::engine {

PluginRegistrar::PluginRegistrar(QObject* parent) : QObject(parent) {}

void PluginRegistrar::registerPlugin(const QString& name, QObject* plugin)
{
    if (!plugin)
        return;
    if (auto old = m_plugins.value(name); old && old != plugin)
        old->deleteLater();
    plugin->setParent(this);
    m_plugins.insert(name, plugin);
    emit pluginRegistered(name);
}

QObject* PluginRegistrar::plugin(const QString& name) const
{
    return m_plugins.value(name).data();
}

QStringList PluginRegistrar::names() const
{
    QStringList result = m_plugins.keys();
    result.sort();
    return result;
}

} // namespace zarvi::engine
