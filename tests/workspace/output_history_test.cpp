// The output-history record.
#include "features/workspace/output_history/addon_output_history.h"

#include <gtest/gtest.h>

namespace zarvi::test {
namespace {

// Only some fields are filled, and processingTimeSec is left unset on purpose, so that the test
// can tell a kept value from a replaced one and see whether the source record was touched.
TEST(OutputHistory, CopyWithoutResolutionKeepsIt)
{
    AddonOutputHistory record;
    record.addonName = QStringLiteral("Upscale");
    record.mode = QStringLiteral("template");
    record.scale = QStringLiteral("4x");
    record.outputResolution = QStringLiteral("100 × 50");
    record.jobId = QStringLiteral("job-1");

    // With the resolution and completion arguments left out, only the name differs in the copy.
    const AddonOutputHistoryPtr kept = record.copyWith(QStringLiteral("Upscale HD"));
    EXPECT_EQ(kept->outputResolution, QStringLiteral("100 × 50"));
    EXPECT_EQ(kept->addonName, QStringLiteral("Upscale HD"));
    EXPECT_EQ(kept->scale, QStringLiteral("4x"));
    EXPECT_EQ(kept->jobId, QStringLiteral("job-1"));

    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    AddonOutputHistory::Completion completion;
    completion.processingTimeSec = 12.5;
    completion.createdAt = at;
    completion.jobId = QStringLiteral("proc-7");
    // The name is passed again because copyWith does not fall back to the record's own. The
    // completion has no say over mode, so "template" must survive while time, date and job id are
    // replaced.
    const AddonOutputHistoryPtr replaced =
        record.copyWith(record.addonName, AddonOutputHistory::formatResolution(4000, 2000), completion);
    EXPECT_EQ(replaced->outputResolution, QStringLiteral("4000 × 2000"));
    EXPECT_EQ(replaced->processingTimeSec, 12.5);
    EXPECT_EQ(replaced->createdAt, at);
    EXPECT_EQ(replaced->jobId, QStringLiteral("proc-7"));
    EXPECT_EQ(replaced->mode, QStringLiteral("template"));
    // The original stays as it was.
    EXPECT_EQ(record.jobId, QStringLiteral("job-1"));
    EXPECT_FALSE(record.processingTimeSec.has_value());
    // The add-on name always comes from the argument.
    EXPECT_FALSE(record.copyWith(std::nullopt)->addonName.has_value());
}

TEST(OutputHistory, UpscaleRecordCarriesNoOptionFlags)
{
    AddonOutputHistory record{.addonName = QStringLiteral("Upscale"), .scale = QStringLiteral("2x")};
    // One condition joins all six flags, so a single true default would fail it. The two
    // designated initializers leave the flags at their defaults.
    EXPECT_FALSE(record.removeGlasses || record.smoothSkin || record.drawHair || record.noRunray || record.removeDust ||
                 record.skinTone);
}

struct SizeCase {
    qint64 bytes;
    const char* text;
};

class FileSize : public ::testing::TestWithParam<SizeCase> {};

// The unit is chosen from the byte count before rounding: 1048575 is one byte short of a megabyte,
// so it rounds to "1024 KB" and not "1.0 MB". Kilobytes round to the nearest whole number, so 511
// gives 0 and 512 gives 1, and a negative size reads as zero.
TEST_P(FileSize, KilobytesBelowOneMegabyte)
{
    EXPECT_EQ(AddonOutputHistory::formatFileSize(GetParam().bytes), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(OutputHistory, FileSize,
                         ::testing::Values(SizeCase{1048575, "1024 KB"}, SizeCase{1048576, "1.0 MB"},
                                           SizeCase{0, "0 KB"}, SizeCase{511, "0 KB"}, SizeCase{512, "1 KB"},
                                           SizeCase{1572864, "1.5 MB"}, SizeCase{-5, "0 KB"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(OutputHistory, TypeTestOfAnUntypedValue)
{
    AddonOutputHistory record{.addonName = QStringLiteral("Portrait")};
    const QVariant value = record.toVariant();
    EXPECT_TRUE(AddonOutputHistory::isRecord(value));
    EXPECT_EQ(AddonOutputHistory::fromVariant(value)->addonName, QStringLiteral("Portrait"));
    EXPECT_FALSE(AddonOutputHistory::isRecord(QVariant(QStringLiteral("Portrait"))));
    // A variant of the right type that holds a null pointer does not count as a record, so
    // isRecord has to look at the pointer as well as the type.
    EXPECT_FALSE(AddonOutputHistory::isRecord(QVariant::fromValue(AddonOutputHistoryPtr())));
    EXPECT_EQ(AddonOutputHistory::fromVariant(QVariant()), nullptr);
}

} // namespace
} // namespace zarvi::test
