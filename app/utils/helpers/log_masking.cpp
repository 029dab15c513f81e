#include "utils/helpers/log_masking.h"

#include <QRegularExpression>

namespace zarvi {
namespace {

// Names whose values are secrets wherever they appear.
constexpr const char* kSecretNames =
    R"((?:access_token|refresh_token|id_token|idToken|refreshToken|accessToken|token|password|passwd|pwd|)"
    R"(new_password|old_password|newPassword|oldPassword|confirm_password|client_secret|secret|api_key|apiKey))";

const QRegularExpression& bearer()
{
    static const QRegularExpression re(QStringLiteral(R"((\b(?:Bearer|Basic)\s+)[A-Za-z0-9._~+/=-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Three base64url segments, the first one a JSON header ("eyJ").
const QRegularExpression& jwt()
{
    static const QRegularExpression re(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
    return re;
}

// "token": "…" and 'password': '…' (JSON and similar dumps).
const QRegularExpression& quotedMember()
{
    static const QRegularExpression re(
        QStringLiteral(R"((["']%1["']\s*:\s*["'])[^"']*)").arg(QLatin1String(kSecretNames)),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// token=…, password: … in queries, forms, headers and plain sentences.
const QRegularExpression& pair()
{
    static const QRegularExpression re(
        QStringLiteral(R"(((?<![A-Za-z0-9_])%1\s*[=:]\s*)(?!["'\s])[^&\s,;"'}]+)").arg(QLatin1String(kSecretNames)),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// ?key=… and &code=… (API keys and OAuth codes in addresses).
const QRegularExpression& queryKey()
{
    static const QRegularExpression re(QStringLiteral(R"(([?&](?:key|code)=)[^&\s"'#]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// scheme://user:password@host
const QRegularExpression& userInfo()
{
    static const QRegularExpression re(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/\s@?#]+@)"));
    return re;
}

bool mentionsSecretName(const QString& text)
{
    for (const char* name : {"token", "pass", "pwd", "secret", "api_key", "apikey"})
        if (text.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString ZLogMasking::mask(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Each pattern runs only where its marker occurs: most lines carry none.
    QString out = text;
    const QString mask = kMask;
    if (out.contains(QLatin1String("://")) && out.contains(QLatin1Char('@')))
        out.replace(userInfo(), QStringLiteral("\\1") + mask + QLatin1Char('@'));
    if (out.contains(QLatin1String("bearer"), Qt::CaseInsensitive) ||
        out.contains(QLatin1String("basic"), Qt::CaseInsensitive))
        out.replace(bearer(), QStringLiteral("\\1") + mask);
    if (out.contains(QLatin1String("eyJ")))
        out.replace(jwt(), mask);
    if (mentionsSecretName(out)) {
        out.replace(quotedMember(), QStringLiteral("\\1") + mask);
        out.replace(pair(), QStringLiteral("\\1") + mask);
    }
    if (out.contains(QLatin1String("key="), Qt::CaseInsensitive) ||
        out.contains(QLatin1String("code="), Qt::CaseInsensitive))
        out.replace(queryKey(), QStringLiteral("\\1") + mask);
    return out;
}

} // namespace zarvi
