/*
 * Checks an appcast feed for a newer version, downloads its installer, verifies the signature and
 * starts it after the user agrees. Control runs through callbacks: checkForUpdates leads to
 * onFeed, a yes to the first question to download, then onDownloadFinished and offerInstaller,
 * whose yes runs the file. m_state tells where this path stands, m_item holds the offer both
 * questions refer to, and m_verifiedPath is set only after UpdateSignature accepts the file. A
 * failure sets State::Failed with a text in m_lastError, and discardDownload removes what was
 * fetched.
 */
#include "platform/linux/updater_linux.h"

#include "platform/file_names.h"
#include "platform/updater_linux_key.h"
#include "platform/version_block.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace zarvi::platform::linux_impl {

namespace {

// Limit for an enclosure without a usable length: 4 GiB, or 4294967296 bytes. The cast comes first
// because the product does not fit a 32-bit int.
constexpr qint64 kMaxInstallerBytes = qint64(4) * 1024 * 1024 * 1024;
const QString kSparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

#if defined(Q_OS_WIN)
const QString kThisOs = QStringLiteral("windows");
#else
// Lower case, because parseFeed lowers the os attribute before onFeed compares the two.
const QString kThisOs = QStringLiteral("linux");
#endif

QString sparkleAttribute(const QXmlStreamAttributes& attributes, const QString& name)
{
    // The namespace match works whatever prefix the feed chose; the literal prefix below catches a
    // feed that binds sparkle: to another address.
    if (attributes.hasAttribute(kSparkleNamespace, name))
        return attributes.value(kSparkleNamespace, name).toString();
    if (attributes.hasAttribute(QStringLiteral("sparkle:") + name))
        return attributes.value(QStringLiteral("sparkle:") + name).toString();
    return {};
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

// ---- UpdateSignature

UpdateSignature::UpdateSignature(const QByteArray& publicKeyPem)
{
    if (publicKeyPem.trimmed().isEmpty())
        return;
    BIO* bio = BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size()));
    if (!bio)
        return;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key)
        return;
    // m_key is set only together with a type, so a non-null m_key tells verifyFile that m_type
    // names one of the two supported kinds. A key of another kind is freed and treated like no
    // key.
    switch (EVP_PKEY_base_id(key)) {
    case EVP_PKEY_ED25519:
        m_type = KeyType::Ed25519;
        break;
    case EVP_PKEY_DSA:
        m_type = KeyType::Dsa;
        break;
    default:
        EVP_PKEY_free(key);
        return;
    }
    m_key = key;
}

UpdateSignature::~UpdateSignature()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

// The key type alone picks which signature counts: with an Ed25519 key, an item that carries only
// a dsaSignature is refused. The reason for a refusal goes to why, which may be null.
bool UpdateSignature::verifyFile(const QString& path, const UpdateItem& item, QString* why) const
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_key)
        return fail(QStringLiteral("no update signing key is built in"));
    const QByteArray encoded = m_type == KeyType::Ed25519 ? item.edSignature : item.dsaSignature;
    if (encoded.trimmed().isEmpty())
        return fail(QStringLiteral("the update carries no signature for this key"));
    // The strict option refuses stray characters, which the default decoding would skip.
    const auto decoded = QByteArray::fromBase64Encoding(encoded.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(QStringLiteral("the update's signature is not base64"));
    const QByteArray signature = *decoded;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the downloaded installer cannot be read"));
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context)
        return fail(QStringLiteral("out of memory"));
    auto* key = static_cast<EVP_PKEY*>(m_key);

    if (m_type == KeyType::Ed25519) {
        // Ed25519 signs the message as a whole: map the file instead of copying it.
        const qint64 size = file.size();
        // An empty file cannot be mapped, so the address of a static byte with length 0 is passed
        // as its data.
        const uchar* data = size > 0 ? file.map(0, size) : nullptr;
        static const uchar empty = 0;
        if (size > 0 && !data)
            return fail(QStringLiteral("the downloaded installer cannot be read"));
        // Ed25519 has its own hash built in, so no digest is named here.
        if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1)
            return fail(QStringLiteral("the signature check cannot start"));
        const int result =
            EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                             size_t(signature.size()), data ? data : &empty, size_t(size));
        if (data)
            file.unmap(const_cast<uchar*>(data));
        // The call gives 1 for a match, 0 for a mismatch and may give a negative value on errors;
        // testing for 1 keeps an error from passing as a match.
        return result == 1 ? true : fail(QStringLiteral("the update's signature does not match"));
    }

    // DSA: a DSA-SHA1 signature of the file's SHA-1 digest.
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha1(), nullptr) != 1)
        return fail(QStringLiteral("the signature check cannot start"));
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return fail(QStringLiteral("the downloaded installer cannot be read"));
        if (read == 0)
            break;
        EVP_DigestUpdate(digest.get(), chunk.constData(), size_t(read));
    }
    unsigned char fileDigest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(digest.get(), fileDigest, &digestLength) != 1)
        return fail(QStringLiteral("the signature check cannot start"));
    // SHA-1 runs twice: fileDigest is the hash of the file, and this context hashes those 20 bytes
    // again before the DSA check. Passing the file's bytes here would not match such signatures.
    if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, key) != 1)
        return fail(QStringLiteral("the signature check cannot start"));
    const int result = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                        size_t(signature.size()), fileDigest, digestLength);
    return result == 1 ? true : fail(QStringLiteral("the update's signature does not match"));
}

