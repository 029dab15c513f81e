/*
 * Stands in for a real settings holder by being both the registry entry and the settings interface
 * on one object. Constructing it registers a getter for its kind, so code that looks the kind up
 * reaches the very object whose public fields the test changes. The fields are read at the moment
 * of each call, which lets a test alter them between two builds without registering again. Two
 * counters run the other way and tell the test how often options were built and mask uploads
 * requested.
 */
#pragma once
// A settings holder that answers what Apply and the submission read of it
// from fields a test sets, registered for one holder kind while it lives.
#include "features/workspace/addon_settings_holder.h"
#include "features/workspace/apply_queue/addon_apply_payload_factory.h"
#include "features/workspace/apply_queue/addon_apply_settings.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace zarvi::test {

class FakeApplyHolder final : public AddonSettingsHolder, public AddonApplySettings {
public:
    explicit FakeApplyHolder(AddonSettingsHolderKind kind) : m_kind(kind)
    {
        // The getter captures this, so the object must stay at the address where it was
        // constructed; the destructor takes the entry out by kind before that pointer goes stale.
        AddonSettingsHolders::install(kind, [this]() -> AddonSettingsHolder* { return this; });
    }
    ~FakeApplyHolder() override { AddonSettingsHolders::uninstall(m_kind); }

    bool isValid() const override { return valid; }
    bool promptWithinLimit() const override { return withinLimit; }
    bool hasReferenceImage() const override { return reference != nullptr; }
    bool hasMask(const QString& uuid) const override { return masked.contains(uuid); }
    QJsonObject buildItemOptions() const override
    {
        ++itemOptionCalls;
        return itemOptions;
    }
    int tab() const override { return tabIndex; }
    std::optional<QString> selectedTemplateId() const override { return templateId; }
    QString prompt() const override { return promptText; }
    QString scaleChoice() const override { return scale; }
    bool noRunray() const override { return runrayOff; }
    ImageModelPtr referenceImage() const override { return reference; }
    QList<QJsonObject> buildBatchData(const QList<ImageModelPtr>& images) const override
    {
        QList<QJsonObject> rows;
        // One row per image, in the order given. A missing file id or address becomes an empty
        // string, so both keys are in every row, while prompt and scale appear only when their
        // fields are not empty.
        for (const ImageModelPtr& image : images) {
            QJsonObject row = itemOptions;
            row.insert(QStringLiteral("file_id"), image->fileId.value_or(QString()));
            row.insert(QStringLiteral("image_url"), image->imageUrl.value_or(QString()));
            if (!promptText.isEmpty())
                row.insert(QStringLiteral("prompt"), promptText);
            // An upscale row carries its factor (the service requires it).
            if (!scale.isEmpty())
                row.insert(QStringLiteral("scale"), AddonApplyPayloadFactory::parseScale(scale));
            rows.append(row);
        }
        return rows;
    }
    QJsonObject finalizeBatchRow(const QJsonObject& row) const override
    {
        QJsonObject finished = AddonApplySettings::finalizeBatchRow(row);
        // The mark is added on top of the base class's own finishing, so a test can tell that a
        // row went through this call.
        finished.insert(QStringLiteral("finalized"), true);
        return finished;
    }
    QCoro::Task<bool> ensureMaskUploaded(ImageModelPtr image) override
    {
        ++maskUploads;
        // Nothing is uploaded: the answer is whether the test listed the uuid as masked, and the
        // counter rises on a false answer too.
        co_return masked.contains(image->uuid);
    }
    QSet<QString> getSelectedPersonIds(const ImageModelPtr& image) const override
    {
        return chosenPersons.value(image->uuid);
    }

    bool valid = true;
    bool withinLimit = true;
    QSet<QString> masked;
    QJsonObject itemOptions;
    mutable int itemOptionCalls = 0;
    int tabIndex = 0;
    std::optional<QString> templateId;
    QString promptText;
    QString scale;
    bool runrayOff = false;
    ImageModelPtr reference;
    int maskUploads = 0;
    QHash<QString, QSet<QString>> chosenPersons;

private:
    AddonSettingsHolderKind m_kind;
};

} // namespace zarvi::test
