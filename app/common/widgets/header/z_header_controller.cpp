/*
 * Holds the page's title, subtitle, action and leading element as observable fields and turns
 * their changes into headerChanged. instance() creates the controller on first use and registers
 * it in the container, under PageHeader too.
 */
#include "common/widgets/header/z_header_controller.h"

#include "core/service_container.h"

namespace zarvi {

ZHeaderController::ZHeaderController()
{
    for (ObservableBase* field : std::initializer_list<ObservableBase*>{&m_title, &m_subtitle, &m_action, &m_leading})
        connect(field, &ObservableBase::changed, this, [this] {
            // A field set on its own is announced at once; setHeader holds this back so that no
            // listener sees a new title with an old subtitle.
            if (!m_batch)
                emit headerChanged();
        });
}

ZHeaderController& ZHeaderController::instance(ServiceContainer& container)
{
    if (auto* registered = container.findOrNull<ZHeaderController>())
        return *registered;
    ZHeaderController* controller = container.put(new ZHeaderController, true);
    container.alias<PageHeader, ZHeaderController>();
    return *controller;
}

void ZHeaderController::setHeader(const QString& title, const QString& subtitle, ZElement action, ZElement leading)
{
    // One step: the fields change together, then one announcement.
    const bool changed = m_title.value() != title || m_subtitle.value() != subtitle || m_action.value() != action ||
                         m_leading.value() != leading;
    m_batch = true;
    m_title.set(title);
    m_subtitle.set(subtitle);
    m_action.set(std::move(action));
    m_leading.set(std::move(leading));
    m_batch = false;
    if (changed)
        emit headerChanged();
}

void ZHeaderController::clearHeader()
{
    // Clearing a header that is already empty changes nothing and so announces nothing.
    setHeader(QString(), QString(), {}, {});
}

} // namespace zarvi
