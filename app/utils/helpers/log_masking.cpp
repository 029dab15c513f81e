#include "utils/helpers/log_masking.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarvi {
namespace {

// One pass over the line: only a few characters can start a secret (the
// separator of a named value, the "://" of an address, the first letter of
// "Bearer"/"Basic", the 'J' of a JSON web token's "eyJ"), and the others are
// passed over eight at a time. Only at those characters is the exact work
// done, and the line is copied only when something is replaced.

bool isAsciiAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(char16_t c)
{
    return isAsciiAlpha(c) || (c >= u'0' && c <= u'9');
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// base64url, the alphabet of a JSON web token's segments.
bool isBase64UrlChar(char16_t c)
{
    return isAsciiAlnum(c) || c == u'_' || c == u'-';
}

// Character classes of ASCII, a bit each; other characters are in none.
enum : unsigned char {
    kEndsBareValue = 1, // an unquoted value ends at a blank or the punctuation that closes
                        // a query or form pair, a JSON or map member, a list or a bracket
    kEndsUserInfo = 2, // the user-info of an address cannot hold it: the address has none
};

constexpr std::array<unsigned char, 128> kClasses = [] {
    std::array<unsigned char, 128> table{};
    for (char c : std::string_view(" \t\n\r&\"',;}])<>"))
        table[size_t(c)] |= kEndsBareValue;
    for (char c : std::string_view(" \t\n\r/?#@\"'\\<>{}[]"))
        table[size_t(c)] |= kEndsUserInfo;
    return table;
}();

bool isIn(char16_t c, unsigned char charClass)
{
    return c < 128 && (kClasses[c] & charClass);
}

bool endsBareValue(char16_t c)
{
    return isIn(c, kEndsBareValue);
}

bool endsUserInfo(char16_t c)
{
    return isIn(c, kEndsUserInfo);
}

// The characters where a secret can start: the separators ':' and '=', 'B'
// and 'b' (Bearer, Basic), 'J' (of "eyJ"). The checks that follow are
// cheaper than a longer test of every character.
bool startsSomething(char16_t c)
{
    return c == u':' || c == u'=' || (c | 0x20) == u'b' || c == u'J';
}

// The first position from `i` on where a secret can start, or `n`. Eight
// characters at a time where the processor has SSE2 (every x86-64 one).
qsizetype nextStart(const char16_t* s, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi16(':');
    const __m128i equals = _mm_set1_epi16('=');
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i lowerB = _mm_set1_epi16('b');
    const __m128i upperJ = _mm_set1_epi16('J');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, colon), _mm_cmpeq_epi16(v, equals)),
                         _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(v, caseBit), lowerB), _mm_cmpeq_epi16(v, upperJ)));
        if (const int bits = _mm_movemask_epi8(hits))
            return i + std::countr_zero(unsigned(bits)) / 2;
    }
#endif
    for (; i < n; ++i)
        if (startsSomething(s[i]))
            return i;
    return n;
}

// What a field name says about its value.
enum class Name {
    Plain, // not a secret
    Secret, // a secret in every spelling
    Header, // Authorization, Cookie: the rest of a header line
    Code, // "code": a secret when written as a text or with "=", not "error code: 404"
    QueryOnly, // "key", "sig": a secret only as a query parameter (an add-on's "key" is its slug)
};

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// What precedes "code" in the name of a one-time code: "otp_code", "verificationCode".
constexpr std::string_view kOneTimeWords[] = {"otp",       "verification", "verify",       "auth",    "authorization",
                                              "reset",     "sms",          "confirmation", "confirm", "mfa",
                                              "twofactor", "2fa",          "security",     "recovery"};

bool namesOneTimeCode(std::string_view prefix)
{
    for (std::string_view word : kOneTimeWords)
        if (endsWith(prefix, word))
            return true;
    return false;
}

bool startsWith(std::string_view text, size_t at, std::string_view head)
{
    return text.size() - at >= head.size() && text.substr(at, head.size()) == head;
}