// ---- LinuxUpdater

QNetworkAccessManager* LinuxUpdater::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

LinuxUpdater::LinuxUpdater(QByteArray publicKeyPem, QObject* parent)
    : Updater(parent),
      m_publicKeyPem(publicKeyPem.isEmpty() ? QByteArray(kUpdaterPublicKeyPem) : publicKeyPem),
      m_currentVersion(QString::fromLatin1(version_block::kVersion))
{
    // The network access and the key (reading it starts OpenSSL) are made
    // at their first use: the updater is registered while the host creates
    // its window, long before anything is fetched or verified.
    m_schedule.setTimerType(Qt::VeryCoarseTimer);
    // Timer checks run in the background, so an unchanged version or a feed error opens no window.
    connect(&m_schedule, &QTimer::timeout, this, [this] { checkForUpdates(true); });
}

LinuxUpdater::~LinuxUpdater()
{
    // abort can emit finished at once and so reach onFeed or onDownloadFinished, which may open a
    // status window; the window is deleted after that.
    if (m_reply)
        m_reply->abort();
    delete m_window.data();
}

void LinuxUpdater::setFeedUrl(const QString& url)
{
    const QUrl parsed(url.trimmed());
    const bool usable =
        parsed.isValid() && (parsed.scheme() == QLatin1String("https") || parsed.scheme() == QLatin1String("http") ||
                             parsed.scheme() == QLatin1String("file"));
    m_feedUrl = usable ? parsed : QUrl();
    if (m_feedUrl.isEmpty()) {
        m_schedule.stop();
        setState(State::Off);
    } else {
        if (m_state == State::Off)
            setState(State::Idle);
        // The interval may have been set while there was no feed, when the timer did not start.
        setScheduledCheckInterval(m_intervalSeconds);
    }
}

void LinuxUpdater::setScheduledCheckInterval(int seconds)
{
    m_intervalSeconds = qMax(0, seconds);
    m_schedule.stop();
    // Multiplied in 64 bits: 86400 seconds give 86400000 ms, while 3000000 seconds give 3000000000
    // ms and are cut to 2147483647, about 24.8 days. An interval of 0 leaves the timer stopped.
    if (m_intervalSeconds > 0 && !m_feedUrl.isEmpty()) {
        // QTimer holds at most 2^31-1 ms.
        m_schedule.start(int(qMin<qint64>(qint64(m_intervalSeconds) * 1000, std::numeric_limits<int>::max())));
    }
}

void LinuxUpdater::setState(State state, const QString& error)
{
    // Updated even when the state stays the same, so a second failure replaces the text of the
    // first without a signal, and a call without an error clears it.
    m_lastError = error;
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void LinuxUpdater::checkForUpdates(bool inBackground)
{
    if (m_feedUrl.isEmpty())
        return; // no feed: the updater is off
    // A call during a check or a download is dropped, a user's own call included, and m_background
    // keeps its value.
    if (m_state == State::Checking || m_state == State::Downloading)
        return;
    m_background = inBackground;
    setState(State::Checking);
    if (!inBackground)
        showStatus(tr("Checking for updates…"));
    QNetworkRequest request(m_feedUrl);
    // Redirects may go from http to https but not back.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Counts time without any data arriving, not the whole transfer.
    request.setTransferTimeout(60000);
    QNetworkReply* reply = network()->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFeed(reply); });
}

