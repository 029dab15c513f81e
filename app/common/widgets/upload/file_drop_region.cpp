/*
 * Registers a widget with the platform's file-drop service and passes its events on to callbacks
 * the owner can change at any time. Content and overlay lie in one stacked layout that shows both,
 * with the overlay kept on top. Without the service the region still works as a container, but no
 * drag events arrive.
 */
#include "common/widgets/upload/file_drop_region.h"

#include "platform/plugins.h"

#include <QStackedLayout>

namespace zarvi {

FileDropRegion::FileDropRegion(QWidget* parent) : QWidget(parent), m_stack(new QStackedLayout(this))
{
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (auto* drop = platform::plugin<platform::FileDrop>()) {
        // The service keeps these handlers, so they hold a guarded pointer and do nothing once the
        // region is gone.
        QPointer<FileDropRegion> self(this);
        platform::FileDropHandlers handlers;
        handlers.entered = [self](const platform::FileDragEvent& event) {
            if (self && self->m_onDragEntered)
                self->m_onDragEntered(event);
        };
        handlers.exited = [self](const platform::FileDragEvent& event) {
            if (self && self->m_onDragExited)
                self->m_onDragExited(event);
        };
        handlers.dropped = [self](const platform::FileDropDetails& details) {
            if (!self || !self->m_onDrop)
                return;
            // A copy: the owner may give the region new callbacks meanwhile.
            const FileDropCallback onDrop = self->m_onDrop;
            onDrop(details);
        };
        drop->watch(this, std::move(handlers));
        m_watched = true;
    }
}

FileDropRegion::~FileDropRegion() = default;

void FileDropRegion::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content) {
        // The old widget belongs to the region and is deleted later, since it may be the one whose
        // event led here.
        m_stack->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        m_stack->insertWidget(0, content);
        content->show();
    }
    // The stacked layout raises its current widget, which may be the new content, so the overlay
    // is put back on top.
    if (m_overlay)
        m_overlay->raise();
}

void FileDropRegion::setOverlay(QWidget* overlay)
{
    if (m_overlay == overlay)
        return;
    if (m_overlay) {
        m_stack->removeWidget(m_overlay);
        m_overlay->deleteLater();
    }
    m_overlay = overlay;
    if (overlay) {
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->setAcceptDrops(false);
        m_stack->addWidget(overlay);
        overlay->raise();
        // A new overlay starts hidden, even when it replaces a visible one.
        overlay->setVisible(false);
    }
}

void FileDropRegion::setOverlayVisible(bool visible)
{
    if (!m_overlay)
        return;
    m_overlay->setVisible(visible);
    if (visible)
        m_overlay->raise();
}

bool FileDropRegion::isOverlayVisible() const
{
    // isHidden looks at the overlay's own flag, so this answers correctly even while a parent is
    // not on screen.
    return m_overlay && !m_overlay->isHidden();
}

} // namespace zarvi
