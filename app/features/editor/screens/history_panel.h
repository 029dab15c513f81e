#pragma once
// The editor's step history: the title, then one row per step of the
// selected image, the undone steps (dim) above the active ones (white), each
// newest first. Tapping an active row makes it the newest active step;
// tapping an undone row makes it and every older step active again
// (UndoRedoController). Each row shows the step's id, the labels of its
// services, an arrow that unfolds the list of services and, when the
// service answered with an error, a red "Error" pill.
#include "data/local/stored_records.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace zarvi {

class UndoRedoController;
class ZClockAnimation;

class StepEdit : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAnimationMs = 200;
    static constexpr int kRowHeight = 40;
    static constexpr int kServiceLineHeight = 26;

    StepEdit(const UndoEntity& step, QColor textColor, std::function<void(qint64)> onTap, QWidget* parent = nullptr);

    qint64 stepId() const { return m_stepId; }
    const QStringList& labels() const { return m_labels; }
    bool hasError() const { return m_hasError; }
    bool isHovered() const { return m_hovered; }
    bool isExpanded() const { return m_expanded; }
    // The arrow's turn, 0 (down) to 0.5 (half a turn, up).
    qreal arrowTurns() const;
    // The opacity of the unfolded service list, 0 to 1 (ease-in).
    qreal listOpacity() const;
    QColor textColor() const { return m_color; }
    // Where the arrow button is, in the row's coordinates.
    QRect arrowRect() const;
    void setExpanded(bool expanded);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qint64 m_stepId;
    QStringList m_labels;
    bool m_hasError = false;
    QColor m_color;
    std::function<void(qint64)> m_onTap;
    bool m_hovered = false;
    bool m_expanded = false;
    ZClockAnimation* m_turn;
    ZClockAnimation* m_fade;
};

class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPanel(UndoRedoController& controller, QWidget* parent = nullptr);

    // The rows in their order on screen.
    QList<StepEdit*> rows() const;

    QSize sizeHint() const override { return {320, 480}; }

private:
    void rebuild();
    void retranslate();

    UndoRedoController& m_controller;
    QLabel* m_title;
    QVBoxLayout* m_rows;
};

// The colours of the rows: active steps white, undone ones dim grey.
QColor historyActiveColor();
QColor historyUndoneColor();

} // namespace zarvi
