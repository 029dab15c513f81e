#pragma once
// The bottom bar's holder: whether the clipboard holds a copied edit step
// (`canPaste`), the copy of the selected image's newest step to the
// clipboard, its paste onto the selected image as a new edit job, and the
// bar's re-upload. Clipboard text is outside input: a text over 1 MiB is
// refused before decoding, and no member is trusted to have its type.
// While a paste is being sent a second one is refused, so one press never
// sends and bills the same job twice.
#include "core/controller.h"
#include "core/observable.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace zarvi {

class AiRepository;
class EditController;
class PersonRepository;
class ServiceContainer;

namespace platform {
class Clipboard;
} // namespace platform

class BottomNavController : public Controller {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxClipboardBytes = 1024 * 1024;

    struct Options {
        platform::Clipboard* clipboard = nullptr; // null: the registered plugin
        AiRepository* ai = nullptr; // null: the container's
        PersonRepository* persons = nullptr; // null: the container's
    };

    // `container` is the one it is registered in: the editor's state, its
    // step history, the panels' reset and the collections holder are
    // found there.
    explicit BottomNavController(ServiceContainer& container, QObject* parent = nullptr);
    BottomNavController(ServiceContainer& container, Options options, QObject* parent = nullptr);

    // Registers the bar's state in `container` unless it is there.
    static void ensureRegistered(ServiceContainer& container);

    Observable<bool> canPaste{false};
    // A paste is being sent (Paste is inert meanwhile).
    Observable<bool> isPasting{false};

    // The services a clipboard text carries, or the message that refuses it.
    struct PasteServices {
        QList<QJsonObject> services;
        QString error; // empty: usable
    };
    static PasteServices readClipboardText(const QString& text);
    static bool hasClipboardData(const QString& text);

    bool isFaceDetected() const;

#ifndef Q_MOC_RUN
    QCoro::Task<> checkClipboard();
    QCoro::Task<bool> _hasClipboardData();
    QCoro::Task<> handleCopy();
    QCoro::Task<> handlePaste();
    QCoro::Task<> handleUploadImage();
#endif

protected:
    void onInit() override;

private:
    platform::Clipboard* clipboard() const;
    QString readClipboard() const;
    void writeClipboard(const QString& text) const;
    EditController* editor() const;

    ServiceContainer& m_container;
    Options m_options;
};

} // namespace zarvi
