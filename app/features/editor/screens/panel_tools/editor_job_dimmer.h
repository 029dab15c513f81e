#pragma once
// The editor's two ways of putting a panel out of use. Both draw the
// content at a lower opacity and take input away from it (disabled: no
// clicks, no wheel, no keys); both follow their conditions as they change.
//
// - EditorJobDimmer: 60 % while the selected image's edit job is in flight
//   (its ProcessState at the tracker says isProcessing). No selected image,
//   no tracker or no state: usable.
// - EditorReadyDimmer: 50 % until the selected image is both uploaded and
//   face detected (the editor's copies of the two flags).
//
// Both find the editor (and the tracker) in the container they are handed,
// following it as its registrations change.
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>

class QWidget;
class QGraphicsOpacityEffect;

namespace zarvi {

class EditController;
class ProcessManagementController;
class ProcessState;
class ServiceContainer;

// Sets `content`'s opacity (1 takes the effect off) and whether it takes
// input.
void setContentDimmed(QWidget* content, QGraphicsOpacityEffect*& effect, bool dimmed, qreal opacity);

class EditorJobDimmer : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kOpacity = 0.6;

    EditorJobDimmer(ServiceContainer& container, QWidget* content);
    ~EditorJobDimmer() override;

    bool isDimmed() const { return m_dimmed; }
    // Whether the selected image of the editor in `container` has an edit
    // job in flight at that container's tracker.
    static bool selectedImageInFlight(ServiceContainer& container);

private:
    void follow();
    void refresh();

    ServiceContainer& m_container;
    QWidget* m_content;
    QGraphicsOpacityEffect* m_effect = nullptr;
    bool m_dimmed = false;
    QPointer<EditController> m_editor;
    QPointer<ProcessManagementController> m_tracker;
    QList<QMetaObject::Connection> m_links;
    std::shared_ptr<ProcessState> m_state;
    QMetaObject::Connection m_stateLink;
};

class EditorReadyDimmer : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kOpacity = 0.5;

    EditorReadyDimmer(ServiceContainer& container, QWidget* content);

    bool isDimmed() const { return m_dimmed; }

private:
    void follow();
    void refresh();

    ServiceContainer& m_container;
    QWidget* m_content;
    QGraphicsOpacityEffect* m_effect = nullptr;
    bool m_dimmed = false;
    QPointer<EditController> m_editor;
    QList<QMetaObject::Connection> m_links;
};

} // namespace zarvi
