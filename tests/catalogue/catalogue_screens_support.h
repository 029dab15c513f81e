#pragma once
// The catalogue screens in a window: the state holder against the local
// service, the frame's controllers, an installed version in the
// application's key-value store, and preview pictures taken from the
// service in-process (every requested address is recorded).
#include "features/catalogue/addon_card.h"
#include "features/catalogue/addons_grid.h"
#include "features/catalogue/addons_screen.h"
#include "tests/catalogue/catalogue_support.h"

#include <QImage>
#include <QMouseEvent>

namespace zarvi::test {

class CatalogueScreensTest : public CatalogueTest {
protected:
    static inline const QString kInstalled = QStringLiteral("1.4.2");

    void SetUp() override;
    void TearDown() override;

    // Opens `route` ("/addons" or "/addonFavorite") with the real screens,
    // the holder loaded first unless `load` is false.
    void openScreen(const QString& route, bool loadFirst = true, int width = 1440, int height = 900);
    AddonsGrid* grid() const;
    AddonSearchField* searchField() const;
    // A press, `heldMs` on the clock, a release `travel` away, on `target`.
    void click(QWidget* target, QPoint at, qint64 heldMs = 60, QPoint travel = {},
               Qt::MouseButton button = Qt::LeftButton);
    // Waits until the route or the update dialog has been reached.
    bool waitForOpening();
    QWidget* topPage() const;

    TempDir appStoreDir;
    QStringList pictureRequests;
};

} // namespace zarvi::test
