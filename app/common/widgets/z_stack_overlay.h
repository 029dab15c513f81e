#pragma once
#include <QWidget>
#include <optional>

namespace zarvi {

// A small element placed over its parent at fixed insets from the parent's
// edges (like a positioned child of a stack), following the parent's size.
// It takes no pointer input: events pass to what lies below.
class ZStackOverlay : public QWidget {
    Q_OBJECT
public:
    struct Insets {
        std::optional<qreal> left{}, top{}, right{}, bottom{};
    };
    explicit ZStackOverlay(QWidget* parent = nullptr);
    void setInsets(Insets insets);
    const Insets& insets() const { return m_insets; }
    // Moves to the place the insets give inside the parent.
    void reposition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Insets m_insets;
};

} // namespace zarvi
