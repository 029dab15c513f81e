#pragma once
#include "core/observable.h"

#include <QWidget>

namespace zarvi {

// A row of a 24 x 24 check box and a grey label; a tap anywhere on the row
// toggles the owner's value. No hover or press highlight.
class ZOptionCheckbox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 24;
    ZOptionCheckbox(const QString& label, Observable<bool>* value, QWidget* parent = nullptr);
    bool isChecked() const { return m_value && m_value->value(); }
    QString label() const { return m_label; }
    // The rectangle of the check box inside the row.
    QRect boxRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void toggle();
    QString m_label;
    Observable<bool>* m_value;
};

} // namespace zarvi
