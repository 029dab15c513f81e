#pragma once
// What tests can make the add-on batch submits answer: a concurrent-limit
// refusal (code 2210, or only a "hết slot" text) for the next N submits, a
// reply that also reports a failed image, and results that name another
// file id or an index outside the request. A stalled submit is the
// service's setStalled on the submit path; the request log shows the rows
// each submit sent.
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

namespace zarvi::local_service {

class LocalPhotoService;

class SubmitSwitches : public QObject {
    Q_OBJECT
public:
    enum class Limit { code2210, slotText };

    // The switches of `service`, made when first asked for.
    static SubmitSwitches& of(LocalPhotoService& service);
    explicit SubmitSwitches(LocalPhotoService& service);

    // The next `count` submits are refused for lack of a slot.
    void refuseForLimit(int count, Limit kind = Limit::code2210);
    // The next `count` successful replies carry one more result item that
    // failed with `text` (and count it in the summary).
    void addFailedItem(int count, const QString& text);
    // The next `count` successful replies name this file id, or this index,
    // in every started result item.
    void renameResultFileId(int count, const QString& fileId);
    void moveResultIndex(int count, int index);
    // Whether the rows of the add-ons with strict checks are checked (on
    // unless a test of the transport alone turns it off).
    bool checkRows = true;
    void clear();

    // Submits refused so far by refuseForLimit.
    int limitRefusals() const { return m_limitRefusals; }

    // Used by the submit route: the refusal to send now, if any.
    std::optional<QJsonObject> takeLimitRefusal();
    // Used by the submit route: the successful reply after the switches.
    QJsonObject rewriteSuccess(QJsonObject reply);

private:
    int m_limitCount = 0;
    Limit m_limitKind = Limit::code2210;
    int m_limitRefusals = 0;
    int m_failedItemCount = 0;
    QString m_failedItemText;
    int m_fileIdCount = 0;
    QString m_fileId;
    int m_indexCount = 0;
    int m_index = 0;
};

} // namespace zarvi::local_service
