#include "data/repositories/user_prompt_repository.h"

#include "core/service_container.h"
#include "utils/exceptions/z_exceptions.h"
#include "utils/helpers/background_task.h"
#include "utils/helpers/checked_integer.h"
#include "utils/network/http_client.h"
#include "utils/network/network_hooks.h"
#include "utils/network/service_error_rules.h"
#include "utils/network/z_api_utils.h"
#include "utils/storage/kept_file_writer.h"
#include "utils/storage/key_value_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace zarvi {

namespace {

const QString kLogTag = QStringLiteral("[UserPromptRepository] ");

void debugLine(const QString& line)
{
    Network::debug(line);
}

// A value as the debug line prints it: texts bare, lists in brackets.
QString mapText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue& element : value.toArray())
            parts << mapText(element);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("null");
}

QJsonArray tagArray(const QStringList& tags)
{
    QJsonArray array;
    for (const QString& tag : tags)
        array.append(tag);
    return array;
}

bool isSuccessful(const QJsonValue& body)
{
    return body.isObject() && body.toObject().value(QStringLiteral("success")) == QJsonValue(true);
}

QString somethingWentWrong()
{
    return Network::text(QStringLiteral("error.general.something_went_wrong"), QStringLiteral("Something went wrong."));
}

// The text a failed create reports, from the service's error object.
QString failureText(const RequestError& error)
{
    if (!error.hasResponse())
        return somethingWentWrong();
    const QJsonValue body = error.response()->data;
    const QJsonValue raw = body.isObject() ? body.toObject().value(QStringLiteral("error")) : QJsonValue();
    if (!raw.isObject())
        return somethingWentWrong();
    const QJsonObject object = raw.toObject();
    const QString key = object.value(QStringLiteral("i18nKey")).toString();
    if (!key.isEmpty()) {
        const std::optional<QString> translated =
            Network::translate(key, object.value(QStringLiteral("data")).toObject());
        if (translated && !translated->isEmpty())
            return *translated;
    }
    return object.value(QStringLiteral("message")).toString();
}

// Writes `bytes` to `target` atomically; false when it could not.
bool writeAtomically(const QString& target, const QByteArray& bytes)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

UserPromptRepository::UserPromptRepository(QObject* parent) : UserPromptRepository(Options{}, parent) {}

UserPromptRepository::UserPromptRepository(Options options, QObject* parent)
    : Service(parent), m_options(std::move(options)), m_thumbnailClient(std::make_unique<HttpClient>())
{
}

UserPromptRepository::~UserPromptRepository() = default;

UserPromptRepository& UserPromptRepository::in(ServiceContainer& container)
{
    if (UserPromptRepository* registered = container.findOrNull<UserPromptRepository>())
        return *registered;
    return *container.put(new UserPromptRepository, true);
}

void UserPromptRepository::onInit()
{
    if (store().contains(QStringLiteral("token")))
        launch([](QPointer<UserPromptRepository> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto fetching = self->fetchUserPrompts();
            co_await fetching;
        }(this));
}

HttpClient& UserPromptRepository::client() const
{
    return m_options.client ? *m_options.client : HttpClient::instance();
}

KeyValueStore& UserPromptRepository::store() const
{
    return m_options.store ? *m_options.store : KeyValueStore::instance();
}

bool UserPromptRepository::hasToken() const
{
    return store().contains(QStringLiteral("token"));
}

QString UserPromptRepository::thumbnailFolder() const
{
    if (!m_options.thumbnailFolder.isEmpty())
        return QDir::cleanPath(m_options.thumbnailFolder);
    // The documents folder's "zarvi", as the start-up resolves it.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir::cleanPath(documents + QStringLiteral("/zarvi/prompt_thumbnails"));
}

bool UserPromptRepository::isInsideFolder(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString folder = thumbnailFolder();
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!clean.startsWith(folder + QLatin1Char('/')))
        return false;
    // A link inside the folder must not lead out of it either.
    const QFileInfo info(clean);
    if (info.isSymLink())
        return false;
    return info.absolutePath() == folder;
}

QString UserPromptRepository::thumbnailFileName(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_-]+$"));
    const QString extension = QStringLiteral("jpg");
    // A plain id the name rules keep as it is names its file. One they would
    // change (a device name on Windows: "CON") is encoded like any other id,
    // since the changed name ("CON_") may be another plain id's. So is one
    // with a capital letter: Windows' file names ignore the letter case, and
    // "Sunset" and "sunset" would share one file there.
    if (plain.match(id).hasMatch() && id.size() <= 200 && kept_files::sanitizeBaseName(id, extension) == id)
        return id + QLatin1Char('.') + extension;
    // "~" never occurs in a plain name, so an encoded id never meets one.
    const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("~") + QString::fromLatin1(digest) + QStringLiteral(".jpg");
}

