/*
 * Routes the requests of the local photo service and holds the state its handlers work on. A route
 * becomes a PatternRule; when one matches, its handler gets the shared ServiceState, the changes
 * are saved, and then the answer is written, at once or through a LaterReply. A process is
 * started, moved on by polling and ended, with its steps announced to the StatusPublisher. Its
 * result picture is made when it is first asked for, by the RenderQueue from copied data, and then
 * cached by path. The methods saved and restore turn the lasting parts of this state into JSON and
 * back.
 */
#include "tools/local_service/service_state.h"

#include "tools/local_service/job_runner.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/media_files.h"
#include "tools/local_service/render_queue.h"
#include "tools/local_service/result_pictures.h"
#include "tools/local_service/state_folder.h"
#include "tools/local_service/status_publisher.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUuid>
#include <cmath>

namespace zarvi::local_service {

namespace {

// Made of plain pointers and numbers so that the table below can be constexpr. buildCatalogue
// turns each row into a full Addon.
struct CatalogueEntry {
    const char* slug;
    const char* nameEn;
    // UTF-8 text: it has to be read with QString::fromUtf8, where the English texts go through
    // QLatin1String.
    const char* nameVi;
    const char* descriptionEn;
    bool popular;
    // How many presets buildCatalogue makes up for the add-on; 0 also switches its
    // supports_template off.
    int templates;
};

// The catalogue the service lists, in its own order.
constexpr CatalogueEntry kCatalogue[] = {
    {"upscale", "Upscale", "Tăng độ phân giải", "Enlarge a photo up to four times with sharp detail.", true, 0},
    {"restore-colorize", "Restore & Colorize", "Phục hồi & tô màu", "Repair old photos and bring back their colours.",
     false, 0},
    {"background-replace", "Background Replace", "Thay nền", "Put the subject in front of a new background.", true, 4},
    {"id-photo", "ID Photo", "Ảnh thẻ", "Passport and ID pictures with the right size and background.", false, 3},
    {"swapface", "Face Swap", "Hoán đổi khuôn mặt", "Swap a face with one from a reference photo.", true, 0},
    {"enhance-face", "Face Enhancement", "Làm nét khuôn mặt", "Sharpen and clean up faces.", false, 0},
    {"remove-object", "Remove Object", "Xoá vật thể", "Paint over what should go and it disappears.", true, 0},
    {"lighting-effect", "Lighting Effect", "Hiệu ứng ánh sáng", "Relight a scene from any direction.", false, 4},
    {"weather-effect", "Weather Effect", "Hiệu ứng thời tiết", "Rain, snow, fog or sunshine over the photo.", false, 4},
    {"beautify-surface", "Beautify Surface", "Làm đẹp bề mặt", "Clean walls, floors and other surfaces.", false, 0},
    {"beautify-house", "Beautify House", "Làm đẹp ngôi nhà", "Refresh the outside of a house.", false, 3},
    {"inpaint-white-mask", "Inpaint", "Vẽ lại vùng chọn", "Redraw the painted area from a prompt.", false, 0},
    {"product-background", "Product Background", "Nền sản phẩm", "Studio backgrounds for product shots.", true, 4},
    {"product-retouch", "Product Retouch", "Chỉnh sửa sản phẩm", "Clean reflections and dust off products.", false, 0},
    {"fashion-tryon", "Fashion Try-on", "Thử trang phục", "Dress the model in a garment from a photo.", false, 3},
    {"portrait", "Portrait", "Chân dung", "Studio portrait styles.", false, 4},
    {"prompt-edit", "Prompt Edit", "Chỉnh sửa theo mô tả", "Describe the change and let the AI do it.", false, 0},
    {"face-retouch", "Face Retouch", "Chỉnh sửa khuôn mặt", "Even out skin and soften blemishes.", true, 4},
    {"style-transfer", "Style Transfer", "Chuyển phong cách", "Paint the photo in the style of an artwork.", false, 5},
    {"makeup-retouch", "Makeup Retouch", "Trang điểm", "Natural or bold makeup looks.", false, 3},
    {"skin-retouch", "Skin Retouch", "Làm mịn da", "Smooth and brighten skin.", false, 2},
    {"reflected-glass", "Reflected Glass", "Xoá phản chiếu kính", "Remove reflections in windows and glasses.", false,
     0},
    {"add-detail", "Add Detail", "Thêm chi tiết", "Bring out fine texture and detail.", false, 0},
    {"visual-effect", "Visual Effect", "Hiệu ứng hình ảnh", "Cinematic looks and effects.", false, 4},
    {"head-swap", "Head Swap", "Hoán đổi đầu", "Replace the whole head with a reference.", false, 0},
    {"bodyshape", "Body Shape", "Chỉnh dáng", "Adjust the body shape naturally.", false, 0},
};

// Patterns and request paths both pass through here, so "/a/b" and "a/b" compare equal. Repeated
// leading slashes all go.
QString withoutLeadingSlash(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// Puts the method's number before the path, so that one table can hold the literals of different
// methods: GET and PUT on the same path get different keys.
QString literalKey(QHttpServerRequest::Method method, const QString& path)
{
    return QString::number(int(method)) + QLatin1Char(' ') + path;
}

// Matches the request's path segment by segment; each segment is decoded
// on its own, so an encoded "/" stays inside its segment.
std::optional<QStringList> matchPattern(const QStringList& pattern, const QString& encodedPath)
{
    // Split while still encoded, decoded afterwards: "a%2Fb" is one segment here and becomes "a/b"
    // below. Decoding first would make two segments of it.
    QStringList segments = encodedPath.split(QLatin1Char('/'));
    for (QString& segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    if (segments.size() != pattern.size())
        return std::nullopt;
    // Holds the text of the wildcard segments in pattern order; literal segments add nothing. A
    // handler's captures.value(0) is therefore the first wildcard.
    QStringList captures;
    static const QRegularExpression size(QStringLiteral("^[0-9]+x[0-9]+$"));
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == QLatin1String("{size}")) {
            // "<width>x<height>", as the thumbnail host's paths begin.
            if (!size.match(segments.at(i)).hasMatch())
                return std::nullopt;
            captures.append(segments.at(i));
        } else if (pattern.at(i) == QLatin1String("*")) {
            // A path that ends in "/" has an empty last segment, so "user-prompts/" does not count
            // as an id.
            if (segments.at(i).isEmpty())
                return std::nullopt;
            captures.append(segments.at(i));
        } else if (pattern.at(i) != segments.at(i)) {
            return std::nullopt;
        }
    }
    return captures;
}

// What one route needs at match time and at call time. The rule and its handler lambda share it
// through a shared_ptr, so it lives as long as either of them.
struct RouteSpec {
    // Not owned: the service has to outlive the rules installed in its server.
    LocalPhotoService* service;
    QHttpServerRequest::Method method;
    // The pattern cut at "/", without leading slashes, ready for matchPattern.
    QStringList pattern;
    // True when the pattern holds "*" or "{size}". Such a route gives way to a literal route for
    // the same path.
    bool wildcard;
    // Either this or `later` is set; installRoute's lambda looks at `later` first.
    RouteHandler handler;
    LaterRouteHandler later; // instead of `handler`
    RouteOptions options;
};

// Replaces the path matching of QHttpServerRouterRule with matchPattern. The path pattern handed
// to the base class plays no part in the decision, because matches() is overridden whole.
class PatternRule : public QHttpServerRouterRule {
public:
    PatternRule(std::shared_ptr<RouteSpec> spec, const QString& pathPattern, QHttpServerRequest::Methods methods,
                RouterHandler handler)
        : QHttpServerRouterRule(pathPattern, methods, std::move(handler)), m_spec(std::move(spec))
    {
    }

protected:
    // Leaves the regular expression match untouched, so no captures travel that way; the route's
    // lambda runs matchPattern a second time to get them.
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch*) const override
    {
        // The rule is registered for all known methods, so this is where the method is compared.
        if (request.method() != m_spec->method)
            return false;
        const QString path = withoutLeadingSlash(request.url().path());
        // The encoded path goes to matchPattern, which decodes by segment. The decoded one above
        // serves the literal lookup below.
        if (!matchPattern(m_spec->pattern, withoutLeadingSlash(request.url().path(QUrl::FullyEncoded))))
            return false;
        if (m_spec->wildcard && ServiceState::of(*m_spec->service).isLiteral(request.method(), path))
            return false;
        return true;
    }

private:
    std::shared_ptr<RouteSpec> m_spec;
};

// Wants the exact prefix "Bearer " and something other than blanks after it: "Bearer x" passes,
// "Bearer " with blanks and "bearer x" do not.
bool authorized(const QHttpServerRequest& request)
{
    const QByteArray value = request.value(QByteArrayLiteral("Authorization"));
    return value.startsWith("Bearer ") && !value.mid(7).trimmed().isEmpty();
}

} // namespace

// ---------------------------------------------------------------- routing

QHttpServerResponse failure(int status, int code, const QString& message, const QString& i18nKey,
                            const QJsonObject& extra)
{
    QJsonObject body = LocalPhotoService::failureBody(code, message, i18nKey);
    // Merged last and at the top level, so a member of `extra` replaces one of the same name from
    // failureBody.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    // `status` becomes the HTTP status; `code` went into the body. The two may differ.
    return QHttpServerResponse(body, QHttpServerResponse::StatusCode(status));
}

QHttpServerResponse json(int status, const QJsonObject& body)
{
    return QHttpServerResponse(body, QHttpServerResponse::StatusCode(status));
}

