// Windows build only (not compiled on Linux).
#include "platform/win/credential_store_win.h"

#include <QTimer>
#include <windows.h>
// after windows.h, whose types it uses
#include <wincred.h>

namespace zarvi::platform::win_impl {

namespace {

// The three requests all build their target here, so "token" is written, read and deleted as
// "Zarvi/token".
std::wstring targetOf(const QString& name)
{
    return std::wstring(WinCredentialStore::kTargetPrefix) + name.toStdWString();
}

QString lastErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // The system allocates the text itself, which is why the buffer's address is passed and
    // LocalFree releases it. System messages end with a line break, hence trimmed(); a code N
    // without a text gives "credential error N".
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("credential error %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}

// Answers on the next turn of the loop, as the interface promises.
void answerLater(QObject* context, CredentialStore::Callback done, CredentialResult result)
{
    // The store is the timer's context: if it is destroyed first, `done` is not called.
    QTimer::singleShot(0, context, [done = std::move(done), result = std::move(result)] { done(result); });
}

} // namespace

void WinCredentialStore::writeSecret(const QString& name, const QString& secret, Callback done)
{
    const std::wstring target = targetOf(name);
    const QByteArray blob = secret.toUtf8();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // The structure only points at `target` and `blob`, so both must live until CredWriteW
    // returns.
    credential.TargetName = const_cast<LPWSTR>(target.c_str());
    // Counted in UTF-8 bytes without a terminator: "é" takes 2. Reading therefore has to pass the
    // size as well.
    credential.CredentialBlobSize = DWORD(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.constData()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE; // this user on this machine, not roamed
    credential.UserName = const_cast<LPWSTR>(L"Zarvi");
    CredentialResult result;
    // An existing credential with this target is replaced.
    if (!CredWriteW(&credential, 0)) {
        result.ok = false;
        result.error = lastErrorText(GetLastError());
    }
    answerLater(this, std::move(done), std::move(result));
}

void WinCredentialStore::readSecret(const QString& name, Callback done)
{
    const std::wstring target = targetOf(name);
    PCREDENTIALW found = nullptr;
    CredentialResult result;
    if (CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
        result.secret =
            QString::fromUtf8(reinterpret_cast<const char*>(found->CredentialBlob), int(found->CredentialBlobSize));
        // Wiped before CredFree hands the memory back; `result.secret` still holds its own copy.
        SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
        CredFree(found);
    } else if (GetLastError() != ERROR_NOT_FOUND) {
        // Only other errors come here: a name with nothing stored answers with the result as
        // constructed.
        result.ok = false;
        result.error = lastErrorText(GetLastError());
    }
    answerLater(this, std::move(done), std::move(result));
}

void WinCredentialStore::deleteSecret(const QString& name, Callback done)
{
    const std::wstring target = targetOf(name);
    CredentialResult result;
    // Deleting a name that is not stored counts as done, so the call can be repeated.
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
        result.ok = false;
        result.error = lastErrorText(GetLastError());
    }
    answerLater(this, std::move(done), std::move(result));
}

} // namespace zarvi::platform::win_impl
