#pragma once
// The card grid of the catalogue and of the favourites: cards in a
// left-aligned flow that scrolls vertically, or, while the list is empty,
// the spinner of the first load, the load-error view, the empty favourites
// or "No matching addon found". Opening a card fetches the add-on's
// current details, checks the installed version against its supported
// versions and replaces the route with the workspace.
#include "features/catalogue/addon_controller.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QScrollArea;
class QStackedLayout;

namespace zarvi {

class AddonCard;
class KeyValueStore;
class ZLoadErrorWidget;

// The cards laid out in rows, 24 apart, as many per row as fit.
class AddonCardFlow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 24;
    explicit AddonCardFlow(QWidget* parent = nullptr);
    void setCards(QList<AddonCard*> cards);
    const QList<AddonCard*>& cards() const { return m_cards; }
    int columnsFor(int width) const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QList<AddonCard*> m_cards;
};

class AddonsGrid : public QWidget {
    Q_OBJECT
public:
    enum class View { cards, spinner, loadError, emptyFavorites, noResult };
    static constexpr int kEmptyIconSize = 64;
    static inline const QString kDefaultVersion = QStringLiteral("1.0.0");

    // `favoritesMode`: the shown favourites, else the shown add-ons.
    // `catalogue`: the holder whose lists it shows (none: an empty grid).
    AddonsGrid(AddonController* catalogue, bool favoritesMode, QWidget* parent = nullptr);
    ~AddonsGrid() override;

    View view() const { return m_view; }
    bool favoritesMode() const { return m_favoritesMode; }
    AddonCardFlow* flow() const { return m_flow; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ZLoadErrorWidget* loadErrorView() const { return m_error; }
    AddonCard* cardFor(const QString& idOrKey) const;
    // Times the pictures of the list were preloaded.
    int precacheRuns() const { return m_precacheRuns; }

    // Opens `addon`; a second call while one runs is ignored. Completes
    // when the navigation or the dialog has been started.
    QCoro::Task<> _handleAddonClick(AddonModelPtr addon);
    bool isOpening() const { return m_opening; }

    QString _getInstalledAppVersion() const;
    // The rule behind it: the stored "appVersion" trimmed (none without a
    // store), else the build's version without "(dev)", else "1.0.0".
    static QString installedVersionFrom(const KeyValueStore* store, const QString& buildVersion);
    // The addresses preloaded for `addons`: the usable before and after
    // addresses, else the usable main picture address.
    static QStringList precacheAddresses(const QList<AddonModelPtr>& addons);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void syncCards(const QList<AddonModelPtr>& list);
    void schedulePrecache(const QList<AddonModelPtr>& list);
    void releaseFarPictures();
    void preparePictures();
    QString errorMessage() const;
    const ObservableList<AddonModelPtr>* shownList() const;
    QCoro::Task<> open(AddonModelPtr addon);

    bool m_favoritesMode;
    View m_view = View::noResult;
    QStackedLayout* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    AddonCardFlow* m_flow = nullptr;
    QWidget* m_spinner = nullptr;
    ZLoadErrorWidget* m_error = nullptr;
    QWidget* m_emptyFavorites = nullptr;
    QWidget* m_noResult = nullptr;
    QHash<QString, AddonCard*> m_cards; // by id, else key
    QPointer<AddonController> m_controller;
    QList<QMetaObject::Connection> m_watches;
    // The last list the pictures were preloaded for (or are, after the next
    // frame): its length and first id.
    std::optional<std::pair<qsizetype, QString>> m_precachedFor;
    int m_precacheRuns = 0;
    // The scroll position the far cards' pictures were last given back at.
    std::optional<int> m_releasedAt;
    bool m_opening = false;
#ifndef Q_MOC_RUN
    // The details fetch of an opening; it never resumes into a grid that went.
    RequestScope m_scope;
#endif
};

} // namespace zarvi
