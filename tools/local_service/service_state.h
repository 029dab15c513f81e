#pragma once
// The believable state behind the local photo service's routes: a catalogue
// of add-ons with templates and pictures it serves itself, usage counters,
// uploaded files kept in a temporary folder, face-detect jobs, server
// processes started by batch submits, exports and edits, and the rendered
// photos of the signed-in user. One state per service, made at its first use.
// It lives on the serving thread; pictures are made by its RenderQueue's
// workers and come back to it there. With a StateFolder its uploads,
// processes, counters and gallery outlive the service.
#include <QDateTime>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QHttpServerResponder;
class QTcpSocket;

namespace zarvi::local_service {

class LocalPhotoService;
class RenderQueue;

class ServiceState : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUserId = "user-local-0001";
    static constexpr qint64 kMaxUploadBytes = 100ll * 1024 * 1024;
    static constexpr int kConcurrentLimitCode = 2210;

    // The state of `service`, made when first asked for.
    static ServiceState& of(LocalPhotoService& service);
    LocalPhotoService& service() const { return m_service; }
    explicit ServiceState(LocalPhotoService& service);
    ~ServiceState() override;

    // An absolute address on this service for `path` ("files/…").
    QString address(const QString& path) const;

    // ---- catalogue
    struct Template {
        QString id;
        int order = 0;
        QString prompt;
        QString nameVi;
        QString nameEn;
        QString category;
        bool enabled = true;
    };
    struct Addon {
        QString id;
        QString slug; // the add-on's key
        QString nameEn;
        QString nameVi;
        QString descriptionEn;
        QString descriptionVi;
        bool popular = false;
        bool enabled = true;
        QJsonObject config;
        QList<Template> templates;
        // The application versions it runs on, as listed.
        QJsonArray supportedAppVersions{QStringLiteral(">=1.0.0")};
        // Preview addresses sent as they are (blank, another scheme) instead
        // of the service's own pictures.
        std::optional<QString> beforeUrl;
        std::optional<QString> afterUrl;
        // What only the details call answers (the list keeps the plain text).
        std::optional<QString> detailsDescriptionEn;
    };
    const QList<Addon>& addons() const { return m_addons; }
    // Tests change the catalogue in place: by id or key, null when unknown.
    Addon* editAddon(const QString& idOrKey);
    // Replaces an add-on's configuration (its support switches, limits);
    // false for an unknown add-on.
    bool setAddonConfig(const QString& idOrKey, const QJsonObject& config);
    // Appends an add-on made like the others from its key and names.
    Addon& addAddon(const QString& slug, const QString& nameEn, const QString& nameVi);
    // The built catalogue repeated (with its own ids, keys and names) up to
    // `count` add-ons, or cut to them; 26 is the catalogue as built.
    void setCatalogueSize(int count);
    static constexpr int kBuiltCatalogueSize = 26;
    // By id, or by key.
    const Addon* addon(const QString& idOrKey) const;
    QJsonObject addonJson(const Addon& addon, bool withTemplates) const;
    // The picture at `path` that is at hand now: a generated one
    // ("assets/addons/upscale/cover.png", "results/<name>.png", the renders
    // of the seeded photos) or a process's result already made; nothing
    // otherwise. A process's result is at "renders/<id>.<its format>"
    // (".jpg" for a JPEG export).
    std::optional<QByteArray> picture(const QString& path);
    // Gives the picture at `path` to `done` on this thread: at once when it
    // is at hand, else once a worker has made it (a process's result, from
    // its picture; kept in the state folder, when there is one, and read
    // back from it). Nothing when there is no picture at `path`.
    using PictureDone = std::function<void(std::optional<QByteArray>)>;
    void pictureWhenReady(const QString& path, PictureDone done);
    // The workers that make pictures (and their hold switch).
    RenderQueue& renders() { return *m_renders; }

    // ---- usage counters
    struct Counter {
        int limit = 0;
        int used = 0;
    };
    Counter daily{200, 0};
    Counter exports{30, 0};
    // The local export batches registered ("export/v2/create"), in order:
    // their format, quality and images ({"file_id", "image_url"}).
    struct ExportBatch {
        QString format;
        QString quality;
        QJsonArray items;
    };
    QList<ExportBatch> exportBatches;
    int concurrentLimit = 4;
    int inProgress() const;
    QJsonObject quotaJson() const;

