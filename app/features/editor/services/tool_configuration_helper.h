#pragma once
// What the editor's panels have chosen, read out of the tool settings
// holders for an edit job: one service per skin option switched on and per
// tool with a template chosen. A holder whose panel was never opened counts
// as nothing chosen. Sliders, gender and body shape never go into a job.
#include "core/controller.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace zarvi {

class ServiceContainer;

// Reads the holders registered in the container it is built with (the
// editor's).
class ToolConfigurationHelper {
public:
    explicit ToolConfigurationHelper(ServiceContainer& holders) : m_holders(holders) {}

    // The services in their fixed order, each {"name", "template_id"} with
    // the id as text or null.
    QList<QJsonObject> getServices() const;
    // The same condition under which getServices gives a non-empty list.
    bool isAnyChanges() const;

    bool getSkinSmoothSelected() const;
    bool getSkinLighteningSelected() const;
    bool getSkinWhitePinkSelected() const;
    bool getFacialDetailSelected() const;
    QString getMakeupSelectedTemplate() const;
    QString getLipSelectedTemplate() const;
    QString getEyeLashesSelectedTemplate() const;
    QString getEyeLinerSelectedTemplate() const;
    QString getEyeShadowSelectedTemplate() const;
    QString getEyeBrowsSelectedTemplate() const;

    // The compact JSON text of a service list, members in order ("name"
    // before "template_id"), as it is sent.
    static QString servicesText(const QList<QJsonObject>& services);

private:
    ServiceContainer& m_holders;
};

// Clears every holder registered in its container after an accepted edit
// job, so the panels start empty for the next one.
class ChangesResetService : public Controller {
    Q_OBJECT
public:
    // `holders` is the container it is registered in (the editor's).
    explicit ChangesResetService(ServiceContainer& holders) : m_holders(holders) {}

    void resetAllChanges();

private:
    ServiceContainer& m_holders;
};

} // namespace zarvi
