#pragma once
// The workspace's external-editor button: shown while the viewed image has
// a result (and no Apply work runs on the images), usable with exactly one
// image selected, spinning while an open is prepared; a press opens the
// viewed result in the editor.
#include "core/request_scope.h"

#include <QWidget>

namespace zarvi {

class AddonDetailController;
class PhotoshopIconButton;

class WorkspacePhotoshopAction : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePhotoshopAction(AddonDetailController* workspace, QWidget* parent = nullptr);
    PhotoshopIconButton* button() const { return m_button; }
    // Reads the workspace and the open service again.
    void refresh();

private:
    AddonDetailController* m_workspace;
    PhotoshopIconButton* m_button;
    RequestScope m_requests;
};

} // namespace zarvi
