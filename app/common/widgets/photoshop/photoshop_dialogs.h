#pragma once
// The external image editor's dialogs: no install was found, and the system
// refused to let the application control the editor.
#include <functional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class Navigator;

// What the not-found dialog's "Set up now" runs of the preferences, which
// live above this layer: the choice of the editor's executable (creating
// the preferences' holder when there is none). The bootstrap installs it;
// unset, the dialog only closes.
struct PhotoshopDialogHooks {
    std::function<void()> pickInstallDir;
};

class PhotoshopNotFoundDialog {
public:
    PhotoshopNotFoundDialog() = delete;
    static constexpr int kIconSize = 64;
    static constexpr int kSetUpWidth = 140;
    static constexpr int kLaterWidth = 120;
    static inline const char* kRouteName = "PhotoshopNotFoundDialog";

    static PhotoshopDialogHooks& hooks();
    // Opens the dialog and returns at once; nothing without a navigator.
    // "Later" closes it; "Set up now" closes it, then runs the choice.
    static void show(Navigator* context = nullptr);
};

class PhotoshopAutomationDialog {
public:
    PhotoshopAutomationDialog() = delete;
    static constexpr int kWidth = 440;
    static inline const char* kRouteName = "PhotoshopAutomationDialog";

    // Opens the dialog (a click outside it closes it) and ends when it has
    // closed; at once without a navigator. "Open Automation Settings" only
    // closes it: there is no such setting to open on this system.
    static QCoro::Task<> showDenied(Navigator* context = nullptr);
};

} // namespace zarvi
