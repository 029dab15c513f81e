#pragma once
// A QLabel for a short line of plain text on a screen that repaints often.
#include <QFont>
#include <QLabel>
#include <QStaticText>

namespace zarvi {

// Paints its line as QLabel paints it, from a layout kept until the text or
// the font changes. QLabel lays its text out again on every paint; a list
// that repaints on every progress report repaints its headings and counts
// with it. A wrapping label paints itself while its text fits on one line.
// Anything else a QLabel shows (rich text, wrapped lines, a mnemonic, a
// picture, a frame, a margin or an indent, the disabled look) is left to
// QLabel.
class ZStaticLabel : public QLabel {
    Q_OBJECT
public:
    explicit ZStaticLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The line laid out and measured once for each text and font.
    struct Line {
        QString text;
        QFont font;
        qreal advance = 0;
        QStaticText laidOut;
    };
    bool paintsItself() const;
    const Line& laidOutLine() const;
    mutable Line m_line;
};

} // namespace zarvi
