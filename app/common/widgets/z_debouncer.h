#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace zarvi {

// Runs the last submitted call `delayMs` after the last submission; a new
// submission within the wait starts it again. Waits on the application's
// Clock. A call still waiting when the debouncer goes away runs all the
// same, unless its context is gone by then.
class ZDebouncer {
public:
    explicit ZDebouncer(qint64 delayMs);
    void run(QObject* context, std::function<void()> call);
    bool isPending() const;
    void cancel();

private:
    struct State {
        quint64 generation = 0;
        bool pending = false;
    };
    qint64 m_delayMs;
    std::shared_ptr<State> m_state;
};

} // namespace zarvi
