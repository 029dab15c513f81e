/*
 * Keeps a local photo service's state on disk, so that a later run over the same folder goes on
 * with it. Each part of the state is one JSON file with a pair of callbacks, one giving the part
 * as JSON and one taking it back. Starting to keep a folder loads the parts in order, moves files
 * that nothing accounts for into a set-aside folder, resumes unfinished processes and saves once.
 * After that, a save asks the parts for their JSON again and writes those whose bytes differ from
 * what the disk is known to hold. The service must already be listening, because stored addresses
 * are moved to its current one.
 */
#include "tools/local_service/state_folder.h"

#include "tools/local_service/auth_state.h"
#include "tools/local_service/job_runner.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/result_pictures.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/upload_switches.h"
#include "tools/local_service/user_prompt_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcLocalServiceState, "zarvi.local_service.state")

namespace zarvi::local_service {

namespace {

// These are folder names under the state folder and also entries of the list that protects known
// names from the stray sweep in keep().
const QString kUploads = QStringLiteral("uploads");
const QString kResults = QStringLiteral("results");
const QString kSetAside = QStringLiteral("set-aside");

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The execute right is what lets the owner enter the folder and open files in it.
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool makeFolder(const QString& path)
{
    // mkpath also succeeds for a folder that already exists, so an existing folder has its rights
    // narrowed to the owner too.
    return QDir().mkpath(path) && QFile::setPermissions(path, kOwnerFolder);
}

// `value` with every text that begins with the address `from` beginning
// with `to` instead.
QJsonValue rebased(const QJsonValue& value, const QString& from, const QString& to)
{
    // Only a leading match counts. With "old/" moved to "new/", "old/a.png" becomes "new/a.png",
    // while "see old/a.png" stays as it is.
    if (value.isString()) {
        const QString text = value.toString();
        return text.startsWith(from) ? QJsonValue(to + text.mid(from.size())) : value;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(rebased(item, from, to));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        // Keys are copied unchanged; only values are moved to the new address.
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), rebased(it.value(), from, to));
        return object;
    }
    return value;
}

} // namespace