void LinuxUpdater::onFeed(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        setState(State::Failed, tr("The update feed could not be read: %1").arg(reply->errorString()));
        if (!m_background)
            showStatus(m_lastError);
        return;
    }
    QString error;
    const QList<UpdateItem> items = parseFeed(reply->readAll(), &error);
    // A feed that breaks off yields the items before the error too; they are dropped here.
    if (!error.isEmpty()) {
        setState(State::Failed, tr("The update feed is not valid: %1").arg(error));
        if (!m_background)
            showStatus(m_lastError);
        return;
    }
    std::optional<UpdateItem> newest;
    // Items without an os count for every system. Of equal versions the first in the feed stays,
    // since only a greater one replaces it.
    for (const UpdateItem& item : items) {
        if (!item.os.isEmpty() && item.os != kThisOs)
            continue;
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    if (!newest || compareVersions(newest->version, m_currentVersion) <= 0) {
        m_item.reset();
        setState(State::UpToDate);
        if (!m_background)
            showStatus(tr("You're up to date. Zarvi %1 is the newest version.").arg(m_currentVersion));
        return;
    }
    // Set before the state change and the question, as ask reads m_item and a stateChanged
    // listener may call offeredUpdate. Background checks ask as well.
    m_item = newest;
    setState(State::UpdateAvailable);
    ask(Question::InstallUpdate, [this](bool install) {
        if (install)
            download();
        else
            setState(State::Idle);
    });
}

void LinuxUpdater::download()
{
    if (!m_item)
        return;
    // Clears an earlier download, file before folder, so the pointers below start empty.
    discardDownload();
    m_downloadDir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("zarvi-update-XXXXXX")));
    if (!m_downloadDir->isValid()) {
        setState(State::Failed, tr("No temporary folder for the update"));
        showStatus(m_lastError);
        return;
    }
    m_downloadFile = std::make_unique<QFile>(m_downloadDir->filePath(safeFileName(m_item->url)));
    if (!m_downloadFile->open(QIODevice::WriteOnly)) {
        setState(State::Failed, tr("The update cannot be saved"));
        discardDownload();
        showStatus(m_lastError);
        return;
    }
    setState(State::Downloading);
    showStatus(tr("Downloading Zarvi %1…").arg(m_item->displayVersion));
    QNetworkRequest request(m_item->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(120000);
    QNetworkReply* reply = network()->get(request);
    m_reply = reply;
    // The announced length caps the download: with 1000 announced and 900 on disk, a block of 200
    // makes 1100 and aborts before it is written. The abort then reaches onDownloadFinished as an
    // error, which deletes the file.
    const qint64 limit = m_item->length > 0 ? m_item->length : kMaxInstallerBytes;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit] {
        if (!m_downloadFile)
            return;
        const QByteArray data = reply->readAll();
        if (m_downloadFile->size() + data.size() > limit) {
            reply->abort(); // more than announced: never kept
            return;
        }
        m_downloadFile->write(data);
    });
    connect(reply, &QNetworkReply::finished, this, &LinuxUpdater::onDownloadFinished);
}

void LinuxUpdater::onDownloadFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply || !m_downloadFile)
        return;
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
        m_downloadFile->write(reply->readAll());
    // Written bytes may sit in QFile's buffer; flushing brings a full disk to light here, before
    // the checks below open the file by its path.
    const bool written = m_downloadFile->flush() && m_downloadFile->error() == QFileDevice::NoError;
    const QString path = m_downloadFile->fileName();
    m_downloadFile->close();
    if (reply->error() != QNetworkReply::NoError || !written) {
        setState(State::Failed, tr("The update could not be downloaded: %1").arg(reply->errorString()));
        discardDownload();
        showStatus(m_lastError);
        return;
    }
    // Catches a transfer that ended short, such as 900 of 1000 bytes, before the signature is
    // computed.
    if (m_item->length > 0 && QFileInfo(path).size() != m_item->length) {
        setState(State::Failed, tr("The downloaded update has the wrong size"));
        discardDownload();
        showStatus(m_lastError);
        return;
    }
    QString why;
    if (!m_signature)
        m_signature = std::make_unique<UpdateSignature>(m_publicKeyPem);
    if (!m_signature->verifyFile(path, *m_item, &why)) {
        // An installer that is not ours is deleted at once and never run.
        setState(State::Failed, tr("The update was rejected: %1").arg(why));
        discardDownload();
        showStatus(m_lastError);
        return;
    }
    m_verifiedPath = path;
    setState(State::ReadyToInstall);
    offerInstaller();
}

