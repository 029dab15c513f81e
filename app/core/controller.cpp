/*
 * Drives a controller through its hooks with one-way flags: a second start() or close() does
 * nothing, and start() after close() is ignored.
 */
#include "core/controller.h"

#include "core/frame.h"

#include <QPointer>

namespace zarvi {

Controller::Controller(QObject* parent) : QObject(parent) {}

Controller::~Controller() = default;

int Controller::runningRequests() const
{
    return m_requests.running();
}

void Controller::start()
{
    if (m_initialized || m_closed)
        return;
    m_initialized = true;
    onInit();
    QPointer<Controller> self(this);
    afterNextFrame(this, [self] {
        // close() may have run before the frame came; onReady() must not follow onClose().
        if (!self || self->m_closed || self->m_ready)
            return;
        self->m_ready = true;
        self->onReady();
    });
}

void Controller::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_requests.cancel();
    if (m_initialized)
        onClose();
    emit closed();
}

} // namespace zarvi
