// GET "media/<name>": the published and generated pictures of MediaFiles,
// without a token, like the delivery network's addresses.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/media_files.h"
#include "tools/local_service/route_registry.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>

namespace zarvi::local_service {
namespace {

const QString kPrefix = QStringLiteral("/media/");

// Chooses requests by method and path prefix alone. The match object is left untouched, so the
// handler has to take the name from the URL itself.
class MediaRule : public QHttpServerRouterRule {
public:
    using QHttpServerRouterRule::QHttpServerRouterRule;

protected:
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch*) const override
    {
        return request.method() == QHttpServerRequest::Method::Get && request.url().path().startsWith(kPrefix);
    }
};

const RouteModule mediaRoutes("media", [](LocalPhotoService& service) {
    MediaFiles& files = MediaFiles::of(service);
    service.server().route<MediaRule>(kPrefix, QHttpServerRequest::Method::Get,
                                      [&files](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                                          // Cuts the prefix off, slash included:
                                          // "/media/results/a.png" becomes "results/a.png". The
                                          // query is not part of path(), so it never reaches the
                                          // name. The responder is moved, which passes the duty to
                                          // answer to MediaFiles.
                                          files.answer(request.url().path().mid(kPrefix.size()), std::move(responder));
                                      });
});

} // namespace
} // namespace zarvi::local_service