namespace {

// Common part of addRoute and addLaterRoute. Exactly one of the two handlers is given, the other
// is an empty function. The spec is filled in completely before the rule is made, as the rule and
// the lambda only read it.
void installRoute(LocalPhotoService& service, QHttpServerRequest::Method method, const QString& pattern,
                  RouteOptions options, RouteHandler handler, LaterRouteHandler later)
{
    auto spec = std::make_shared<RouteSpec>();
    spec->service = &service;
    spec->method = method;
    spec->handler = std::move(handler);
    spec->later = std::move(later);
    spec->options = options;
    spec->pattern = withoutLeadingSlash(pattern).split(QLatin1Char('/'));
    spec->wildcard = spec->pattern.contains(QStringLiteral("*")) || spec->pattern.contains(QStringLiteral("{size}"));
    // Only patterns without a wildcard are claimed; this is the table PatternRule::matches
    // consults. The call also creates the ServiceState when none exists yet.
    if (!spec->wildcard)
        ServiceState::of(service).claimLiteral(spec->method, spec->pattern.join(QLatin1Char('/')));
    // "/" and AnyKnown merely satisfy the base class. The real path and method sit in the spec and
    // are checked in PatternRule::matches.
    service.server().route<PatternRule>(
        spec, QStringLiteral("/"), QHttpServerRequest::Method::AnyKnown,
        [spec](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            ServiceState& state = ServiceState::of(*spec->service);
            // Checked before the handler runs, so a refused request changes no state and needs no
            // saving.
            if (spec->options.authorize && !authorized(request)) {
                // Noted here because the early return passes by the noteAnswer call further down.
                spec->service->noteAnswer(401);
                failure(401, 401, QStringLiteral("Token không hợp lệ"), QStringLiteral("error.auth.invalid_token"))
                    .write(std::move(responder));
                return;
            }
            const QString path = withoutLeadingSlash(request.url().path());
            const QString encoded = withoutLeadingSlash(request.url().path(QUrl::FullyEncoded));
            // The rule has matched this path already, so the captures are expected to be there;
            // the empty list is only a fallback.
            const RouteCall call{request, path, matchPattern(spec->pattern, encoded).value_or(QStringList{}), state};
            if (spec->later) {
                // Takes over the responder. From here on the answer goes through LaterReply::send,
                // which does its own saving and logging.
                LaterReply reply(*spec->service, std::move(responder));
                spec->later(call, reply);
                // Keeps what the handler changed before it returned. Changes made between now and
                // the answer are kept by send.
                StateFolder::saveChanges(*spec->service);
                return;
            }
            QHttpServerResponse response = spec->handler(call);
            // What the request changed is kept before its answer goes out.
            StateFolder::saveChanges(*spec->service);
            // The status is read before the response is written out and done with.
            spec->service->noteAnswer(int(response.statusCode()));
            response.write(std::move(responder));
        });
}

} // namespace

// For handlers whose answer is ready when they return: the returned response is what gets written.
void addRoute(LocalPhotoService& service, QHttpServerRequest::Method method, const QString& pattern,
              RouteHandler handler, RouteOptions options)
{
    installRoute(service, method, pattern, options, std::move(handler), {});
}

// For handlers that have to wait, for a picture being made for instance. They get a LaterReply and
// may call its send after returning.
void addLaterRoute(LocalPhotoService& service, QHttpServerRequest::Method method, const QString& pattern,
                   LaterRouteHandler handler, RouteOptions options)
{
    installRoute(service, method, pattern, options, {}, std::move(handler));
}

// Held by a shared_ptr, so whoever shares it sees the same responder: after one send the others
// find it gone. The two QPointers turn null by themselves when the service or the socket is
// destroyed while the answer is still due.
struct LaterReply::Open {
    QPointer<LocalPhotoService> service;
    QPointer<QTcpSocket> socket;
    // Empty once the answer has been sent or given up; send uses this to let a second call do
    // nothing.
    std::unique_ptr<QHttpServerResponder> responder;
    // What answerLater returned when the wait began. It is handed back to noteLateAnswer so that
    // the late status reaches the right entry.
    LocalPhotoService::LaterAnswer log;

    ~Open()
    {
        // A responder whose connection is gone must not touch it again.
        if (!socket)
            (void)responder.release();
    }
};

LaterReply::LaterReply(LocalPhotoService& service, QHttpServerResponder&& responder) : m_open(std::make_shared<Open>())
{
    m_open->service = &service;
    // Has to be read before the next line moves the responder away.
    m_open->socket = responder.socket();
    m_open->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    m_open->log = service.answerLater();
}

void LaterReply::send(QHttpServerResponse&& response) const
{
    // A second send, or one after the service has gone, is dropped without an error.
    if (!m_open->responder || !m_open->service)
        return;
    // Taken out of the shared state first, so that a further send finds it empty whatever happens
    // below.
    std::unique_ptr<QHttpServerResponder> responder = std::move(m_open->responder);
    // The client has hung up. Releasing the pointer skips the responder's destructor, for the same
    // reason as in ~Open.
    if (!m_open->socket) {
        (void)responder.release();
        return;
    }
    // Same order as for direct answers: save, note, write. A client that has its answer can count
    // on the change having been handed to the state folder first.
    StateFolder::saveChanges(*m_open->service);
    m_open->service->noteLateAnswer(m_open->log, int(response.statusCode()));
    response.write(std::move(*responder));
}

// ---------------------------------------------------------------- state

