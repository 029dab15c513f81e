/*
 * Makes changed copies of an output record, formats its sizes as text and carries it through
 * QVariant. A record is shared as a pointer to const, so copyWith() edits a fresh copy before
 * handing it out, and toVariant() wraps a copy of its own.
 */
#include "features/workspace/output_history/addon_output_history.h"

#include <cmath>

namespace zarvi {

AddonOutputHistoryPtr AddonOutputHistory::copyWith(std::optional<QString> name, std::optional<QString> resolution,
                                                   const Completion& completion) const
{
    auto copy = std::make_shared<AddonOutputHistory>(*this);
    // Assigned without a test: passing no name clears the old one, while the values below replace
    // only when present.
    copy->addonName = std::move(name);
    if (resolution)
        copy->outputResolution = std::move(resolution);
    if (completion.processingTimeSec)
        copy->processingTimeSec = completion.processingTimeSec;
    if (completion.createdAt)
        copy->createdAt = completion.createdAt;
    if (completion.referenceImagePath)
        copy->referenceImagePath = completion.referenceImagePath;
    if (completion.referenceImageWidth)
        copy->referenceImageWidth = completion.referenceImageWidth;
    if (completion.referenceImageHeight)
        copy->referenceImageHeight = completion.referenceImageHeight;
    if (completion.referenceFileSize)
        copy->referenceFileSize = completion.referenceFileSize;
    if (completion.jobId)
        copy->jobId = completion.jobId;
    return copy;
}

QString AddonOutputHistory::formatFileSize(qint64 bytes)
{
    constexpr qint64 kMegabyte = 1048576;
    const qint64 size = std::max<qint64>(bytes, 0);
    // 1536 bytes are 1.5 KB and round to "2 KB"; 1048575 still gives "1024 KB", and 1572864 gives
    // "1.5 MB".
    if (size < kMegabyte)
        return QString::number(std::llround(double(size) / 1024.0)) + QStringLiteral(" KB");
    return QString::number(double(size) / double(kMegabyte), 'f', 1) + QStringLiteral(" MB");
}

QString AddonOutputHistory::formatResolution(qint64 width, qint64 height)
{
    return QString::number(width) + QStringLiteral(" × ") + QString::number(height);
}

bool AddonOutputHistory::isRecord(const QVariant& value)
{
    // The stored type must be exactly AddonOutputHistoryPtr, and a null pointer of that type is
    // not a record either.
    return value.metaType() == QMetaType::fromType<AddonOutputHistoryPtr>() && value.value<AddonOutputHistoryPtr>();
}

AddonOutputHistoryPtr AddonOutputHistory::fromVariant(const QVariant& value)
{
    if (!isRecord(value))
        return nullptr;
    return value.value<AddonOutputHistoryPtr>();
}

QVariant AddonOutputHistory::toVariant() const
{
    return QVariant::fromValue(AddonOutputHistoryPtr(std::make_shared<AddonOutputHistory>(*this)));
}

} // namespace zarvi
