#pragma once
#include <QObject>

#ifndef Q_MOC_RUN
#include "core/request_scope.h"
#endif

namespace zarvi {

// The state holder of a screen area or a feature. The service container
// starts it (init hook at once, ready hook after the next rendered frame) and
// disposes it (close hook). Subclasses stop their timers and listeners in
// onClose(). Widgets never hold business logic: they read a controller's
// observable values and update when these change.
//
// The requests a controller runs belong to its request scope: launch()
// keeps a task nobody awaits running, whileOpen() awaits a task and never
// resumes the controller's coroutine after the controller closed
// (request_scope.h). close() cancels the scope before onClose(), and so
// does destruction.
class Controller : public QObject {
    Q_OBJECT
public:
    explicit Controller(QObject* parent = nullptr);
    ~Controller() override;

    bool isInitialized() const { return m_initialized; }
    bool isReady() const { return m_ready; }
    bool isClosed() const { return m_closed; }
    // Tasks started through launch() that have not ended yet.
    int runningRequests() const;

    // An application-wide service is never disposed with a route; it leaves
    // the container only through an explicit removal.
    virtual bool isService() const { return false; }

    // Run by the service container; each hook runs at most once.
    void start();
    void close();

signals:
    void closed();

protected:
    virtual void onInit() {}
    virtual void onReady() {}
    virtual void onClose() {}

#ifndef Q_MOC_RUN
    // Awaits `task` (or the task that a call returns, started as this
    // controller's: the requests it starts are aborted when it closes) and
    // gives its value. After this controller closed or went, the coroutine
    // is not resumed again (request_scope.h).
    template <typename T>
    ScopedAwait<T> whileOpen(QCoro::Task<T> task) const
    {
        return m_requests.whileOpen(std::move(task));
    }
    template <scope_detail::TaskCall Call>
    auto whileOpen(Call&& call) const
    {
        return m_requests.whileOpen(std::forward<Call>(call));
    }
    template <scope_detail::PlainAwaiter A>
    auto whileOpen(A awaiter) const
    {
        return m_requests.whileOpen(std::move(awaiter));
    }
    // Runs `task` (or the task that a call returns) for this controller
    // without awaiting it.
    void launch(QCoro::Task<> task)
    {
        m_requests.launch(std::move(task));
    }
    template <scope_detail::TaskCall Call>
    void launch(Call&& call)
    {
        m_requests.launch(std::forward<Call>(call));
    }
    // Cancelled when this controller closes (RequestOptions::cancel).
    std::shared_ptr<CancelToken> requestToken() const
    {
        return m_requests.token();
    }
#endif

private:
#ifndef Q_MOC_RUN
    RequestScope m_requests;
#endif
    bool m_initialized = false;
    bool m_ready = false;
    bool m_closed = false;
};

// Base of the application-wide services (exempt from route-linked disposal).
class Service : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
    bool isService() const override { return true; }
};

} // namespace zarvi
