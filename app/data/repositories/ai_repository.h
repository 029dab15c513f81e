#pragma once
// Server processes by id: the single-image editor's AI edit, the status of a
// process and its cancellation. Each call hands back the decoded reply body
// unchanged; the callers read it into their records.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace zarvi {

class HttpClient;

class AiRepository {
public:
    explicit AiRepository(HttpClient& client);

    // Failures: the missing-token ZExceptions unchanged, else a ServiceError
    // with the text to show (account errors sign the user out first).
    QCoro::Task<QJsonValue> applyChanges(QList<QJsonObject> data, QList<QJsonObject> services);
    QCoro::Task<QJsonValue> getImageProcess(QString processId);
    QCoro::Task<QJsonValue> cancelProcess(QString processId);

private:
    enum class Call { applyChanges, getImageProcess, cancelProcess };
    QCoro::Task<QJsonValue> guarded(Call call, std::exception_ptr failure);

    HttpClient& m_client;
};

} // namespace zarvi
