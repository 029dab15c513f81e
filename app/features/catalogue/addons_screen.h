#pragma once
// The catalogue ("/addons") and the favourites ("/addonFavorite"): the
// signed-in frame around a title with a search field and the card grid.
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace zarvi {

class AddonController;
class ServiceContainer;
class AddonsGrid;
class ZTextAppField;

// The search field of one screen, bound both ways to the catalogue's or
// the favourites' search field of AddonController: at most 50 characters,
// every change searches, a clear button while there is text. 400 wide on
// desktop-size windows, 300 below, absent on mobile-size ones.
class AddonSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesktopWidth = 400;
    static constexpr int kTabletWidth = 300;
    static inline const QString kSearchIcon = QStringLiteral("assets/icons/search-icon.svg");
    static inline const QString kClearIcon = QStringLiteral("assets/icons/close-icon.svg");

    AddonSearchField(AddonController* catalogue, bool favorites, QWidget* parent = nullptr);
    ZTextAppField* field() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }
    // Empties the field and shows everything again.
    void clear();
    // The width for a window of `windowWidth`; 0 when the field is absent.
    static int widthFor(int windowWidth);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitWindow();
    void search(const QString& text);
    bool m_favorites;
    QPointer<AddonController> m_controller;
    ZTextAppField* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QPointer<QWidget> m_watchedWindow;
};

// The content of a screen: the title area and the grid.
class AddonsDesktopScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddonsDesktopScreen(AddonController* catalogue, bool favorites = false, QWidget* parent = nullptr);
    AddonsGrid* grid() const { return m_grid; }

private:
    AddonsGrid* m_grid;
};

class AddonFavoriteDesktopScreen : public AddonsDesktopScreen {
    Q_OBJECT
public:
    explicit AddonFavoriteDesktopScreen(AddonController* catalogue, QWidget* parent = nullptr)
        : AddonsDesktopScreen(catalogue, true, parent)
    {
    }
};

// The catalogue route's page; loads after its first frame and each time the
// application comes back to the foreground.
class AddonsScreen : public QWidget {
    Q_OBJECT
public:
    // `catalogue`: the holder it shows and loads (its route's registration).
    // `container`: the one the frame's header and sidebar work in.
    AddonsScreen(ServiceContainer& container, AddonController* catalogue, QWidget* parent = nullptr);
    AddonsDesktopScreen* content() const { return m_content; }
    // Application state changes seen (tests: the resume rule).
    void applicationStateChanged(Qt::ApplicationState state);

private:
    void startLoad();
    QPointer<AddonController> m_catalogue;
    AddonsDesktopScreen* m_content;
};

class AddonFavoriteScreen : public QWidget {
    Q_OBJECT
public:
    AddonFavoriteScreen(ServiceContainer& container, AddonController* catalogue, QWidget* parent = nullptr);
    AddonsDesktopScreen* content() const { return m_content; }

private:
    AddonsDesktopScreen* m_content;
};

} // namespace zarvi
