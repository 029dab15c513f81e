// The native updater: a signed feed and installers served by the local
// service; key pairs are made here at run time (no private key is kept).
#include "platform/linux/updater_linux.h"
#include "tests/support/local_service_fixture.h"
#include "tests/support/wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace zarvi;
using namespace zarvi::test;
using platform::linux_impl::LinuxUpdater;
using platform::linux_impl::UpdateItem;
using State = LinuxUpdater::State;
using Question = LinuxUpdater::Question;

namespace {

// A signing key made for one test.
class SigningKey {
public:
    enum class Type { Ed25519, Dsa };

    // An Ed25519 key is generated directly, while DSA first needs domain parameters, from which a
    // second context then makes the key. The contexts and parameters are freed here; the key
    // itself stays with the object.
    explicit SigningKey(Type type) : m_type(type)
    {
        if (type == Type::Ed25519) {
            EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
            EVP_PKEY_keygen_init(context);
            EVP_PKEY_keygen(context, &m_key);
            EVP_PKEY_CTX_free(context);
        } else {
            EVP_PKEY_CTX* paramContext = EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr);
            EVP_PKEY_paramgen_init(paramContext);
            EVP_PKEY_CTX_set_dsa_paramgen_bits(paramContext, 2048);
            EVP_PKEY* params = nullptr;
            EVP_PKEY_paramgen(paramContext, &params);
            EVP_PKEY_CTX_free(paramContext);
            EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(params, nullptr);
            EVP_PKEY_keygen_init(context);
            EVP_PKEY_keygen(context, &m_key);
            EVP_PKEY_CTX_free(context);
            EVP_PKEY_free(params);
        }
        // A generation that failed shows up here as a null key. EXPECT is used because
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_NE(m_key, nullptr);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }

    QByteArray publicPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer leads into the BIO's own buffer, so the bytes are copied before the BIO
        // is freed.
        QByteArray pem(data, int(size));
        BIO_free(bio);
        return pem;
    }

    // The base64 signature the feed carries for `content`.
    QByteArray sign(const QByteArray& content) const
    {
        // Ed25519 signs the content as it is and requires a null digest, since the algorithm does
        // its own hashing.
        QByteArray message = content;
        const EVP_MD* digest = nullptr;
        if (m_type == Type::Dsa) {
            // For DSA the content is hashed twice: the message becomes its SHA-1 hash, and the
            // signing call applies SHA-1 to that again. The updater has to verify the same way, so
            // changing one side breaks the match.
            message = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
            digest = EVP_sha1();
        }
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, digest, nullptr, m_key);
        size_t length = 0;
        // The first call has no output buffer and just reports the largest possible size; the
        // second one writes the signature.
        EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        QByteArray signature(int(length), Qt::Uninitialized);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        // A DSA signature can be shorter than the reported maximum, and leftover bytes at its end
        // would spoil the base64 text.
        signature.resize(int(length));
        EVP_MD_CTX_free(context);
        return signature.toBase64();
    }
    Type type() const { return m_type; }

private:
    Type m_type;
    EVP_PKEY* m_key = nullptr;
};