ServiceState& ServiceState::of(LocalPhotoService& service)
{
    // The state is a direct QObject child of the service, so it is found again here without a
    // table of its own, and two services in one process have separate states.
    if (auto* existing = service.findChild<ServiceState*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    // Not a leak: the constructor passes the service as parent, which deletes the state with
    // itself.
    return *new ServiceState(service);
}

// The upload folder starts out as m_folder's path. The render queue is a child of this object and
// goes with it.
ServiceState::ServiceState(LocalPhotoService& service)
    : QObject(&service), m_service(service), m_uploadFolder(m_folder.path()), m_renders(new RenderQueue(this))
{
    // Filled at once, since the add-on lookups, the picture paths and the gallery seeds all read
    // m_addons.
    buildCatalogue();
    // Results made are served from memory from then on, as before.
    connect(m_renders, &RenderQueue::made, this, [this](const QString& key, const QByteArray& bytes) {
        // Face pictures pass through the same queue under "faces/" keys and are not cached here.
        // Empty bytes mean that making the picture failed; leaving them out lets a later request
        // try again.
        if (!bytes.isEmpty() && key.startsWith(QLatin1String("renders/")))
            m_pictures.insert(key, bytes);
    });
}

ServiceState::~ServiceState() = default;

// The path loses its leading slash, so the base URL has to end in one. An empty path gives the
// bare base, which resolveSource uses as a prefix to recognise this service's own addresses.
QString ServiceState::address(const QString& path) const
{
    return m_service.baseUrl().toString() + withoutLeadingSlash(path);
}

// A random UUID without braces, so it fits into a path segment and a file name as it is.
QString ServiceState::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// UTC with milliseconds, the same form the process and gallery times use.
QString ServiceState::now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Claiming the same method and path twice leaves one entry.
void ServiceState::claimLiteral(QHttpServerRequest::Method method, const QString& path)
{
    m_literals.insert(literalKey(method, path), path);
}

// Expects a decoded path without a leading slash, the form in which installRoute claims it.
bool ServiceState::isLiteral(QHttpServerRequest::Method method, const QString& path) const
{
    return m_literals.contains(literalKey(method, path));
}

namespace {
// The add-ons of the scene tools, whose presets the service sends unsorted.
bool isSceneAddon(const QString& slug)
{
    static const QStringList scene{QStringLiteral("background-replace"), QStringLiteral("product-background"),
                                   QStringLiteral("beautify-surface"),   QStringLiteral("lighting-effect"),
                                   QStringLiteral("weather-effect"),     QStringLiteral("style-transfer"),
                                   QStringLiteral("visual-effect"),      QStringLiteral("beautify-house")};
    return scene.contains(slug);
}
} // namespace

// Appends to m_addons without clearing it first; setCatalogueSize clears the list before it calls
// this again.
void ServiceState::buildCatalogue()
{
    int index = 0;
    for (const CatalogueEntry& entry : kCatalogue) {
        Addon addon;
        addon.slug = QLatin1String(entry.slug);
        // The number counts from 1 and is padded to two digits: the first entry becomes
        // "addon-01-upscale".
        addon.id = QStringLiteral("addon-%1-%2").arg(++index, 2, 10, QLatin1Char('0')).arg(addon.slug);
        addon.nameEn = QLatin1String(entry.nameEn);
        addon.nameVi = QString::fromUtf8(entry.nameVi);
        addon.descriptionEn = QLatin1String(entry.descriptionEn);
        addon.descriptionVi = addon.nameVi + QStringLiteral(": ") + QString::fromUtf8("chỉnh sửa ảnh bằng AI.");
        addon.popular = entry.popular;
        // Add-ons that take a prompt from the start. Product retouch and restore-colorize start
        // with false here and are switched on further down.
        const bool promptAddon = addon.slug == QLatin1String("prompt-edit") ||
                                 addon.slug == QLatin1String("inpaint-white-mask") ||
                                 addon.slug == QLatin1String("background-replace");
        // The flags follow from the table and the slug, so a new row needs no work here unless it
        // wants special members. supports_template, for one, is true as soon as the row has
        // presets.
        addon.config = QJsonObject{{QStringLiteral("supports_prompt"), promptAddon},
                                   {QStringLiteral("supports_template"), entry.templates > 0},
                                   {QStringLiteral("supports_signature"), true},
                                   {QStringLiteral("supports_asian"), detectsFaces(addon.slug)},
                                   {QStringLiteral("supports_follow_face_details"), detectsFaces(addon.slug)}};
        // The scene add-ons send their presets as the service does: out of
        // order, one numbered 0, one switched off, a prompt on some only.
        const bool scene = isSceneAddon(addon.slug);
        // Worked through for background-replace with 4 presets: t = 1 to 4 get the orders 3, 2, 1,
        // 0, presets 1 and 3 have a prompt, preset 2 is off. An add-on outside the scene group,
        // such as id-photo with 3, gets the orders 1, 2, 3, a prompt on all of them and none
        // switched off.
        for (int t = 1; t <= entry.templates; ++t) {
            Template preset;
            preset.id = QStringLiteral("%1-template-%2").arg(addon.slug).arg(t);
            // The order also names the preset's picture: addonJson builds the URL from it and
            // makePicture finds the preset by it. It therefore has to be unique within one add-on.
            preset.order = scene ? entry.templates - t : t;
            preset.nameEn = QStringLiteral("%1 %2").arg(addon.nameEn).arg(t);
            preset.nameVi = QStringLiteral("%1 %2").arg(addon.nameVi).arg(t);
            // A prompt left empty here is sent as null by addonJson.
            if (!scene || t % 2)
                preset.prompt = QStringLiteral("%1, preset %2, high quality photo").arg(addon.nameEn.toLower()).arg(t);
            // Odd presets are classic, even ones modern. These two words have to stay in step with
            // the schemas addonJson sends.
            preset.category = t % 2 ? QStringLiteral("classic") : QStringLiteral("modern");
            preset.enabled = !(scene && t == 2);
            addon.templates.append(preset);
        }
        // The special members come after the common config, so an insert replaces a value set
        // above, such as supports_prompt.
        if (addon.slug == QLatin1String("product-retouch")) {
            addon.config.insert(QStringLiteral("supports_prompt"), true);
            addon.config.insert(QStringLiteral("prompt_max_length"), 2000);
            addon.config.insert(QStringLiteral("options"),
                                QJsonArray{QStringLiteral("remove_scratches"), QStringLiteral("remove_dust"),
                                           QStringLiteral("polish_surface"), QStringLiteral("remove_reflections")});
        } else if (addon.slug == QLatin1String("beautify-house")) {
            addon.config.insert(QStringLiteral("prompt_max_length"), 500);
        } else if (addon.slug == QLatin1String("visual-effect")) {
            addon.config.insert(QStringLiteral("prompt_max_length"), 1000);
        } else if (addon.slug == QLatin1String("id-photo")) {
            // Sent as a list of objects with a "value" member each, not as bare texts.
            QJsonArray ratios;
            for (const char* ratio : {"2:3", "1:1", "3:4", "4:6"})
                ratios.append(QJsonObject{{QStringLiteral("value"), QLatin1String(ratio)}});
            addon.config.insert(QStringLiteral("ratio_data"), ratios);
        } else if (addon.slug == QLatin1String("fashion-tryon")) {
            addon.config.insert(QStringLiteral("prompt_max_length"), 800);
        } else if (addon.slug == QLatin1String("restore-colorize")) {
            // Every option of the tool offered.
            for (const char* key :
                 {"supports_draw_hair", "supports_asian", "supports_draw_clothing", "supports_enhance_background",
                  "supports_follow_face_details", "supports_signature", "supports_prompt"})
                addon.config.insert(QLatin1String(key), true);
        }
        // Appended as a copy, so the entry has to be complete by now.
        m_addons.append(addon);
    }
}

// Finds an entry by its id or its slug, the first match winning. The pointer leads into m_addons
// and must not be kept across addAddon or setCatalogueSize, which change that list.
ServiceState::Addon* ServiceState::editAddon(const QString& idOrKey)
{
    for (Addon& entry : m_addons)
        if (entry.id == idOrKey || entry.slug == idOrKey)
            return &entry;
    return nullptr;
}

bool ServiceState::setAddonConfig(const QString& idOrKey, const QJsonObject& config)
{
    Addon* entry = editAddon(idOrKey);
    if (!entry)
        return false;
    // Replaces the config as a whole: a member missing from the new object is gone from the
    // answers too.
    entry->config = config;
    return true;
}

// Adds an entry at the end with English and Vietnamese descriptions derived from its names. It
// gets no presets, and its pictures work at once because makePicture goes by the catalogue.
ServiceState::Addon& ServiceState::addAddon(const QString& slug, const QString& nameEn, const QString& nameVi)
{
    Addon addon;
    addon.slug = slug;
    // Counted before the append, hence the + 1. The number has three digits here: on top of the 26
    // built-in entries the first addition is "addon-027-" followed by the slug.
    addon.id = QStringLiteral("addon-%1-%2").arg(m_addons.size() + 1, 3, 10, QLatin1Char('0')).arg(slug);
    addon.nameEn = nameEn;
    addon.nameVi = nameVi;
    addon.descriptionEn = nameEn + QStringLiteral(": a new AI tool.");
    addon.descriptionVi = nameVi + QStringLiteral(": ") + QString::fromUtf8("công cụ AI mới.");
    m_addons.append(addon);
    // This reference leads into the list and holds until the list changes again.
    return m_addons.last();
}

// Rebuilds the catalogue to hold `count` entries, by cutting the built-in list short or by
// repeating it with numbered copies.
void ServiceState::setCatalogueSize(int count)
{
    // Starting over also discards entries from addAddon and changes made through editAddon or
    // setAddonConfig.
    m_addons.clear();
    buildCatalogue();
    // A copy, because m_addons grows in the loop below while the modulo has to keep running over
    // the built-in entries.
    const QList<Addon> built = m_addons;
    if (count < built.size()) {
        // A negative count is treated as 0.
        m_addons = built.mid(0, qMax(0, count));
        return;
    }
    for (int i = int(built.size()); i < count; ++i) {
        Addon copy = built.at(i % built.size());
        // With 26 built-in entries, i = 26 repeats the first one in round 26 / 26 + 1 = 2, giving
        // the slug "upscale-2" and the id "addon-027-upscale-2". At i = 52 round 3 begins.
        const int round = i / int(built.size()) + 1;
        // Set before the id, which contains the numbered slug. Config and presets are copied
        // unchanged, including the preset ids.
        copy.slug = QStringLiteral("%1-%2").arg(copy.slug).arg(round);
        copy.id = QStringLiteral("addon-%1-%2").arg(i + 1, 3, 10, QLatin1Char('0')).arg(copy.slug);
        copy.nameEn = QStringLiteral("%1 %2").arg(copy.nameEn).arg(round);
        copy.nameVi = QStringLiteral("%1 %2").arg(copy.nameVi).arg(round);
        m_addons.append(copy);
    }
}

// Read-only counterpart of editAddon, with the same matching rule and the same limit on how long
// the pointer holds.
const ServiceState::Addon* ServiceState::addon(const QString& idOrKey) const
{
    for (const Addon& entry : m_addons)
        if (entry.id == idOrKey || entry.slug == idOrKey)
            return &entry;
    return nullptr;
}

// Describes one add-on as the list call sends it, or with its presets and their field schema as
// the details call does. The stored entry is left unchanged.
QJsonObject ServiceState::addonJson(const Addon& addon, bool withTemplates) const
{
    const QString pictures = QStringLiteral("assets/addons/") + addon.slug + QLatin1Char('/');
    // The details call is the one that may know a newer description.
    const QString description =
        withTemplates && addon.detailsDescriptionEn ? *addon.detailsDescriptionEn : addon.descriptionEn;
    // The before and after pictures can be replaced by URLs set on the entry; without them the
    // addresses lead to the pictures makePicture draws. The chosen description goes out twice,
    // plain and as the English text of the localized one.
    QJsonObject json{
        {QStringLiteral("id"), addon.id},
        {QStringLiteral("key"), addon.slug},
        {QStringLiteral("name"), addon.nameEn},
        {QStringLiteral("localized_name"),
         QJsonObject{{QStringLiteral("en"), addon.nameEn}, {QStringLiteral("vi"), addon.nameVi}}},
        {QStringLiteral("description"), description},
        {QStringLiteral("localized_description"),
         QJsonObject{{QStringLiteral("en"), description}, {QStringLiteral("vi"), addon.descriptionVi}}},
        {QStringLiteral("addon_url"), address(pictures + QStringLiteral("cover.png"))},
        {QStringLiteral("addon_before_url"),
         addon.beforeUrl.value_or(address(pictures + QStringLiteral("before.png")))},
        {QStringLiteral("addon_after_url"), addon.afterUrl.value_or(address(pictures + QStringLiteral("after.png")))},
        {QStringLiteral("is_popular"), addon.popular},
        {QStringLiteral("enabled"), addon.enabled},
        {QStringLiteral("supported_app_versions"), addon.supportedAppVersions},
        {QStringLiteral("config"), addon.config},
        {QStringLiteral("metadata"),
         QJsonObject{{QStringLiteral("category"),
                      detectsFaces(addon.slug) ? QStringLiteral("face") : QStringLiteral("scene")}}},
    };
    if (withTemplates) {
        QJsonArray templates;
        // Presets go out in stored order with their "order" member, so sorting is left to the
        // client. Switched-off ones are sent too, marked by isEnabled.
        for (const Template& preset : addon.templates) {
            templates.append(QJsonObject{
                {QStringLiteral("id"), preset.id},
                {QStringLiteral("order"), preset.order},
                {QStringLiteral("prompt"),
                 preset.prompt.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(preset.prompt)},
                {QStringLiteral("image_url"),
                 address(QStringLiteral("assets/templates/%1/%2.png").arg(addon.slug).arg(preset.order))},
                {QStringLiteral("isEnabled"), preset.enabled},
                {QStringLiteral("localized_name"),
                 QJsonObject{{QStringLiteral("en"), preset.nameEn}, {QStringLiteral("vi"), preset.nameVi}}},
                {QStringLiteral("fields"), QJsonObject{{QStringLiteral("category"), QJsonArray{preset.category}}}},
            });
        }
        json.insert(QStringLiteral("templates"), templates);
        // Fashion try-on's categories are chips the client filters by; face
        // retouch's are groups, one look chosen in each.
        const bool fashion = addon.slug == QLatin1String("fashion-tryon");
        // These two add-ons describe their values as objects with labels, and `multiple` is true
        // for fashion try-on alone. The others get the shorter multi_select form with bare option
        // names.
        if (fashion || addon.slug == QLatin1String("face-retouch"))
            json.insert(
                QStringLiteral("template_field_schema"),
                QJsonArray{QJsonObject{
                    {QStringLiteral("key"), QStringLiteral("category")},
                    {QStringLiteral("filterable"), true},
                    {QStringLiteral("multiple"), fashion},
                    {QStringLiteral("allowed_values"),
                     QJsonArray{QJsonObject{{QStringLiteral("value"), QStringLiteral("classic")},
                                            {QStringLiteral("label"),
                                             QJsonObject{{QStringLiteral("en"), QStringLiteral("Classic")},
                                                         {QStringLiteral("vi"), QStringLiteral("Cổ điển")}}}},
                                QJsonObject{{QStringLiteral("value"), QStringLiteral("modern")},
                                            {QStringLiteral("label"),
                                             QJsonObject{{QStringLiteral("en"), QStringLiteral("Modern")},
                                                         {QStringLiteral("vi"), QStringLiteral("Hiện đại")}}}}}}}});
        else
            json.insert(QStringLiteral("template_field_schema"),
                        QJsonArray{QJsonObject{{QStringLiteral("key"), QStringLiteral("category")},
                                               {QStringLiteral("type"), QStringLiteral("multi_select")},
                                               {QStringLiteral("options"),
                                                QJsonArray{QStringLiteral("classic"), QStringLiteral("modern")}}}});
    }
    return json;
}

// Draws the picture that belongs to a path, without looking at or filling the cache. Empty bytes
// mean that the path names no picture this method can make. The drawings are seeded with a slug,
// preset id or file name taken from the path.
QByteArray ServiceState::makePicture(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() == 4 && segments.at(0) == QLatin1String("assets") &&
        segments.at(1) == QLatin1String("addons") && addon(segments.at(2))) {
        // One of three fixed names; anything else ends in the empty return below and is not tried
        // against the other branches.
        const QString name = segments.at(3);
        if (name == QLatin1String("cover.png"))
            return encodePng(gradientPicture(segments.at(2), QSize(160, 100), false));
        if (name == QLatin1String("before.png"))
            return encodePng(gradientPicture(segments.at(2), QSize(240, 180), true));
        // The suffix changes the seed text, so that the after picture is not simply the before
        // picture's gradient.
        if (name == QLatin1String("after.png"))
            return encodePng(gradientPicture(segments.at(2) + QStringLiteral("-after"), QSize(240, 180), false));
        return {};
    }
    if (segments.size() == 4 && segments.at(0) == QLatin1String("assets") &&
        segments.at(1) == QLatin1String("templates")) {
        const Addon* owner = addon(segments.at(2));
        // "3.png" gives "3", the preset's order rather than its id.
        const QString order = QFileInfo(segments.at(3)).completeBaseName();
        if (!owner || !segments.at(3).endsWith(QLatin1String(".png")))
            return {};
        // Compared as texts, so "03.png" finds nothing where "3.png" does.
        for (const Template& preset : owner->templates)
            if (QString::number(preset.order) == order)
                return encodePng(gradientPicture(preset.id, QSize(96, 96), false));
        return {};
    }
    // Results published on the CDN: any name, a picture of its own.
    if (segments.size() == 2 && segments.at(0) == QLatin1String("results") &&
        segments.at(1).endsWith(QLatin1String(".png")) && segments.at(1).size() > 4)
        return encodePng(gradientPicture(segments.at(1).chopped(4), QSize(640, 480), false));
    if (segments.size() == 2 && segments.at(0) == QLatin1String("renders")) {
        const QString name = segments.at(1);
        // Cuts at the last dot: "seed-process-001.png" gives the id "seed-process-001" and the
        // extension "png". A name without a dot gives an empty id.
        const QString id = name.section(QLatin1Char('.'), 0, -2);
        const QString extension = name.section(QLatin1Char('.'), -1);
        // A process's result is made by a worker (pictureWhenReady), never here.
        for (const Process& process : m_processes)
            if (process.id == id)
                return {};
        // Gallery entries with no process behind them, such as the seeded ones, have a gradient in
        // PNG under their process id.
        for (const QJsonObject& photo : m_rendered)
            if (photo.value(QStringLiteral("image_process_id")).toString() == id && extension == QLatin1String("png"))
                return encodePng(gradientPicture(id, QSize(320, 240), false));
    }
    return {};
}