    // ---- uploaded files
    struct StoredFile {
        QString id;
        QString storedName; // "<id><extension>"
        QString originalName; // the name the client sent
        QString path;
        QByteArray mimeType;
        qint64 size = 0;
        QSize pixels; // from the picture's header; invalid when not a picture
        QString kind; // "addon", "streaming", "crop", "export"
        QString addonKey;
        QString jobId;
    };
    // Writes the bytes into the temporary folder. Throws std::runtime_error
    // when the file cannot be written.
    const StoredFile& storeFile(const QString& originalName, const QByteArray& mimeType, QByteArrayView bytes,
                                const QString& kind, const QString& addonKey = {});
    const StoredFile* file(const QString& id) const;
    QStringList fileIds() const { return m_files.keys(); }
    // The file served at that address (as fileUrl gives it); null for none.
    const StoredFile* fileAt(const QString& url) const;
    // Forgets the file and removes it from disk (an expired upload).
    bool removeFile(const QString& id);
    QString fileUrl(const StoredFile& file) const;
    QJsonObject uploadedFileJson(const StoredFile& file) const;
    // Where uploads are written: a temporary folder, or the state folder's.
    QString folder() const { return m_uploadFolder; }
    void useUploadFolder(const QString& folder) { m_uploadFolder = folder; }

    // ---- face-detect jobs
    static bool detectsFaces(const QString& addonKey);
    // The job as the job lookup answers it; nothing for an unknown id.
    std::optional<QJsonObject> jobJson(const QString& jobId) const;

    // ---- server processes
    struct Process {
        QString id;
        QString serviceName;
        QString status = QStringLiteral("pending");
        double progress = 0;
        QString fileId;
        QString beforeUrl;
        QJsonObject options; // what the job was started with
        QDateTime createdAt;
        QDateTime updatedAt;
        int polls = 0;
        QString resultUrl;
        QJsonObject error;
        bool rendered = false; // lands in the rendered photos when it completes
        // An editor job's result: one {"image_face", "image_body"} item per
        // crop sent; "image_face" is a served face picture and its box.
        QJsonArray editorPhotos;
        QStringList faceSources; // the crop file behind each face picture
    };
    // The service name of the editor's jobs ("ai/generate-ai-services").
    static inline const QString kEditorService = QStringLiteral("applyChanges");
    // The body the next editor request is answered with (status 200),
    // instead of starting a job; taken by that request.
    std::optional<QByteArray> nextEditorReply;
    // The bodies the editor requests were sent, oldest first.
    QList<QJsonObject> editorRequests;
    static bool isEditorJob(const Process& process) { return process.serviceName == kEditorService; }
    // Fills an editor job's result from the crops it was sent.
    void buildEditorResult(Process& process, bool withFaces, bool missingFaces);
    // The face picture "faces/{process}/{n}.png": the crop sent, toned (by
    // a worker); nothing for an unknown face.
    void facePictureWhenReady(const QString& processId, int index, PictureDone done);
    // Status lookups move a process on: processing after the first, done
    // after `pollsToComplete`.
    int pollsToComplete = 2;
    Process& startProcess(const QString& serviceName, const QJsonObject& options, const QString& fileId,
                          const QString& beforeUrl, bool rendered);
    Process* process(const QString& id);
    // Every process started, oldest first.
    const QList<Process>& processes() const { return m_processes; }
    void advance(Process& process);
    void completeProcess(const QString& id);
    void failProcess(const QString& id, int code, const QString& message, const QString& i18nKey);
    static bool isTerminal(const QString& status);
    // One line of the activity log for a job's step (its status now).
    void logJobStep(const Process& process, const QString& status) const;
    // Publishes the process's status on the broker (when one is given):
    // its own queue and the user's.
    void announce(const Process& process);
    QJsonObject processJson(const Process& process) const;

    // ---- scripted status lookups: a process ("ai/get-image-process/{id}")
    // or a face-detect job ("jobs/{id}") answers step after step, whatever
    // is stored under its id; an id that is neither scripted nor stored
    // answers 404. Each step that begins is also published on the broker
    // (when one is given), so polls and broker messages of one id agree.
    struct ScriptStep {
        QString status; // sent as written ("Processing", "DONE", …); empty: none
        std::optional<double> progress{}; // percent
        std::optional<QJsonValue> estimatedTime{}; // "estimated_time", as given
        std::optional<QJsonValue> error{}; // "error"
        std::optional<QJsonValue> cropData{}; // jobs: "crop_data"
        int polls = 1; // lookups this step answers
        bool notAMap = false; // the body is a JSON list
    };
    struct StatusScript {
        QList<ScriptStep> steps; // the last step answers every later lookup
        bool inData = true; // {"success": true, "data": {…}}; false: the members at the top
        bool progressAsFraction = false;
    };
    // N lookups "pending", then `processing` lookups "processing" with
    // rising progress and the estimate, then the end.
    static StatusScript pendingThenEnd(int pending, int processing, const QString& end,
                                       std::optional<QJsonValue> estimatedTime = {});
    void scriptProcess(const QString& id, StatusScript script);
    void scriptJob(const QString& jobId, StatusScript script);
    // The next answer of a scripted id; none when it is not scripted.
    std::optional<QByteArray> nextProcessAnswer(const QString& id);
    std::optional<QByteArray> nextJobAnswer(const QString& jobId);

