#pragma once
// Pieces the editor's tool panels share: the panel background with its
// content column (dimmed while the selected image's edit job is in flight),
// the choice chip and the thin divider.
#include "core/observable.h"

#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace zarvi {

class EditorJobDimmer;
class ServiceContainer;

// Paints the tool-panel background over its whole width; `content()` is
// the padded column the panel fills, dimmed to 60 % and inert while the
// selected image's edit job is in flight.
class ToolPanelFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 12;

    // Dimmed by the job of the editor and tracker registered in `container`.
    explicit ToolPanelFrame(ServiceContainer& container, QWidget* parent = nullptr);
    // A frame inside a panel that is dimmed as a whole: it follows no job.
    explicit ToolPanelFrame(QWidget* parent);

    QWidget* content() const { return m_content; }
    QVBoxLayout* contentLayout() const { return m_layout; }
    EditorJobDimmer* jobDimmer() const { return m_dimmer; }
    // The width a content row has inside a frame `frameWidth` wide.
    static int contentWidth(int frameWidth) { return frameWidth - 2 * kPadding; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
    QVBoxLayout* m_layout;
    EditorJobDimmer* m_dimmer = nullptr;
};

// A pill that is filled while selected.
class ZChoiceChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    explicit ZChoiceChip(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setOnTap(std::function<void()> tap) { m_onTap = std::move(tap); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_text;
    bool m_selected = false;
    std::function<void()> m_onTap;
};

// An on/off switch bound to an observable flag: a tap writes the new value
// at once; the knob follows the flag.
class ZSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 22;

    explicit ZSwitch(Observable<bool>& flag, QWidget* parent = nullptr);
    bool isOn() const { return m_flag.value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Observable<bool>& m_flag;
};

// A rule one pixel high across the width.
class ZToolDivider : public QWidget {
    Q_OBJECT
public:
    explicit ZToolDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zarvi
