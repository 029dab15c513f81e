#pragma once
// The editor's bottom bar: the zoom control, the collection's photo count,
// the selected file's name, the running jobs of the collection, the
// compare button and the actions (reset, copy, retry, apply, paste), each
// following the editor's observable state.
#include "core/clock.h"
#include "data/local/database.h"
#include "data/local/stored_records.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

class QHBoxLayout;

namespace zarvi {

class BottomNavController;
class ButtonSolid;
class EditController;
class ServiceContainer;

// The zoom box: a magnifier and the current zoom; resting the pointer on it
// opens the list of levels above it in the window's top layer. The list
// closes 100 ms (on the Clock) after the pointer left both, or at once when
// a level is chosen.
class ZoomDropdownWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kCloseDelayMs = 100;
    static const QList<double>& levels();

    ZoomDropdownWidget(QString label, EditController& editor, QWidget* parent = nullptr);
    ~ZoomDropdownWidget() override;

    void setLabel(const QString& label);
    QString label() const { return m_label->text(); }
    // The open list, else null; its rows in the order of the levels.
    QWidget* list() const { return m_list; }
    QList<QWidget*> rows() const;
    // The list's own hover, for the list's rows.
    void setListHovered(bool hovered);
    void _applyScale(double level);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _showOverlay();
    void _removeOverlay();
    void _handleHoverExit();

    QPointer<EditController> m_editor;
    QLabel* m_label;
    bool m_buttonHovered = false;
    bool m_listHovered = false;
    QPointer<QWidget> m_list;
    std::unique_ptr<ClockTimer> m_closeCheck;
};

// Held down: the original is shown.
class EditorCompareButton : public QWidget {
    Q_OBJECT
public:
    explicit EditorCompareButton(EditController& editor, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<EditController> m_editor;
};

class BottomNav : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kFileNameWidth = 240;

    // The holders it shows are looked up in `container`.
    BottomNav(ServiceContainer& container, CollectionEntity collection, QWidget* parent = nullptr);
    ~BottomNav() override;

    ZoomDropdownWidget* zoom() const { return m_zoom; }
    QLabel* fileInfo() const { return m_fileInfo; }
    QLabel* fileName() const { return m_fileName; }
    QLabel* processCount() const { return m_process; }
    EditorCompareButton* compareButton() const { return m_compare; }
    // The action buttons shown, left to right, by their labels.
    QStringList actionLabels() const;
    ButtonSolid* action(const QString& label) const;
    bool showsLeadingDivider() const;

    // "1 Process", "2 Processes", empty for none.
    static QString processText(int count);
    // round(scale × 100) and " %".
    static QString zoomText(double scale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildInfo();
    void rebuildActions();
    // The paste holder, while it is registered.
    BottomNavController* pasteHolder() const;

    ServiceContainer& m_container;
    CollectionEntity m_collection;
    QPointer<EditController> m_editor;
    ZoomDropdownWidget* m_zoom = nullptr;
    QLabel* m_fileInfo;
    QLabel* m_fileName;
    QLabel* m_process;
    EditorCompareButton* m_compare;
    QWidget* m_actions;
    QHBoxLayout* m_actionsLayout;
    QWidget* m_leadingDivider = nullptr;
    QList<ButtonSolid*> m_buttons;
    db::Subscription m_processes;
};

} // namespace zarvi