// Answers at once from the cache or by drawing. For the result of a known process that is not
// cached yet it gives nullopt; such a path has to go through pictureWhenReady.
std::optional<QByteArray> ServiceState::picture(const QString& path)
{
    renderedPhotos(); // the seeded results have pictures too
    const auto cached = m_pictures.constFind(path);
    if (cached != m_pictures.constEnd())
        return *cached;
    const QByteArray made = makePicture(path);
    // A failure is not cached, so a path that names nothing now can succeed later, for example
    // after addAddon.
    if (made.isEmpty())
        return std::nullopt;
    m_pictures.insert(path, made);
    return made;
}

namespace {

// Gives a null image for an empty name or an unreadable file; callers test isNull instead of
// catching errors.
QImage readPicture(const QString& file)
{
    if (file.isEmpty())
        return {};
    QImageReader reader(file);
    // Applies the orientation stored with the picture. Without it, a photo taken with the camera
    // turned would be worked on lying on its side.
    reader.setAutoTransform(true);
    return reader.read();
}

// Takes the bytes by value because QBuffer wants a non-const array that outlives the reader. The
// copy is cheap, as QByteArray shares its data.
QImage readPicture(QByteArray bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

// The result kept in the state folder's file; empty when there is none.
QByteArray keptResult(const QString& keptFile)
{
    QFile kept(keptFile);
    // No state folder, no such file and an unreadable file all give the same empty answer, upon
    // which the result is made anew.
    return !keptFile.isEmpty() && kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
}

// A process's result, on a worker: made from its picture and encoded in its
// format, and kept in the state folder's file when there is one.
QByteArray makeResult(const QString& id, const QString& serviceName, const QJsonObject& options, QImage source,
                      const QString& keptFile)
{
    // Runs off the main thread, so it works on its arguments alone and touches no ServiceState.
    QByteArray bytes;
    if (source.isNull()) {
        // Without a picture of its own an add-on's result is a gradient; a
        // sized result is made from one, so that its size still follows.
        source = gradientPicture(id, QSize(320, 240), false);
        // An add-on without a sized result takes the gradient as its finished result, in PNG. A
        // sized one leaves `bytes` empty and lets the gradient go through the normal steps below.
        if (!hasSizedResult(serviceName))
            bytes = encodePng(source);
    }
    // Skipped when the gradient above is already the result.
    if (bytes.isEmpty())
        bytes = encodePicture(resultPicture(source, serviceName, options), resultFormat(serviceName, options));
    // Empty bytes are not written, as they would stand for a failed result. If the write fails,
    // the bytes are still returned and served.
    if (!keptFile.isEmpty() && !bytes.isEmpty())
        writeFileAtomically(keptFile, bytes);
    return bytes;
}

} // namespace

// Gives the picture for a path to `done`, which can run before this method returns, for a cached
// or generated picture, or later, when the render queue has finished. Callers have to cope with
// both.
void ServiceState::pictureWhenReady(const QString& path, PictureDone done)
{
    renderedPhotos(); // the seeded results have pictures too
    // Finished results arrive in this cache through the queue's made signal, so a second request
    // for one ends here.
    const auto cached = m_pictures.constFind(path);
    if (cached != m_pictures.constEnd()) {
        done(*cached);
        return;
    }
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() == 2 && segments.at(0) == QLatin1String("renders")) {
        const QString id = segments.at(1).section(QLatin1Char('.'), 0, -2);
        const QString extension = segments.at(1).section(QLatin1Char('.'), -1);
        if (const Process* found = process(id)) {
            // A result exists in one format only. Asking for "renders/<id>.png" when the process's
            // format is another gives nullopt instead of a second rendering under a wrong name.
            if (extension != resultFormat(found->serviceName, found->options)) {
                done(std::nullopt);
                return;
            }
            renderResult(path, id, std::move(done));
            return;
        }
    }
    // The generated pictures are small: made here.
    done(picture(path));
}

// Makes one process's result: finds its source, copies what is needed and hands the job to the
// queue under its path.
void ServiceState::renderResult(const QString& path, const QString& id, PictureDone done)
{
    // The queue reports failure as empty bytes, the callers of this class expect nullopt. This
    // wrapper translates between the two.
    const auto deliver = [done = std::move(done)](const QByteArray& bytes) {
        done(bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes));
    };
    // When the path is already being made, there is no need to look for the source again: the
    // callback is passed with an empty job and gets the result of the running one.
    if (m_renders->isMaking(path)) {
        m_renders->make(path, {}, deliver);
        return;
    }
    resolveSource(id, [this, path, id, deliver](RenderSource source) {
        // Looked up again rather than captured as a pointer. The source may arrive much later, and
        // m_processes can have grown or been restored by then, which would leave an old pointer
        // dangling.
        const Process* found = process(id);
        if (!found) {
            deliver({});
            return;
        }
        const StateFolder* kept = StateFolder::of(m_service);
        // The last part of the path, id and extension, is the file's name in the state folder.
        // Without a state folder the name stays empty, and the worker neither reads nor writes a
        // file.
        const QString keptFile = kept ? kept->resultFile(path.section(QLatin1Char('/'), -1)) : QString();
        // Name and options are copied for the worker, which must not read the process while this
        // thread may be changing it.
        const QString serviceName = found->serviceName;
        const QJsonObject options = found->options;
        // The job captures values and no `this`. Its order is: a result kept on disk, then the
        // named source, then the fallback upload, and a gradient from makeResult if none can be
        // read.
        m_renders->make(
            path,
            [id, serviceName, options, source, keptFile] {
                // Made before a restart: served again as it was.
                if (QByteArray kept = keptResult(keptFile); !kept.isEmpty())
                    return kept;
                QImage picture = source.file.isEmpty() ? readPicture(source.bytes) : readPicture(source.file);
                if (picture.isNull())
                    picture = readPicture(source.fallbackFile);
                return makeResult(id, serviceName, options, picture, keptFile);
            },
            deliver);
    });
}

// Finds out where the picture for a result comes from and passes it on as a file, as bytes, or as
// a fallback file alone. `then` runs at once in most branches, but waits when the source is itself
// a result.
void ServiceState::resolveSource(const QString& processId, std::function<void(RenderSource)> then)
{
    const Process* found = process(processId);
    if (!found) {
        then({});
        return;
    }
    // Looked up in all cases, since the upload is the fallback for the sources found below.
    const StoredFile* upload = found->fileId.isEmpty() ? nullptr : file(found->fileId);
    const QString uploadPath = upload ? upload->path : QString();
    const QString url = found->beforeUrl;
    // The "before" address matters for sized results alone, and just when it begins with this
    // service's own address. Nothing is fetched from other hosts; the upload is used instead.
    if (!hasSizedResult(found->serviceName) || url.isEmpty() || !url.startsWith(address(QString()))) {
        then({{}, {}, uploadPath});
        return;
    }
    // An upload is passed on as a file name, so that reading and decoding happen on the worker.
    if (const StoredFile* stored = fileAt(url)) {
        then({stored->path, {}, uploadPath});
        return;
    }
    // Drops scheme, host and query and leaves the decoded path in the form used as cache key.
    const QString path = withoutLeadingSlash(QUrl(url).path());
    if (path.startsWith(QLatin1String("media/"))) {
        // Six is the length of "media/"; the rest is the name find expects.
        const std::optional<MediaFiles::File> media = MediaFiles::of(m_service).find(path.mid(6));
        then({{}, media ? media->bytes : QByteArray(), uploadPath});
        return;
    }
    // An earlier result, perhaps still being made. A process's picture is
    // always an earlier process's result, so these waits never go round.
    pictureWhenReady(path, [then = std::move(then), uploadPath](std::optional<QByteArray> bytes) {
        // If the earlier result cannot be had, the bytes are empty and renderResult falls back to
        // the upload.
        then({{}, bytes.value_or(QByteArray()), uploadPath});
    });
}

