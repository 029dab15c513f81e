#include "core/clock.h"
#include "tests/support/temp_dir.h"
#include "utils/device/z_device_utils.h"
#include "utils/helpers/z_helper_functions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonValue>
#include <QWidget>
#include <gtest/gtest.h>
#include <limits>

#include <qcoro/qcorotask.h>

namespace zarvi {
namespace {

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

TEST(ParseProgressTest, NumbersFractionsAndTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QVariant value;
        std::optional<double> expected;
    } cases[] = {
        {0.5, 50.0},
        {1, 100.0}, // a fraction
        {1.5, 1.5},
        {150, 100.0},
        {-5, 0.0},
        {0, 0.0},
        {QString("45%"), 45.0},
        {QString("  0.3  "), 30.0},
        {QString("% 80 %"), 80.0},
        {QString("abc"), std::nullopt},
        {QString(""), std::nullopt},
        {true, std::nullopt},
        {QVariant(), std::nullopt},
        {QVariant::fromValue(nullptr), std::nullopt},
        {nan, std::nullopt},
        {QString("NaN"), std::nullopt},
        {QString("Infinity"), std::nullopt},
        {QVariantList{1}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = ZHelperFunctions::parseProgress(c.value);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.toString().toStdString();
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.value.toString().toStdString();
        }
    }
    // The JSON form behaves the same.
    EXPECT_EQ(ZHelperFunctions::parseProgress(QJsonValue(0.25)), 25.0);
    EXPECT_EQ(ZHelperFunctions::parseProgress(QJsonValue("12%")), 12.0);
    EXPECT_EQ(ZHelperFunctions::parseProgress(QJsonValue(false)), std::nullopt);
    EXPECT_EQ(ZHelperFunctions::parseProgress(QJsonValue()), std::nullopt);
}

class EstimatedTimeTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override { Clock::setInstance(nullptr); }
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC)};
};

