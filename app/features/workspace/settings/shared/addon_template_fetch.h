#pragma once
// The template fetch every templated settings holder runs: the details of
// the workspace's current add-on, its enabled templates sorted by `order`.
// Fetches may overlap (the holder's start and a reconnection): each one
// takes a new generation, only the newest reply lands, and the loading flag
// clears when that newest one ends, so an older reply can neither replace
// a newer list nor end the loading early.
#include "core/observable.h"
#include "data/models/addon_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#ifndef Q_MOC_RUN
#include "core/request_scope.h"

#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class ServiceContainer;

class AddonTemplateFetch {
public:
    // What a holder's own fields take of the newest reply (ID photo's size
    // options), called before the templates are replaced. It gives none to
    // accept the details, or the reason it refuses them: then the fetch
    // failed, and the templates stay.
    using DetailsTaken = std::function<std::optional<QString>(const AddonModel& details)>;

    // The holder keeps this helper and the two fields; `slug` is the add-on
    // the holder serves (aliases count as the same add-on); `container` is
    // the holder's, where the workspace is found.
    AddonTemplateFetch(ServiceContainer& container, QString slug, ObservableList<AddonTemplateModel>& templates,
                       Observable<bool>& loading);

    void setErrorLead(QString lead) { m_errorLead = std::move(lead); }
    void setDetailsTaken(DetailsTaken taken) { m_detailsTaken = std::move(taken); }

    // Nothing without a current add-on with an id, or while the current
    // add-on is another one (its template numbers mean nothing here).
    QCoro::Task<> run();

    // The enabled templates of a list, ascending by `order` (stable).
    static QList<AddonTemplateModel> enabledSorted(const QList<AddonTemplateModel>& templates);
    // The current add-on of the workspace in `container`, when one lives
    // there.
    static std::optional<AddonModel> currentAddon(ServiceContainer& container);
    std::optional<AddonModel> currentAddon() const { return currentAddon(m_container); }

    int generation() const { return m_generation; }

private:
    ServiceContainer& m_container;
    QString m_slug;
    ObservableList<AddonTemplateModel>& m_templates;
    Observable<bool>& m_loading;
    QString m_errorLead = QStringLiteral("fetchTemplates error: ");
    DetailsTaken m_detailsTaken;
    int m_generation = 0;
#ifndef Q_MOC_RUN
    // The fetches: their request is the holder's, and none resumes after
    // the holder went.
    RequestScope m_scope;
#endif
};

} // namespace zarvi
