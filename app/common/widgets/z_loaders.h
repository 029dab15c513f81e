#pragma once
#include <QLabel>
#include <QWidget>

namespace zarvi {

class ZSpinAnimation;

// A white turning ring on a red disc that leaves 12 around it.
class ZCircularLoader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIndicator = 36;
    static constexpr int kStroke = 4;
    static constexpr int kRing = 12;

    explicit ZCircularLoader(QWidget* parent = nullptr);
    ZSpinAnimation* animation() const { return m_spin; }
    QSize sizeHint() const override { return {kIndicator + 2 * kRing, kIndicator + 2 * kRing}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZSpinAnimation* m_spin;
};

// The loading page's column: the loader, 24 of space, the text, 24 of space.
class ZAnimationLoaderWidget : public QWidget {
    Q_OBJECT
public:
    explicit ZAnimationLoaderWidget(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    ZCircularLoader* loader() const { return m_loader; }

private:
    ZCircularLoader* m_loader;
    QLabel* m_label;
};

// A placeholder box with a light band sweeping across it every 1500 ms.
class ZShimmerEffect : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1500;
    ZShimmerEffect(qreal width, qreal height, qreal radius, QWidget* parent = nullptr);
    ZSpinAnimation* animation() const { return m_spin; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_width, m_height, m_radius;
    ZSpinAnimation* m_spin;
};

} // namespace zarvi
