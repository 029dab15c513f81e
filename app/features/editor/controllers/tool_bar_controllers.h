#pragma once
// The state of the editor's two tool bars: the tools whose panel is open
// (`activeTools`, each at most once, in the order of opening) and the tool
// under the pointer. The right bar's list also decides which sections the
// panel host shows, so the bar and the host always agree; the left bar's
// decides whether the left panel and its sections are open.
#include "core/controller.h"
#include "core/observable.h"
#include "utils/constants/enums.h"

namespace zarvi {

class ServiceContainer;

// The left bar and the left panel, in their order.
enum class LeftFunctionTool { home, showLeftPanel, preset, lut, aiAuto };

class RightToolController : public Controller {
    Q_OBJECT
public:
    // `container` is the one it is registered in: Back undoes through
    // that container's step history.
    explicit RightToolController(ServiceContainer& container, QObject* parent = nullptr);

    ObservableList<FunctionTool> activeTools;
    NullableObservable<FunctionTool> hoverItem;

    // Registers it lazily in `container` with the editor's route (and the
    // editor's state holder, which its lookup makes sure of).
    static void ensureRegistered(ServiceContainer& container);
    // The one of `container`, registered there when absent.
    static RightToolController& registeredIn(ServiceContainer& container);

    // Back undoes the newest active step and is never added; any other
    // tool is added when absent and removed when present.
    void menuOnTap(FunctionTool tool);
    // An active tool never becomes the hover item.
    void changeHoverItem(FunctionTool tool);
    void resetHoverItem();
    bool isHovering(FunctionTool tool) const;
    bool isActive(FunctionTool tool) const;
    // Adds or removes a tool as a section header of the host does.
    void setOpen(FunctionTool tool, bool open);

private:
    ServiceContainer& m_container;
};

class LeftToolController : public Controller {
    Q_OBJECT
public:
    ObservableList<LeftFunctionTool> activeTools;
    // Kept like the right bar's, but nothing sets it.
    NullableObservable<LeftFunctionTool> hoverItem;

    // The one registered in `container`, created and linked to the current
    // route when missing (the first left item that is built does that).
    static LeftToolController& registeredIn(ServiceContainer& container);

    // "Preset" opens and closes the left panel; every other item of the
    // bar leaves the editor for the collections page.
    void menuOnTap(LeftFunctionTool tool);
    bool isHovering(LeftFunctionTool tool) const;
    bool isActive(LeftFunctionTool tool) const;
    // A section of the left panel opened or closed.
    void setOpen(LeftFunctionTool tool, bool open);
};

} // namespace zarvi