TEST_F(EstimatedTimeTest, DurationsEpochTimesAndIsoTexts)
{
    const QDateTime now = clock.now();
    const QDateTime nov2023 = QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC);
    const struct {
        QVariant value;
        std::optional<QDateTime> expected;
    } cases[] = {
        {90, now.addSecs(90)},
        {100'000'000, now.addSecs(100'000'000)},
        {100'000'001, QDateTime::fromSecsSinceEpoch(100'000'001, Qt::UTC)},
        {1'700'000'000LL, nov2023},
        {1'000'000'000'000LL, QDateTime::fromSecsSinceEpoch(1'000'000'000'000LL, Qt::UTC)},
        {1'700'000'000'000LL, nov2023},
        {0, std::nullopt},
        {-1, std::nullopt},
        {0.9, std::nullopt},
        {12.9, now.addSecs(12)},
        {QString(" 90 "), now.addSecs(90)},
        {QString("1700000000"), nov2023},
        {QString("2023-11-14T22:13:20Z"), nov2023},
        {QString("2023-11-14 22:13:20Z"), nov2023},
        {QString("2023-11-14T22:13:20.500Z"), nov2023.addMSecs(500)},
        {QString("2023-11-15T05:13:20+07:00"), nov2023},
        {QString(""), std::nullopt},
        {QString("   "), std::nullopt},
        {QString("soon"), std::nullopt},
        {QString("NaN"), std::nullopt},
        {1e300, std::nullopt},
        {true, std::nullopt},
        {QVariant(), std::nullopt},
        {QDateTime(nov2023), nov2023},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> got = ZHelperFunctions::parseEstimatedTime(c.value);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.toString().toStdString();
        if (got) {
            EXPECT_EQ(got->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.value.toString().toStdString();
        }
    }
    const std::optional<QDateTime> local = ZHelperFunctions::parseEstimatedTime(QVariant(1'700'000'000LL));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(ZHelperFunctions::parseEstimatedTime(QJsonValue(90)), now.addSecs(90));
}

TEST(UuidStringTest, OnlyTheFileNameCounts)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"/home/u/Pictures/3f2504e0-4f89-11d3-9a0c-0305e82c3301.jpg", true},
        {"C:\\Users\\u\\3F2504E0-4F89-11D3-9A0C-0305E82C3301.png", true},
        {"photo_3f2504e0-4f89-11d3-9a0c-0305e82c3301_edited.webp", true},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c3301", true},
        {"  3f2504e0-4f89-11d3-9a0c-0305e82c3301.jpg  ", true},
        {"/tmp/3f2504e0-4f89-11d3-9a0c-0305e82c3301/holiday.jpg", false},
        {"C:\\3f2504e0-4f89-11d3-9a0c-0305e82c3301\\holiday.jpg", false},
        {"holiday.jpg", false},
        {"3f2504e0-4f89-11d3-9a0c-0305e82c330.jpg", false}, // 11 digits at the end
        {"3f2504e0_4f89_11d3_9a0c_0305e82c3301.jpg", false},
        {"   ", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZHelperFunctions::isUuidString(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(FormattedDateTest, Patterns)
{
    const QDateTime at(QDate(2024, 2, 5), QTime(7, 4, 9));
    EXPECT_EQ(ZHelperFunctions::getFormattedDate(at, "HH:mm dd/MM/yyyy"), "07:04 05/02/2024");
    EXPECT_EQ(ZHelperFunctions::getFormattedDate(at, "yyyy-MM-dd HH:mm:ss"), "2024-02-05 07:04:09");
    EXPECT_TRUE(ZHelperFunctions::isDarkMode());
}

TEST(AppFoldersTest, TemporaryFolderIsMadeOnceAndFallsBack)
{
    test::TempDir dir;
    const QString folder = await(ZHelperFunctions::getAppTemporaryDirectory(dir.path()));
    EXPECT_EQ(folder, dir.filePath("zarvi_temp"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(await(ZHelperFunctions::getAppTemporaryDirectory(dir.path())), folder);

    EXPECT_EQ(test::modeOf(folder), 0700) << "owner-only";

    // A file in the way: a private folder of a new name stands in for it,
    // the same one for the rest of the run.
    test::TempDir blocked;
    QFile obstacle(blocked.filePath("zarvi_temp"));
    ASSERT_TRUE(obstacle.open(QIODevice::WriteOnly));
    obstacle.close();
    const QString standIn = await(ZHelperFunctions::getAppTemporaryDirectory(blocked.path()));
    EXPECT_TRUE(standIn.startsWith(blocked.filePath("zarvi_temp-"))) << standIn.toStdString();
    EXPECT_TRUE(QFileInfo(standIn).isDir());
    EXPECT_EQ(await(ZHelperFunctions::getAppTemporaryDirectory(blocked.path())), standIn);
    EXPECT_EQ(await(ZHelperFunctions::getAppDocumentsDirectory(blocked.path() + "/zarvi_temp")),
              blocked.path() + "/zarvi_temp");

    // The folder an earlier version made (0755, the user's own) is kept and
    // closed to others.
    test::TempDir earlier;
    ASSERT_TRUE(QDir().mkpath(earlier.filePath("zarvi_temp")));
    ASSERT_TRUE(QFile::setPermissions(earlier.filePath("zarvi_temp"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther));
    EXPECT_EQ(await(ZHelperFunctions::getAppTemporaryDirectory(earlier.path())), earlier.filePath("zarvi_temp"));
    EXPECT_EQ(test::modeOf(earlier.filePath("zarvi_temp")), 0700);

    // Not even that can be made (a root that is a file): the root itself.
    EXPECT_EQ(await(ZHelperFunctions::getAppTemporaryDirectory(obstacle.fileName())), obstacle.fileName());
}

TEST(DeviceUtilsTest, WidthLimits)
{
    const struct {
        int width;
        bool desktop;
        bool mobile;
    } cases[] = {
        {1366, true, false}, {1365, false, false}, {768, false, false}, {767, false, true}, {1920, true, false}};
    for (const auto& c : cases) {
        QWidget window;
        QWidget child(&window);
        window.resize(c.width, 600);
        EXPECT_EQ(ZDeviceUtils::isDesktopScreen(&child), c.desktop) << c.width;
        EXPECT_EQ(ZDeviceUtils::isMobileScreen(&child), c.mobile) << c.width;
    }
}

} // namespace
} // namespace zarvi
