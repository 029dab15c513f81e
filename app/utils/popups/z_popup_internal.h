#pragma once
// Helpers shared by the dialogs of ZFullScreenLoader (not for other callers).
#include <QString>

namespace zarvi {
class Navigator;
struct ModalOptions;
namespace popups {
// The given navigator, else the application's.
Navigator* contextOr(Navigator* given);
// A dialog route over the dark barrier, 20 from the window's sides; a press
// on the barrier closes it only when `dismissible`.
ModalOptions lockedModal(const QString& name, bool dismissible);
void debug(const QString& line);
// Test resets of the dialogs' flags.
void resetStorageDialog();
void resetMaintenanceDialog();

inline const QString kWarningIcon = QStringLiteral(":/zarvi/icons/warning-icon.svg");
inline const QString kShareIcon = QStringLiteral(":/zarvi/icons/share-icon.svg");
inline const QString kRefreshIcon = QStringLiteral(":/zarvi/icons/refresh.svg");
inline const QString kEngineeringIcon = QStringLiteral(":/zarvi/icons/engineering-icon.svg");
inline const QString kClockIcon = QStringLiteral(":/zarvi/icons/clock-icon.svg");
inline const QString kExclamationIcon = QStringLiteral(":/zarvi/icons/exclamation-icon.svg");
inline const QString kCrossIcon = QStringLiteral(":/zarvi/icons/x-circle-icon.svg");
inline const QString kCloseIcon = QStringLiteral(":/zarvi/icons/close-icon.svg");

constexpr unsigned kWarningOrange = 0xFFF79009;
constexpr unsigned kBrandRed = 0xFFD92D20;
constexpr unsigned kDangerRed = 0xFFF04437;
} // namespace popups
} // namespace zarvi