int UserPromptRepository::placeholderColorIndex(const std::optional<QString>& id)
{
    if (!id || id->isEmpty())
        return 0;
    // FNV-1a over the UTF-8 bytes: the same id keeps its colour in every run.
    quint32 hash = 2166136261u;
    for (const char byte : id->toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return int(hash % 5u);
}

QColor UserPromptRepository::placeholderColor(const std::optional<QString>& id)
{
    static const QRgb colours[5] = {0xFF5A3D28, 0xFF28405A, 0xFF4A5A28, 0xFF5A284D, 0xFF285A52};
    return QColor::fromRgba(colours[placeholderColorIndex(id)]);
}

QString UserPromptRepository::textOf(const QJsonObject& record, const QString& key)
{
    const QJsonValue value = record.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (const std::optional<qint64> whole = exactInt64(number))
            return QString::number(*whole);
        return QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString UserPromptRepository::requestLine(const QString& method, const QString& path, const QJsonObject* body) const
{
    const QString version = client().appVersion();
    QString line = QStringLiteral("[DEBUG_PRINT] curl --request ") + method + QStringLiteral(" '") +
                   client().baseUrl().toString(QUrl::RemoveUserInfo) + path + QStringLiteral("' \\\n");
    if (!body) {
        line += QStringLiteral("  --header 'Authorization: Bearer ") + QString::fromUtf8("••••••") +
                QStringLiteral("' \\\n");
        line += QStringLiteral("  --header 'app-version: ") + version + QLatin1Char('\'');
        return line;
    }
    line += QStringLiteral("  --header 'app-version: ") + version + QStringLiteral("' \\\n");
    QStringList entries;
    for (const char* key : {"name", "content", "tags", "addon"}) {
        const QString name = QLatin1String(key);
        if (body->contains(name))
            entries << name + QStringLiteral(": ") + mapText(body->value(name));
    }
    line += QStringLiteral("  --data '{") + entries.join(QStringLiteral(", ")) + QStringLiteral("}'");
    return line;
}

// ---- service calls ---------------------------------------------------------

namespace {
RequestOptions promptOptions(const HttpClient& client)
{
    RequestOptions options;
    const QString version = client.appVersion();
    if (!version.isEmpty())
        options.headers.append({QByteArrayLiteral("app-version"), version.toUtf8()});
    return options;
}
} // namespace

QCoro::Task<QList<QJsonObject>> UserPromptRepository::fetchUserPrompts(bool showLoading)
{
    if (!hasToken())
        co_return {};
    QPointer<UserPromptRepository> self(this);
    if (showLoading && prompts.isEmpty())
        isLoading = true;
    QList<QJsonObject> records;
    bool replace = false;
    try {
        HttpClient* http = &client();
        // Named before it is awaited: g++ 12 destroys the temporaries of an
        // awaited expression twice.
        auto request = http->get(kPath, promptOptions(*http));
        const HttpResponse response = co_await request;
        if (isSuccessful(response.data)) {
            const QJsonValue data = response.data.toObject().value(QStringLiteral("data"));
            QJsonArray list;
            if (data.isArray())
                list = data.toArray();
            else if (data.isObject() && data.toObject().value(QStringLiteral("items")).isArray())
                list = data.toObject().value(QStringLiteral("items")).toArray();
            for (const QJsonValue& element : list) {
                if (!element.isObject())
                    throw std::runtime_error("a prompt record that is no object");
                records.append(element.toObject());
            }
            replace = true;
        }
    } catch (const RequestError& error) {
        debugLine(kLogTag + QStringLiteral("fetchUserPrompts error: ") + error.message());
    } catch (const ZExceptions& error) {
        debugLine(kLogTag + QStringLiteral("fetchUserPrompts error: ") + error.message);
    } catch (const std::exception& error) {
        debugLine(kLogTag + QStringLiteral("fetchUserPrompts error: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return replace ? records : QList<QJsonObject>{};
    if (replace)
        prompts.assign(records);
    isLoading = false;
    co_return replace ? records : QList<QJsonObject>{};
}

QCoro::Task<QJsonObject> UserPromptRepository::createPrompt(std::optional<QString> addonKey, QString content,
                                                            QString name, std::optional<QStringList> tags,
                                                            std::optional<QString> thumbnailSource)
{
    if (!hasToken())
        throw ZExceptions(QStringLiteral("Authentication token not found. Please login again."),
                          QStringLiteral("login-token-notfound"));
    QPointer<UserPromptRepository> self(this);
    QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("content"), content}};
    if (tags && !tags->isEmpty())
        body.insert(QStringLiteral("tags"), tagArray(*tags));
    if (addonKey && !addonKey->isEmpty())
        body.insert(QStringLiteral("addon"), *addonKey);
    debugLine(requestLine(QStringLiteral("POST"), kPath, &body));

    QJsonObject data;
    try {
        HttpClient* http = &client();
        auto request = http->post(kPath, RequestBody::fromJson(body), promptOptions(*http));
        const HttpResponse response = co_await request;
        if (!isSuccessful(response.data)) {
            const QJsonValue message =
                response.data.isObject() ? response.data.toObject().value(QStringLiteral("message")) : QJsonValue();
            throw ServiceError(message.isString() ? message.toString() : QStringLiteral("Unknown error"));
        }
        data = response.data.toObject().value(QStringLiteral("data")).toObject();
    } catch (const ZExceptions&) {
        throw;
    } catch (const ServiceError&) {
        throw;
    } catch (const RequestError& error) {
        throw ServiceError(failureText(error), error.status() ? std::optional<int>(error.status()) : std::nullopt);
    } catch (const std::exception& error) {
        throw ServiceError(QStringLiteral("Unexpected error: ") + QString::fromUtf8(error.what()));
    }
    const QString id = textOf(data, QStringLiteral("id"));
    debugLine(kLogTag + QStringLiteral("createPrompt success: ") + id);
    if (!self)
        co_return data;
    const QString source = thumbnailSource.value_or(QString()).trimmed();
    if (!id.isEmpty() && !source.isEmpty()) {
        auto saving = saveLocalThumbnail(id, source);
        const std::optional<QString> saved = co_await saving;
        if (!saved)
            debugLine(kLogTag + QStringLiteral("Error saving thumbnail: no picture was stored for ") + id);
        if (!self)
            co_return data;
    }
    auto fetching = fetchUserPrompts(false);
    co_await fetching;
    co_return data;
}

QCoro::Task<bool> UserPromptRepository::updatePrompt(QString content, QString id, QString name,
                                                     std::optional<QStringList> tags)
{
    if (!hasToken())
        co_return false;
    QPointer<UserPromptRepository> self(this);
    QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("content"), content}};
    if (tags)
        body.insert(QStringLiteral("tags"), tagArray(*tags));
    const QString path = ZApiUtils::userPromptById(id);
    debugLine(requestLine(QStringLiteral("PUT"), path, &body));
    try {
        HttpClient* http = &client();
        auto request = http->put(path, RequestBody::fromJson(body), promptOptions(*http));
        const HttpResponse response = co_await request;
        if (!isSuccessful(response.data))
            co_return false;
    } catch (const RequestError& error) {
        debugLine(kLogTag + QStringLiteral("updatePrompt error: ") + error.message());
        co_return false;
    } catch (const ZExceptions& error) {
        debugLine(kLogTag + QStringLiteral("updatePrompt error: ") + error.message);
        co_return false;
    } catch (const std::exception& error) {
        debugLine(kLogTag + QStringLiteral("updatePrompt error: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
    if (!self)
        co_return true;
    const QList<QJsonObject>& list = prompts.values();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (textOf(list.at(i), QStringLiteral("id")) != id)
            continue;
        QJsonObject changed = list.at(i);
        changed.insert(QStringLiteral("name"), name);
        changed.insert(QStringLiteral("content"), content);
        if (tags)
            changed.insert(QStringLiteral("tags"), tagArray(*tags));
        prompts.update([i, changed](QList<QJsonObject>& items) { items[i] = changed; });
        break;
    }
    auto fetching = fetchUserPrompts(false);
    co_await fetching;
    co_return true;
}

QCoro::Task<bool> UserPromptRepository::deletePrompt(QString id)
{
    if (!hasToken())
        co_return false;
    QPointer<UserPromptRepository> self(this);
    const QString path = ZApiUtils::userPromptById(id);
    debugLine(requestLine(QStringLiteral("DELETE"), path, nullptr));
    try {
        HttpClient* http = &client();
        auto request = http->send(HttpMethod::Delete, path, {}, promptOptions(*http));
        const HttpResponse response = co_await request;
        if (!isSuccessful(response.data))
            co_return false;
    } catch (const RequestError& error) {
        debugLine(kLogTag + QStringLiteral("deletePrompt error: ") + error.message());
        co_return false;
    } catch (const ZExceptions& error) {
        debugLine(kLogTag + QStringLiteral("deletePrompt error: ") + error.message);
        co_return false;
    } catch (const std::exception& error) {
        debugLine(kLogTag + QStringLiteral("deletePrompt error: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
    if (!self)
        co_return true;
    prompts.update([&id](QList<QJsonObject>& items) {
        items.removeIf([&id](const QJsonObject& record) { return textOf(record, QStringLiteral("id")) == id; });
    });
    QJsonObject map = store().read(kThumbnailMapKey).toObject();
    QJsonArray order = store().read(kThumbnailOrderKey).toArray();
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        if (order.at(i).toString() == id)
            order.removeAt(i);
    const QString file = map.value(id).toString();
    map.remove(id);
    // Only a file of the folder is removed, whatever the stored map says.
    if (isInsideFolder(file) && QFileInfo::exists(file))
        QFile::remove(file);
    store().write(kThumbnailMapKey, map);
    store().write(kThumbnailOrderKey, order);
    co_return true;
}

// ---- thumbnails ------------------------------------------------------------

QCoro::Task<QByteArray> UserPromptRepository::download(QString address)
{
    RequestOptions options;
    options.authorize = false;
    options.rawBytes = true;
    options.skipResponseDataLog = true;
    options.connectTimeoutMs = kThumbnailConnectTimeoutMs;
    auto request = m_thumbnailClient->get(address, options);
    const HttpResponse response = co_await request;
    co_return response.raw;
}

QCoro::Task<std::optional<QString>> UserPromptRepository::saveLocalThumbnail(QString id, QString source)
{
    // Locals, not the parameters, go into the pool's functions (g++ 12).
    const QString from = source.trimmed();
    if (id.isEmpty() || from.isEmpty())
        co_return std::nullopt;
    QPointer<UserPromptRepository> self(this);
    const QString folder = thumbnailFolder();
    const QString target = folder + QLatin1Char('/') + thumbnailFileName(id);
    try {
        if (from.startsWith(QLatin1String("http://")) || from.startsWith(QLatin1String("https://"))) {
            auto downloading = download(from);
            const QByteArray bytes = co_await downloading;
            if (!bytes.isEmpty()) {
                auto writing = inBackground(
                    [folder, target, bytes] { return QDir().mkpath(folder) && writeAtomically(target, bytes); });
                co_await writing;
            }
        } else {
            auto copying = inBackground([folder, target, from] {
                QFile input(from);
                if (!QFileInfo(from).isFile() || !input.open(QIODevice::ReadOnly))
                    return false;
                return QDir().mkpath(folder) && writeAtomically(target, input.readAll());
            });
            co_await copying;
        }
    } catch (const RequestError& error) {
        debugLine(kLogTag + QStringLiteral("saveLocalThumbnail error: ") + error.message());
        co_return std::nullopt;
    } catch (const std::exception& error) {
        debugLine(kLogTag + QStringLiteral("saveLocalThumbnail error: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    const QFileInfo written(target);
    if (!written.exists() || written.size() == 0)
        co_return std::nullopt;

    QJsonObject map = store().read(kThumbnailMapKey).toObject();
    QJsonArray order = store().read(kThumbnailOrderKey).toArray();
    for (qsizetype i = order.size() - 1; i >= 0; --i)
        if (order.at(i).toString() == id)
            order.removeAt(i);
    order.append(id);
    map.insert(id, target);
    while (order.size() > kMaxThumbnails) {
        const QString oldest = order.first().toString();
        order.removeFirst();
        const QString path = map.value(oldest).toString();
        map.remove(oldest);
        if (path != target && isInsideFolder(path) && QFileInfo::exists(path) && !QFile::remove(path))
            debugLine(kLogTag + QStringLiteral("Failed to delete old thumbnail: ") + path);
    }
    store().write(kThumbnailMapKey, map);
    store().write(kThumbnailOrderKey, order);
    co_return target;
}

std::optional<QString> UserPromptRepository::getLocalThumbnailPath(const std::optional<QString>& id) const
{
    if (!id || id->isEmpty())
        return std::nullopt;
    const QString path = store().read(kThumbnailMapKey).toObject().value(*id).toString();
    if (path.isEmpty() || !isInsideFolder(path) || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

} // namespace zarvi
