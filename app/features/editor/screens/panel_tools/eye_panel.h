#pragma once
// The eye section of the editor's panel host: four collapsible sub-sections
// (eyeliner, eyelashes, eyebrows, eyeshadow), each with its tool's grid.
// Every sub-section starts closed and opens on its own; which are open
// lives only in the sub-sections. The whole column, headers included, is
// dimmed while the selected image's edit job is in flight.
#include "features/editor/screens/panel_tools/tool_panel_frame.h"

#include <QList>

namespace zarvi {

class EditController;
class EyeBrowsController;
class EyeLashesController;
class EyeLinerController;
class EyeShadowController;
class ServiceContainer;
class EditorJobDimmer;
class TemplateGrid;

// One sub-section: a header with its title and an arrow; the body under it
// while open. An open sub-section is highlighted.
class EyeSubSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 40;

    EyeSubSection(const QString& title, QWidget* body, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    void toggle() { setOpen(!m_open); }
    QWidget* header() const { return m_header; }
    QWidget* body() const { return m_body; }

private:
    QString m_title;
    bool m_open = false;
    QWidget* m_header;
    QWidget* m_body;
};

class EyePanel : public QWidget {
    Q_OBJECT
public:
    // `container`: where the editor's state is registered.
    explicit EyePanel(ServiceContainer& container, QWidget* parent = nullptr);

    EyeBrowsController& eyeBrowsController() const { return m_brows; }
    EyeLinerController& eyeLinerController() const { return m_liner; }
    EyeLashesController& eyeLashesController() const { return m_lashes; }
    EyeShadowController& eyeShadowController() const { return m_shadow; }
    // In the order on screen: eyeliner, eyelashes, eyebrows, eyeshadow.
    const QList<EyeSubSection*>& sections() const { return m_sections; }
    QList<TemplateGrid*> grids() const;
    EditorJobDimmer* jobDimmer() const { return m_dimmer; }

private:
    EyeSubSection* _buildPanel(QWidget* content);
    void retranslate();
    QWidget* _buildEditEyeliner();
    QWidget* _buildEditEyelashes();
    QWidget* _buildEditEyeBrows();
    QWidget* _buildEditEyeShadow();
    QWidget* gridBody(TemplateGrid* grid);

    EyeBrowsController& m_brows;
    EyeLinerController& m_liner;
    EyeLashesController& m_lashes;
    EyeShadowController& m_shadow;
    EditController* m_editor;
    QList<EyeSubSection*> m_sections;
    QList<TemplateGrid*> m_grids;
    EditorJobDimmer* m_dimmer;
};

} // namespace zarvi