// QSaveFile writes to a temporary file and puts it in place of `path` at commit(), so a failure
// before that leaves the earlier content whole. False means that nothing was replaced.
bool writeFileAtomically(const QString& path, QByteArrayView bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set on the temporary file, so the name never shows wider rights.
    if (!file.setPermissions(kOwnerFile) || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool isPlainName(const QString& name)
{
    // One stem and at most one extension, with no separators: "abc.png" and "abc" pass,
    // "../abc.png" and "a.tar.gz" do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,100}(\\.[A-Za-z0-9]{1,10})?$"));
    return plain.match(name).hasMatch();
}

// The service is the QObject parent: it deletes this object, and of() finds it among the service's
// direct children.
StateFolder::StateFolder(LocalPhotoService& service, const QString& path)
    : QObject(&service), m_service(service), m_path(path)
{
}

StateFolder* StateFolder::of(LocalPhotoService& service)
{
    return service.findChild<StateFolder*>(QString(), Qt::FindDirectChildrenOnly);
}

// Does nothing for a service without a state folder, so callers need not ask first.
void StateFolder::saveChanges(LocalPhotoService& service)
{
    if (StateFolder* kept = of(service))
        kept->save();
}

QString StateFolder::uploadsFolder() const
{
    return QDir(m_path).filePath(kUploads);
}

QString StateFolder::resultFile(const QString& name) const
{
    // An empty string tells the caller that the name is not a plain one; whether the file exists
    // is not checked.
    return isPlainName(name) ? QDir(m_path).filePath(kResults + QLatin1Char('/') + name) : QString();
}

bool StateFolder::keep(LocalPhotoService& service, const QString& folder)
{
    // A service keeps one folder for its lifetime; a second call is refused and leaves the first
    // in place.
    if (of(service)) {
        qCWarning(lcLocalServiceState).noquote()
            << QStringLiteral("local service state: already kept in %1").arg(of(service)->path());
        return false;
    }
    if (service.port() == 0) {
        qCWarning(lcLocalServiceState) << "local service state: the service must listen before its state is loaded";
        return false;
    }
    const QString path = QFileInfo(folder).absoluteFilePath();
    // The empty entry stands for the state folder itself, which comes first so that its rights are
    // set before the subfolders are made.
    for (const QString& sub : {QString(), kUploads, kResults, kSetAside}) {
        const QString made = sub.isEmpty() ? path : QDir(path).filePath(sub);
        if (!makeFolder(made)) {
            qCWarning(lcLocalServiceState).noquote()
                << QStringLiteral("local service state: the folder %1 cannot be made").arg(made);
            return false;
        }
    }
    // From here on of(service) finds this object. The failures above return before it exists, so
    // they leave the service without a state folder.
    auto* kept = new StateFolder(service, path);
    ServiceState& state = ServiceState::of(service);
    state.useUploadFolder(kept->uploadsFolder());
    kept->addParts();

    // Whatever is missing from this list is moved aside by the next sweep, so a new part or
    // subfolder has to appear here. Parts add themselves through m_parts.
    QStringList known{kUploads, kResults, kSetAside};
    for (const Part& part : kept->m_parts)
        known.append(part.file);
    kept->setAsideStrays(path, known, QStringLiteral("is no file of the state (a write that did not finish?)"));
    for (Part& part : kept->m_parts)
        kept->load(part);

    // This sweep has to follow the loading: the known names come from the restored uploads, and
    // before that every stored file would look like a stray. A file whose record was left out is
    // moved aside as well.
    QStringList uploads;
    for (const QString& id : state.fileIds())
        uploads.append(state.file(id)->storedName);
    kept->setAsideStrays(kept->uploadsFolder(), uploads, QStringLiteral("belongs to no upload kept"));
    QStringList results;
    QStringList running;
    for (const ServiceState::Process& process : state.processes()) {
        // A result is named by process id and format, so id "p1" with format "jpg" protects
        // "p1.jpg". Processes with no result yet are listed too; a known name without a file does
        // no harm.
        results.append(process.id + QLatin1Char('.') + resultFormat(process.serviceName, process.options));
        if (!ServiceState::isTerminal(process.status))
            running.append(process.id);
    }
    kept->setAsideStrays(QDir(path).filePath(kResults), results, QStringLiteral("is the result of no process kept"));

    qCInfo(lcLocalServiceState).noquote() << QStringLiteral("local service state: kept in %1 (%2 uploads, %3 "
                                                            "processes, %4 of them running on)")
                                                 .arg(path)
                                                 .arg(uploads.size())
                                                 .arg(state.processes().size())
                                                 .arg(running.size());
    // Ids were gathered first, so resuming may change the process list without disturbing a loop
    // over it.
    JobRunner& runner = JobRunner::of(service);
    for (const QString& id : running)
        runner.resume(id);
    // Writes at once the parts that have no file yet, or whose content changed while loading, for
    // example through a new address.
    kept->save();
    return true;
}

void StateFolder::addParts()
{
    // The callbacks below refer to these state objects and do not copy them, so the objects must
    // live as long as parts can be saved.
    AuthState& auth = AuthState::of(m_service);
    UserPromptState& prompts = UserPromptState::of(m_service);
    ServiceState& state = ServiceState::of(m_service);
    UploadSwitches& uploads = UploadSwitches::of(m_service);
    const auto part = [](const QString& file, std::function<QJsonObject()> save,
                         std::function<void(const QJsonObject&, QStringList&)> restore) {
        Part made;
        made.file = file;
        made.save = std::move(save);
        made.restore = std::move(restore);
        return made;
    };
    // `kept` is captured by value because the parameter is gone by the time the callbacks run.
    const auto statePart = [&state, &part](const QString& file, ServiceState::Kept kept) {
        return part(
            file, [&state, kept] { return state.saved(kept); },
            [&state, kept](const QJsonObject& stored, QStringList& problems) {
                state.restore(kept, stored, problems);
            });
    };
    // In the order they are loaded: a process or a face job names an upload.
    m_parts = {
        part(
            QStringLiteral("accounts.json"), [&auth] { return auth.saved(); },
            [&auth](const QJsonObject& stored, QStringList& problems) { auth.restore(stored, problems); }),
        part(
            QStringLiteral("prompts.json"), [&prompts] { return prompts.saved(); },
            [&prompts](const QJsonObject& stored, QStringList& problems) { prompts.restore(stored, problems); }),
        statePart(QStringLiteral("uploads.json"), ServiceState::Kept::uploads),
        part(
            QStringLiteral("face-jobs.json"), [&uploads] { return uploads.savedJobs(); },
            [&uploads](const QJsonObject& stored, QStringList& problems) { uploads.restoreJobs(stored, problems); }),
        statePart(QStringLiteral("processes.json"), ServiceState::Kept::processes),
        statePart(QStringLiteral("usage.json"), ServiceState::Kept::usage),
        statePart(QStringLiteral("gallery.json"), ServiceState::Kept::gallery),
    };
}

// Takes one part in from its file. A missing file is normal and leaves the part as it is; an
// unusable one is moved aside and the part is not restored.
void StateFolder::load(Part& part)
{
    const QString path = QDir(m_path).filePath(part.file);
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        moveAside(path, QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // Closed before any move, since some platforms refuse to rename an open file.
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject stored = document.object();
    QString why;
    // The first failing check gives the reason. For unparsable bytes or a JSON list `stored` is
    // merely empty, so those cases are named before the format is looked at.
    if (error.error != QJsonParseError::NoError)
        why = QStringLiteral("cannot be read: %1 at byte %2 of %3 (cut short or damaged)")
                  .arg(error.errorString())
                  .arg(error.offset)
                  .arg(bytes.size());
    else if (!document.isObject())
        why = QStringLiteral("holds no JSON object");
    else if (stored.value(QStringLiteral("format")) != QJsonValue(kFormat))
        why = QStringLiteral("is not in format %1").arg(kFormat);
    if (!why.isEmpty()) {
        moveAside(path, why);
        return;
    }
    const QString base = ServiceState::of(m_service).address(QString());
    const QString storedBase = stored.value(QStringLiteral("base")).toString();
    // If the state was saved on port 5000 and the service now listens on 5001, stored texts that
    // begin with the old address get the new one. Without this, kept picture links would point at
    // the old port.
    const QJsonObject moved =
        storedBase.isEmpty() || storedBase == base ? stored : rebased(stored, storedBase, base).toObject();
    QStringList problems;
    part.restore(moved, problems);
    for (const QString& problem : problems)
        qCWarning(lcLocalServiceState).noquote()
            << QStringLiteral("local service state: %1: %2; left out").arg(path, problem);
    // These are the bytes on disk, not the moved or trimmed content, so save() notices the
    // difference and rewrites the file.
    part.written = bytes;
}

void StateFolder::setAsideStrays(const QString& folder, const QStringList& known, const QString& why)
{
    // Hidden entries and folders are included, so leftovers of any kind are found. The list is
    // complete before the first move.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (!known.contains(entry.fileName()))
            moveAside(entry.filePath(), why);
}

void StateFolder::moveAside(const QString& file, const QString& why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString base =
        QDir(m_path).filePath(kSetAside + QLatin1Char('/') + QFileInfo(file).fileName() + QLatin1Char('.') + stamp);
    QString target = base;
    // Two files of one name moved within the same millisecond would share a target; the second
    // gets "-2", the next "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(file, target)) {
        qCWarning(lcLocalServiceState).noquote()
            << QStringLiteral("local service state: %1 %2, and it cannot be set aside").arg(file, why);
        return;
    }
    // Only moves that succeeded are recorded.
    m_setAside.append(target);
    qCWarning(lcLocalServiceState).noquote()
        << QStringLiteral("local service state: %1 %2; set aside as %3").arg(file, why, target);
}

void StateFolder::save()
{
    const QString base = ServiceState::of(m_service).address(QString());
    for (Part& part : m_parts) {
        QJsonObject json = part.save();
        // load() refuses a file without the matching format, and compares the base with the
        // service's address at that time.
        json.insert(QStringLiteral("format"), kFormat);
        json.insert(QStringLiteral("base"), base);
        // QJsonObject keeps its keys sorted, so equal content gives equal bytes and the comparison
        // below can skip the write.
        const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Indented);
        if (bytes == part.written)
            continue;
        const QString path = QDir(m_path).filePath(part.file);
        // `written` changes only after a successful write, so a failed part is tried again at the
        // next save even if nothing else changed. The other parts are still written.
        if (writeFileAtomically(path, bytes))
            part.written = bytes;
        else
            qCWarning(lcLocalServiceState).noquote()
                << QStringLiteral("local service state: %1 cannot be written").arg(path);
    }
}

} // namespace zarvi::local_service
