#pragma once
// What the pollers hand their answers to. The add-on process tracker
// (AddonProcessManagementController) and the editor-job tracker
// (ProcessManagementController) register themselves in the service
// container under these interfaces (or alias their registration); while
// none is registered the pollers still keep the stored rows up to date.
#include "utils/response/addon_response.h"
#include "utils/response/apply_change_response.h"

#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AddonProcessPollingTarget {
public:
    virtual ~AddonProcessPollingTarget() = default;
    // Processes registered without backup polling.
    virtual bool isAddonPollingDisabled(const QString& processId) const = 0;
    // Applies one polled status, as a broker message would be applied.
    virtual QCoro::Task<> handleProcessResult(QString processId, AddonResponse reply) = 0;
};

class EditorJobPollingTarget {
public:
    virtual ~EditorJobPollingTarget() = default;
    virtual QCoro::Task<> handleProcessResult(QString processId, ApplyChangeResponse reply) = 0;
};

} // namespace zarvi
