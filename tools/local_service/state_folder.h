#pragma once
// The local service's state kept in a folder, so that a service started
// again on the same folder carries on where the last one stopped: the
// accounts with their sessions and codes, saved prompts, uploads (their
// files and face-detect jobs), server processes with their progress, the
// usage counters, the gallery and the result pictures made. Each part is
// one JSON file, written whole after every change and before the answer of
// the request that made it goes out (a temporary file renamed over the old
// one); files are 0600, folders 0700. Uploads live in "uploads/", result
// pictures in "results/<process>.<format>".
//
// Addresses on the service are stored with the service's address of the
// time and moved to the new one when loaded, so a start on another port
// serves them on its own. Processes that were running go on with the pace
// the new service runs jobs at, from the step they had reached.
//
// A file that cannot be read (no JSON, cut short, another format, a file
// nobody wrote) is said so in the log and moved to "set-aside/" with the
// time in its name; its part starts empty. Records that make no sense are
// left out, each with a log line. A service without a folder keeps
// everything in memory.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcLocalServiceState)

namespace zarvi::local_service {

class LocalPhotoService;

class StateFolder : public QObject {
    Q_OBJECT
public:
    static constexpr int kFormat = 1;

    // Keeps the state of `service` in `folder` from now on, after loading
    // what the folder holds. Called once, after the service listens (its
    // address is part of what is stored) and before it serves a request.
    // False, with a log line, when the folder cannot be made.
    static bool keep(LocalPhotoService& service, const QString& folder);
    // The folder of `service`; null while it keeps its state in memory.
    static StateFolder* of(LocalPhotoService& service);
    // Writes the parts that changed since they were last written (without
    // a folder: nothing).
    static void saveChanges(LocalPhotoService& service);

    QString path() const { return m_path; }
    QString uploadsFolder() const;
    // The file a result picture named `name` ("<process>.<format>") is kept
    // in; empty for a name that is not a plain one.
    QString resultFile(const QString& name) const;
    // The files moved to "set-aside/" when the folder was loaded.
    const QStringList& setAside() const { return m_setAside; }
    void save();

private:
    struct Part {
        QString file;
        std::function<QJsonObject()> save;
        std::function<void(const QJsonObject&, QStringList&)> restore;
        QByteArray written;
    };
    StateFolder(LocalPhotoService& service, const QString& path);
    void addParts();
    void load(Part& part);
    void setAsideStrays(const QString& folder, const QStringList& known, const QString& why);
    void moveAside(const QString& file, const QString& why);

    LocalPhotoService& m_service;
    QString m_path;
    QList<Part> m_parts;
    QStringList m_setAside;
};

// Writes `bytes` to `path` whole or not at all (a temporary file renamed
// over it), readable and writable by its owner only. Safe on any thread.
bool writeFileAtomically(const QString& path, QByteArrayView bytes);
// Whether `name` is a name the service itself makes (letters, digits, "-"
// and "_", at most one "." before an extension), so safe as a file name.
bool isPlainName(const QString& name);

} // namespace zarvi::local_service
