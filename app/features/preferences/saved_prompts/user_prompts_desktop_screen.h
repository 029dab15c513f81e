#pragma once
// The saved-prompts page: every prompt the user saved, narrowed by add-on
// chips and a search text, as a grid of cards that open the save-prompt
// dialog for editing and delete after a confirmation.
#include "core/observable.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace zarvi {

class AddonController;
class PromptCardWidget;
class ServiceContainer;
class UserPromptRepository;
class ZSectionHeader;
class ZTextAppField;

struct AddonFilterItem {
    QString key;
    QString label;
    bool operator==(const AddonFilterItem&) const = default;
};

// Lays its children out in rows, left to right, wrapping.
class PromptWrapRow : public QWidget {
    Q_OBJECT
public:
    PromptWrapRow(int spacing, QWidget* parent = nullptr);
    void setItems(const QList<QWidget*>& items);
    const QList<QWidget*>& items() const { return m_items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;
    int m_spacing;
    QList<QWidget*> m_items;
};

// Cards in columns at most 340 wide (as many as fit), every cell 340 high.
class PromptCardGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 340;
    static constexpr int kCellHeight = 340;
    static constexpr int kSpacing = 20;
    explicit PromptCardGrid(QWidget* parent = nullptr);
    void setCards(const QList<PromptCardWidget*>& cards);
    const QList<PromptCardWidget*>& cards() const { return m_cards; }
    static int columnsFor(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QList<PromptCardWidget*> m_cards;
};

// One filter chip; the chosen one is highlighted.
class PromptFilterChip : public QWidget {
    Q_OBJECT
public:
    PromptFilterChip(AddonFilterItem item, bool chosen, QWidget* parent = nullptr);
    const AddonFilterItem& item() const { return m_item; }
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AddonFilterItem m_item;
    bool m_chosen;
};

class UserPromptsDesktopScreen : public QWidget {
    Q_OBJECT
public:
    enum class View { spinner, grid, empty };
    static inline const QString kAll = QStringLiteral("ALL");
    static constexpr int kSearchMaxLength = 50;

    // `container`: where the saved-prompt store and the catalogue holder
    // that names the add-ons are found (each registered there for the run
    // when it is missing).
    explicit UserPromptsDesktopScreen(ServiceContainer& container, QWidget* parent = nullptr);
    ~UserPromptsDesktopScreen() override;

    // ---- the page's rules, on the store's list
    QList<AddonFilterItem> _extractAllAddonFilters(const QList<QJsonObject>& prompts) const;
    QList<QJsonObject> _filterAndSortPrompts(const QList<QJsonObject>& prompts) const;
    // Asks for confirmation, then deletes through the store.
    void _handleDeleteSingle(const QJsonObject& prompt);

    // ---- state
    QString searchText() const { return m_searchText.value(); }
    QString selectedFilter() const { return m_selectedFilter.value(); }
    // Sets the search text as the field does: trimmed.
    void setSearchText(const QString& text);
    void selectFilter(const QString& key);

    // ---- what is shown (tests and pictures)
    View view() const { return m_view; }
    QList<PromptFilterChip*> chips() const;
    QLabel* countLabel() const { return m_count; }
    QList<PromptCardWidget*> cards() const;
    ZSectionHeader* sectionHeader() const { return m_header; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void rebuild();
    void retranslate();
    QWidget* _buildActionButton();
    QWidget* _buildEmptyState();

    UserPromptRepository* m_store;
    QPointer<AddonController> m_catalogue;
    Observable<QString> m_searchText;
    Observable<QString> m_selectedFilter{kAll};
    View m_view = View::empty;
    ZSectionHeader* m_header;
    PromptWrapRow* m_chipRow;
    QLabel* m_count;
    QStackedLayout* m_stack;
    QWidget* m_spinner;
    QScrollArea* m_scroll;
    PromptCardGrid* m_grid;
    QWidget* m_empty;
    QLabel* m_emptyText = nullptr;
};

} // namespace zarvi
