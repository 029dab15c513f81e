#pragma once
// The template cards of the add-on forms: a three-column grid and the
// cards of a category row. They hold no choice: the caller passes the
// chosen template's `order` text and gets taps and hovers back.
#include "data/models/addon_model.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace zarvi {

class TemplatePicture;

using TemplateTap = std::function<void(const AddonTemplateModel&)>;
using TemplateHover = std::function<void(const QString& templateId)>;

// One card: a picture box with a frame 2 wide (red when chosen) and, on
// grid cards, the template's name below it.
class TemplateCard : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Grid, Row };
    static constexpr int kGridHeight = 160;
    static constexpr int kGridPictureHeight = 134;
    static constexpr int kNameGap = 4;
    static constexpr int kRowSide = 64;
    static constexpr int kRowPicture = 60;
    static constexpr int kFrame = 2;

    TemplateCard(Kind kind, AddonTemplateModel model, QWidget* parent = nullptr);

    const AddonTemplateModel& model() const { return m_model; }
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);
    TemplatePicture* picture() const { return m_picture; }
    QString name() const { return m_name; }
    void setOnTap(TemplateTap tap) { m_onTap = std::move(tap); }
    void setOnHover(TemplateHover hover) { m_onHover = std::move(hover); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect pictureBox() const;

    Kind m_kind;
    AddonTemplateModel m_model;
    QString m_name;
    bool m_chosen = false;
    TemplatePicture* m_picture;
    QWidget* m_frame = nullptr; // grid cards: the chosen frame over the picture
    TemplateTap m_onTap;
    TemplateHover m_onHover;
};

// Three cards a line: each (W − 12) / 3 wide, 6 apart, lines 16 apart.
class AddonTemplateGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 6;
    static constexpr int kRunSpacing = 16;

    explicit AddonTemplateGrid(QWidget* parent = nullptr);

    void setTemplates(const QList<AddonTemplateModel>& templates);
    void setSelectedTemplateId(const QString& selectedTemplateId);
    void setOnTemplateSelected(TemplateTap tap) { m_onTap = std::move(tap); }
    void setOnTemplateHover(TemplateHover hover) { m_onHover = std::move(hover); }

    const QList<TemplateCard*>& cards() const { return m_cards; }
    static int cardWidth(int availableWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCards();

    QList<TemplateCard*> m_cards;
    QString m_selected;
    TemplateTap m_onTap;
    TemplateHover m_onHover;
};

} // namespace zarvi
