#pragma once
// The editor's built-in template grids: one widget serves the six (makeup,
// lip and the four eye tools), set up by a small options record. Cards
// flow three to a row, (W − 12) / 3 wide and 90 high, 6 apart; each shows
// its picture (fetched from the thumbnail service at the card's size in
// device pixels, through the template image source) over its name. The
// marked card is the first whose id equals the holder's selectedTemplate;
// with nothing chosen no card is marked. A tap chooses the card ("Gốc"
// chooses nothing) and sets the tool's intensity to 0; in the lip and eye
// grids "Gốc" also switches off the selected image's steps of the tool.
#include "core/observable.h"
#include "core/request_scope.h"
#include "features/editor/screens/panel_tools/built_in_templates.h"
#include "features/workspace/settings/shared/template_picture_request.h"
#include "utils/constants/enums.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace zarvi {

class EditController;
class EyeBrowsController;
class EyeLashesController;
class EyeLinerController;
class EyeShadowController;
class LipController;
class MakeupController;
class UndoRepository;
class ZShimmerEffect;

struct TemplateGridOptions {
    enum class Fit { cover, fill };

    const QList<BuiltInTemplate>* templates = nullptr;
    Observable<QString>* selectedTemplate = nullptr;
    // The tool's intensity, set to 0 on every tap.
    Observable<double>* intensity = nullptr;
    // The tool whose steps "Gốc" switches off; none leaves the steps alone.
    std::optional<FunctionTool> switchOffTool;
    // Whose selected image "Gốc" acts on.
    QPointer<EditController> editor;
    Fit fit = Fit::cover;
    // A shimmer while the picture loads and a grey box when it fails
    // (makeup, lip); else the picture area stays empty meanwhile.
    bool shimmer = false;
    // Null: the editor's undo store.
    UndoRepository* undo = nullptr;
    // 0: the screen's device pixel ratio.
    qreal pixelRatio = 0;
};

class TemplateGridCard : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Picture, Failed, NoPicture };
    static constexpr int kHeight = 90;
    static constexpr int kPictureHeight = 72;
    static constexpr int kFrame = 2;

    TemplateGridCard(const BuiltInTemplate& entry, const TemplateGridOptions& options, QWidget* parent = nullptr);

    const BuiltInTemplate& entry() const { return m_entry; }
    State state() const { return m_state; }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);
    // The card's width as a fraction, and the picture size asked for.
    void setCardWidth(qreal width);
    QSize requestedPixels() const { return m_picture.requested(); }
    // round(w × ratio) by round(72 × ratio), halves away from zero.
    static QSize pixelsFor(qreal cardWidth, qreal ratio);
    void setOnTap(std::function<void(const BuiltInTemplate&)> tap) { m_onTap = std::move(tap); }

signals:
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void request();
    void settle(const QImage& image);
    QRect pictureRect() const;

    BuiltInTemplate m_entry;
    TemplateGridOptions m_options;
    State m_state;
    bool m_marked = false;
    qreal m_width = 0;
    QImage m_image;
    ZShimmerEffect* m_shimmer = nullptr;
    std::function<void(const BuiltInTemplate&)> m_onTap;
    TemplatePictureRequest m_picture;
};

class TemplateGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kSpacing = 6;

    explicit TemplateGrid(TemplateGridOptions options, QWidget* parent = nullptr);

    // The makeup panel's grid and the lip panel's, by their holders.
    static TemplateGrid* makeup(MakeupController& holder, QWidget* parent = nullptr);
    static TemplateGrid* lip(LipController& holder, EditController* editor, QWidget* parent = nullptr);

    const TemplateGridOptions& options() const { return m_options; }
    const QList<TemplateGridCard*>& cards() const { return m_cards; }
    static qreal cardWidth(int availableWidth);
    // What a tap on the card of `entry` does.
    void choose(const BuiltInTemplate& entry);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCards();
    void markSelected();

    TemplateGridOptions m_options;
    QList<TemplateGridCard*> m_cards;
    RequestScope m_scope;
};

// The four eye grids: the same grid on their own lists and holders.
class EyeBrowsTemplateGrid : public TemplateGrid {
    Q_OBJECT
public:
    EyeBrowsTemplateGrid(EyeBrowsController& holder, EditController* editor, QWidget* parent = nullptr);
};
class EyeLashesTemplateGrid : public TemplateGrid {
    Q_OBJECT
public:
    EyeLashesTemplateGrid(EyeLashesController& holder, EditController* editor, QWidget* parent = nullptr);
};
class EyeLinerTemplateGrid : public TemplateGrid {
    Q_OBJECT
public:
    EyeLinerTemplateGrid(EyeLinerController& holder, EditController* editor, QWidget* parent = nullptr);
};
class EyeShadowTemplateGrid : public TemplateGrid {
    Q_OBJECT
public:
    EyeShadowTemplateGrid(EyeShadowController& holder, EditController* editor, QWidget* parent = nullptr);
};

} // namespace zarvi
