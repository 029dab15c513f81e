/*
 * Lets the editor copy the newest undo step, paste it onto the selected image and start an upload
 * of that image. A copied step travels through the clipboard as JSON text, from which a paste
 * takes just the service names and template ids. These go to the AI repository together with face
 * crops of the selected image, and the returned process id is recorded for that image. `canPaste`
 * tells whether the clipboard holds a usable step, and `isPasting` keeps pastes from overlapping.
 * Failures end as snack bars instead of leaving the copy, paste and upload handlers as exceptions.
 */
#include "features/editor/controllers/bottom_nav_controller.h"

#include "core/exception_text.h"
#include "core/service_container.h"
#include "data/repositories/ai_repository.h"
#include "data/repositories/local/person_repository.h"
#include "features/editor/controllers/collections_controller.h"
#include "features/editor/controllers/edit_controller.h"
#include "features/editor/services/tool_configuration_helper.h"
#include "features/editor/services/undo_redo_controller.h"
#include "features/services/process_management/process_management_controller.h"
#include "localization/locale_settings.h"
#include "platform/clipboard.h"
#include "platform/plugins.h"
#include "utils/popups/z_loaders.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace zarvi {

namespace {

// Gives nothing for broken JSON, for empty text and for valid JSON with another root: `{"a":1}` is
// accepted, `[1]` is not.
std::optional<QJsonObject> objectOf(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The compact JSON text of one value.
QString jsonText(const QJsonValue& value)
{
    // A QJsonDocument takes only an object or an array as its root, so the value is wrapped in an
    // array and the two brackets are cut off again: `["a"]` becomes `"a"`, with quotes and escapes
    // intact.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// Marks pasted data or a reply of the wrong shape. handlePaste() catches it with the other
// standard exceptions and shows its text.
class PasteFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

BottomNavController::BottomNavController(ServiceContainer& container, QObject* parent)
    : BottomNavController(container, Options{}, parent)
{
}

BottomNavController::BottomNavController(ServiceContainer& container, Options options, QObject* parent)
    : Controller(parent), m_container(container), m_options(options)
{
}

void BottomNavController::ensureRegistered(ServiceContainer& container)
{
    // A controller that is already registered stays, so repeated calls are harmless. The builder
    // keeps a reference to the container, which must still exist when it runs.
    if (!container.isRegistered<BottomNavController>())
        container.lazyPut<BottomNavController>([&container] { return new BottomNavController(container); });
}

void BottomNavController::onInit()
{
    // Sets `canPaste` from what the clipboard already holds, so a step copied earlier can be
    // pasted.
    launch(checkClipboard());
}

EditController* BottomNavController::editor() const
{
    // Callers must handle null: the bar can exist without a registered editor.
    return m_container.isRegistered<EditController>() ? &m_container.find<EditController>() : nullptr;
}

platform::Clipboard* BottomNavController::clipboard() const
{
    // A clipboard given in the options wins over the platform's. The result can be null, which the
    // read and write helpers below check.
    return m_options.clipboard ? m_options.clipboard : platform::plugin<platform::Clipboard>();
}

QString BottomNavController::readClipboard() const
{
    platform::Clipboard* board = clipboard();
    // A missing clipboard reads as empty text, so a paste then reports an empty clipboard.
    return board ? board->text() : QString();
}

void BottomNavController::writeClipboard(const QString& text) const
{
    if (platform::Clipboard* board = clipboard())
        board->setText(text);
}

bool BottomNavController::isFaceDetected() const
{
    EditController* editor = this->editor();
    return editor && editor->selectedImage.hasValue() && editor->selectedImage.value()->isFaceDetected;
}

// The quiet check behind `canPaste`: it neither throws nor explains. It stops at a non-empty
// service list without looking at the entries, so a list like `[1]` passes here and is refused by
// readClipboardText().
bool BottomNavController::hasClipboardData(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxClipboardBytes)
        return false;
    const std::optional<QJsonObject> outer = objectOf(text);
    if (!outer)
        return false;
    const QJsonValue response = outer->value(QStringLiteral("editPhotoResponse"));
    if (!response.isString() || response.toString().isEmpty())
        return false;
    // The response is itself JSON kept inside a string, so it needs a second parse.
    const std::optional<QJsonObject> inner = objectOf(response.toString());
    if (!inner)
        return false;
    const QJsonValue services = inner->value(QStringLiteral("service_name"));
    return services.isArray() && !services.toArray().isEmpty();
}

// Returns either services or a message to show, never both. A missing or empty part gives a
// message; a part of the wrong type throws PasteFailure, so the caller needs a handler for both.
BottomNavController::PasteServices BottomNavController::readClipboardText(const QString& text)
{
    if (text.isEmpty())
        return {{}, t().edit().clipboardEmpty()};
    // Refused before any decoding: nothing this large is a copied step.
    if (text.size() > kMaxClipboardBytes)
        return {{}, t().edit().clipboardInvalid()};
    const std::optional<QJsonObject> outer = objectOf(text);
    if (!outer)
        return {{}, t().edit().clipboardInvalid()};
    const QJsonValue response = outer->value(QStringLiteral("editPhotoResponse"));
    // Missing, null and empty all count as no response. A number or an object instead of text is a
    // wrong shape and throws below.
    if (response.isUndefined() || response.isNull() || (response.isString() && response.toString().isEmpty()))
        return {{}, t().edit().clipboardNoResponse()};
    if (!response.isString())
        throw PasteFailure("\"editPhotoResponse\" is not a text");
    const std::optional<QJsonObject> inner = objectOf(response.toString());
    if (!inner)
        return {{}, t().edit().clipboardResponseUnreadable()};
    const QJsonValue names = inner->value(QStringLiteral("service_name"));
    if (names.isUndefined() || names.isNull() || (names.isArray() && names.toArray().isEmpty()))
        return {{}, t().edit().clipboardNoServiceName()};
    if (!names.isArray())
        throw PasteFailure("\"service_name\" is not a list");
    QList<QJsonObject> services;
    for (const QJsonValue& element : names.toArray()) {
        // Entries that are not objects are skipped, while an object with a wrongly typed member
        // fails the whole paste.
        if (!element.isObject())
            continue;
        const QJsonObject entry = element.toObject();
        const QJsonValue name = entry.value(QStringLiteral("name"));
        const QJsonValue templateId = entry.value(QStringLiteral("template_id"));
        if (!name.isUndefined() && !name.isNull() && !name.isString())
            throw PasteFailure("a service's \"name\" is not a text");
        if (!templateId.isUndefined() && !templateId.isNull() && !templateId.isString())
            throw PasteFailure("a service's \"template_id\" is not a text");
        // Only these two members are passed on, and both are always present: a missing name
        // becomes empty text and a missing template id becomes null. So `[{"name":"a"}, 5]` yields
        // one service, with the name `a` and a null template id.
        QJsonObject service;
        service.insert(QStringLiteral("name"), name.isString() ? name.toString() : QString());
        service.insert(QStringLiteral("template_id"),
                       templateId.isString() ? QJsonValue(templateId.toString()) : QJsonValue(QJsonValue::Null));
        services.append(service);
    }
    // Reached when the list had entries but none of them was an object.
    if (services.isEmpty())
        return {{}, t().edit().clipboardNoValidService()};
    return {services, QString()};
}

QCoro::Task<bool> BottomNavController::_hasClipboardData()
{
    co_return hasClipboardData(readClipboard());
}

QCoro::Task<> BottomNavController::checkClipboard()
{
    auto checking = _hasClipboardData();
    const bool has = co_await checking;
    canPaste.set(has);
}

QCoro::Task<> BottomNavController::handleCopy()
{
    try {
        EditController* editor = this->editor();
        if (!editor || !editor->selectedImage.hasValue()) {
            ZLoaders::errorSnackBar(t().error().general().title(), t().edit().noImageSelected());
            co_return;
        }
        // Without the undo service or without a step there is nothing to copy, and the clipboard
        // keeps its content.
        UndoRedoController* steps = m_container.findOrNull<UndoRedoController>();
        if (!steps || steps->undoList.isEmpty()) {
            ZLoaders::errorSnackBar(t().error().general().title(), t().edit().noUndoStepToCopy());
            co_return;
        }
        // The newest step sits at index 0. All values go into one arg() call, which replaces the
        // markers in a single pass; with chained calls, a `%2` inside the response would itself be
        // replaced. Unset texts are written as empty strings and an unset opacity as 1.
        const UndoEntity& newest = steps->undoList.at(0);
        // The members in their order.
        const QString text =
            QStringLiteral("{\"editPhotoResponse\":%1,\"functionTool\":%2,\"id\":%3,\"isActive\":%4,\"opacity\":%5,"
                           "\"toolStateJson\":%6}")
                .arg(jsonText(newest.editPhotoResponse.value_or(QString())),
                     jsonText(newest.functionTool.value_or(QString())), QString::number(newest.id),
                     newest.isActive ? QStringLiteral("true") : QStringLiteral("false"),
                     jsonText(newest.opacity.value_or(1.0)), jsonText(newest.toolStateJson.value_or(QString())));
        writeClipboard(text);
        canPaste.set(true);
        ZLoaders::customToast(t().edit().editStepCopied());
    } catch (const std::exception&) {
        // The clipboard or the step's text failing; shown, not passed on.
        const QString text = exceptionText(std::current_exception());
        qDebug().noquote() << QStringLiteral("Error copying edit processed: ") + text;
        ZLoaders::errorSnackBar(t().error().general().title(), t().edit().copyFailed({.error = text}));
    }
}

QCoro::Task<> BottomNavController::handlePaste()
{
    // One paste at a time: a second press before the answer sends nothing.
    if (isPasting.value())
        co_return;
    // Set before the first await, so a second call already finds it true.
    isPasting.set(true);
    try {
        EditController* editor = this->editor();
        // The refusals in this block use else branches rather than an early co_return, because
        // each way out has to reach the reset of `isPasting` at the end.
        if (!editor || !editor->selectedImage.hasValue()) {
            ZLoaders::errorSnackBar(t().error().general().title(), t().edit().noImageSelected());
        } else {
            // The image is copied and the clipboard read before anything is awaited, so a later
            // change of selection or clipboard cannot mix two images or steps. The process is
            // recorded for this same image.
            const ImageEntity image = *editor->selectedImage.value();
            const PasteServices read = readClipboardText(readClipboard());
            if (!read.error.isEmpty()) {
                ZLoaders::errorSnackBar(t().error().general().title(), read.error);
            } else {
                // Also a copy. The editor pointer is not used after the first await; the cutting
                // below is a static call on this list.
                const QList<PersonEntity> personsNow = editor->persons.values();
                auto locating = whileOpen(editor->facesPicturePath(image));
                const QString picture = co_await locating;
                auto cutting = whileOpen(EditController::cutCropParts(personsNow, picture));
                const QList<PersonEntity> withBytes = co_await cutting;
                PersonRepository& people = m_options.persons ? *m_options.persons : m_container.find<PersonRepository>();
                // Stays unset when no person has cut parts, and then nothing is sent.
                std::optional<QList<QJsonObject>> crops;
                if (!withBytes.isEmpty()) {
                    auto preparing = whileOpen(people.prepareCropDataPerson(withBytes));
                    crops = co_await preparing;
                }
                if (!crops) {
                    ZLoaders::errorSnackBar(t().error().general().title(), t().edit().faceDataNotPrepared());
                } else {
                    AiRepository& ai = m_options.ai ? *m_options.ai : m_container.find<AiRepository>();
                    auto sending = whileOpen(ai.applyChanges(*crops, read.services));
                    const QJsonObject reply = (co_await sending).toObject();
                    const QJsonValue success = reply.value(QStringLiteral("success"));
                    // A reply without a boolean `success` is an error of its own, not a refusal by
                    // the service.
                    if (!success.isBool())
                        throw PasteFailure("The reply's \"success\" is not a boolean");
                    const QJsonValue processId = reply.value(QStringLiteral("process_id"));
                    // Success without a textual process id counts as failure too, since there
                    // would be nothing to record. With `"errors":["x"]` the message is `Exception:
                    // ["x"]`; without that member it is just `Exception`.
                    if (!success.toBool() || !processId.isString()) {
                        const QJsonValue errors = reply.value(QStringLiteral("errors"));
                        throw PasteFailure((errors.isUndefined() ? QStringLiteral("Exception")
                                                                 : QStringLiteral("Exception: ") + jsonText(errors))
                                               .toStdString());
                    }
                    auto recording = whileOpen(ProcessManagementController::registeredIn(m_container)
                                                   .createProcess(image, processId.toString()));
                    // Awaited before the cleanup below: if recording fails, the pending changes,
                    // the clipboard and `canPaste` stay as they were and the paste can be tried
                    // again.
                    co_await recording;
                    // The reset service is optional; without it the paste still completes.
                    if (auto* reset = m_container.findOrNull<ChangesResetService>())
                        reset->resetAllChanges();
                    // Emptied so that one copy is applied once; `canPaste` is lowered to match.
                    writeClipboard(QString());
                    canPaste.set(false);
                    ZLoaders::customToast(t().edit().editPastedAndApplied());
                }
            }
        }
    } catch (const std::exception&) {
        // A pasted text of the wrong shape, a refused request or a failed
        // write: shown, and the bar can paste again.
        const QString text = exceptionText(std::current_exception());
        qDebug().noquote() << QStringLiteral("Error pasting edit processed: ") + text;
        ZLoaders::errorSnackBar(t().error().general().title(), t().edit().pasteFailed({.error = text}));
    }
    // Reached after success, after each refusal and after a caught exception. Without it no
    // further paste would get past the check at the top.
    isPasting.set(false);
}

QCoro::Task<> BottomNavController::handleUploadImage()
{
    EditController* editor = this->editor();
    if (!editor || !editor->selectedImage.hasValue()) {
        ZLoaders::errorSnackBar(t().error().general().title(), t().edit().noImageSelected());
        co_return;
    }
    const ImageEntity image = *editor->selectedImage.value();
    // The upload needs a target collection. This check must come before the optional is
    // dereferenced, in the log line as well as in the call.
    if (!image.collection.targetId) {
        ZLoaders::errorSnackBar(t().error().general().title(), t().edit().noCollection());
        co_return;
    }
    qDebug().noquote()
        << QStringLiteral("handleUploadImage: %1 with collection: %2").arg(image.id).arg(*image.collection.targetId);
    try {
        // A missing holder is turned into an exception, so it is reported the same way as an
        // upload that fails to start.
        CollectionsController* collections = m_container.findOrNull<CollectionsController>();
        if (!collections)
            throw std::runtime_error("the collections holder is not registered");
        // Started, not awaited: the upload and the face detection report
        // their own progress and failures.
        collections->uploadImageStreaming({image}, *image.collection.targetId);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        qDebug().noquote() << QStringLiteral("Error handleUploadImage: ") + text;
        ZLoaders::errorSnackBar(t().error().general().title(), t().edit().uploadFailed({.error = text}));
    }
}

} // namespace zarvi
