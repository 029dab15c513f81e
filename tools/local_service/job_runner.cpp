/*
 * Moves processes to their end, by timers when a pace is set or by single calls to step(). With a
 * pace, started() and resume() pass the process id to schedule(), which sets one timer for each
 * remaining step: the last calls finish(), the others step(). Timers carry only the id, so step()
 * and finish() look the process up afresh and return early when it is gone or terminal. The
 * switches are read when a step runs, not when it is scheduled.
 */
#include "tools/local_service/job_runner.h"

#include "tools/local_service/local_photo_service.h"
#include "tools/local_service/service_state.h"
#include "tools/local_service/state_folder.h"
#include "tools/local_service/status_publisher.h"

#include <QPointer>
#include <QTimer>

namespace zarvi::local_service {

JobRunner& JobRunner::of(LocalPhotoService& service)
{
    // The constructor makes the runner a child of the service, so this finds the one made earlier,
    // and the service deletes it with itself.
    if (auto* existing = service.findChild<JobRunner*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new JobRunner(service);
}

JobRunner::JobRunner(LocalPhotoService& service) : QObject(&service), m_service(service) {}

void JobRunner::started(const QString& processId)
{
    schedule(processId, 0);
}

void JobRunner::resume(const QString& processId)
{
    ServiceState& state = ServiceState::of(m_service);
    const ServiceState::Process* process = state.process(processId);
    if (!process || ServiceState::isTerminal(process->status))
        return;
    state.logJobStep(*process, QStringLiteral("resumed"));
    // Held to 3 at most, so the last timer is always left: a process stored with 4 or more polls
    // still gets its finish().
    schedule(processId, qBound(0, process->polls, kProgressSteps - 1));
}

void JobRunner::schedule(const QString& processId, int done)
{
    if (!m_pace)
        return;
    const int pace = qMax(0, *m_pace);
    QPointer<JobRunner> self(this);
    for (int i = done + 1; i <= kProgressSteps; ++i) {
        const bool last = i == kProgressSteps;
        // With a pace of 1000 and `done` 0 the timers fire after 250, 500, 750 and 1000 ms; with
        // `done` 2 the remaining two fire after 250 and 500 ms.
        QTimer::singleShot(pace * (i - done) / kProgressSteps, this, [self, processId, last] {
            if (!self)
                return;
            if (last)
                self->finish(processId);
            else
                self->step(processId);
            StateFolder::saveChanges(self->m_service);
        });
    }
}

void JobRunner::step(const QString& processId)
{
    ServiceState& state = ServiceState::of(m_service);
    ServiceState::Process* process = state.process(processId);
    if (!process || ServiceState::isTerminal(process->status))
        return;
    ++process->polls;
    process->status = QStringLiteral("processing");
    // One poll gives 25, three give 75; from the fourth on the cap holds 95, so a running process
    // never shows the 100 of an ended one.
    process->progress = qMin(95.0, 100.0 * process->polls / kProgressSteps);
    process->updatedAt = QDateTime::currentDateTimeUtc();
    if (m_switches.processingCapitalised)
        publishStatus(processId, QStringLiteral("Processing"));
    else
        state.announce(*process);
}

void JobRunner::finish(const QString& processId)
{
    ServiceState& state = ServiceState::of(m_service);
    ServiceState::Process* process = state.process(processId);
    if (!process || ServiceState::isTerminal(process->status))
        return;
    if (m_switches.unknownStatusBeforeEnd)
        publishStatus(processId, kUnknownStatus);
    switch (m_switches.ending) {
    case Ending::success:
        state.completeProcess(processId);
        // Looked up again, as the pointer taken before completeProcess() is not relied on after
        // it.
        if (m_switches.secondSuccess)
            if (const ServiceState::Process* done = state.process(processId))
                state.announce(*done);
        break;
    case Ending::successWithoutPhotos:
        process->status = QStringLiteral("success");
        process->progress = 100;
        process->resultUrl.clear();
        process->updatedAt = QDateTime::currentDateTimeUtc();
        state.announce(*process);
        break;
    case Ending::failure:
        state.failProcess(processId, kFailureCode, kFailureMessage, kFailureKey);
        break;
    case Ending::fileNotFound:
        state.failProcess(processId, 404, kFileNotFoundMessage, kFileNotFoundKey);
        break;
    }
}

void JobRunner::publishStatus(const QString& processId, const QString& status)
{
    StatusPublisher& publisher = m_service.statusPublisher();
    const ServiceState::Process* process = ServiceState::of(m_service).process(processId);
    // Logged even without a configured broker. `status` goes only to the log and the report; the
    // stored process keeps its own.
    if (process)
        ServiceState::of(m_service).logJobStep(*process, status);
    if (!publisher.isConfigured() || !process)
        return;
    if (publisher.userId().isEmpty())
        publisher.setUserId(QLatin1String(ServiceState::kUserId));
    StatusPublisher::JobStatus report;
    report.processId = processId;
    report.status = status;
    report.progress = process->progress;
    report.serviceName = process->serviceName;
    publisher.publishJobStatus(report, StatusPublisher::Target::Both);
}

} // namespace zarvi::local_service
