#pragma once
// The user's saved prompts: the service's "user-prompts" records, held as
// received in an observable list, and one small picture per prompt kept in
// "prompt_thumbnails" of the application's documents folder.
#include "core/controller.h"
#include "core/observable.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class HttpClient;
class ServiceContainer;
class KeyValueStore;

class UserPromptRepository : public Service {
    Q_OBJECT
public:
    static constexpr int kMaxThumbnails = 20;
    static constexpr qint64 kThumbnailConnectTimeoutMs = 30000;
    static inline const QString kThumbnailMapKey = QStringLiteral("user_prompt_thumbnails_map");
    static inline const QString kThumbnailOrderKey = QStringLiteral("user_prompt_thumbnails_order");
    static inline const QString kPath = QStringLiteral("user-prompts");

    struct Options {
        // The REST client; the application's when null.
        HttpClient* client = nullptr;
        // The store holding "token" and the thumbnail bookkeeping; the
        // default store when null.
        KeyValueStore* store = nullptr;
        // The folder the thumbnails go to; "prompt_thumbnails" of the
        // application's documents folder when empty.
        QString thumbnailFolder;
    };

    explicit UserPromptRepository(QObject* parent = nullptr);
    explicit UserPromptRepository(Options options, QObject* parent = nullptr);
    ~UserPromptRepository() override;

    // The store registered in `container`; registers a new one there (for
    // the whole run) when none is.
    static UserPromptRepository& in(ServiceContainer& container);

    ObservableList<QJsonObject> prompts;
    Observable<bool> isLoading{false};

#ifndef Q_MOC_RUN
    // Never fails: without a token, on a refusal or any failure the list
    // stays as it was and the empty list comes back.
    QCoro::Task<QList<QJsonObject>> fetchUserPrompts(bool showLoading = true);
    // The created record. Fails with ZExceptions (no token) or a
    // ServiceError whose text is meant for the user.
    QCoro::Task<QJsonObject> createPrompt(std::optional<QString> addonKey, QString content, QString name,
                                          std::optional<QStringList> tags, std::optional<QString> thumbnailSource);
    // Never fails; false for every failure.
    QCoro::Task<bool> updatePrompt(QString content, QString id, QString name, std::optional<QStringList> tags);
    QCoro::Task<bool> deletePrompt(QString id);
    // Downloads an address or copies a local file to the prompt's
    // thumbnail; its path, or none.
    QCoro::Task<std::optional<QString>> saveLocalThumbnail(QString id, QString source);
#endif
    // The prompt's thumbnail file when it exists inside the thumbnail folder.
    std::optional<QString> getLocalThumbnailPath(const std::optional<QString>& id) const;

    // The thumbnail folder (created on the first save).
    QString thumbnailFolder() const;
    // The file name of a prompt's thumbnail: the id and ".jpg" for an id of
    // small letters, digits, "-" and "_" that the file-name sanitiser keeps
    // as it is; any other id (a Windows device name such as "con", an id
    // with a capital letter) is encoded behind a marker, so no id can name a
    // file outside the folder, a device, or share another's file, also where
    // file names ignore the letter case.
    static QString thumbnailFileName(const QString& id);
    // The placeholder colour of a prompt without picture: one of five, by a
    // fixed hash of the id (the first for an empty id).
    static int placeholderColorIndex(const std::optional<QString>& id);
    static QColor placeholderColor(const std::optional<QString>& id);
    // A record's "id", "name", … as text (numbers written out, else empty).
    static QString textOf(const QJsonObject& record, const QString& key);
    // The debug lines of the requests (three lines, curl form).
    QString requestLine(const QString& method, const QString& path, const QJsonObject* body) const;

protected:
    void onInit() override;

private:
    HttpClient& client() const;
    KeyValueStore& store() const;
    bool hasToken() const;
    bool isInsideFolder(const QString& path) const;
#ifndef Q_MOC_RUN
    QCoro::Task<QByteArray> download(QString address);
#endif

    Options m_options;
    std::unique_ptr<HttpClient> m_thumbnailClient;
};

} // namespace zarvi