void LinuxUpdater::offerInstaller()
{
    ask(Question::RunInstaller, [this](bool run) {
        // The answer may come long after the question, and discardDownload may have cleared the
        // path by then.
        if (!run || m_verifiedPath.isEmpty()) {
            discardDownload();
            setState(State::Idle);
            return;
        }
        const QString path = m_verifiedPath;
        bool started = false;
        if (m_launcher) {
            started = m_launcher(path);
        } else {
            // QFile creates files without the execute bit, which the owner needs to start the
            // installer.
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
            started = QProcess::startDetached(path, {});
        }
        if (!started) {
            setState(State::Failed, tr("The installer could not be started"));
            discardDownload();
            showStatus(m_lastError);
            return;
        }
        // Must come before reset, whose QTemporaryDir destructor would otherwise delete the folder
        // under the installer.
        m_downloadDir->setAutoRemove(false); // the running installer owns it now
        m_downloadDir.reset();
        m_verifiedPath.clear();
        setState(State::Idle);
    });
}

void LinuxUpdater::discardDownload()
{
    m_verifiedPath.clear();
    if (m_downloadFile) {
        m_downloadFile->close();
        m_downloadFile->remove();
        m_downloadFile.reset();
    }
    m_downloadDir.reset(); // removes the folder
}

void LinuxUpdater::ask(Question question, std::function<void(bool)> answer)
{
    if (m_asker) {
        m_asker(question, *m_item, std::move(answer));
        return;
    }
    delete m_window.data();
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Software Update"));
    auto* layout = new QVBoxLayout(dialog);
    const QString heading =
        question == Question::InstallUpdate
            ? tr("Zarvi %1 is available (you have %2). Download and install it now?")
                  .arg(m_item->displayVersion, m_currentVersion)
            : tr("Zarvi %1 is ready to install. Close Zarvi and start the installer?").arg(m_item->displayVersion);
    auto* label = new QLabel(heading, dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (question == Question::InstallUpdate && !m_item->notes.isEmpty()) {
        auto* notes = new QLabel(m_item->notes, dialog);
        notes->setWordWrap(true);
        // Notes come from the feed as they are; markup in them shows as plain characters.
        notes->setTextFormat(Qt::PlainText);
        layout->addWidget(notes);
    }
    auto* buttons = new QHBoxLayout;
    auto* later = new QPushButton(tr("Remind me later"), dialog);
    auto* yes = new QPushButton(question == Question::InstallUpdate ? tr("Install update") : tr("Install and relaunch"),
                                dialog);
    yes->setDefault(true);
    buttons->addWidget(later);
    buttons->addWidget(yes);
    layout->addLayout(buttons);
    // Both handlers share one answer, and whichever runs first takes it. On yes the function is
    // moved out before close, because close emits finished, whose handler would otherwise answer
    // false. Clearing it explicitly matters, since a moved-from std::function has no defined
    // content.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    connect(yes, &QPushButton::clicked, dialog, [dialog, shared] {
        auto run = std::move(*shared);
        *shared = nullptr;
        dialog->close();
        if (run)
            run(true);
    });
    // Reached by the later button, Escape and the window's close button alike, so each of them
    // counts as no.
    connect(dialog, &QDialog::finished, dialog, [shared] {
        if (*shared) {
            auto run = std::move(*shared);
            *shared = nullptr;
            run(false);
        }
    });
    connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    m_window = dialog;
    dialog->show();
}

