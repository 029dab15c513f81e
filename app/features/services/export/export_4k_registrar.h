#pragma once
// What the 4K export asks of the add-on process tracker
// (AddonProcessManagementController): a started export process becomes a
// tracked process under the key "export-4k", and the folder and name its
// file goes to once the process succeeds are remembered. The tracker
// registers itself in the service container under this interface (alias);
// without one, the 4K export registers nothing.
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarvi {

class Export4kProcessRegistrar {
public:
    // The status message of a tracked 4K export, by which the task list and
    // the strip tell it from the add-on jobs.
    static inline const QString kExport4kMessage = QString::fromUtf8("Đang export 4K…");

    virtual ~Export4kProcessRegistrar() = default;

    virtual QCoro::Task<> createProcess(std::optional<qint64> estimatedSeconds, QString processId, double progress,
                                        QString addonKey, QString status, QString message, QStringList imageUuids,
                                        bool polling) = 0;
    // The disk target of the process; the tracker writes the result there
    // through UnifiedExportService::saveExport4kResult.
    virtual void registerExport4kDiskSave(QString fileName, QString prefix, QString format, QString processId,
                                          std::optional<QString> sourceUrl, QString folder) = 0;
    virtual void recomputeTaskManagerHeaderBadge() = 0;
};

} // namespace zarvi
