/*
 * Holds the state of the editor's two tool bars as observable lists and a hover slot that widgets
 * can follow. A tap flips a tool through toggle, while a panel's section header asks for a
 * definite state through setPresent; both end in the same list, so bar and panels cannot disagree.
 * Each controller is reached through registeredIn, which registers it in the container on first
 * use. Back on the right bar and the page-changing items of the left bar leave the lists alone.
 */
#include "features/editor/controllers/tool_bar_controllers.h"

#include "core/navigator.h"
#include "core/service_container.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/services/undo_redo_controller.h"
#include "utils/constants/z_routes.h"

#include <QDebug>

namespace zarvi {

namespace {

template <class T>
void toggle(ObservableList<T>& list, T tool)
{
    if (list.values().contains(tool))
        list.removeIf([tool](const T& item) { return item == tool; });
    else
        list.append(tool);
}

template <class T>
void setPresent(ObservableList<T>& list, T tool, bool present)
{
    // A request for the state the tool already has must stop here, because toggle would turn it
    // round. With the tool listed, present = true returns and present = false goes on to remove
    // it.
    if (present == list.values().contains(tool))
        return;
    toggle(list, tool);
}

} // namespace

// ---------------------------------------------------------------- right bar

RightToolController::RightToolController(ServiceContainer& container, QObject* parent)
    : Controller(parent), m_container(container)
{
}

void RightToolController::ensureRegistered(ServiceContainer& container)
{
    if (!container.isRegistered<RightToolController>())
        container.lazyPut<RightToolController>(std::function<RightToolController*()>([&container] {
            // The bar works on the editor's state: make sure it is there.
            if (!container.isRegistered<EditController>())
                container.lazyPut<EditController>([&container] { return new EditController(container); });
            (void)container.find<EditController>();
            // The editor's state is looked up before this line, so it exists by the time the
            // controller does. The container is captured by reference and has to outlive the
            // registration.
            return new RightToolController(container);
        }));
}

RightToolController& RightToolController::registeredIn(ServiceContainer& container)
{
    ensureRegistered(container);
    return container.find<RightToolController>();
}

void RightToolController::menuOnTap(FunctionTool tool)
{
    qDebug().noquote() << QStringLiteral("menuOnTap ") + enumToString(tool);
    if (tool == FunctionTool::back) {
        if (UndoRedoController* steps =
                m_container.isRegistered<UndoRedoController>() ? &m_container.find<UndoRedoController>() : nullptr)
            steps->undo();
        return;
    }
    toggle(activeTools, tool);
}

void RightToolController::changeHoverItem(FunctionTool tool)
{
    // The slot is left as it was, not cleared: moving from an inactive tool to an active one keeps
    // the first as hover item until resetHoverItem or another inactive tool changes it.
    if (isActive(tool))
        return;
    hoverItem.set(tool);
}

void RightToolController::resetHoverItem()
{
    hoverItem.clear();
}

bool RightToolController::isHovering(FunctionTool tool) const
{
    return hoverItem.value() == tool;
}

bool RightToolController::isActive(FunctionTool tool) const
{
    return activeTools.values().contains(tool);
}

void RightToolController::setOpen(FunctionTool tool, bool open)
{
    setPresent(activeTools, tool, open);
}

// ---------------------------------------------------------------- left bar

LeftToolController& LeftToolController::registeredIn(ServiceContainer& container)
{
    if (container.isRegistered<LeftToolController>())
        return container.find<LeftToolController>();
    return *container.put(new LeftToolController);
}

void LeftToolController::menuOnTap(LeftFunctionTool tool)
{
    if (tool == LeftFunctionTool::showLeftPanel) {
        toggle(activeTools, tool);
        return;
    }
    // The sign-in guard sends a signed-in user on to the add-on catalogue.
    if (Navigator* navigator = Navigator::current())
        navigator->offNamed(ZRoutes::collection);
}

bool LeftToolController::isHovering(LeftFunctionTool tool) const
{
    // Read so that a change of the slot redraws the item; never set.
    (void)hoverItem.value();
    (void)tool;
    return false;
}

bool LeftToolController::isActive(LeftFunctionTool tool) const
{
    return activeTools.values().contains(tool);
}

void LeftToolController::setOpen(LeftFunctionTool tool, bool open)
{
    setPresent(activeTools, tool, open);
}

} // namespace zarvi
