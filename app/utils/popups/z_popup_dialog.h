#pragma once
#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QVBoxLayout;
class QLabel;

namespace zarvi {

// A round badge: the icon tinted in `color` on a soft disc of the same
// colour with a fainter ring around it.
class ZDialogBadge : public QWidget {
    Q_OBJECT
public:
    ZDialogBadge(const QString& iconPath, const QColor& color, int size = 56, QWidget* parent = nullptr);
    const QColor& color() const { return m_color; }
    const QString& iconPath() const { return m_icon; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    QColor m_color;
    int m_size;
};

// The dialogs' panel: dark, rounded, with a shadow and a column of content.
class ZDialogPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 16;
    static constexpr int kShadow = 16;
    static constexpr int kPadding = 32;

    explicit ZDialogPanel(int width, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }
    static QColor background();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
};

// A stretch of the sub-text: plain text or an e-mail address.
struct ZSubTextSegment {
    QString text;
    bool isEmail = false;
    bool operator==(const ZSubTextSegment&) const = default;
};

// The sub-text under a dialog's title: grey, centred, with every e-mail
// address (masked ones with stars included) in white.
class ZDialogSubText {
public:
    static QList<ZSubTextSegment> segments(const QString& text);
    // The element for a sub-text value: a widget as it is, a non-empty text
    // as a label, nothing for anything else.
    static QWidget* build(const QVariant& value, QWidget* parent = nullptr);
    static QColor grey();
};

// The dialogs' title label (large headline, centred, wrapped).
QLabel* zDialogTitle(const QString& text, QWidget* parent = nullptr);
// A plain wrapped label in a style's font and colour.
QLabel* zDialogLabel(const QString& text, int pixelSize, int weight, const QColor& color, QWidget* parent = nullptr);

} // namespace zarvi
