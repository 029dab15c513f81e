// zarvi-local-service [--port N] [--amqp URL] [--models DIR] [--job-pace-ms MS]
//                     [--faces N] [--state DIR]:
// serves the local photo service until stopped. Prints "LISTENING <port>"
// once it accepts connections. With --state it keeps its state in DIR and a
// start on the same folder carries on (see state_folder.h); without it
// everything lives in memory.
#include "tools/local_service/job_runner.h"
#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/model_files.h"
#include "tools/local_service/state_folder.h"
#include "tools/local_service/status_publisher.h"
#include "tools/local_service/upload_switches.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// TERM and INT end the event loop, so that the service's temporary folder
// and its connections are let go as on any other way out. The handler only
// writes a byte; the loop reads it.
int g_signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
}

void quitOnTermination(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        [[maybe_unused]] const ssize_t read = ::read(g_signalFds[1], bytes, sizeof bytes);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace
#endif

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef Q_OS_UNIX
    quitOnTermination(app);
#endif
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    QCommandLineOption amqpOption(QStringLiteral("amqp"),
                                  QStringLiteral("Broker that job status goes to (amqp://user:password@host:port)."),
                                  QStringLiteral("url"));
    parser.addOption(amqpOption);
    QCommandLineOption modelsOption(
        QStringLiteral("models"), QStringLiteral("Folder whose files are served under models/ (segmentation models)."),
        QStringLiteral("folder"));
    parser.addOption(modelsOption);
    QCommandLineOption paceOption(QStringLiteral("job-pace-ms"),
                                  QStringLiteral("Time each add-on job takes from start to end (0: at once)."),
                                  QStringLiteral("ms"), QStringLiteral("4000"));
    parser.addOption(paceOption);
    QCommandLineOption facesOption(QStringLiteral("faces"),
                                   QStringLiteral("Persons the face detection finds on each upload."),
                                   QStringLiteral("count"), QStringLiteral("1"));
    parser.addOption(facesOption);
    QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Folder the service keeps its accounts, uploads, jobs and results in, so that a start on the "
                       "same folder carries on (without it: memory only)."),
        QStringLiteral("folder"));
    parser.addOption(stateOption);
    parser.process(app);
    bool facesRead = false;
    const int faces = parser.value(facesOption).toInt(&facesRead);
    if (!facesRead || faces < 0) {
        std::fprintf(stderr, "zarvi-local-service: --faces takes a count of 0 or more\n");
        return 1;
    }

    zarvi::local_service::LocalPhotoService service;
    // Each request and job step, on the error stream with the e-mail codes.
    service.setActivityLog([](const QString& line) {
        std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fflush(stderr);
    });
    service.statusPublisher().setBroker(parser.value(amqpOption));
    zarvi::local_service::JobRunner::of(service).setPace(parser.value(paceOption).toInt());
    zarvi::local_service::UploadSwitches::of(service).faces = faces;
    if (!service.start(quint16(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "zarvi-local-service: cannot listen on 127.0.0.1:%s\n",
                     qPrintable(parser.value(portOption)));
        return 1;
    }
    // Loaded before the first request is served: the event loop has not run.
    if (parser.isSet(stateOption) && !zarvi::local_service::StateFolder::keep(service, parser.value(stateOption))) {
        std::fprintf(stderr, "zarvi-local-service: cannot keep the state in %s\n",
                     qPrintable(parser.value(stateOption)));
        return 1;
    }
    if (parser.isSet(modelsOption))
        zarvi::local_service::ModelFiles::of(service).publishFolder(parser.value(modelsOption));
    std::printf("LISTENING %u\n%s\n", unsigned(service.port()), qPrintable(service.baseUrl().toString()));
    std::fflush(stdout);
    return app.exec();
}
