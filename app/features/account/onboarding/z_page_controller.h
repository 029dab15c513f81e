#pragma once
#include "core/clock.h"

#include <QEasingCurve>
#include <QObject>
#include <memory>

namespace zarvi {

// The pager of a paged view: a position in pages (0 is the first page, 1.5
// half-way between the second and the third), moved by drags or animated
// to a page on the Clock, so tests drive it with a fake clock. Tells every
// change of the position and every change of the page it rounds to.
class ZPageController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFrameMs = 16;

    explicit ZPageController(int pageCount, int initialPage = 0, QObject* parent = nullptr);

    int pageCount() const { return m_pageCount; }
    qreal position() const { return m_position; }
    // The page the position rounds to.
    int page() const;
    bool isAnimating() const { return bool(m_timer); }

    // Moves to `page` (clamped to the pages) over `durationMs` on `curve`.
    void animateToPage(int page, qint64 durationMs, const QEasingCurve& curve);
    void jumpToPage(int page);
    // Sets the position directly (a drag); stops a running animation.
    void setPosition(qreal position);

signals:
    void positionChanged(qreal position);
    void pageChanged(int page);

private:
    void apply(qreal position);
    void step();

    int m_pageCount;
    qreal m_position = 0;
    int m_reportedPage = 0;
    qreal m_from = 0;
    qreal m_to = 0;
    qint64 m_startMs = 0;
    qint64 m_duration = 0;
    QEasingCurve m_curve;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace zarvi
