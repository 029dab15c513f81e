#pragma once
// Runs a function on the program's background pool and awaits its result
// on the calling thread:
// `const bool ok = co_await inBackground([] { ...; return true; });`.
//
// Keep the awaiter in a named local of the coroutine (`auto pending =
// inBackground(...); co_await pending;`): g++ 12 can destroy a lambda
// temporary inside a co_await expression twice.
//
// The resumption is a single-shot connection: QFutureWatcher may announce a
// finished future more than once, and a coroutine must resume exactly once.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <coroutine>
#include <type_traits>

namespace zarvi {

// The pool every background job of the program runs on (decodes, encodes,
// file walks, parses). Qt's global pool is left to Qt: the raster engine
// and QImage's conversions and smooth scaling cut their work into pieces on
// it and the calling thread waits for them, so a painting UI thread would
// wait behind every decode queued there.
QThreadPool* backgroundPool();

// The pool that draws pictures ahead of the frames that show them (a card
// about to scroll into sight). It runs a few at once, at most half the
// cores: a scroll that brings a row of cards near started all their draws
// together, and with every core drawing, each frame's copy of the page
// waited for the memory bandwidth the draws took.
QThreadPool* drawAheadPool();

// A thread for every core but one, which stays for the UI thread and the
// display server: with every core decoding, a woken UI thread waited for a
// core for up to a scheduler tick, several milliseconds at a time.
// The threads are all started when the pool is made, by one of them, and
// then kept: starting a thread maps its stack, which waits for the process's
// memory map lock. While an import's decodes fault in their buffers on every
// core that wait grows long, and a UI thread that started the threads as it
// handed out the first decodes stalled for their sum. (waitForDone ends the
// threads; the pool starts new ones on demand after it.)
// Both program pools are of this kind, and both wait for their jobs and
// end their threads when the application object goes.
class BackgroundThreadPool : public QThreadPool {
public:
    BackgroundThreadPool(); // the background pool's size
    explicit BackgroundThreadPool(int threads);
};

// QtConcurrent::run on the background pool.
template <typename Fn>
auto runInBackground(Fn fn)
{
    return QtConcurrent::run(backgroundPool(), std::move(fn));
}

template <typename R>
class BackgroundAwaiter {
public:
    explicit BackgroundAwaiter(QFuture<R> future) : m_future(std::move(future)) {}

    bool await_ready() const { return m_future.isFinished(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto* watcher = new QFutureWatcher<R>();
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher,
            [watcher, waiting] {
                watcher->deleteLater();
                waiting.resume();
            },
            Qt::SingleShotConnection);
        watcher->setFuture(m_future);
    }

    // The function's own exception comes out as it was thrown: QtConcurrent
    // wraps anything but a QException in a QUnhandledException, which is
    // unwrapped here, so callers catch the types the function documents.
    R await_resume()
    {
        try {
            if constexpr (std::is_void_v<R>)
                m_future.waitForFinished(); // finished already; rethrows a stored exception
            else
                return m_future.result();
        } catch (const QUnhandledException& wrapped) {
            if (wrapped.exception())
                std::rethrow_exception(wrapped.exception());
            throw;
        }
    }

private:
    QFuture<R> m_future;
};

template <typename Fn>
BackgroundAwaiter<std::invoke_result_t<Fn>> inBackground(Fn fn)
{
    return BackgroundAwaiter<std::invoke_result_t<Fn>>(runInBackground(std::move(fn)));
}

// inBackground on another pool (drawAheadPool()).
template <typename Fn>
BackgroundAwaiter<std::invoke_result_t<Fn>> inPool(QThreadPool* pool, Fn fn)
{
    return BackgroundAwaiter<std::invoke_result_t<Fn>>(QtConcurrent::run(pool, std::move(fn)));
}

} // namespace zarvi
