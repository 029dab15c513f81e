#pragma once
#include "platform/updater.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace zarvi::platform::linux_impl {

// One installer announced by the feed (an appcast: RSS items with an
// <enclosure url=… sparkle:version=… length=… sparkle:edSignature=… or
// sparkle:dsaSignature=…>).
struct UpdateItem {
    QString title;
    QString version; // sparkle:version
    QString displayVersion; // sparkle:shortVersionString, else the version
    QString notes; // <description>
    QUrl url;
    qint64 length = -1;
    QByteArray edSignature; // base64
    QByteArray dsaSignature; // base64
    QString os;
};

// Signatures of downloaded installers. Ed25519 keys check sparkle:edSignature
// over the whole file; DSA keys check sparkle:dsaSignature, a DSA-SHA1
// signature of the file's SHA-1 digest.
class UpdateSignature {
public:
    enum class KeyType { None, Ed25519, Dsa };

    // A PEM public key; an unusable key gives KeyType::None.
    explicit UpdateSignature(const QByteArray& publicKeyPem);
    ~UpdateSignature();
    UpdateSignature(const UpdateSignature&) = delete;
    UpdateSignature& operator=(const UpdateSignature&) = delete;

    KeyType keyType() const { return m_type; }
    // True only for a valid signature by this key; never throws.
    bool verifyFile(const QString& path, const UpdateItem& item, QString* why = nullptr) const;

private:
    void* m_key = nullptr; // EVP_PKEY
    KeyType m_type = KeyType::None;
};

class LinuxUpdater final : public Updater {
    Q_OBJECT
public:
    enum class State { Off, Idle, Checking, UpToDate, UpdateAvailable, Downloading, ReadyToInstall, Failed };
    Q_ENUM(State)

    // What the user is asked; `answer(true)` goes on.
    enum class Question { InstallUpdate, RunInstaller };
    using Asker = std::function<void(Question, const UpdateItem&, std::function<void(bool)> answer)>;
    // Starts the verified installer; false when it cannot.
    using Launcher = std::function<bool(const QString& path)>;

    // `publicKeyPem` empty: the key built into the executable.
    explicit LinuxUpdater(QByteArray publicKeyPem = {}, QObject* parent = nullptr);
    ~LinuxUpdater() override;

    void setFeedUrl(const QString& url) override;
    QString feedUrl() const override { return m_feedUrl.toString(); }
    void setScheduledCheckInterval(int seconds) override;
    int scheduledCheckInterval() const override { return m_intervalSeconds; }
    void checkForUpdates(bool inBackground) override;

    // The running version the feed's items are compared with.
    void setCurrentVersion(const QString& version) { m_currentVersion = version; }
    // Unset: the updater's own window asks, and the installer is started detached.
    void setAsker(Asker asker) { m_asker = std::move(asker); }
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }

    State state() const { return m_state; }
    QString lastError() const { return m_lastError; }
    std::optional<UpdateItem> offeredUpdate() const { return m_item; }
    // The verified installer waiting to run (empty otherwise).
    QString verifiedInstaller() const { return m_verifiedPath; }
    bool isScheduled() const { return m_schedule.isActive(); }

    static QList<UpdateItem> parseFeed(const QByteArray& xml, QString* error = nullptr);
    // Dotted numeric order ("1.21.10" > "1.21.9"); texts compared last.
    static int compareVersions(const QString& a, const QString& b);
    // The installer's file name from its address, safe inside the folder.
    static QString safeFileName(const QUrl& url);

signals:
    void stateChanged(zarvi::platform::linux_impl::LinuxUpdater::State state);

private:
    void setState(State state, const QString& error = {});
    void onFeed(QNetworkReply* reply);
    void download();
    void onDownloadFinished();
    void offerInstaller();
    void discardDownload();
    void ask(Question question, std::function<void(bool)> answer);
    void showStatus(const QString& text);

    QNetworkAccessManager* network();

    QNetworkAccessManager* m_network = nullptr;
    QByteArray m_publicKeyPem;
    QUrl m_feedUrl;
    int m_intervalSeconds = 0;
    QTimer m_schedule;
    std::unique_ptr<UpdateSignature> m_signature;
    QString m_currentVersion;
    State m_state = State::Off;
    QString m_lastError;
    bool m_background = true;
    std::optional<UpdateItem> m_item;
    std::unique_ptr<QTemporaryDir> m_downloadDir;
    std::unique_ptr<QFile> m_downloadFile;
    QPointer<QNetworkReply> m_reply;
    QString m_verifiedPath;
    Asker m_asker;
    Launcher m_launcher;
    QPointer<QDialog> m_window;
};

} // namespace zarvi::platform::linux_impl
