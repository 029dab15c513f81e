// The task row value: named construction, defaults, progress clamping and
// the declared order of the phases the row tile compares.
#include "features/workspace/job_tracking/apply_queue_row_ui.h"

#include <QList>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace zarvi;

namespace {

// The first row names only its id and title, so the rest must come from member defaults, with
// processing as the tab. The second fills the optional fields.
TEST(ApplyQueueRowUi, FieldsNotGivenAreNone)
{
    const ApplyQueueRowUi row{.id = QStringLiteral("p-1"), .title = QStringLiteral("photo.png")};
    EXPECT_FALSE(row.hasThumbnail()) << "a row without thumbnail is valid";
    EXPECT_FALSE(row.imageUuid.has_value());
    EXPECT_FALSE(row.exportKind.has_value());
    EXPECT_DOUBLE_EQ(row.progress, 0.0);
    EXPECT_EQ(row.tab, ApplyQueueTab::processing);

    // The row takes named fields in their declared order and stores them unchecked, so the caller
    // must clamp progress: 1.7 becomes 1.0 here.
    const ApplyQueueRowUi exportRow{.id = QStringLiteral("e-1"),
                                    .accentColor = QColor::fromRgba(ApplyQueueRowUi::kExportAccent),
                                    .thumbNetworkUrl = QStringLiteral("http://cdn/x.png"),
                                    .progress = ApplyQueueRowUi::clampedProgress(1.7),
                                    .titleBadgeText = QStringLiteral("4K"),
                                    .exportKind = ExportJobKind::server4k};
    EXPECT_TRUE(exportRow.hasThumbnail());
    EXPECT_DOUBLE_EQ(exportRow.progress, 1.0);
    // rgba() returns the alpha in the top byte, so the FF also proves that fromRgba kept the
    // accent opaque.
    EXPECT_EQ(exportRow.accentColor.rgba(), 0xFFC8C8C8u);
}

TEST(ApplyQueueRowUi, ProgressIsClampedToAFraction)
{
    // Progress is a fraction, so 40 is not read as a percentage but cut to 1. NaN compares false
    // with both bounds and would slip through a plain range check, yet must come out as 0.
    const std::pair<double, double> cases[] = {{-0.5, 0}, {0, 0}, {0.4, 0.4}, {1, 1}, {40, 1}, {std::nan(""), 0}};
    for (const auto& [given, expected] : cases)
        EXPECT_DOUBLE_EQ(ApplyQueueRowUi::clampedProgress(given), expected) << given;
}

TEST(ApplyQueueRowUi, RowsSortByTabThenId)
{
    QList<ApplyQueueRowUi> rows{{.id = "b", .tab = ApplyQueueTab::failed},
                                {.id = "c", .tab = ApplyQueueTab::processing},
                                {.id = "a", .tab = ApplyQueueTab::success},
                                {.id = "a2", .tab = ApplyQueueTab::processing}};
    // The comparison uses the enum's declared order: processing, success, failed. Both processing
    // rows come first, a2 before c by id, then a, then b. Reordering the enum would reorder the
    // list.
    std::sort(rows.begin(), rows.end(), [](const ApplyQueueRowUi& l, const ApplyQueueRowUi& r) {
        return l.tab != r.tab ? l.tab < r.tab : l.id < r.id;
    });
    QStringList order;
    for (const ApplyQueueRowUi& row : rows)
        order.append(row.id);
    EXPECT_EQ(order, (QStringList{"a2", "c", "a", "b"}));
    EXPECT_LT(ApplyQueueRowPhase::queuedWaitingServer, ApplyQueueRowPhase::processing);
    EXPECT_LT(ApplyQueueRowPhase::localExporting, ApplyQueueRowPhase::success);
}

} // namespace