void LinuxUpdater::showStatus(const QString& text)
{
    if (m_asker)
        return; // an embedding that answers the questions shows its own state
    if (m_window) {
        if (auto* label = m_window->findChild<QLabel*>(QStringLiteral("status"))) {
            label->setText(text);
            return;
        }
        delete m_window.data();
    }
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Software Update"));
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("status"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* close = new QPushButton(tr("Close"), dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(close);
    m_window = dialog;
    dialog->show();
}

QList<UpdateItem> LinuxUpdater::parseFeed(const QByteArray& xml, QString* error)
{
    QList<UpdateItem> items;
    QXmlStreamReader reader(xml);
    std::optional<UpdateItem> current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (name == u"item") {
                current.emplace();
            } else if (current && name == u"title" && reader.namespaceUri().isEmpty()) {
                // Only a title without a namespace counts, so a media:title does not overwrite it.
                // readElementText fails on a nested element, which makes the whole feed invalid;
                // markup in notes has to be escaped or in CDATA.
                current->title = reader.readElementText().trimmed();
            } else if (current && name == u"description") {
                current->notes = reader.readElementText().trimmed();
            } else if (current && name == u"version" && reader.namespaceUri() == kSparkleNamespace) {
                current->version = reader.readElementText().trimmed();
            } else if (current && name == u"enclosure") {
                const QXmlStreamAttributes attributes = reader.attributes();
                current->url = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed());
                bool ok = false;
                const qint64 length = attributes.value(QStringLiteral("length")).toLongLong(&ok);
                // -1 means unknown: a missing, zero or malformed length then falls back to
                // kMaxInstallerBytes and skips the exact size check.
                current->length = ok && length > 0 ? length : -1;
                const QString version = sparkleAttribute(attributes, QStringLiteral("version"));
                // The version may also stand in its own element. Whichever of the two comes last
                // in the item wins, and an empty attribute does not erase it.
                if (!version.isEmpty())
                    current->version = version.trimmed();
                current->displayVersion = sparkleAttribute(attributes, QStringLiteral("shortVersionString")).trimmed();
                current->edSignature = sparkleAttribute(attributes, QStringLiteral("edSignature")).toLatin1();
                current->dsaSignature = sparkleAttribute(attributes, QStringLiteral("dsaSignature")).toLatin1();
                current->os = sparkleAttribute(attributes, QStringLiteral("os")).trimmed().toLower();
            }
        } else if (reader.isEndElement() && reader.name() == u"item" && current) {
            // Judged at the end of the item, as its elements may come in any order. An item
            // without a version or a usable address is dropped without an error.
            const bool usable =
                !current->version.isEmpty() && current->url.isValid() &&
                (current->url.scheme() == QLatin1String("https") || current->url.scheme() == QLatin1String("http") ||
                 current->url.scheme() == QLatin1String("file"));
            if (usable) {
                if (current->displayVersion.isEmpty())
                    current->displayVersion = current->version;
                items.append(*current);
            }
            current.reset();
        }
    }
    if (reader.hasError() && error)
        *error = reader.errorString();
    return items;
}

int LinuxUpdater::compareVersions(const QString& a, const QString& b)
{
    // The dash stands last in the brackets, so it is literal: 1.2-beta splits into 1, 2 and beta.
    static const QRegularExpression separators(QStringLiteral("[.+-]"));
    const QStringList left = a.trimmed().split(separators);
    const QStringList right = b.trimmed().split(separators);
    // The first differing part decides. A missing part counts as 0, so 1.2 equals 1.2.0, and
    // 1.21.10 against 1.21.9 is settled by 10 > 9.
    for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left.at(i) : QStringLiteral("0");
        const QString r = i < right.size() ? right.at(i) : QStringLiteral("0");
        bool lNumber = false;
        bool rNumber = false;
        const qulonglong ln = l.toULongLong(&lNumber);
        const qulonglong rn = r.toULongLong(&rNumber);
        if (lNumber && rNumber) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
        } else if (const int text = QString::compare(l, r); text != 0) {
            return text < 0 ? -1 : 1;
        }
    }
    return 0;
}

QString LinuxUpdater::safeFileName(const QUrl& url)
{
    // Anything but ASCII letters, digits, dot, underscore and dash becomes an underscore:
    // /dl/Zarvi Setup.run gives Zarvi_Setup.run, split below into Zarvi_Setup and run.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = QFileInfo(url.path()).fileName();
    name.replace(unsafe, QStringLiteral("_"));
    // Leading dots would make a hidden file or, as "..", name the parent folder.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name.truncate(128);
    // The name rules of every file system (a device name, trailing dots)
    // apply to the part before the last dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name such as "setup." has an empty extension and goes on as setup, with no dot added back;
    // a name without a dot is all base.
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    const QString base = safeBaseName(dot < 0 ? name : name.left(dot), extension, 0, QStringLiteral("installer"));
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

} // namespace zarvi::platform::linux_impl
