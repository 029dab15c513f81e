#pragma once
#include "platform/file_drop.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedLayout;

namespace zarvi {

using FileDropDetails = platform::FileDropDetails;
using FileDragEvent = platform::FileDragEvent;
using FileDropCallback = std::function<void(const FileDropDetails&)>;
using FileDragCallback = std::function<void(const FileDragEvent&)>;

// An area that takes files dragged onto the window (through the platform's
// file-drop service) and hands drops and drag events to its owner. It holds
// one content widget and, above it, an optional overlay that never takes
// pointer or drag input, so drops pass through it to the region.
class FileDropRegion : public QWidget {
    Q_OBJECT
public:
    explicit FileDropRegion(QWidget* parent = nullptr);
    ~FileDropRegion() override;

    void setContent(QWidget* content);
    // Takes `overlay` (may be null); it is made transparent for input.
    void setOverlay(QWidget* overlay);
    void setOverlayVisible(bool visible);
    QWidget* content() const { return m_content; }
    QWidget* overlay() const { return m_overlay; }
    bool isOverlayVisible() const;

    void setOnDrop(FileDropCallback callback) { m_onDrop = std::move(callback); }
    void setOnDragEntered(FileDragCallback callback) { m_onDragEntered = std::move(callback); }
    void setOnDragExited(FileDragCallback callback) { m_onDragExited = std::move(callback); }

    // Whether the platform's file-drop service watches this region.
    bool isWatched() const { return m_watched; }

private:
    QStackedLayout* m_stack;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_overlay;
    FileDropCallback m_onDrop;
    FileDragCallback m_onDragEntered;
    FileDragCallback m_onDragExited;
    bool m_watched = false;
};

} // namespace zarvi