// Runs the Linux updater against a feed and an installer from the local service. A test makes a
// key, calls serveFeed with a signature attribute, builds an updater that knows the public key and
// starts a check; the questions asked and the installers launched are recorded here.
class UpdaterTest : public LocalServiceFixture {
protected:
    // Downloads go to the system temporary folder; give each test its own so
    // tests running side by side never see each other's installers.
    void SetUp() override
    {
        m_previousTmp = qgetenv("TMPDIR");
        m_privateTmp = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_privateTmp->isValid());
        // Qt reads TMPDIR for its temporary path on Unix, so this has to be in place before an
        // updater downloads anything.
        qputenv("TMPDIR", m_privateTmp->path().toLocal8Bit());
        LocalServiceFixture::SetUp();
    }
    void TearDown() override
    {
        LocalServiceFixture::TearDown();
        // An unset variable and an empty one both read back as empty, and both end up unset here.
        if (m_previousTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previousTmp);
    }
    QByteArray m_previousTmp;
    std::unique_ptr<QTemporaryDir> m_privateTmp;

    // One round of the script is 32 bytes, so the installer has 2048 bytes.
    static inline const QByteArray kInstaller = QByteArray("#!/bin/sh\necho installing Zarvi\n").repeated(64);

    // Publishes a feed and the installer it points to. The signature attribute is raw XML text,
    // and an empty one leaves the signature out; a negative length or an empty system name omits
    // that attribute. An old 1.0.0 item comes first in the feed, so the newest one has to be found
    // by version and not by position.
    void serveFeed(const QString& version, const QByteArray& signatureAttribute, qint64 length = -1,
                   const QString& os = {})
    {
        const QString url =
            service().baseUrl().toString() + QStringLiteral("updates/Zarvi-") + version + QStringLiteral(".run");
        QByteArray item = "<item><title>Zarvi " + version.toUtf8() +
                          "</title><description>Faster</description><enclosure url=\"" + url.toUtf8() +
                          "\" sparkle:version=\"" + version.toUtf8() + "\" " + signatureAttribute;
        if (length >= 0)
            item += " length=\"" + QByteArray::number(length) + "\"";
        if (!os.isEmpty())
            item += " sparkle:os=\"" + os.toUtf8() + "\"";
        item += " type=\"application/octet-stream\"/></item>";
        const QByteArray feed = "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                                "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                                "<title>Zarvi</title><item><title>Old</title><enclosure url=\"" +
                                url.toUtf8() + ".old\" sparkle:version=\"1.0.0\"/></item>" + item + "</channel></rss>";
        service().scriptRaw(QStringLiteral("updates/appcast.xml"), 200, feed, "application/rss+xml");
        // The body comes from served, not from the content that was signed, which lets a test
        // change the download. Such a change must be made before this call.
        service().scriptRaw(QStringLiteral("updates/Zarvi-") + version + QStringLiteral(".run"), 200, served,
                            "application/octet-stream");
    }
    // The attribute's name tells the updater which algorithm to verify with, so it has to follow
    // the key's type.
    static QByteArray attribute(const SigningKey& key, const QByteArray& content)
    {
        return (key.type() == SigningKey::Type::Ed25519 ? QByteArray("sparkle:edSignature=\"")
                                                        : QByteArray("sparkle:dsaSignature=\"")) +
               key.sign(content) + "\"";
    }

    // Builds an updater for installed version 1.21.1 that trusts the given public key. Its hooks
    // capture the fixture, so it must not outlive the test.
    std::unique_ptr<LinuxUpdater> makeUpdater(const QByteArray& pem)
    {
        auto updater = std::make_unique<LinuxUpdater>(pem);
        updater->setCurrentVersion(QStringLiteral("1.21.1"));
        updater->setAsker([this](Question question, const UpdateItem& item, std::function<void(bool)> answer) {
            questions.append(question);
            offered = item;
            // Answering yes on the spot lets a check run through to the launch; a refused
            // installer is thus stopped by the updater and not by the user.
            answer(true);
        });
        updater->setLauncher([this](const QString& path) {
            launched.append(path);
            // Existence is noted at the moment of launch, when the file has to be there, whatever
            // happens to it afterwards.
            launchedExisted = QFileInfo::exists(path);
            return true;
        });
        updater->setFeedUrl(service().baseUrl().toString() + QStringLiteral("updates/appcast.xml"));
        return updater;
    }
    // Counts requests by their .run ending, so fetching the feed does not count. The old item's
    // address ends in .run.old and would not count either.
    int downloads()
    {
        int count = 0;
        for (const auto& request : service().requestLog())
            if (request.path.endsWith(QLatin1String(".run")))
                ++count;
        return count;
    }

    // Starts with the same content as the constant; writing to it detaches the copy and leaves
    // kInstaller, which the signatures are made from, unchanged.
    QByteArray served = kInstaller;
    QList<Question> questions;
    std::optional<UpdateItem> offered;
    QStringList launched;
    bool launchedExisted = false;
};

// Runs the tests below once for each signature type.
class UpdaterKeyTest : public UpdaterTest, public ::testing::WithParamInterface<SigningKey::Type> {};

TEST_P(UpdaterKeyTest, VerifiedInstallerIsOfferedAndStarted)
{
    const SigningKey key(GetParam());
    serveFeed(QStringLiteral("1.22.0"), attribute(key, kInstaller), kInstaller.size());
    auto updater = makeUpdater(key.publicPem());

    updater->checkForUpdates(true);
    // Failure ends the wait as well, so a broken run reports its error text on the next line
    // instead of a bare timeout.
    ASSERT_TRUE(waitUntil([&] { return !launched.isEmpty() || updater->state() == State::Failed; }));
    EXPECT_EQ(updater->lastError(), QString());
    // The order matters: consent to install comes first, and the question about running comes
    // after the download.
    EXPECT_EQ(questions, (QList<Question>{Question::InstallUpdate, Question::RunInstaller}));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->version, QStringLiteral("1.22.0")) << "the newest item is offered";
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launchedExisted);
    EXPECT_TRUE(launched.first().startsWith(QDir::tempPath()));
    EXPECT_TRUE(launched.first().endsWith(QStringLiteral("Zarvi-1.22.0.run")));
    // The file goes first, because rmdir removes a folder only when it is empty.
    QFile::remove(launched.first());
    QDir().rmdir(QFileInfo(launched.first()).path());
}

