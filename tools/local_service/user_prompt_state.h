#pragma once
// The saved prompts of the local photo service ("user-prompts"): per
// signed-in user (the account of a known access token, else the token
// itself), with service-made ids, names, contents, tags and "addon" as a
// text or an object, as the client sent them.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zarvi::local_service {

class LocalPhotoService;

class UserPromptState : public QObject {
    Q_OBJECT
public:
    static UserPromptState& of(LocalPhotoService& service);
    explicit UserPromptState(LocalPhotoService& service);

    // The list reply's form: a plain list in "data", or {"items": list}.
    void setAnswerAsItems(bool items) { m_answerAsItems = items; }
    bool answersAsItems() const { return m_answerAsItems; }

    // The records of an owner, in creation order.
    QList<QJsonObject>& promptsOf(const QString& owner) { return m_prompts[owner]; }
    // Puts a record in as the client gave it (tests seed lists this way);
    // gives it the next id when it has none.
    QJsonObject add(const QString& owner, QJsonObject record);
    // The owner a bearer token speaks for.
    QString ownerOf(const QString& token) const;

    // ---- kept in a state folder: the records of every owner
    QJsonObject saved() const;
    void restore(const QJsonObject& stored, QStringList& problems);

private:
    LocalPhotoService& m_service;
    QHash<QString, QList<QJsonObject>> m_prompts;
    bool m_answerAsItems = false;
    int m_nextId = 1;
};

} // namespace zarvi::local_service