// Counts the processes that have not ended, pending ones included. 4K exports are left out and so
// take no concurrent slot.
int ServiceState::inProgress() const
{
    int running = 0;
    for (const Process& process : m_processes)
        if (!isTerminal(process.status) && process.serviceName != kExport4kService)
            ++running;
    return running;
}

QJsonObject ServiceState::quotaJson() const
{
    // The next midnight in UTC, not local time. Asked at 23:59 UTC, it lies one minute ahead.
    const QString resetAt =
        QDateTime(QDateTime::currentDateTimeUtc().date().addDays(1), QTime(0, 0), Qt::UTC).toString(Qt::ISODate);
    const auto counter = [&resetAt](const Counter& c) {
        // Use may exceed the limit, for instance after the limit was lowered: limit 10 and used 12
        // give 0 remaining, not -2.
        return QJsonObject{{QStringLiteral("limit"), c.limit},
                           {QStringLiteral("used"), c.used},
                           {QStringLiteral("remaining"), qMax(0, c.limit - c.used)},
                           {QStringLiteral("reset_at"), resetAt}};
    };
    // Counted once, so that in_progress and available come from the same number.
    const int running = inProgress();
    return {
        {QStringLiteral("daily"), counter(daily)},
        {QStringLiteral("concurrent"), QJsonObject{{QStringLiteral("limit"), concurrentLimit},
                                                   {QStringLiteral("in_progress"), running},
                                                   {QStringLiteral("available"), qMax(0, concurrentLimit - running)}}},
        {QStringLiteral("export"), counter(exports)}};
}

// ---------------------------------------------------------------- files

const ServiceState::StoredFile& ServiceState::storeFile(const QString& originalName, const QByteArray& mimeType,
                                                        QByteArrayView bytes, const QString& kind,
                                                        const QString& addonKey)
{
    // Writes the upload to disk, then records it. The record is what file, fileAt and jobJson
    // search.
    StoredFile stored;
    stored.id = newId();
    // The stored name is the id and a plain extension: nothing of the sent
    // name reaches the file system.
    QString extension = QFileInfo(originalName).suffix().toLower();
    // "photo.JPG" is stored with "jpg". A suffix with a blank, a sign or more than ten characters
    // is dropped, and the file then carries the bare id as its name.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,10}$"));
    if (!plain.match(extension).hasMatch())
        extension.clear();
    stored.storedName = extension.isEmpty() ? stored.id : stored.id + QLatin1Char('.') + extension;
    // Kept as sent, for answers and URLs. It does not enter the path on disk.
    stored.originalName = originalName;
    stored.path = QDir(m_uploadFolder).filePath(stored.storedName);
    stored.mimeType = mimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : mimeType;
    stored.size = bytes.size();
    stored.kind = kind;
    stored.addonKey = addonKey;

    // Thrown before the record is inserted, so a failed write leaves no entry pointing to a
    // missing file.
    if (!writeFileAtomically(stored.path, bytes))
        throw std::runtime_error("cannot store the uploaded file");
    QImageReader reader(stored.path);
    // Stays invalid for anything that is no readable picture. The job below and the "type" in
    // uploadedFileJson both depend on that.
    stored.pixels = reader.size(); // the header only
    // Face add-ons and collection images get a face-detect job.
    if ((detectsFaces(addonKey) || kind == QLatin1String("streaming")) && stored.pixels.isValid())
        stored.jobId = newId();
    // The reference leads into m_files and holds until that container changes.
    return *m_files.insert(stored.id, stored);
}

// Null for an unknown id. The pointer must not be kept across storeFile, removeFile or restore.
const ServiceState::StoredFile* ServiceState::file(const QString& id) const
{
    const auto found = m_files.constFind(id);
    return found == m_files.constEnd() ? nullptr : &*found;
}

// Rebuilds the URL of each upload and compares the whole text, so an address matches only if it is
// written exactly as fileUrl writes it, with the same base and the same encoding.
const ServiceState::StoredFile* ServiceState::fileAt(const QString& url) const
{
    for (const StoredFile& stored : m_files)
        if (fileUrl(stored) == url)
            return &stored;
    return nullptr;
}

bool ServiceState::removeFile(const QString& id)
{
    const auto found = m_files.find(id);
    if (found == m_files.end())
        return false;
    // Removed from disk first, as the path is read from the record erased next. The record goes
    // even when the file was already missing.
    QFile::remove(found->path);
    m_files.erase(found);
    return true;
}

// The id makes the address unique, the name is there for the reader. Percent-encoding keeps it to
// one segment: "a/b.png" becomes "a%2Fb.png", which matchPattern decodes within its segment.
QString ServiceState::fileUrl(const StoredFile& file) const
{
    return address(QStringLiteral("files/") + file.id + QLatin1Char('/') +
                   QString::fromLatin1(
                       QUrl::toPercentEncoding(file.originalName.isEmpty() ? file.storedName : file.originalName)));
}

QJsonObject ServiceState::uploadedFileJson(const StoredFile& file) const
{
    const QString url = fileUrl(file);
    QJsonObject json{{QStringLiteral("id"), file.id},
                     {QStringLiteral("file_name"), file.storedName},
                     {QStringLiteral("original_name"), file.originalName},
                     {QStringLiteral("url"), url},
                     {QStringLiteral("mimetype"), QString::fromLatin1(file.mimeType)},
                     {QStringLiteral("size"), file.size},
                     {QStringLiteral("is_uploaded"), true},
                     {QStringLiteral("type"), file.pixels.isValid() ? QStringLiteral("image") : QStringLiteral("file")},
                     {QStringLiteral("image_urls"), QJsonArray{url}}};
    // Present only for uploads that were given a face-detect job, so a client without it has
    // nothing to poll.
    if (!file.jobId.isEmpty())
        json.insert(QStringLiteral("job_id"), file.jobId);
    return json;
}

// Compares whole slugs, including several spellings of the same add-on. It decides on the
// face-detect job in storeFile and on the category and face options of the catalogue.
bool ServiceState::detectsFaces(const QString& addonKey)
{
    static const QStringList faceAddons{
        QStringLiteral("swap-face"),      QStringLiteral("swapface"),     QStringLiteral("head-swap"),
        QStringLiteral("face-retouch"),   QStringLiteral("face_retouch"), QStringLiteral("makeup-retouch"),
        QStringLiteral("makeup_retouch"), QStringLiteral("skin-retouch"), QStringLiteral("enhance-face"),
        QStringLiteral("bodyshape"),
    };
    return faceAddons.contains(addonKey);
}

// Makes up the face-detect answer from the size of the upload that carries this job id. Nothing is
// analysed, so the job is done from the first lookup and repeated lookups give the same boxes.
std::optional<QJsonObject> ServiceState::jobJson(const QString& jobId) const
{
    for (const StoredFile& file : m_files) {
        if (file.jobId != jobId)
            continue;
        // One person in the middle of the picture: the face in the upper
        // part, the body below it.
        const double w = file.pixels.width();
        const double h = file.pixels.height();
        // Derived from the file id rather than stored. buildEditorResult builds the same text
        // again to find the picture a person came from, so the two must change together.
        const QString personId = QStringLiteral("person-") + file.id.left(8);
        // Left, top, right and bottom in pixels. A picture of 1000 by 800 gives the face 350, 96,
        // 650, 360 and the body 150, 80, 850, 784.
        const QJsonArray face{std::round(w * 0.35), std::round(h * 0.12), std::round(w * 0.65), std::round(h * 0.45)};
        const QJsonArray body{std::round(w * 0.15), std::round(h * 0.1), std::round(w * 0.85), std::round(h * 0.98)};
        const QJsonObject person{
            {QStringLiteral("id"), personId},
            {QStringLiteral("age"), 29},
            {QStringLiteral("gender"), QStringLiteral("female")},
            {QStringLiteral("crop_part"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("face")}, {QStringLiteral("xyxy"), face}},
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("body")}, {QStringLiteral("xyxy"), body}}}}};
        return QJsonObject{{QStringLiteral("success"), true},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), jobId},
                                                                {QStringLiteral("file_id"), file.id},
                                                                {QStringLiteral("status"), QStringLiteral("done")},
                                                                {QStringLiteral("crop_data"), QJsonArray{person}}}}};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- processes

ServiceState::Process& ServiceState::startProcess(const QString& serviceName, const QJsonObject& options,
                                                  const QString& fileId, const QString& beforeUrl, bool rendered)
{
    Process process;
    process.id = newId();
    process.serviceName = serviceName;
    process.options = options;
    process.fileId = fileId;
    process.beforeUrl = beforeUrl;
    // Taken once and copied to updatedAt, so that a new process has equal times.
    process.createdAt = QDateTime::currentDateTimeUtc();
    process.updatedAt = process.createdAt;
    process.rendered = rendered;
    // The list holds a copy, so everything after this uses m_processes.last() and not the local
    // variable.
    m_processes.append(process);
    // Announced before the JobRunner hears of the process, so that the start goes out ahead of any
    // later step.
    announce(m_processes.last());
    JobRunner::of(m_service).started(process.id);
    // Valid until m_processes changes; keep the id if the process is needed later.
    return m_processes.last();
}

void ServiceState::logJobStep(const Process& process, const QString& status) const
{
    // The first arg call fills three places in one go, the second fills %4, and the last "%" stays
    // as a percent sign: "job <id> upscale: processing 50%".
    QString line = QStringLiteral("job %1 %2: %3 %4%")
                       .arg(process.id, process.serviceName, status)
                       .arg(qRound(process.progress));
    // Undefined while the process has no error. The code can be a number or a text, and both are
    // written plainly.
    const QJsonValue code = process.error.value(QStringLiteral("code"));
    if (!code.isUndefined())
        line += QStringLiteral(" error %1").arg(code.isDouble() ? QString::number(code.toInt()) : code.toString());
    m_service.logActivity(line);
}

