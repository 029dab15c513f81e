// GET "models/<name>": the segmentation model files of ModelFiles, without a
// token, as the public model hub serves them.
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/model_files.h"
#include "tools/local_service/route_registry.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>

namespace zarvi::local_service {
namespace {

const QString kPrefix = QStringLiteral("/models/");

// Compares the path's start instead of using a pattern, so a name with further slashes still
// matches, and so does "/models/" with nothing after it.
class ModelRule : public QHttpServerRouterRule {
public:
    using QHttpServerRouterRule::QHttpServerRouterRule;

protected:
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch*) const override
    {
        return request.method() == QHttpServerRequest::Method::Get && request.url().path().startsWith(kPrefix);
    }
};

const RouteModule modelRoutes("models", [](LocalPhotoService& service) {
    ModelFiles& files = ModelFiles::of(service);
    service.server().route<ModelRule>(kPrefix, QHttpServerRequest::Method::Get,
                                      [&files](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                                          // The name is whatever follows the prefix, so
                                          // "/models/a/b.bin" asks for "a/b.bin" and a bare
                                          // "/models/" for an empty name. ModelFiles receives the
                                          // responder and writes the answer, also for names it
                                          // does not have.
                                          files.answer(request.url().path().mid(kPrefix.size()), std::move(responder));
                                      });
});

} // namespace
} // namespace zarvi::local_service
