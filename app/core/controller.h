#pragma once
#include <QObject>

namespace zarvi {

// The state holder of a screen area or a feature. The service container
// starts it (init hook at once, ready hook after the next rendered frame) and
// disposes it (close hook). Subclasses stop their timers and listeners in
// onClose(). Widgets never hold business logic: they read a controller's
// observable values and update when these change.
class Controller : public QObject {
    Q_OBJECT
public:
    explicit Controller(QObject* parent = nullptr);
    ~Controller() override;

    bool isInitialized() const { return m_initialized; }
    bool isReady() const { return m_ready; }
    bool isClosed() const { return m_closed; }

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

private:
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
