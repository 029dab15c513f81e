#pragma once
// The service's side of the message broker: job and face-detect status
// messages published to real queues (durable, "x-max-priority" 10,
// persistent messages), to a process's queue, the user's queue or both, in
// the forms the service and its older versions send. Switches let tests
// reach every path of a consumer: dropped, duplicated and held-back
// messages, a running status after the terminal one, bodies that are no
// JSON or empty, and queues declared beforehand with other arguments.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

struct amqp_connection_state_t_;

namespace zarvi::local_service {

class StatusPublisher {
public:
    enum class Target { Process, User, Both };
    // Flat members; the status inside "data" (with "success" outside);
    // the other spellings ("processId", "percentage", "serviceName",
    // "estimatedTime").
    enum class Form { Flat, InData, Aliases };

    struct JobStatus {
        QString processId;
        QString status = QStringLiteral("processing");
        std::optional<double> progress;
        QStringList photoUrls;
        std::optional<QJsonArray> photoItems; // sent as "photo" instead of the urls
        std::optional<QJsonValue> error; // an object, or a text
        QString serviceName;
        std::optional<QJsonValue> estimatedTime;
        std::optional<bool> success;
    };
    struct FaceDetectStatus {
        QString jobId;
        QString status = QStringLiteral("success");
        QJsonArray persons;
        std::optional<QJsonValue> error;
    };
    struct Sent {
        QString queue;
        QByteArray body;
    };

    StatusPublisher() = default;
    ~StatusPublisher();
    StatusPublisher(const StatusPublisher&) = delete;
    StatusPublisher& operator=(const StatusPublisher&) = delete;

    // "amqp://user:password@host:port"; an empty text turns publishing off.
    void setBroker(const QString& url);
    bool isConfigured() const { return !m_host.isEmpty(); }
    // The user whose queue Target::User and Both publish to.
    void setUserId(const QString& userId) { m_userId = userId; }
    QString userId() const { return m_userId; }

    // ---- switches
    void dropNext(int messages = 1) { m_drop = messages; }
    void setDuplicate(bool duplicate) { m_duplicate = duplicate; }
    // Held messages wait until releaseHeld (a delay the test controls).
    void setHeld(bool held) { m_held = held; }
    int heldCount() const { return int(m_heldMessages.size()); }
    bool releaseHeld();
    // After every terminal job status, a "processing" one for the same process.
    void setRunningAfterTerminal(bool on) { m_runningAfterTerminal = on; }
    void clearSwitches();

    // ---- publishing; false when the broker refused or cannot be reached
    bool publishJobStatus(const JobStatus& status, Target target = Target::Process, Form form = Form::Flat);
    // To the job's queue (Target::Process) and/or the user's.
    bool publishFaceDetect(const FaceDetectStatus& status, Target target = Target::Process, Form form = Form::Flat);
    // Any body as it is: no JSON, or empty.
    bool publishRaw(const QString& queue, const QByteArray& body);
    // A queue declared beforehand with other arguments (or none).
    bool predeclare(const QString& queue, const QVariantMap& arguments, bool durable = true);

    static QJsonObject jobStatusJson(const JobStatus& status, Form form);
    static QJsonObject faceDetectJson(const FaceDetectStatus& status, Form form);
    const QList<Sent>& sent() const { return m_sent; }

private:
    bool ensureConnected();
    void disconnectBroker();
    bool reopenChannel();
    bool declare(const QString& queue);
    bool send(const QString& queue, const QByteArray& body);
    bool deliver(const QStringList& queues, const QByteArray& body);
    QStringList queuesFor(const QString& own, Target target) const;

    QString m_host;
    int m_port = 5672;
    QString m_user;
    QString m_password;
    QString m_userId;
    amqp_connection_state_t_* m_state = nullptr;
    bool m_channelOpen = false;
    int m_channel = 0;
    QStringList m_declared;

    int m_drop = 0;
    bool m_duplicate = false;
    bool m_held = false;
    bool m_runningAfterTerminal = false;
    QList<Sent> m_heldMessages;
    QList<Sent> m_sent;
};

} // namespace zarvi::local_service
