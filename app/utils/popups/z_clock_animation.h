#pragma once
#include "core/clock.h"

#include <QObject>
#include <functional>
#include <memory>

namespace zarvi {

// A value that moves between 0 and 1 over a duration on an ease-out-cubic
// curve, stepped by the Clock (about 60 steps a second), so tests drive it
// with a fake clock. `forward()` runs towards 1, `reverse()` back to 0
// from wherever it stands.
class ZClockAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFrameMs = 16;

    explicit ZClockAnimation(qint64 durationMs, QObject* parent = nullptr);

    void forward(std::function<void()> done = {});
    void reverse(std::function<void()> done = {});
    void stop();

    // The controller's value, 0 to 1 (linear in time).
    qreal value() const { return m_value; }
    // The value on the ease-out-cubic curve.
    qreal curved() const;
    bool isRunning() const { return bool(m_timer); }
    void setValue(qreal value);

signals:
    void valueChanged(qreal curved);

private:
    void run(qreal target, std::function<void()> done);
    void step();

    qint64 m_duration;
    qreal m_value = 0;
    qreal m_from = 0;
    qreal m_target = 0;
    qint64 m_startMs = 0;
    std::unique_ptr<ClockTimer> m_timer;
    std::function<void()> m_done;
};

} // namespace zarvi
