#pragma once
#include <QWidget>

namespace zarvi {

// A white rounded square (radius 12, light grey outline, faint shadow) with
// a 28 x 28 vector icon and 14 of space around it.
class ZFeaturedIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIcon = 28;
    static constexpr int kSpace = 14;
    static constexpr int kShadow = 4;
    explicit ZFeaturedIcon(const QString& iconPath, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kIcon + 2 * kSpace, kIcon + 2 * kSpace + kShadow}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
};

} // namespace zarvi
