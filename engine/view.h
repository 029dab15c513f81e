#pragma once
#include "engine/engine_export.h"

#include <QPointer>
#include <QWidget>

namespace zarvi::engine {

// The engine's view: the one widget the host window shows as its child
// content. The application puts its root widget into it.
class ZARVI_ENGINE_EXPORT View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    ~View() override;

    // Replaces the root content (the view takes ownership) and asks for a frame.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_content;
};

} // namespace zarvi::engine
