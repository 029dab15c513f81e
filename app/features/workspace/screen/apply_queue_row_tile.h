#pragma once
// One line of the task list: an image waiting in the local apply queue, an
// add-on process on the server, or an export. The tile picks the
// thumbnail, the title with its badge, the subtitle with its line limit and
// the progress display of the row's phase; for a running server process it
// follows the tracker's live state of that process instead of the values
// frozen in the row.
#include "core/request_scope.h"
#include "features/services/process_management/process_state.h"
#include "features/workspace/job_tracking/apply_queue_row_ui.h"

#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>

class QHBoxLayout;
class QVBoxLayout;

namespace zarvi {

class AddonProcessManagementController;
class AddonServerEtaProgress;
class ServiceContainer;
class ElidedTextLabel;

// The thumbnail source a row resolves to.
struct RowThumbChoice {
    enum class Kind { placeholder, file, network };
    Kind kind = Kind::placeholder;
    QString location;
    QString fallbackFile; // network: shown when the download fails
    bool operator==(const RowThumbChoice&) const = default;
};

// The 50 × 50 picture of a row: a file or a thumbnail-service picture,
// decoded off the UI thread; the row's colour with a spinner while it
// loads, a grey placeholder when nothing loads.
class ApplyQueueRowThumb : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 50;
    ApplyQueueRowThumb(RowThumbChoice choice, QColor accent, QString badge, QWidget* parent = nullptr);
    ~ApplyQueueRowThumb() override;
    const RowThumbChoice& choice() const { return m_choice; }
    bool isLoading() const { return m_loading; }
    bool showsPlaceholder() const { return !m_loading && m_picture.isNull(); }
    const QImage& picture() const { return m_picture; }
    const QString& badge() const { return m_badge; }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void load();
    void paintThumb(QPainter& painter) const;
    RowThumbChoice m_choice;
    QColor m_accent;
    QString m_badge;
    QImage m_picture;
    QPixmap m_painted; // the loaded or missing picture, drawn once
    bool m_loading = false;
    RequestScope m_scope;
};

// A thin bar (4 px) with an optional grey line below; running at 0.
class LocalExportProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit LocalExportProgressBar(const ApplyQueueRowUi& row, QWidget* parent = nullptr);
    ~LocalExportProgressBar() override;
    bool isIndeterminate() const { return m_fraction <= 0; }
    double fraction() const { return m_fraction; }
    ElidedTextLabel* batchLine() const { return m_batch; }

private:
    class Bar;
    double m_fraction;
    ElidedTextLabel* m_batch = nullptr;
};

class ApplyQueueRowTile : public QWidget {
    Q_OBJECT
public:
    // A live row follows its process in the tracker of `container` (the
    // workspace's).
    ApplyQueueRowTile(ApplyQueueRowUi row, ServiceContainer& container, QWidget* parent = nullptr);
    ~ApplyQueueRowTile() override;

    const ApplyQueueRowUi& row() const { return m_row; }

    // ---- the tile's rules
    static bool showBadgeOnThumb(const ApplyQueueRowUi& row);
    static bool preferExportResultFileThumb(const ApplyQueueRowUi& row);
    static bool showExportSuccessFolderActions(const ApplyQueueRowUi& row);
    static bool showLocalProgressBar(const ApplyQueueRowUi& row);
    static bool showServerProgressBar(const ApplyQueueRowUi& row);
    static bool useLiveAddonProcessState(const ApplyQueueRowUi& row);
    static RowThumbChoice thumbChoice(const ApplyQueueRowUi& row);
    static QString baseSubtitle(const ApplyQueueRowUi& row);
    static int subtitleMaxLines(const ApplyQueueRowUi& row);
    static QColor subtitleColor(const ApplyQueueRowUi& row);

    // ---- what is shown (tests)
    ApplyQueueRowThumb* thumb() const { return m_thumb; }
    ElidedTextLabel* titleLabel() const { return m_title; }
    QWidget* titleBadge() const { return m_badge; }
    QWidget* subtitle() const { return m_subtitle; }
    QString subtitleText() const;
    AddonServerEtaProgress* serverProgress() const { return m_serverProgress; }
    LocalExportProgressBar* localProgress() const { return m_localProgress; }
    QWidget* openFolderButton() const { return m_openFolder; }
    bool followsLiveState() const { return m_liveState != nullptr; }

private:
    void buildTitleRow();
    void buildStaticColumn();
    void rebuildLive();
    void setSubtitle(QWidget* subtitle);
    void setServerProgress(bool shown, const struct AddonServerEtaProgressInputs* inputs);
    void followTracker(ServiceContainer& container);

    ApplyQueueRowUi m_row;
    QVBoxLayout* m_column = nullptr;
    ApplyQueueRowThumb* m_thumb = nullptr;
    ElidedTextLabel* m_title = nullptr;
    QWidget* m_badge = nullptr;
    QWidget* m_subtitle = nullptr;
    AddonServerEtaProgress* m_serverProgress = nullptr;
    LocalExportProgressBar* m_localProgress = nullptr;
    QWidget* m_openFolder = nullptr;
    QPointer<AddonProcessManagementController> m_tracker;
    ProcessStatePtr m_liveState;
    QMetaObject::Connection m_stateConnection;
    const ProcessState* m_connectedState = nullptr; // what m_stateConnection follows
    // What the live subtitle was built from.
    struct LiveSubtitleSignature {
        int phase = -1;
        QDateTime endAt;
        QString terminalStatus;
        bool operator==(const LiveSubtitleSignature&) const = default;
    };
    LiveSubtitleSignature m_liveSubtitleSignature;
    RequestScope m_scope;
};

} // namespace zarvi