// Tells the log and, if configured, the publisher about the present state of a process. Callers
// must have set status, progress, result and error before, as nothing is read again later.
void ServiceState::announce(const Process& process)
{
    // Logged even when no publisher is configured.
    logJobStep(process, process.status);
    StatusPublisher& publisher = m_service.statusPublisher();
    if (!publisher.isConfigured())
        return;
    if (publisher.userId().isEmpty())
        publisher.setUserId(QLatin1String(kUserId));
    StatusPublisher::JobStatus status;
    status.processId = process.id;
    status.status = process.status;
    status.progress = process.progress;
    status.serviceName = process.serviceName;
    // A fixed 20 seconds after creation. processJson computes the same value, so a polling client
    // and a listening one see the same estimate.
    status.estimatedTime = QJsonValue(process.createdAt.addSecs(20).toString(Qt::ISODateWithMs));
    if (!process.resultUrl.isEmpty())
        status.photoUrls.append(process.resultUrl);
    if (isEditorJob(process)) {
        // Editor jobs are heard on the user's queue only; a switch keeps
        // them off the broker (the client then learns by polling).
        if (JobRunner::of(m_service).switches().editorDelivery == JobRunner::Delivery::pollOnly)
            return;
        // Photos of an editor job are held back until it has ended, the same rule as in
        // processJson.
        if (isTerminal(process.status))
            status.photoItems = process.editorPhotos;
    }
    if (!process.error.isEmpty())
        status.error = process.error;
    if (isEditorJob(process)) {
        // Chosen again here because the error is filled in between for both kinds of process;
        // other processes go to the process's queue and the user's.
        publisher.publishJobStatus(status, StatusPublisher::Target::User);
        return;
    }
    publisher.publishJobStatus(status, StatusPublisher::Target::Both);
}

// Searches by id and gives null for an unknown one. The pointer leads into m_processes, so code
// that waits should keep the id and look it up again.
ServiceState::Process* ServiceState::process(const QString& id)
{
    for (Process& process : m_processes)
        if (process.id == id)
            return &process;
    return nullptr;
}

// Statuses a process does not leave: advance, completeProcess and failProcess all return early on
// them.
bool ServiceState::isTerminal(const QString& status)
{
    return status == QLatin1String("success") || status == QLatin1String("failed") ||
           status == QLatin1String("cancelled");
}

// Moves a process one step, counted in polls. With pollsToComplete = 3 the first two calls give
// about 33 and 67 percent, and the third ends the process.
void ServiceState::advance(Process& process)
{
    if (isTerminal(process.status))
        return;
    ++process.polls;
    if (process.polls >= pollsToComplete) {
        // How it ends is the JobRunner's decision. Nothing is set or announced here, so that the
        // end is not overwritten with "processing".
        JobRunner::of(m_service).finish(process.id); // as the switches say
        return;
    }
    process.status = QStringLiteral("processing");
    // Held at 95 so that 100 is left to completeProcess: with pollsToComplete = 25, poll 24 would
    // come to 96 and is shown as 95.
    process.progress = qMin(95.0, 100.0 * process.polls / qMax(1, pollsToComplete));
    process.updatedAt = QDateTime::currentDateTimeUtc();
    announce(process);
}

// Ends a process with success, sets its result, announces it and adds it to the gallery if it
// belongs there.
void ServiceState::completeProcess(const QString& id)
{
    Process* found = process(id);
    // A completion that comes too late, after a failure or a cancellation, changes nothing and
    // adds no second gallery entry.
    if (!found || isTerminal(found->status))
        return;
    found->status = QStringLiteral("success");
    found->progress = 100;
    if (isEditorJob(*found)) {
        const JobRunner::Switches& switches = JobRunner::of(m_service).switches();
        // The first flag is turned round: the switch says "without faces", the method asks whether
        // to include them.
        buildEditorResult(*found, !switches.editorWithoutFaces, switches.editorFaceMissing);
    } else {
        // Only the address is set. The picture is made when that address is requested, and
        // pictureWhenReady compares the extension with the same resultFormat call.
        found->resultUrl = address(QStringLiteral("renders/") + found->id + QLatin1Char('.') +
                                   resultFormat(found->serviceName, found->options));
    }
    found->updatedAt = QDateTime::currentDateTimeUtc();
    // Comes after the result and the time are set, because the announcement carries the result's
    // URL.
    announce(*found);
    // Processes started with rendered = false end here and do not show up in the gallery.
    if (!found->rendered)
        return;
    // Makes sure the older seeded photos are in first. Seeding later would put them in front of
    // this newer one.
    renderedPhotos();
    // The gallery entry repeats the options the process was started with and adds the result's
    // address.
    QJsonObject photoData = found->options;
    photoData.insert(QStringLiteral("image_url"), found->resultUrl);
    // Put in front, since the gallery is ordered from newest to oldest. The process time is in
    // seconds: 2500 ms between creation and end give 2.5.
    m_rendered.prepend(QJsonObject{
        {QStringLiteral("id"), newId()},
        {QStringLiteral("image_process_id"), found->id},
        {QStringLiteral("photo_data"), photoData},
        {QStringLiteral("status"), QStringLiteral("completed")},
        {QStringLiteral("user_id"), QLatin1String(kUserId)},
        {QStringLiteral("service_name"), found->serviceName},
        {QStringLiteral("image_original_url"), found->beforeUrl},
        {QStringLiteral("created_at"), found->createdAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("updated_at"), found->updatedAt.toString(Qt::ISODateWithMs)},
        {QStringLiteral("process_time"), double(found->createdAt.msecsTo(found->updatedAt)) / 1000.0},
        {QStringLiteral("image_origin_id"), found->fileId},
    });
}

void ServiceState::failProcess(const QString& id, int code, const QString& message, const QString& i18nKey)
{
    Process* found = process(id);
    // Like completeProcess, leaves a process that has already ended as it is, so the first ending
    // wins.
    if (!found || isTerminal(found->status))
        return;
    found->status = QStringLiteral("failed");
    // Set before the announcement, which sends and logs the error.
    found->error = LocalPhotoService::errorObject(code, message, i18nKey);
    found->updatedAt = QDateTime::currentDateTimeUtc();
    announce(*found);
}

// Builds the photo list of an editor job: one item for each crop in the "data" option, in the same
// order, with a face part, a body part, or null for either. It also fills faceSources, from which
// facePictureWhenReady later makes the pictures.
void ServiceState::buildEditorResult(Process& process, bool withFaces, bool missingFaces)
{
    // Both lists are emptied together, because the numbers in the face URLs are positions in
    // faceSources.
    process.editorPhotos = {};
    process.faceSources.clear();
    const QJsonArray crops = process.options.value(QStringLiteral("data")).toArray();
    for (const QJsonValue& value : crops) {
        const QJsonObject crop = value.toObject();
        const QJsonObject face = crop.value(QStringLiteral("image_face")).toObject();
        const QJsonObject body = crop.value(QStringLiteral("image_body")).toObject();
        // Starts with nulls, so a crop that yields neither part still keeps its place in the list.
        QJsonObject item{{QStringLiteral("image_face"), QJsonValue::Null},
                         {QStringLiteral("image_body"), QJsonValue::Null}};
        // Stays null when the crop has no face or its URL belongs to no stored upload; the face
        // part is then left null.
        const StoredFile* source = nullptr;
        for (const StoredFile& stored : m_files)
            if (!face.isEmpty() && fileUrl(stored) == face.value(QStringLiteral("url")).toString())
                source = &stored;
        if (withFaces && source) {
            // Taken before the append, so it is the position the source is about to get. Crops
            // without a usable face take no number: face, none, face gives "0.png" and "1.png".
            const int index = int(process.faceSources.size());
            process.faceSources.append(source->id);
            // The box of the crop: where the person's face was found, else
            // the crop's own size from the top-left corner.
            QJsonArray box{0, 0, source->pixels.width(), source->pixels.height()};
            const QString personId = face.value(QStringLiteral("id")).toString();
            for (const StoredFile& picture : m_files) {
                // Repeats how jobJson forms a person's id, which leads back to the full picture
                // the face was found in.
                if (picture.jobId.isEmpty() || QStringLiteral("person-") + picture.id.left(8) != personId)
                    continue;
                const double w = picture.pixels.width();
                const double h = picture.pixels.height();
                // The same fractions as the face box in jobJson; they have to stay equal for the
                // box to agree with the one the client was given.
                box =
                    QJsonArray{std::round(w * 0.35), std::round(h * 0.12), std::round(w * 0.65), std::round(h * 0.45)};
            }
            // With missingFaces just the name in the URL changes, "gone-0.png" for "0.png". The
            // entry in faceSources stays.
            const QString name =
                missingFaces ? QStringLiteral("gone-%1.png").arg(index) : QStringLiteral("%1.png").arg(index);
            item.insert(QStringLiteral("image_face"),
                        QJsonObject{{QStringLiteral("id"), personId},
                                    {QStringLiteral("url"),
                                     address(QStringLiteral("faces/") + process.id + QLatin1Char('/') + name)},
                                    {QStringLiteral("xyxy"), box}});
        }
        // Id and URL of the body are passed back as they came, with an empty box.
        if (!body.isEmpty())
            item.insert(QStringLiteral("image_body"),
                        QJsonObject{{QStringLiteral("id"), body.value(QStringLiteral("id"))},
                                    {QStringLiteral("url"), body.value(QStringLiteral("url"))},
                                    {QStringLiteral("xyxy"), QJsonArray{}}});
        process.editorPhotos.append(item);
    }
}

// Makes the edited version of one face crop. `index` is the number buildEditorResult put into the
// URL.
void ServiceState::facePictureWhenReady(const QString& processId, int index, PictureDone done)
{
    const Process* found = process(processId);
    // The bounds are checked before the list is read, and file gives null when the upload has been
    // removed since. Each of these ends in nullopt.
    const StoredFile* source =
        found && index >= 0 && index < found->faceSources.size() ? file(found->faceSources.at(index)) : nullptr;
    if (!source) {
        done(std::nullopt);
        return;
    }
    // Copied, because the worker must not use the record, which can go away while it runs.
    const QString crop = source->path;
    // The process id and the index together form the key, so two faces of one job are separate
    // pictures in the queue.
    m_renders->make(
        QStringLiteral("faces/%1/%2").arg(processId).arg(index),
        [crop] {
            const QImage picture(crop);
            return picture.isNull() ? QByteArray() : encodePng(tonedWithLabel(picture, QStringLiteral("edit")));
        },
        [done = std::move(done)](const QByteArray& bytes) {
            done(bytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(bytes));
        });
}

