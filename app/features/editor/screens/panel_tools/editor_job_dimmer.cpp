/*
 * Keeps a panel's dimming in step with controllers that may come and go in the container. A
 * registration change runs follow(), which looks up the current controllers and renews the signal
 * links if they differ; any linked signal runs refresh(), which works out the condition and
 * applies it through setContentDimmed(). Both constructors end with follow(), so the content has
 * its right state from the start.
 */
#include "features/editor/screens/panel_tools/editor_job_dimmer.h"

#include "core/service_container.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/services/process_management/process_management_controller.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace zarvi {

namespace {

EditController* registeredEditor(ServiceContainer& container)
{
    if (!container.isRegistered<EditController>())
        return nullptr;
    return &container.find<EditController>();
}

void dropLinks(QList<QMetaObject::Connection>& links)
{
    for (const QMetaObject::Connection& link : links)
        QObject::disconnect(link);
    links.clear();
}

} // namespace

// `effect` is the caller's own pointer, read and written here: the first call creates the effect
// and later calls reuse it. The widget owns the effect, so callers must not delete it.
void setContentDimmed(QWidget* content, QGraphicsOpacityEffect*& effect, bool dimmed, qreal opacity)
{
    // Whoever sets another effect on the widget deletes ours.
    if (effect && content->graphicsEffect() != effect)
        effect = nullptr;
    // The check above compares addresses only, so an effect that is already deleted is dropped
    // without being touched and a new one is made here.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(content);
        effect->setOpacity(1.0);
        effect->setEnabled(false);
        content->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? opacity : 1.0);
    // A disabled effect is skipped when painting, so undimmed content is drawn directly.
    effect->setEnabled(dimmed);
    content->setEnabled(!dimmed);
}

// ---------------------------------------------------------------- job in flight

EditorJobDimmer::EditorJobDimmer(ServiceContainer& container, QWidget* content)
    : QObject(content), m_container(container), m_content(content)
{
    connect(&m_container, &ServiceContainer::registrationChanged, this, [this] { follow(); });
    follow();
}

EditorJobDimmer::~EditorJobDimmer()
{
    // The linked lambdas use members that are destroyed before QObject's destructor would
    // disconnect them, so the links are cut here first.
    dropLinks(m_links);
    disconnect(m_stateLink);
}

bool EditorJobDimmer::selectedImageInFlight(ServiceContainer& container)
{
    EditController* editor = registeredEditor(container);
    ProcessManagementController* tracker = ProcessManagementController::existing(container);
    if (!editor || !tracker || !editor->selectedImage.hasValue())
        return false;
    const ProcessStatePtr state = tracker->getProcessState(editor->selectedImage.value()->id);
    return state && state->isProcessing.value();
}

void EditorJobDimmer::follow()
{
    EditController* editor = registeredEditor(m_container);
    ProcessManagementController* tracker = ProcessManagementController::existing(m_container);
    // The QPointers turn null when their controller is destroyed, so a replacement counts as
    // different even at the same address. A change of either one renews the links of both, and
    // dropping the old links first keeps a signal from arriving twice.
    if (editor != m_editor.data() || tracker != m_tracker.data() || (m_links.isEmpty() && (editor || tracker))) {
        dropLinks(m_links);
        m_editor = editor;
        m_tracker = tracker;
        if (editor)
            m_links.append(connect(&editor->selectedImage, &ObservableBase::changed, this, [this] { refresh(); }));
        if (tracker) {
            m_links.append(connect(&tracker->processStates, &ObservableBase::changed, this, [this] { refresh(); }));
            m_links.append(connect(tracker, &ProcessManagementController::processStateChanged, this,
                                   [this](qint64) { refresh(); }));
        }
    }
    // Runs even if no link changed: when a controller has gone, no signal of its own would lift
    // the dimming.
    refresh();
}

void EditorJobDimmer::refresh()
{
    // Follow the state object of the selected image, which changes in place.
    std::shared_ptr<ProcessState> state;
    if (m_editor && m_tracker && m_editor->selectedImage.hasValue())
        state = m_tracker->getProcessState(m_editor->selectedImage.value()->id);
    // The shared pointer keeps the watched state alive until another replaces it. Relinking only
    // on a change leaves one link at a time, although refresh() is itself called by that link.
    if (state != m_state) {
        disconnect(m_stateLink);
        m_state = state;
        if (state)
            m_stateLink = connect(state.get(), &ProcessState::changed, this, [this] { refresh(); });
    }
    const bool dimmed = state && state->isProcessing.value();
    m_dimmed = dimmed;
    setContentDimmed(m_content, m_effect, dimmed, kOpacity);
}

// ---------------------------------------------------------------- image ready

EditorReadyDimmer::EditorReadyDimmer(ServiceContainer& container, QWidget* content)
    : QObject(content), m_container(container), m_content(content)
{
    connect(&m_container, &ServiceContainer::registrationChanged, this, [this] { follow(); });
    follow();
}

void EditorReadyDimmer::follow()
{
    EditController* editor = registeredEditor(m_container);
    if (editor != m_editor.data() || (editor && m_links.isEmpty())) {
        dropLinks(m_links);
        m_editor = editor;
        if (editor) {
            m_links.append(connect(&editor->isUploaded, &ObservableBase::changed, this, [this] { refresh(); }));
            m_links.append(connect(&editor->isFaceDetected, &ObservableBase::changed, this, [this] { refresh(); }));
        }
    }
    refresh();
}

void EditorReadyDimmer::refresh()
{
    // With no editor this is false and the content stays dimmed, unlike the job dimmer, which
    // leaves it usable in that case.
    const bool ready = m_editor && m_editor->isUploaded.value() && m_editor->isFaceDetected.value();
    m_dimmed = !ready;
    setContentDimmed(m_content, m_effect, m_dimmed, kOpacity);
}

} // namespace zarvi
