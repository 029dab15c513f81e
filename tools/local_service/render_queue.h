#pragma once
// The local service's picture work off the serving thread: result renders,
// face pictures, thumbnails and export conversions run on a small pool of
// worker threads, so the HTTP answers never wait for them. The serving
// thread hands over work that reads only its own copies (pictures, paths,
// options; never the service's state) and gets the outcome back on its own
// thread, in a queued call, where the state may change. Requests for a
// picture that is already being made wait for that same work.
//
// A switch holds the work: a job that starts waits on its worker until
// released, so a test sees the service answer while a render is under way.
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace zarvi::local_service {

class RenderQueue : public QObject {
    Q_OBJECT
public:
    using Recipe = std::function<QByteArray()>;
    // The bytes made; empty when none could be.
    using Done = std::function<void(const QByteArray&)>;

    explicit RenderQueue(QObject* parent = nullptr);
    // Lets held work go, drops what has not started and waits for the rest.
    ~RenderQueue() override;

    // Makes the picture of `key` with `recipe` on a worker, unless it is
    // being made already; `done` gets it on this object's thread.
    void make(const QString& key, Recipe recipe, Done done);
    bool isMaking(const QString& key) const { return m_waiting.contains(key); }

    // Runs `work` on a worker and hands its result to `done` on this
    // object's thread (never within this call).
    template <typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> done)
    {
        ++m_running;
        std::shared_ptr<Gate> gate = m_gate;
        m_pool.start([this, gate, work = std::move(work), done = std::move(done)]() mutable {
            passGate(*gate);
            Result result = work();
            QMetaObject::invokeMethod(
                this,
                [this, done = std::move(done), result = std::move(result)]() mutable {
                    --m_running;
                    done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

    // Work handed over whose outcome has not come back yet.
    int running() const { return m_running; }

    // ---- switch
    void setHeld(bool held);
    bool isHeld() const;
    // Workers waiting at the hold now.
    int heldCount() const;

signals:
    // A picture of make() was made (empty: it could not be), before the
    // callers that waited for it hear of it.
    void made(const QString& key, const QByteArray& bytes);

private:
    struct Gate;
    static void passGate(Gate& gate);
    void finished(const QString& key, const QByteArray& bytes);

    std::shared_ptr<Gate> m_gate;
    QThreadPool m_pool;
    QHash<QString, QList<Done>> m_waiting;
    int m_running = 0;
};

} // namespace zarvi::local_service