// The answer to a status lookup. It changes nothing; polling moves the process on through advance.
QJsonObject ServiceState::processJson(const Process& process) const
{
    QJsonArray photos;
    // Until an editor job has ended the list is empty, although the process may already hold
    // photos. Other processes have one photo as soon as their result URL is set.
    if (isEditorJob(process))
        photos = isTerminal(process.status) ? process.editorPhotos : QJsonArray{};
    else if (!process.resultUrl.isEmpty())
        photos.append(QJsonObject{{QStringLiteral("image_url"), process.resultUrl}, {QStringLiteral("scale"), 1}});
    return {
        {QStringLiteral("process_id"), process.id},
        {QStringLiteral("status"), process.status},
        {QStringLiteral("progress"), process.progress},
        {QStringLiteral("service_name"), process.serviceName},
        {QStringLiteral("estimated_time"), process.createdAt.addSecs(20).toString(Qt::ISODateWithMs)},
        {QStringLiteral("photo"), photos},
        {QStringLiteral("error"), process.error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(process.error)}};
}

// ---------------------------------------------------------------- scripted lookups

ServiceState::StatusScript ServiceState::pendingThenEnd(int pending, int processing, const QString& end,
                                                        std::optional<QJsonValue> estimatedTime)
{
    // Builds the common kind of script: waiting, a rising progress, then the end status.
    StatusScript script;
    // One step that covers several lookups, not several steps, so it is also published only once.
    if (pending > 0)
        script.steps.append(ScriptStep{.status = QStringLiteral("pending"), .polls = pending});
    // Dividing by processing + 1 keeps 100 for the end: three steps give 25, 50 and 75.
    for (int i = 1; i <= processing; ++i)
        script.steps.append(ScriptStep{.status = QStringLiteral("processing"),
                                       .progress = 100.0 * i / (processing + 1),
                                       .estimatedTime = estimatedTime});
    // The last step of a script answers all further lookups, so the end status stays.
    script.steps.append(ScriptStep{.status = end, .progress = end == QLatin1String("success") ? 100.0 : 0.0});
    return script;
}

// Scripting an id again replaces the old script, and the count of lookups starts over with it.
void ServiceState::scriptProcess(const QString& id, StatusScript script)
{
    m_processScripts.insert(id, Scripted{std::move(script)});
}

// Kept apart from the process scripts, so a job and a process may have the same id.
void ServiceState::scriptJob(const QString& jobId, StatusScript script)
{
    m_jobScripts.insert(jobId, Scripted{std::move(script)});
}

// Gives nullopt when nothing is scripted for the id. Otherwise the call uses up one lookup, so it
// should be made once per request.
std::optional<QByteArray> ServiceState::nextProcessAnswer(const QString& id)
{
    return nextAnswer(m_processScripts, id, false);
}

// Like nextProcessAnswer, but shaped as a face-detect job, with "id" and "crop_data".
std::optional<QByteArray> ServiceState::nextJobAnswer(const QString& jobId)
{
    return nextAnswer(m_jobScripts, jobId, true);
}

// Picks the step for this lookup, counts the lookup, builds the JSON answer and publishes the step
// if it has just begun.
std::optional<QByteArray> ServiceState::nextAnswer(QHash<QString, Scripted>& scripts, const QString& id, bool job)
{
    auto found = scripts.find(id);
    if (found == scripts.end() || found->script.steps.isEmpty())
        return std::nullopt;
    // A reference, so that the lookup count and the announced step are kept for the next call.
    Scripted& scripted = *found;
    // The step this lookup falls into.
    int index = 0;
    int covered = 0;
    // `covered` is the number of lookups taken by the steps so far. With polls of 2, 1 and 1,
    // lookups 0 and 1 fall into the first step, lookup 2 into the second, and 3 onward into the
    // last. The loop stops short of the last step, which therefore has no end.
    for (; index < scripted.script.steps.size() - 1; ++index) {
        // A step with polls below 1 still takes one lookup, so no step is skipped.
        covered += qMax(1, scripted.script.steps[index].polls);
        if (scripted.lookups < covered)
            break;
    }
    // Raised after the step was chosen, because the count begins at zero.
    ++scripted.lookups;
    const ScriptStep& step = scripted.script.steps[index];
    // Answers with a list where an object is expected, for example ["pending"]. Such a step counts
    // as a lookup but is not published.
    if (step.notAMap)
        return QJsonDocument(QJsonArray{step.status}).toJson(QJsonDocument::Compact);

    // Used by the flat body alone. Lower-casing lets a script use other spellings, such as
    // "SUCCESS".
    const bool success =
        step.status.toLower() == QLatin1String("success") || step.status.toLower() == QLatin1String("done");
    QJsonObject members{{job ? QStringLiteral("id") : QStringLiteral("process_id"), id}};
    // An empty status leaves the member out altogether, so a script can also produce an answer
    // without one.
    if (!step.status.isEmpty())
        members.insert(QStringLiteral("status"), step.status);
    // Steps hold percent; with progressAsFraction a step of 50 is answered as 0.5.
    if (step.progress)
        members.insert(QStringLiteral("progress"),
                       scripted.script.progressAsFraction ? *step.progress / 100.0 : *step.progress);
    if (step.estimatedTime)
        members.insert(QStringLiteral("estimated_time"), *step.estimatedTime);
    if (step.error)
        members.insert(QStringLiteral("error"), *step.error);
    // Jobs get this member in all steps, as an empty list when the script sets none.
    if (job)
        members.insert(QStringLiteral("crop_data"), step.cropData.value_or(QJsonValue(QJsonArray{})));

    // A step that begins is published once, with the same values.
    StatusPublisher& publisher = m_service.statusPublisher();
    // Repeated lookups of one step do not publish again. Without a configured publisher the step
    // is not marked, so it can still go out if the publisher is set up before the next step.
    if (index != scripted.announcedStep && publisher.isConfigured()) {
        scripted.announcedStep = index;
        if (publisher.userId().isEmpty())
            publisher.setUserId(QLatin1String(kUserId));
        // Face detection goes to the process target alone, process statuses to both.
        if (job) {
            StatusPublisher::FaceDetectStatus status;
            status.jobId = id;
            status.status = step.status;
            if (step.cropData && step.cropData->isArray())
                status.persons = step.cropData->toArray();
            status.error = step.error;
            publisher.publishFaceDetect(status, StatusPublisher::Target::Process);
        } else {
            StatusPublisher::JobStatus status;
            status.processId = id;
            status.status = step.status;
            status.progress = step.progress;
            status.estimatedTime = step.estimatedTime;
            status.error = step.error;
            publisher.publishJobStatus(status, StatusPublisher::Target::Both);
        }
    }
    // Two shapes: wrapped, {"success": true, "data": {...}}, where success is true whatever the
    // status, or flat, where success sits beside the other members and is false until the status
    // is a good end.
    const QJsonObject body = scripted.script.inData
                                 ? QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), members}}
                                 : [&] {
                                       QJsonObject flat = members;
                                       flat.insert(QStringLiteral("success"), success);
                                       return flat;
                                   }();
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// ---------------------------------------------------------------- rendered photos

QList<QJsonObject>& ServiceState::renderedPhotos()
{
    // Filled on first use and not in the constructor, so a catalogue size set before that shapes
    // the seeds. The flag, not an empty list, decides: a gallery whose photos were all removed is
    // not filled again.
    if (!m_seeded) {
        m_seeded = true;
        seedRenderedPhotos();
    }
    // The live list. Changes made through this reference change the gallery.
    return m_rendered;
}

void ServiceState::seedRenderedPhotos()
{
    // Earlier results of the user: 45 photos, three pages of the gallery.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    for (int i = 0; i < 45; ++i) {
        // Goes round the catalogue: with 26 add-ons, photo 27 belongs to the first one again.
        const Addon& used = m_addons.at(i % m_addons.size());
        // No process exists under this id. makePicture therefore finds the picture through the
        // gallery entry and not through m_processes.
        const QString processId = QStringLiteral("seed-process-%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        QJsonObject photoData{
            {QStringLiteral("image_url"), address(QStringLiteral("renders/") + processId + QStringLiteral(".png"))},
            {QStringLiteral("scale"), 2}};
        // Counts from 1 within the add-on's presets: i = 2 is background-replace with 4 presets
        // and gives 1 + 2 % 4 = 3.
        if (!used.templates.isEmpty())
            photoData.insert(QStringLiteral("template_id"), 1 + i % used.templates.size());
        if (detectsFaces(used.slug)) {
            photoData.insert(QStringLiteral("asian"), i % 2 == 0);
            // Booleans and numbers appear as texts on purpose of variety here: "1" or "false" for
            // this member, "1" to "5" for the level.
            photoData.insert(QStringLiteral("keep_glasses"),
                             i % 3 == 0 ? QStringLiteral("1") : QStringLiteral("false"));
            photoData.insert(QStringLiteral("level"), QString::number(1 + i % 5));
        }
        if (used.config.value(QStringLiteral("supports_prompt")).toBool())
            photoData.insert(QStringLiteral("prompt"), QStringLiteral("a calm lake at sunrise"));
        // One hour apart, starting 72 hours ago. The last photo, i = 44, is thus 28 hours old, and
        // anything finished from now on is newer.
        const QDateTime created = start.addSecs(i * 3600);
        // The loop runs from old to new and puts each photo in front, which leaves the newest
        // first.
        m_rendered.prepend(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("seed-photo-%1").arg(i + 1, 3, 10, QLatin1Char('0'))},
            {QStringLiteral("image_process_id"), processId},
            {QStringLiteral("photo_data"), photoData},
            {QStringLiteral("status"), QStringLiteral("completed")},
            {QStringLiteral("user_id"), QLatin1String(kUserId)},
            {QStringLiteral("service_name"), used.slug},
            {QStringLiteral("image_original_url"),
             address(QStringLiteral("assets/addons/") + used.slug + QStringLiteral("/before.png"))},
            {QStringLiteral("created_at"), created.toString(Qt::ISODateWithMs)},
            {QStringLiteral("updated_at"), created.addSecs(18).toString(Qt::ISODateWithMs)},
            {QStringLiteral("process_time"), 12.5 + i % 7},
        });
    }
}

