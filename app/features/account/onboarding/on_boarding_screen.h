#pragma once
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;

namespace zarvi {

class ButtonPrimary;
class OnBoardingController;

// One introduction page: its picture over the whole page and, over its
// lower edge, a panel fading to the page colour with the title, the
// subtitle (432 wide, centred) and Get Started (184 wide).
class OnBoardingPage : public QWidget {
    Q_OBJECT
public:
    OnBoardingPage(const QString& image, const QString& title, const QString& subtitle,
                   std::function<void()> onGetStarted, QWidget* parent = nullptr);
    QString title() const;
    ButtonPrimary* getStartedButton() const { return m_button; }
    void setSubtitle(const QString& subtitle);
    void setButtonText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    QLabel* m_title;
    QLabel* m_subtitle;
    ButtonPrimary* m_button;
    QWidget* m_panel;
};

// The three page dots at the right edge, following the pager as it moves:
// the active dot stretched to three times the others' length.
class OnBoardingDotNavigation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDot = 8;
    static constexpr int kSpacing = 8;
    explicit OnBoardingDotNavigation(OnBoardingController& controller, QWidget* parent = nullptr);
    // The rectangle of dot `index` at the pager's current position.
    QRectF dotRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<OnBoardingController> m_controller;
};

// Two round arrow buttons, one above the other: up to the previous page,
// down to the next one.
class OnBoardingNextButton : public QWidget {
    Q_OBJECT
public:
    explicit OnBoardingNextButton(OnBoardingController& controller, QWidget* parent = nullptr);
};

// The page of "/on-boarding": the three pages in a vertical pager over the
// whole window, the dots at the right and the arrows at the bottom left.
// The arrow keys, a vertical drag and the mouse wheel turn the pages.
class OnBoardingScreen : public QWidget {
    Q_OBJECT
public:
    struct PageSpec {
        const char* image;
        const char* title;
    };
    static const std::array<PageSpec, 3>& pages();

    // `controller`: the page's state, registered by the route's binding.
    explicit OnBoardingScreen(OnBoardingController& controller, QWidget* parent = nullptr);
    QList<OnBoardingPage*> pageWidgets() const { return m_pages; }
    OnBoardingDotNavigation* dots() const { return m_dots; }

    // The end of a vertical drag with its speed (positive: downwards).
    void onVerticalDragEnd(qreal velocity);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placePages();
    void placeOverlays();
    void retranslate();

    QPointer<OnBoardingController> m_controller;
    QWidget* m_viewport;
    QList<OnBoardingPage*> m_pages;
    OnBoardingDotNavigation* m_dots;
    OnBoardingNextButton* m_arrows;
    std::optional<QPointF> m_dragStart;
    qreal m_dragStartPosition = 0;
    QPointF m_lastDragPoint;
    qint64 m_lastDragMs = 0;
    qreal m_dragVelocity = 0;
    bool m_dragged = false;
};

// The page of "/welcome": the welcome heading and subtitle and Explore,
// which opens the introduction, on the sign-in background with its
// language menu.
class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeScreen(QWidget* parent = nullptr);

private:
    void retranslate();
    QLabel* m_title;
    QLabel* m_subtitle;
    ButtonPrimary* m_explore;
};

} // namespace zarvi
