#pragma once
#include <QStringList>

namespace zarvi {

class ServiceContainer;

// Registers the scene add-ons' forms with the settings panel, each by its
// keys (aliases included), over the holders registered in `container`. A
// form is made only while its holder is registered; otherwise the panel
// shows the generic form.
class SceneToolForms {
public:
    SceneToolForms() = delete;
    static void install(ServiceContainer& container);
    // The keys that have a scene form, in no particular order.
    static const QStringList& keys();
};

} // namespace zarvi
