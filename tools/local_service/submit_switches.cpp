#include "tools/local_service/submit_switches.h"

#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/service_state.h"

namespace zarvi::local_service {

SubmitSwitches& SubmitSwitches::of(LocalPhotoService& service)
{
    if (auto* existing = service.findChild<SubmitSwitches*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SubmitSwitches(service);
}

SubmitSwitches::SubmitSwitches(LocalPhotoService& service) : QObject(&service) {}

void SubmitSwitches::refuseForLimit(int count, Limit kind)
{
    m_limitCount = count;
    m_limitKind = kind;
}

void SubmitSwitches::addFailedItem(int count, const QString& text)
{
    m_failedItemCount = count;
    m_failedItemText = text;
}

void SubmitSwitches::renameResultFileId(int count, const QString& fileId)
{
    m_fileIdCount = count;
    m_fileId = fileId;
}

void SubmitSwitches::moveResultIndex(int count, int index)
{
    m_indexCount = count;
    m_index = index;
}

void SubmitSwitches::clear()
{
    m_limitCount = m_failedItemCount = m_fileIdCount = m_indexCount = 0;
    m_limitRefusals = 0;
    checkRows = true;
}

std::optional<QJsonObject> SubmitSwitches::takeLimitRefusal()
{
    if (m_limitCount <= 0)
        return std::nullopt;
    --m_limitCount;
    ++m_limitRefusals;
    if (m_limitKind == Limit::code2210) {
        const QString text = QString::fromUtf8("Bạn đã đạt giới hạn đang xử lý đồng thời, vui lòng thử lại sau");
        return QJsonObject{
            {QStringLiteral("success"), false},
            {QStringLiteral("message"), text},
            {QStringLiteral("error"), LocalPhotoService::errorObject(ServiceState::kConcurrentLimitCode, text,
                                                                     QStringLiteral("error.addon.concurrent_limit"))}};
    }
    // Only the text tells: no code, no key.
    const QString text = QString::fromUtf8("Máy chủ đã hết slot, vui lòng thử lại");
    return QJsonObject{{QStringLiteral("success"), false},
                       {QStringLiteral("message"), text},
                       {QStringLiteral("error"), LocalPhotoService::errorObject(503, text)}};
}

QJsonObject SubmitSwitches::rewriteSuccess(QJsonObject reply)
{
    QJsonArray results = reply.value(QStringLiteral("results")).toArray();
    const bool renameFile = m_fileIdCount > 0;
    const bool moveIndex = m_indexCount > 0;
    if (renameFile || moveIndex) {
        for (qsizetype i = 0; i < results.size(); ++i) {
            QJsonObject item = results.at(i).toObject();
            if (!item.value(QStringLiteral("success")).toBool())
                continue;
            if (renameFile)
                item.insert(QStringLiteral("file_id"), m_fileId);
            if (moveIndex)
                item.insert(QStringLiteral("index"), m_index);
            results.replace(i, item);
        }
        m_fileIdCount -= renameFile ? 1 : 0;
        m_indexCount -= moveIndex ? 1 : 0;
    }
    if (m_failedItemCount > 0) {
        --m_failedItemCount;
        results.append(QJsonObject{{QStringLiteral("index"), int(results.size())},
                                   {QStringLiteral("success"), false},
                                   {QStringLiteral("error"), LocalPhotoService::errorObject(400, m_failedItemText)}});
        QJsonObject summary = reply.value(QStringLiteral("summary")).toObject();
        summary.insert(QStringLiteral("total"), summary.value(QStringLiteral("total")).toInt() + 1);
        summary.insert(QStringLiteral("error_count"), summary.value(QStringLiteral("error_count")).toInt() + 1);
        reply.insert(QStringLiteral("summary"), summary);
    }
    reply.insert(QStringLiteral("results"), results);
    return reply;
}

} // namespace zarvi::local_service
