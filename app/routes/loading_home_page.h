#pragma once
#include <QWidget>

class QVariantAnimation;

namespace zarvi {

// The page beneath every other ("/"): the brand colour with a white
// spinning progress circle in the centre. Also the start screen shown while
// the application starts.
class LoadingHomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFFD92D20;

    explicit LoadingHomePage(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_spin;
    qreal m_angle = 0;
};

} // namespace zarvi
