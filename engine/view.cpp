#include "engine/view.h"

#include "engine/engine.h"

#include <QPainter>
#include <QVBoxLayout>

namespace zarvi::engine {

View::View(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

View::~View()
{
    // The content's code lives in the application module: delete it while the
    // module is certainly still loaded.
    delete m_content.data();
}

void View::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
    if (auto* engine = Engine::current())
        engine->scheduleFrame();
}

void View::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

} // namespace zarvi::engine
