#pragma once
// How one result image was produced: the add-on, template, mode, prompt,
// reference image and options, the service's processing time, when the
// result arrived and how large it is. Built by the output-history
// inference, completed by the job tracker when the job succeeds, attached
// to the workspace image and shown by the output-history popup. Held in
// memory only.
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace zarvi {

// An immutable value shared by reference (AddonOutputHistoryPtr): the
// tracker's process state, the image and the popup hold the same record;
// a change is a new record made with copyWith(). Every field may be absent
// (not applicable or not known); displays leave out absent rows.
struct AddonOutputHistory {
    std::optional<QString> addonName{};
    // "template", "prompt", "device_image" or "brush".
    std::optional<QString> mode{};
    std::optional<QString> templateLabel{};
    std::optional<QString> prompt{};
    std::optional<QString> referenceImageName{};
    std::optional<QString> referenceImagePath{};
    std::optional<int> referenceImageWidth{};
    std::optional<int> referenceImageHeight{};
    std::optional<QString> referenceFileSize{}; // see formatFileSize()
    std::optional<double> processingTimeSec{};
    std::optional<QDateTime> createdAt{};
    std::optional<QString> outputResolution{}; // "<width> × <height>"
    std::optional<QString> scale{}; // "2x", "4x"
    std::optional<QString> photoSize{};
    std::optional<QString> backgroundColor{}; // "#rrggbb"
    std::optional<bool> removeGlasses{};
    std::optional<bool> keepBlemishes{};
    std::optional<bool> keepClothes{};
    std::optional<int> age{};
    std::optional<bool> drawHair{};
    std::optional<bool> asian{};
    std::optional<bool> drawClothing{};
    std::optional<bool> enhanceBackground{};
    std::optional<bool> followFaceDetails{};
    std::optional<bool> signature{};
    std::optional<bool> removeScratches{};
    std::optional<bool> removeDust{};
    std::optional<bool> polishSurface{};
    std::optional<bool> smoothSkin{};
    std::optional<bool> skinLightening{};
    std::optional<bool> whitePinkSkin{};
    std::optional<bool> facialDetail{};
    std::optional<bool> skinTone{};
    std::optional<bool> noRunray{};
    std::optional<QStringList> swapPairs{}; // "<source>  →  <target>"
    std::optional<QString> effectAmount{}; // "low", "medium", "high"
    std::optional<int> level{}; // body shape 1..4
    std::optional<QString> jobId{};

    // The values the tracker and the popup complete; absent ones keep the
    // record's own. Its members have no default initialisers: copyWith()'s
    // default argument makes one inside this class, where they could not be
    // used yet.
    struct Completion {
        std::optional<double> processingTimeSec;
        std::optional<QDateTime> createdAt;
        std::optional<QString> referenceImagePath;
        std::optional<int> referenceImageWidth;
        std::optional<int> referenceImageHeight;
        std::optional<QString> referenceFileSize;
        std::optional<QString> jobId;
    };

    // A new record with every field copied, the add-on name always taken
    // from `addonName`, and the resolution and the completion values
    // replaced only where given.
    std::shared_ptr<const AddonOutputHistory> copyWith(std::optional<QString> addonName,
                                                       std::optional<QString> outputResolution = std::nullopt,
                                                       const Completion& completion = {}) const;

    // Below 1048576 bytes: kilobytes rounded, " KB"; else megabytes with one
    // decimal, " MB". Negative sizes count as 0.
    static QString formatFileSize(qint64 bytes);
    // "<width> × <height>".
    static QString formatResolution(qint64 width, qint64 height);

    // Whether an untyped value holds a record, and the record it holds.
    static bool isRecord(const QVariant& value);
    static std::shared_ptr<const AddonOutputHistory> fromVariant(const QVariant& value);
    QVariant toVariant() const;
};

using AddonOutputHistoryPtr = std::shared_ptr<const AddonOutputHistory>;

} // namespace zarvi

Q_DECLARE_METATYPE(zarvi::AddonOutputHistoryPtr)