// Whether `name` contains one of the words that make any name a secret's;
// one pass, since most names hold none of their first letters.
bool containsSecretWord(std::string_view name)
{
    for (size_t at = 0; at < name.size(); ++at) {
        switch (name[at]) {
        case 'p':
            if (startsWith(name, at, "password") || startsWith(name, at, "passwd") ||
                startsWith(name, at, "passphrase") || startsWith(name, at, "privatekey"))
                return true;
            break;
        case 's':
            if (startsWith(name, at, "secret"))
                return true;
            break;
        case 'a':
            if (startsWith(name, at, "apikey"))
                return true;
            break;
        case 'c':
            if (startsWith(name, at, "credential"))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// `name` is lower case, without '_' and '-': "refreshtoken" for refresh_token,
// refreshToken and Refresh-Token alike.
Name classify(std::string_view name)
{
    // password, passwd, passphrase, secret, apikey, privatekey, credential anywhere
    if (containsSecretWord(name))
        return Name::Secret;
    switch (name.empty() ? '\0' : name.back()) {
    case 'n':
        if (endsWith(name, "token"))
            return Name::Secret;
        if (name == "authorization" || name == "proxyauthorization")
            return Name::Header;
        break;
    case 'd':
        if (endsWith(name, "pwd") || endsWith(name, "sessionid"))
            return Name::Secret;
        break;
    case 'p':
        if (endsWith(name, "otp"))
            return Name::Secret;
        break;
    case 'e':
        if (endsWith(name, "signature"))
            return Name::Secret;
        if (name == "cookie" || name == "setcookie")
            return Name::Header;
        if (name == "code")
            return Name::Code;
        if (endsWith(name, "code") && namesOneTimeCode(name.substr(0, name.size() - 4)))
            return Name::Secret;
        break;
    case 'y':
        if (name == "key")
            return Name::QueryOnly;
        break;
    case 'g':
        if (name == "sig")
            return Name::QueryOnly;
        break;
    default:
        break;
    }
    return Name::Plain;
}

// The letters of a word as a set, a bit per letter.
constexpr quint32 letterSet(std::string_view word)
{
    quint32 set = 0;
    for (char c : word)
        if (c >= 'a' && c <= 'z')
            set |= 1u << (c - 'a');
    return set;
}

// A name that classify() gives anything but Plain contains one of these
// words, so it has all the letters of one of them. Most names have not, and
// their test ends at these few comparisons.
constexpr quint32 kSecretLetters[] = {letterSet("pwd"),       letterSet("passphrase"),    letterSet("secret"),
                                      letterSet("apikey"),    letterSet("privatekey"),    letterSet("credential"),
                                      letterSet("token"),     letterSet("otp"),           letterSet("signature"),
                                      letterSet("sessionid"), letterSet("authorization"), letterSet("cookie"),
                                      letterSet("code"),      letterSet("key"),           letterSet("sig")};

// For a character of a field name ("client_secret", "X-Auth-Token": ASCII
// letters and digits, '_', '-') its letter's bit, lower and upper case
// alike, and kNameCharBit; 0 for any other character.
constexpr quint32 kNameCharBit = 1u << 31;
constexpr std::array<quint32, 128> kNameChars = [] {
    std::array<quint32, 128> table{};
    for (char c = 'a'; c <= 'z'; ++c) {
        table[size_t(c)] = kNameCharBit | 1u << (c - 'a');
        table[size_t(c - 'a' + 'A')] = kNameCharBit | 1u << (c - 'a');
    }
    for (char c = '0'; c <= '9'; ++c)
        table[size_t(c)] = kNameCharBit;
    table['_'] = table['-'] = kNameCharBit;
    return table;
}();

quint32 nameCharBits(char16_t c)
{
    return c < 128 ? kNameChars[c] : 0;
}

bool mayNameASecret(quint32 letters)
{
    bool may = false; // without a branch per word
    for (quint32 word : kSecretLetters)
        may |= (letters & word) == word;
    return may;
}

// The normalised form of the name chars in [from, to); names longer than the
// buffer keep their end, where the telling part of a name is.
Name classify(const char16_t* from, const char16_t* to)
{
    char buffer[64];
    size_t size = 0;
    if (to - from > qsizetype(sizeof buffer))
        from = to - qsizetype(sizeof buffer);
    for (const char16_t* c = from; c != to; ++c) {
        if (*c == u'_' || *c == u'-')
            continue;
        buffer[size++] = char(*c >= u'A' && *c <= u'Z' ? *c + (u'a' - u'A') : *c);
    }
    return classify(std::string_view(buffer, size));
}

bool startsWithCaseless(const char16_t* text, qsizetype available, std::string_view lowerWord)
{
    if (available < qsizetype(lowerWord.size()))
        return false;
    for (size_t i = 0; i < lowerWord.size(); ++i) {
        const char16_t c = text[i];
        if ((c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c) != char16_t(lowerWord[i]))
            return false;
    }
    return true;
}

class Masker {
public:
    explicit Masker(const QString& text)
        : m_text(text), m_s(reinterpret_cast<const char16_t*>(text.constData())), m_n(text.size())
    {
    }

    QString run()
    {
        qsizetype i = 0;
        while ((i = nextStart(m_s, i, m_n)) < m_n) {
            const char16_t c = m_s[i];
            switch (c) {
            case u':':
                i = (i + 2 < m_n && m_s[i + 1] == u'/' && m_s[i + 2] == u'/') ? userInfo(i) : namedValue(i);
                break;
            case u'=':
                i = namedValue(i);
                break;
            case u'J':
                i = webToken(i);
                break;
            default: // 'B', 'b'
                i = authScheme(i);
                break;
            }
        }
        if (!m_changed)
            return m_text; // nothing replaced: the same (shared) text
        m_out.append(QStringView(m_s + m_copied, m_n - m_copied));
        return m_out;
    }

private:
    // Replaces [from, to) by the mask; returns `to`.
    qsizetype replace(qsizetype from, qsizetype to)
    {
        if (to <= from || QStringView(m_s + from, to - from) == ZLogMasking::kMask)
            return to;
        if (!m_changed)
            m_out.reserve(m_n + ZLogMasking::kMask.size());
        m_changed = true;
        m_out.append(QStringView(m_s + m_copied, from - m_copied));
        m_out.append(ZLogMasking::kMask);
        m_copied = to;
        return to;
    }

    // The end of a value opened by `quote` at `open`, which `escapes`
    // backslashes precede (1 for \" in a JSON text inside a JSON text): the
    // position of the closing quote's escapes. A backslash escapes the quote
    // in the value; an unclosed value runs to the end of the line.
    qsizetype quotedValueEnd(qsizetype open, char16_t quote, qsizetype escapes) const
    {
        const qsizetype period = 2 * (escapes + 1);
        qsizetype run = 0; // backslashes right before the current character
        for (qsizetype i = open + 1; i < m_n; ++i) {
            const char16_t c = m_s[i];
            if (c == u'\\') {
                ++run;
                continue;
            }
            if (c == quote && run % period == escapes)
                return i - escapes;
            if (isLineEnd(c))
                return i;
            run = 0;
        }
        return m_n;
    }

    // Past the bracket that closes the one at `open`, brackets inside texts
    // left out; the end of the text when none does.
    qsizetype bracketEnd(qsizetype open) const
    {
        int depth = 0;
        for (qsizetype i = open; i < m_n; ++i) {
            switch (m_s[i]) {
            case u'{':
            case u'[':
                ++depth;
                break;
            case u'}':
            case u']':
                if (--depth == 0)
                    return i + 1;
                break;
            case u'"':
            case u'\'':
                i = quotedValueEnd(i, m_s[i], 0);
                break;
            default:
                break;
            }
        }
        return m_n;
    }

    // At a ':' or '=' after a field name: masks the value of a secret field.
    qsizetype namedValue(qsizetype sep)
    {
        // The name, looking back: "password", "password", 'password', \"password\".
        qsizetype j = sep;
        while (j > 0 && isBlank(m_s[j - 1]))
            --j;
        char16_t nameQuote = 0;
        if (j > 0 && (m_s[j - 1] == u'"' || m_s[j - 1] == u'\'')) {
            nameQuote = m_s[--j];
            while (j > 0 && m_s[j - 1] == u'\\')
                --j;
        }
        const qsizetype nameEnd = j;
        quint32 letters = 0;
        while (j > 0) {
            const quint32 bits = nameCharBits(m_s[j - 1]);
            if (!bits)
                break;
            letters |= bits;
            --j;
        }
        const qsizetype nameStart = j;
        if (nameStart == nameEnd || !mayNameASecret(letters) ||
            (nameQuote && (nameStart == 0 || m_s[nameStart - 1] != nameQuote)))
            return sep + 1;
        Name name = classify(m_s + nameStart, m_s + nameEnd);
        if (name == Name::Plain)
            return sep + 1;
        if (name == Name::Code && !nameQuote && m_s[sep] == u':' && followsOneTimeWord(nameStart))
            name = Name::Secret; // "OTP code: 123456"

        qsizetype v = sep + 1;
        while (v < m_n && isBlank(m_s[v]))
            ++v;
        qsizetype q = v;
        while (q < m_n && m_s[q] == u'\\')
            ++q;
        if (q < m_n && (m_s[q] == u'"' || m_s[q] == u'\'')) {
            // A quoted value: all of it, escaped quotes included.
            const qsizetype end = quotedValueEnd(q, m_s[q], q - v);
            if (name == Name::QueryOnly)
                return end;
            const qsizetype from = name == Name::Header ? afterAuthScheme(q + 1, end) : q + 1;
            return replace(from, end);
        }
        if (v >= m_n)
            return v;
        if (m_s[v] == u'{' || m_s[v] == u'[') {
            // A secret's object or list goes whole; any other one's members are looked at.
            return name == Name::Secret ? replace(v, bracketEnd(v)) : v;
        }
        if (name == Name::Header && m_s[sep] == u':') {
            // A header line: the credentials after the scheme, or the rest of the line.
            qsizetype end = v;
            while (end < m_n && !isLineEnd(m_s[end]) && m_s[end] != u'"' && m_s[end] != u'\'')
                ++end;
            const qsizetype from = afterAuthScheme(v, end);
            if (from > v) { // one credential after the scheme
                qsizetype word = from;
                while (word < end && !endsBareValue(m_s[word]))
                    ++word;
                end = word;
            }
            return replace(from, end);
        }
        qsizetype end = v;
        while (end < m_n && !endsBareValue(m_s[end]))
            ++end;
        const bool inQuery = nameStart > 0 && (m_s[nameStart - 1] == u'?' || m_s[nameStart - 1] == u'&');
        if (name == Name::QueryOnly && !(m_s[sep] == u'=' && inQuery))
            return end;
        if (name == Name::Code && m_s[sep] != u'=')
            return end; // "error code: 404", "code": 2210
        return replace(v, end);
    }

    // "OTP code", "verification code": the word before a name that is "code".
    bool followsOneTimeWord(qsizetype nameStart) const
    {
        qsizetype j = nameStart;
        if (j == 0 || !isBlank(m_s[j - 1]))
            return false;
        while (j > 0 && isBlank(m_s[j - 1]))
            --j;
        const qsizetype wordEnd = j;
        char word[16];
        qsizetype size = 0;
        while (j > 0 && isAsciiAlnum(m_s[j - 1])) {
            if (++size > qsizetype(sizeof word))
                return false;
            --j;
        }
        for (qsizetype k = j; k < wordEnd; ++k)
            word[k - j] = char(m_s[k] >= u'A' && m_s[k] <= u'Z' ? m_s[k] + (u'a' - u'A') : m_s[k]);
        const std::string_view text(word, size_t(size));
        return std::find(std::begin(kOneTimeWords), std::end(kOneTimeWords), text) != std::end(kOneTimeWords);
    }

    // Past "Bearer ", "Basic " or "Token " at the start of [from, to).
    qsizetype afterAuthScheme(qsizetype from, qsizetype to) const
    {
        for (std::string_view scheme : {"bearer", "basic", "token"}) {
            const qsizetype size = qsizetype(scheme.size());
            if (startsWithCaseless(m_s + from, to - from, scheme) && from + size < to && isBlank(m_s[from + size])) {
                qsizetype at = from + size;
                while (at < to && isBlank(m_s[at]))
                    ++at;
                return at;
            }
        }
        return from;
    }

    // At "://": masks the user-info of scheme://user:password@host.
    qsizetype userInfo(qsizetype colon)
    {
        const qsizetype from = colon + 3;
        if (colon == 0 || !isAsciiAlnum(m_s[colon - 1]))
            return from;
        qsizetype at = from;
        while (at < m_n && !endsUserInfo(m_s[at]))
            ++at;
        if (at == from || at == m_n || m_s[at] != u'@')
            return from;
        replace(from, at);
        return at + 1;
    }

    // At 'B' or 'b': "Bearer <token>" in any letter case, "Basic <credential>".
    qsizetype authScheme(qsizetype i)
    {
        if (i > 0 && isAsciiAlnum(m_s[i - 1]))
            return i + 1;
        qsizetype size = 0;
        bool basic = false;
        if (startsWithCaseless(m_s + i, m_n - i, "bearer")) {
            size = 6;
        } else if (QStringView(m_s + i, m_n - i).startsWith(u"Basic")) {
            size = 5;
            basic = true;
        } else {
            return i + 1;
        }
        qsizetype from = i + size;
        if (from >= m_n || !isBlank(m_s[from]))
            return i + 1;
        while (from < m_n && isBlank(m_s[from]))
            ++from;
        qsizetype end = from;
        while (end < m_n && !endsBareValue(m_s[end]))
            ++end;
        if (end == from || (basic && !looksEncoded(from, end)))
            return from;
        return replace(from, end);
    }

    // A basic credential is base64 ("dXNlcjpwYXNz"), not a word ("Basic settings").
    bool looksEncoded(qsizetype from, qsizetype to) const
    {
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = m_s[i];
            if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'/' || c == u'=' || (i > from && c >= u'A' && c <= u'Z'))
                return true;
        }
        return false;
    }

    // At the 'J' of "eyJ": a JSON web token, three base64url segments (the
    // first starts with the "eyJ" of a JSON header). 'J' is rarer than 'e'.
    qsizetype webToken(qsizetype j)
    {
        const qsizetype i = j - 2;
        if (i < m_copied || j + 1 >= m_n || m_s[i] != u'e' || m_s[i + 1] != u'y' ||
            (i > 0 && isBase64UrlChar(m_s[i - 1])))
            return j + 1;
        qsizetype end = i + 3;
        for (int segment = 0; segment < 3; ++segment) {
            const qsizetype start = end;
            while (end < m_n && isBase64UrlChar(m_s[end]))
                ++end;
            if (segment == 2)
                break;
            if (end == start || end >= m_n || m_s[end] != u'.')
                return end; // no token starts inside a base64url run
            ++end;
        }
        return replace(i, end);
    }

    const QString& m_text;
    const char16_t* m_s;
    qsizetype m_n;
    QString m_out;
    qsizetype m_copied = 0; // m_s[0, m_copied) is in m_out
    bool m_changed = false;
};

} // namespace

QString ZLogMasking::mask(const QString& text)
{
    if (text.isEmpty())
        return text;
    return Masker(text).run();
}

} // namespace zarvi