// ---------------------------------------------------------------- kept state

namespace {

QString isoTime(const QDateTime& time)
{
    return time.toString(Qt::ISODateWithMs);
}

// A missing or broken time becomes the present moment, so that a restored process has valid times
// to compute its estimate and duration from.
QDateTime timeFrom(const QJsonValue& value)
{
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time : QDateTime::currentDateTimeUtc();
}

// The full path is left out: restore rebuilds it from the upload folder and the stored name. A
// file that is no picture is saved with a width and height of -1.
QJsonObject fileState(const ServiceState::StoredFile& file)
{
    return {{QStringLiteral("id"), file.id},
            {QStringLiteral("stored_name"), file.storedName},
            {QStringLiteral("original_name"), file.originalName},
            {QStringLiteral("mime_type"), QString::fromLatin1(file.mimeType)},
            {QStringLiteral("size"), file.size},
            {QStringLiteral("width"), file.pixels.width()},
            {QStringLiteral("height"), file.pixels.height()},
            {QStringLiteral("kind"), file.kind},
            {QStringLiteral("addon_key"), file.addonKey},
            {QStringLiteral("job_id"), file.jobId}};
}

// The member names are the ones processFrom reads. A new field of Process has to be added in both,
// or it is lost at a restart.
QJsonObject processState(const ServiceState::Process& process)
{
    return {{QStringLiteral("id"), process.id},
            {QStringLiteral("service_name"), process.serviceName},
            {QStringLiteral("status"), process.status},
            {QStringLiteral("progress"), process.progress},
            {QStringLiteral("file_id"), process.fileId},
            {QStringLiteral("before_url"), process.beforeUrl},
            {QStringLiteral("options"), process.options},
            {QStringLiteral("created_at"), isoTime(process.createdAt)},
            {QStringLiteral("updated_at"), isoTime(process.updatedAt)},
            {QStringLiteral("polls"), process.polls},
            {QStringLiteral("result_url"), process.resultUrl},
            {QStringLiteral("error"), process.error},
            {QStringLiteral("rendered"), process.rendered},
            {QStringLiteral("editor_photos"), process.editorPhotos},
            {QStringLiteral("face_sources"), QJsonArray::fromStringList(process.faceSources)}};
}

// Missing members get harmless defaults instead of an error. Whether the id and the service are
// usable is checked by restore.
ServiceState::Process processFrom(const QJsonObject& json)
{
    ServiceState::Process process;
    process.id = json.value(QStringLiteral("id")).toString();
    process.serviceName = json.value(QStringLiteral("service_name")).toString();
    process.status = json.value(QStringLiteral("status")).toString(QStringLiteral("pending"));
    process.progress = json.value(QStringLiteral("progress")).toDouble();
    process.fileId = json.value(QStringLiteral("file_id")).toString();
    process.beforeUrl = json.value(QStringLiteral("before_url")).toString();
    process.options = json.value(QStringLiteral("options")).toObject();
    process.createdAt = timeFrom(json.value(QStringLiteral("created_at")));
    process.updatedAt = timeFrom(json.value(QStringLiteral("updated_at")));
    // A negative count would make the process take more polls than pollsToComplete.
    process.polls = qMax(0, json.value(QStringLiteral("polls")).toInt());
    process.resultUrl = json.value(QStringLiteral("result_url")).toString();
    process.error = json.value(QStringLiteral("error")).toObject();
    process.rendered = json.value(QStringLiteral("rendered")).toBool();
    process.editorPhotos = json.value(QStringLiteral("editor_photos")).toArray();
    for (const QJsonValue& source : json.value(QStringLiteral("face_sources")).toArray())
        process.faceSources.append(source.toString());
    return process;
}

} // namespace

// Gives one part of the state as a JSON object, to be read back by restore under the same Kept
// value. Catalogue changes, scripts and cached pictures are in none of the parts.
QJsonObject ServiceState::saved(Kept part) const
{
    switch (part) {
    case Kept::uploads: {
        QJsonArray files;
        for (const StoredFile& file : m_files)
            files.append(fileState(file));
        return {{QStringLiteral("files"), files}};
    }
    case Kept::processes: {
        QJsonArray processes;
        for (const Process& process : m_processes)
            processes.append(processState(process));
        return {{QStringLiteral("processes"), processes}};
    }
    case Kept::usage: {
        QJsonArray batches;
        for (const ExportBatch& batch : exportBatches)
            batches.append(QJsonObject{{QStringLiteral("format"), batch.format},
                                       {QStringLiteral("quality"), batch.quality},
                                       {QStringLiteral("items"), batch.items}});
        // The used counts are kept, the limits are not, so a limit stays as the running service
        // sets it.
        return {{QStringLiteral("daily_used"), daily.used},
                {QStringLiteral("exports_used"), exports.used},
                {QStringLiteral("export_batches"), batches}};
    }
    case Kept::gallery: {
        QJsonArray photos;
        for (const QJsonObject& photo : m_rendered)
            photos.append(photo);
        // The flag goes with the photos, so that an emptied gallery stays empty after a restart.
        return {{QStringLiteral("seeded"), m_seeded}, {QStringLiteral("photos"), photos}};
    }
    }
    return {};
}

// Replaces one part with what was stored. An unusable entry is skipped and described in
// `problems`, and the rest is still loaded.
void ServiceState::restore(Kept part, const QJsonObject& stored, QStringList& problems)
{
    switch (part) {
    case Kept::uploads:
        m_files.clear();
        for (const QJsonValue& value : stored.value(QStringLiteral("files")).toArray()) {
            const QJsonObject json = value.toObject();
            StoredFile file;
            file.id = json.value(QStringLiteral("id")).toString();
            file.storedName = json.value(QStringLiteral("stored_name")).toString();
            // The stored name becomes a path: only one this service makes.
            if (!isPlainName(file.id) || !isPlainName(file.storedName) ||
                (file.storedName != file.id && !file.storedName.startsWith(file.id + QLatin1Char('.')))) {
                problems.append(QStringLiteral("an upload without a usable id or name (%1)").arg(file.storedName));
                continue;
            }
            file.path = QDir(m_uploadFolder).filePath(file.storedName);
            // A record without its file would give addresses that cannot be served, so it is
            // dropped.
            if (!QFileInfo(file.path).isFile()) {
                problems.append(QStringLiteral("upload %1: its file is missing").arg(file.id));
                continue;
            }
            file.originalName = json.value(QStringLiteral("original_name")).toString();
            file.mimeType = json.value(QStringLiteral("mime_type")).toString().toLatin1();
            // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, and
            // toInt would stop at 32 bits.
            file.size = qint64(json.value(QStringLiteral("size")).toDouble());
            // -1 by default, so an entry without a size gets an invalid QSize, which marks it as
            // no picture.
            file.pixels =
                QSize(json.value(QStringLiteral("width")).toInt(-1), json.value(QStringLiteral("height")).toInt(-1));
            file.kind = json.value(QStringLiteral("kind")).toString();
            file.addonKey = json.value(QStringLiteral("addon_key")).toString();
            file.jobId = json.value(QStringLiteral("job_id")).toString();
            m_files.insert(file.id, file);
        }
        return;
    case Kept::processes:
        m_processes.clear();
        for (const QJsonValue& value : stored.value(QStringLiteral("processes")).toArray()) {
            Process process = processFrom(value.toObject());
            // Its id names its result's file.
            if (!isPlainName(process.id) || process.serviceName.isEmpty()) {
                problems.append(QStringLiteral("a process without a usable id or service (%1)").arg(process.id));
                continue;
            }
            // Appended in stored order, so the list comes back as it was.
            m_processes.append(process);
        }
        return;
    case Kept::usage:
        // A missing or negative count becomes 0.
        daily.used = qMax(0, stored.value(QStringLiteral("daily_used")).toInt());
        exports.used = qMax(0, stored.value(QStringLiteral("exports_used")).toInt());
        exportBatches.clear();
        for (const QJsonValue& value : stored.value(QStringLiteral("export_batches")).toArray()) {
            const QJsonObject batch = value.toObject();
            exportBatches.append({batch.value(QStringLiteral("format")).toString(),
                                  batch.value(QStringLiteral("quality")).toString(),
                                  batch.value(QStringLiteral("items")).toArray()});
        }
        return;
    case Kept::gallery:
        // Without this member the gallery counts as unseeded, and the next call of renderedPhotos
        // adds the seeds.
        m_seeded = stored.value(QStringLiteral("seeded")).toBool();
        m_rendered.clear();
        for (const QJsonValue& value : stored.value(QStringLiteral("photos")).toArray()) {
            if (!value.isObject()) {
                problems.append(QStringLiteral("a gallery entry that is no object"));
                continue;
            }
            // Appended, not prepended: the stored list is already ordered from newest to oldest.
            m_rendered.append(value.toObject());
        }
        return;
    }
}

// Pages count from 1, and page and limit both have to be at least 1 for the index and the division
// below. The list is the one renderedPhotos gives, so asking for a page can be what seeds it.
QJsonObject ServiceState::renderPhotoPage(int page, int limit)
{
    const QList<QJsonObject>& photos = renderedPhotos();
    const int total = int(photos.size());
    QJsonArray items;
    // Page 2 with a limit of 20 covers the indexes 20 to 39. On the last page the total ends the
    // loop; a page beyond it gives an empty list.
    for (int i = (page - 1) * limit; i < qMin(total, page * limit); ++i)
        items.append(photos.at(i));
    // The page count is rounded up: 45 photos at 20 a page give (45 + 19) / 20 = 3.
    return {{QStringLiteral("success"), true},
            {QStringLiteral("data"), items},
            {QStringLiteral("pagination"), QJsonObject{{QStringLiteral("page"), page},
                                                       {QStringLiteral("limit"), limit},
                                                       {QStringLiteral("total"), total},
                                                       {QStringLiteral("total_pages"), (total + limit - 1) / limit}}}};
}

} // namespace zarvi::local_service
