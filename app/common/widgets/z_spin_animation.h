#pragma once
#include <QObject>
#include <QVariantAnimation>

class QWidget;

namespace zarvi {

// A never-ending turn (0 to 1 every `periodMs`) that repaints `target` and
// runs only while the target is shown and `running` is set.
class ZSpinAnimation : public QObject {
    Q_OBJECT
public:
    ZSpinAnimation(QWidget* target, int periodMs);
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    // Progress of the current turn, 0 to 1.
    qreal progress() const;
    // Jumps to a point of the turn (for still pictures of the widget).
    void setProgress(qreal progress);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    QWidget* m_target;
    QVariantAnimation m_animation;
    bool m_running = false;
    qreal m_frozen = -1;
};

} // namespace zarvi