    // ---- rendered photos, newest first; the user's earlier results are
    // there from the first use
    QList<QJsonObject>& renderedPhotos();
    QJsonObject renderPhotoPage(int page, int limit);

    // ---- literal routes, matched before the patterns that would cover them
    void claimLiteral(QHttpServerRequest::Method method, const QString& path);
    bool isLiteral(QHttpServerRequest::Method method, const QString& path) const;

    static QString newId();
    static QString now();

    // ---- what a state folder keeps, one part per file
    enum class Kept { uploads, processes, usage, gallery };
    QJsonObject saved(Kept part) const;
    // Takes a stored part in; records that make no sense are left out,
    // each with a line in `problems`.
    void restore(Kept part, const QJsonObject& stored, QStringList& problems);

private:
    // What a result is made from, read by the worker: the picture at the
    // process's image address (a stored file, or the bytes of one this
    // service serves) and its upload, used when the first is none.
    struct RenderSource {
        QString file;
        QByteArray bytes;
        QString fallbackFile;
    };
    void buildCatalogue();
    void seedRenderedPhotos();
    QByteArray makePicture(const QString& path);
    // Has a worker make the result of process `id` at `path`.
    void renderResult(const QString& path, const QString& id, PictureDone done);
    // The picture a process works on, once it is at hand. A result with a
    // size of its own is made from the picture at the process's image
    // address when this service serves it (an export's image is often an
    // earlier result, which may still be being made), else from the upload
    // its file id names; the other results from the upload only.
    void resolveSource(const QString& processId, std::function<void(RenderSource)> then);

    LocalPhotoService& m_service;
    QTemporaryDir m_folder;
    QString m_uploadFolder;
    RenderQueue* m_renders = nullptr;
    QList<Addon> m_addons;
    QHash<QString, QByteArray> m_pictures;
    QHash<QString, StoredFile> m_files;
    struct Scripted {
        StatusScript script;
        int lookups = 0;
        int announcedStep = -1;
    };
    std::optional<QByteArray> nextAnswer(QHash<QString, Scripted>& scripts, const QString& id, bool job);
    QList<Process> m_processes;
    QHash<QString, Scripted> m_processScripts;
    QHash<QString, Scripted> m_jobScripts;
    QHash<QString, QString> m_literals; // "METHOD path"
    QList<QJsonObject> m_rendered;
    bool m_seeded = false;
};

// ---- routing helpers for the route modules

// A request as a route sees it: decoded path without the leading "/" and
// the segments that the pattern's "*" matched.
struct RouteCall {
    const QHttpServerRequest& request;
    QString path;
    QStringList captures;
    ServiceState& state;
};
using RouteHandler = std::function<QHttpServerResponse(const RouteCall&)>;

// The answer of a request that waits for work off the serving thread. It
// is sent once (later calls do nothing), after the state folder has kept
// what changed; a connection that closed meanwhile gets nothing.
class LaterReply {
public:
    LaterReply(LocalPhotoService& service, QHttpServerResponder&& responder);
    void send(QHttpServerResponse&& response) const;

private:
    struct Open;
    std::shared_ptr<Open> m_open;
};
// A route whose answer comes later: it reads what it needs from the call
// at once (the request lives only until it returns) and sends the reply.
using LaterRouteHandler = std::function<void(const RouteCall&, LaterReply)>;

struct RouteOptions {
    // The route answers only requests with a bearer token.
    bool authorize = true;
};

// Adds a route for `method` and `pattern`: segments separated by "/", "*"
// matching one segment. A pattern with "*" never takes a path that a
// literal route claims for the same method, whatever order they were added.
void addRoute(LocalPhotoService& service, QHttpServerRequest::Method method, const QString& pattern,
              RouteHandler handler, RouteOptions options = {});
void addLaterRoute(LocalPhotoService& service, QHttpServerRequest::Method method, const QString& pattern,
                   LaterRouteHandler handler, RouteOptions options = {});

// The service's error envelope with a status.
QHttpServerResponse failure(int status, int code, const QString& message, const QString& i18nKey = {},
                            const QJsonObject& extra = {});
QHttpServerResponse json(int status, const QJsonObject& body);

} // namespace zarvi::local_service
