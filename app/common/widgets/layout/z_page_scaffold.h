#pragma once
#include <QPointer>
#include <QWidget>

class QVariantAnimation;
class QVBoxLayout;

namespace zarvi {

// The page scaffold a frame creates: an optional top bar, the body, and an
// optional slide-out drawer at the left over a dimming barrier. The header's
// menu button opens the drawer of the scaffold it was given.
class ZPageScaffold : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 220;

    explicit ZPageScaffold(QWidget* parent = nullptr);

    void setTopBar(QWidget* bar);
    void setBody(QWidget* body);
    // The scaffold takes the drawer; it stays hidden until opened.
    void setDrawer(QWidget* drawer);

    QWidget* topBar() const { return m_topBar; }
    QWidget* body() const { return m_body; }
    QWidget* drawer() const { return m_drawer; }
    bool hasDrawer() const { return m_drawer != nullptr; }
    bool isDrawerOpen() const { return m_open; }

    void openDrawer();
    void closeDrawer();
    // Ends a running slide at once (pictures, tests).
    void finishTransition();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeDrawer();
    QVBoxLayout* m_column;
    QPointer<QWidget> m_topBar;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_drawer;
    QWidget* m_barrier = nullptr;
    QVariantAnimation* m_slide = nullptr;
    qreal m_progress = 0; // 0 closed, 1 open
    bool m_open = false;
};

} // namespace zarvi
