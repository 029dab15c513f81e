// Server processes by id: the editor's AI edit, the status of a process and
// its cancellation.
#include "tools/local_service/job_runner.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/route_registry.h"
#include "tools/local_service/service_state.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zarvi::local_service {
namespace {

using Method = QHttpServerRequest::Method;

// Shared by the status and cancel routes, so an unknown process id gets the same 404 from both.
QHttpServerResponse notFound()
{
    return failure(404, 404, QStringLiteral("Process not found"), QStringLiteral("error.process.not_found"));
}

// Constructing this constant enters the module in the registry; the lambda itself runs only when a
// service installs its routes.
const RouteModule aiRoutes("ai", [](LocalPhotoService& service) {
    addRoute(service, Method::Post, QStringLiteral("ai/generate-ai-services"), [](const RouteCall& call) {
        const QJsonObject body = QJsonDocument::fromJson(call.request.body()).object();
        // Recorded before anything is decided, so scripted and refused requests are kept as well.
        call.state.editorRequests.append(body);
        if (call.state.nextEditorReply) {
            // The reply is copied out before reset() destroys the stored one. It serves a single
            // request; the next one is handled normally unless another reply is set.
            const QByteArray reply = *call.state.nextEditorReply;
            call.state.nextEditorReply.reset();
            return QHttpServerResponse(QByteArrayLiteral("application/json"), reply);
        }
        const QJsonValue data = body.value(QStringLiteral("data"));
        const QJsonValue services = body.value(QStringLiteral("services"));
        // A malformed body parses to an empty object, so both values are undefined and end here.
        // An empty data list passes, an empty services list does not.
        if (!data.isArray() || !services.isArray() || services.toArray().isEmpty())
            return failure(400, 400, QStringLiteral("data and services must be lists, services not empty"),
                           QStringLiteral("error.validation.invalid_data"));
        const ServiceState::Process& process =
            call.state.startProcess(ServiceState::kEditorService, body, {}, {}, false);
        return json(200, QJsonObject{{QStringLiteral("success"), true},
                                     {QStringLiteral("process_id"), process.id},
                                     {QStringLiteral("status"), process.status},
                                     {QStringLiteral("service_name"), process.serviceName},
                                     {QStringLiteral("photo"), QJsonArray{}}});
    });
    addRoute(service, Method::Get, QStringLiteral("ai/get-image-process/*"), [](const RouteCall& call) {
        // A scripted answer comes before the lookup, so it is sent even for an id that has no
        // process.
        if (std::optional<QByteArray> scripted = call.state.nextProcessAnswer(call.captures.value(0)))
            return QHttpServerResponse(QByteArrayLiteral("application/json"), *scripted);
        ServiceState::Process* process = call.state.process(call.captures.value(0));
        if (!process)
            return notFound();
        // With brokerOnly delivery, polling neither advances an editor job nor shows its outcome:
        // the reply is a changed copy saying "processing" without photos, and the stored process
        // stays as it is.
        if (ServiceState::isEditorJob(*process) &&
            JobRunner::of(call.state.service()).switches().editorDelivery == JobRunner::Delivery::brokerOnly) {
            QJsonObject running = call.state.processJson(*process);
            running.insert(QStringLiteral("status"), QStringLiteral("processing"));
            running.insert(QStringLiteral("photo"), QJsonArray{});
            return LocalPhotoService::ok(running);
        }
        // Polling is what moves the process on here, so the reply is built afterwards and shows
        // the new state. The process is looked up again by id instead of through the earlier
        // pointer.
        call.state.advance(*process);
        return LocalPhotoService::ok(call.state.processJson(*call.state.process(call.captures.value(0))));
    });
    // The face pictures of finished editor jobs.
    addLaterRoute(service, Method::Get, QStringLiteral("faces/*/*"),
                  [](const RouteCall& call, LaterReply reply) {
                      const QString name = call.captures.value(1);
                      bool ok = false;
                      // "3.png" gives index 3. A failed toInt returns 0, which would name a real
                      // index, so ok decides below: "x.png" and "3.jpg" both become -1.
                      const int index = name.endsWith(QLatin1String(".png")) ? name.chopped(4).toInt(&ok) : -1;
                      // The reply object is captured by value because the callback may run after
                      // this handler has returned.
                      call.state.facePictureWhenReady(
                          call.captures.value(0), ok ? index : -1, [reply](std::optional<QByteArray> bytes) {
                              if (!bytes) {
                                  reply.send(failure(404, 404, QStringLiteral("Picture not found"),
                                                     QStringLiteral("error.file.not_found")));
                                  return;
                              }
                              reply.send(QHttpServerResponse(QByteArrayLiteral("image/png"), *bytes));
                          });
                  },
                  {.authorize = false});
    addRoute(service, Method::Put, QStringLiteral("proceed/*/cancel"), [](const RouteCall& call) {
        ServiceState::Process* process = call.state.process(call.captures.value(0));
        if (!process)
            return notFound();
        // An ended process keeps its final status; only one still under way can be changed to
        // cancelled.
        if (ServiceState::isTerminal(process->status))
            return failure(409, 409, QStringLiteral("The process has already ended (%1)").arg(process->status),
                           QStringLiteral("error.process.not_cancellable"));
        process->status = QStringLiteral("cancelled");
        process->updatedAt = QDateTime::currentDateTimeUtc();
        return LocalPhotoService::ok(call.state.processJson(*process));
    });
});

} // namespace
} // namespace zarvi::local_service