TEST_P(UpdaterKeyTest, TamperedInstallerIsDeletedAndNeverRun)
{
    const SigningKey key(GetParam());
    // Index 10 is the first letter of echo, just after the ten bytes of the first line. The size
    // stays at 2048, so a length check could not catch the change; the signature has to.
    served[10] = 'X'; // one byte changed after signing
    serveFeed(QStringLiteral("1.22.0"), attribute(key, kInstaller));
    auto updater = makeUpdater(key.publicPem());

    updater->checkForUpdates(false);
    ASSERT_TRUE(waitUntil([&] { return updater->state() == State::Failed; }));
    EXPECT_TRUE(updater->lastError().contains(QStringLiteral("signature does not match")))
        << updater->lastError().toStdString();
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(questions, (QList<Question>{Question::InstallUpdate})) << "running it is never offered";
    EXPECT_TRUE(updater->verifiedInstaller().isEmpty());
    EXPECT_EQ(downloads(), 1);
    // The temporary folder belongs to this test alone, so a match can only come from this
    // download. If the updater removed the whole folder, the list is empty and the loop has
    // nothing to object to.
    const QStringList folders = QDir::temp().entryList({QStringLiteral("zarvi-update-*")}, QDir::Dirs);
    for (const QString& folder : folders)
        EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(folder + QStringLiteral("/Zarvi-1.22.0.run"))))
            << "the unverified download is deleted";
}

INSTANTIATE_TEST_SUITE_P(Keys, UpdaterKeyTest, ::testing::Values(SigningKey::Type::Ed25519, SigningKey::Type::Dsa),
                         [](const auto& info) {
                             // The returned text becomes the end of the test's name, where
                             // GoogleTest allows letters, digits and underscores.
                             return info.param == SigningKey::Type::Ed25519 ? std::string("ed25519")
                                                                            : std::string("dsa");
                         });

