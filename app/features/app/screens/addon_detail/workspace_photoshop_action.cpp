/*
 * Keeps one icon button in step with the workspace. Any change of the bound observables, or of the
 * opener's flag when that service is registered, runs refresh, which works out visibility and
 * button state anew. A press launches the open task in the request scope, with the image viewed at
 * that moment.
 */
#include "features/app/screens/addon_detail/workspace_photoshop_action.h"

#include "common/widgets/photoshop/photoshop_icon_button.h"
#include "core/service_container.h"
#include "features/app/controllers/addons/addon_detail_controller.h"
#include "features/app/features/photoshop/photoshop_open_action.h"
#include "features/app/features/photoshop/photoshop_result_opener.h"

#include <QHBoxLayout>
#include <QPointer>

namespace zarvi {

WorkspacePhotoshopAction::WorkspacePhotoshopAction(AddonDetailController* workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("workspacePhotoshopAction"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new PhotoshopIconButton(true, false, [this] {
        if (!m_workspace)
            return;
        m_requests.launch(PhotoshopOpenAction::openInPhotoshop(m_workspace->viewingImage.value().value_or(nullptr)));
    });
    row->addWidget(m_button);
    // Without a workspace nothing is bound, which matters because refresh reads the workspace
    // without a check.
    if (!m_workspace) {
        hide();
        return;
    }
    bindObservables({&m_workspace->viewingImage, &m_workspace->selectedImages, &m_workspace->workspaceImages,
                     &m_workspace->isApplyRunning, &m_workspace->uploadingUuids},
                    this, [this] { refresh(); });
    if (auto* opener = ServiceContainer::instance().findOrNull<PhotoshopResultOpener>())
        bindObservable(opener->openingFlag(), this, [this] { refresh(); });
}

void WorkspacePhotoshopAction::refresh()
{
    const std::optional<ImageModelPtr> viewed = m_workspace->viewingImage.value();
    // The optional may be empty, the pointer in it null, or the address blank; each counts as no
    // result.
    const bool viewedResult = viewed && *viewed && !(*viewed)->imageEditedUrl.trimmed().isEmpty();
    const bool busy = m_workspace->isApplyRunning.value() || m_workspace->isApplyTargetBusy();
    setVisible(viewedResult && !busy);
    const bool opening = PhotoshopOpenAction::isOpening();
    // Selecting none or two images blocks the button just as a running open does, but only the
    // open makes it spin.
    m_button->setState(opening || m_workspace->selectedImages.size() != 1, opening);
}

} // namespace zarvi
