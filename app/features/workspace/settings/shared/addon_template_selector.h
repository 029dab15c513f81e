#pragma once
// The template chooser of forms whose add-on sorts its templates into
// categories: category chips above a grid (several categories at once), one
// horizontal row per category, or a plain grid without categories.
#include "features/workspace/settings/shared/addon_template_filter.h"
#include "features/workspace/settings/shared/addon_template_grid.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;

class QVBoxLayout;

namespace zarvi {

// A chip of the category line.
class TemplateCategoryChip : public QWidget {
    Q_OBJECT
public:
    TemplateCategoryChip(const QString& value, const QString& title, bool chosen, QWidget* parent = nullptr);
    const QString& value() const { return m_value; }
    const QString& title() const { return m_title; }
    bool isChosen() const { return m_chosen; }
    void setOnTap(std::function<void(const QString&)> tap) { m_onTap = std::move(tap); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont chipFont() const;
    QString m_value;
    QString m_title;
    bool m_chosen;
    std::function<void(const QString&)> m_onTap;
};

// One category: its title with a badge of the count, then a strip of row
// cards 64 high that scrolls sideways, a chevron at its end.
class AddonCategoryRow : public QWidget {
    Q_OBJECT
public:
    AddonCategoryRow(const QString& label, const QList<AddonTemplateModel>& templates,
                     const QString& selectedTemplateId, TemplateTap onTemplateTap, TemplateHover onTemplateHover,
                     QWidget* parent = nullptr);
    const QList<TemplateCard*>& cards() const { return m_cards; }
    QScrollArea* strip() const { return m_strip; }
    QString label() const;

private:
    QLabel* m_title;
    QScrollArea* m_strip;
    QList<TemplateCard*> m_cards;
};

class AddonTemplateSelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 16;
    static constexpr int kChipSpacing = 8;

    struct Params {
        QList<AddonTemplateModel> templates;
        QString selectedTemplateId;
        TemplateTap onTemplateSelected;
        TemplateHover onTemplateHover;
        std::optional<AddonModel> addon;
        QStringList selectedFilters;
        std::function<void(const QString&)> onFilterTap;
        QList<AddonTemplateModel> filteredTemplates;
        std::optional<QHash<QString, QString>> groupSelections;
        std::function<void(const QString& category, const AddonTemplateModel&)> onGroupTemplateSelected;
        // The category the user last went to: a tapped chip's value ("all"
        // included), or the category of the row a tapped card is in.
        std::function<void(const QString& category)> onCategory;
    };
    enum class Layout { Chips, Rows, Grid, Empty };

    explicit AddonTemplateSelector(QWidget* parent = nullptr);
    explicit AddonTemplateSelector(Params params, QWidget* parent = nullptr);

    // Rebuilds from the parameters (the caller does it when they change).
    void setParams(Params params);
    const Params& params() const { return m_params; }

    // Derived from the parameters at every rebuild.
    std::optional<TemplateFilterSchema> filterSchema() const;
    QList<TemplateCategory> categoriesList() const;
    bool isCategoryMultiple() const;
    QList<AddonTemplateModel> templatesByCategory(const QString& value) const;

    Layout currentLayout() const { return m_layout; }
    AddonTemplateGrid* grid() const { return m_grid; }
    QList<TemplateCategoryChip*> chips() const;
    QScrollArea* chipLine() const { return m_chipLine; }
    const QList<AddonCategoryRow*>& rows() const { return m_rows; }

private:
    void rebuild();
    QWidget* buildChipLine(const QList<TemplateCategory>& categories);

    Params m_params;
    QVBoxLayout* m_column;
    Layout m_layout = Layout::Grid;
    QPointer<AddonTemplateGrid> m_grid;
    QPointer<QScrollArea> m_chipLine;
    QList<AddonCategoryRow*> m_rows;
};

} // namespace zarvi