TEST_F(UpdaterTest, InstallersThatCannotBeVerifiedAreRefused)
{
    const SigningKey key(SigningKey::Type::Ed25519);
    const SigningKey stranger(SigningKey::Type::Ed25519);
    // In each row one thing is wrong and the rest is valid, so the expected part of the error text
    // names the check that refused. The last row, for example, has a good signature but announces
    // 2049 bytes for a file of 2048.
    const struct {
        const char* name;
        QByteArray pem;
        QByteArray signature;
        qint64 length;
        const char* expected;
    } cases[] = {
        {"signedByAnotherKey", key.publicPem(), attribute(stranger, kInstaller), -1, "signature does not match"},
        {"noSignature", key.publicPem(), QByteArray(), -1, "no signature"},
        {"garbledSignature", key.publicPem(), "sparkle:edSignature=\"@@not base64@@\"", -1, "not base64"},
        {"noUsableKey", QByteArray("-----BEGIN PUBLIC KEY-----\nnonsense\n-----END PUBLIC KEY-----\n"),
         attribute(key, kInstaller), -1, "no update signing key"},
        {"wrongLength", key.publicPem(), attribute(key, kInstaller), kInstaller.size() + 1, "wrong size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The records belong to the fixture and would carry over from the previous row, whereas
        // the updater is made anew in each round.
        launched.clear();
        questions.clear();
        serveFeed(QStringLiteral("1.22.0"), c.signature, c.length);
        auto updater = makeUpdater(c.pem);
        updater->checkForUpdates(true);
        ASSERT_TRUE(waitUntil([&] { return updater->state() == State::Failed; }));
        EXPECT_TRUE(updater->lastError().contains(QString::fromLatin1(c.expected)))
            << updater->lastError().toStdString();
        EXPECT_TRUE(launched.isEmpty());
        // Whether installing was offered is left open, since some rows can be refused before the
        // download and others after it. Running must not be offered in any of them.
        EXPECT_FALSE(questions.contains(Question::RunInstaller));
    }
}

TEST_F(UpdaterTest, UpToDateFeedDownloadsNothing)
{
    const SigningKey key(SigningKey::Type::Ed25519);
    // The feed's version equals the installed one, so it is not an update even though its
    // signature is valid.
    serveFeed(QStringLiteral("1.21.1"), attribute(key, kInstaller));
    auto updater = makeUpdater(key.publicPem());
    updater->checkForUpdates(true);
    ASSERT_TRUE(waitUntil([&] { return updater->state() == State::UpToDate; }));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(downloads(), 0);

    // An item for another system is not offered.
    serveFeed(QStringLiteral("1.30.0"), attribute(key, kInstaller), -1, QStringLiteral("macos"));
    updater->checkForUpdates(true);
    // The state is still UpToDate from the first check, so waiting for it alone could succeed
    // before the second check has done anything. Waiting for the second feed request first rules
    // that out.
    ASSERT_TRUE(waitUntil([&] { return service().requestsTo(QStringLiteral("updates/appcast.xml")).size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return updater->state() == State::UpToDate; }));
    EXPECT_EQ(downloads(), 0);
}

TEST_F(UpdaterTest, WithoutFeedTheUpdaterIsOff)
{
    LinuxUpdater updater(SigningKey(SigningKey::Type::Ed25519).publicPem());
    updater.setScheduledCheckInterval(3600);
    // An interval alone schedules nothing; a feed is needed as well.
    EXPECT_FALSE(updater.isScheduled());
    updater.checkForUpdates(false);
    // A check is Checking from the moment its request goes out.
    EXPECT_EQ(updater.state(), State::Off);
    EXPECT_TRUE(service().requestLog().isEmpty());

    updater.setFeedUrl(service().baseUrl().toString() + QStringLiteral("updates/appcast.xml"));
    // The interval set earlier was kept and takes effect once a feed arrives, without being set
    // again.
    EXPECT_TRUE(updater.isScheduled());
    EXPECT_EQ(updater.scheduledCheckInterval(), 3600);
    // Zero switches the schedule off while the feed stays set.
    updater.setScheduledCheckInterval(0);
    EXPECT_FALSE(updater.isScheduled());
    // An address of spaces counts as no feed and puts the updater back to Off.
    updater.setFeedUrl(QStringLiteral("  "));
    EXPECT_EQ(updater.state(), State::Off);
}

TEST(UpdaterNamesTest, VersionsAndFileNames)
{
    // Parts are compared as numbers: 10 is greater than 9, although as text 1.21.10 would sort
    // before 1.21.9.
    EXPECT_GT(LinuxUpdater::compareVersions(QStringLiteral("1.21.10"), QStringLiteral("1.21.9")), 0);
    // A missing part counts as zero.
    EXPECT_EQ(LinuxUpdater::compareVersions(QStringLiteral("1.21"), QStringLiteral("1.21.0")), 0);
    EXPECT_LT(LinuxUpdater::compareVersions(QStringLiteral("1.21.1"), QStringLiteral("1.22.0")), 0);
    // The encoded slashes are decoded before the last part is taken, so the leading dots cannot
    // lead out of the folder. What remains is "evil name.run", and its space becomes an
    // underscore.
    EXPECT_EQ(LinuxUpdater::safeFileName(QUrl(QStringLiteral("https://x.invalid/a/..%2F..%2Fevil%20name.run"))),
              QStringLiteral("evil_name.run"));
    // An address without a file name falls back to a fixed one.
    EXPECT_EQ(LinuxUpdater::safeFileName(QUrl(QStringLiteral("https://x.invalid/"))), QStringLiteral("installer"));
    // The leading dot is dropped, so the file does not become a hidden one on Unix.
    EXPECT_EQ(LinuxUpdater::safeFileName(QUrl(QStringLiteral("https://x.invalid/.hidden"))), QStringLiteral("hidden"));
}

TEST(UpdaterNamesTest, AnInstallerNameIsOneWindowsKeepsAsItIs)
{
    // Windows reserves device names such as CON, AUX and LPT1 in any letter case, even with an
    // extension. The underscore therefore goes before the first dot: Aux.tar.gz becomes
    // Aux_.tar.gz. Dots at the end, which Windows would drop, are removed, and the percent-encoded
    // character in the last row turns into a single underscore. An ordinary name with dots and
    // dashes passes unchanged.
    const QList<std::pair<QString, QString>> cases{
        {"https://x.invalid/CON.run", "CON_.run"},
        {"https://x.invalid/a/lpt1", "lpt1_"},
        {"https://x.invalid/Aux.tar.gz", "Aux_.tar.gz"},
        {"https://x.invalid/setup.", "setup"},
        {"https://x.invalid/setup.run..", "setup.run"},
        {"https://x.invalid/zarvi-1.22.0-x86_64.run", "zarvi-1.22.0-x86_64.run"},
        {"https://x.invalid/%E2%80%AEnur.exe", "_nur.exe"},
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(LinuxUpdater::safeFileName(QUrl(address)), name) << address.toStdString();
}

} // namespace
