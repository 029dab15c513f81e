#pragma once
#include <QString>

namespace zarvi {

// The one masking of secrets in diagnostic text; the debug log runs every
// line through it before any output sees the line. A secret is replaced,
// whole, by "••••••":
// - the value of a secret field, its name in any letter case and with or
//   without '_'/'-' (password, passwd, pwd, token, access_token,
//   refreshToken, id_token, secret, client_secret, api_key, apiKey, otp,
//   otp_code, verificationCode, …: every name containing password, passwd,
//   passphrase, secret, apikey, privatekey or credential, or ending in token,
//   pwd, otp, signature or sessionid), written as a JSON or map member
//   ("password":"…", 'password': '…', \"password\":\"…\" inside a JSON text;
//   escaped quotes stay inside the value), a query or form pair
//   (password=…), a quoted pair (password="…") or a header or sentence
//   (password: …);
// - Authorization and Cookie headers: the credential after a Bearer, Basic
//   or Token scheme, or the rest of the header;
// - "code": a text value ("code":"123456"), code=… and "OTP code: …"; a
//   number after a colon is an error code and stays ("code": 2210,
//   "error code: 404");
// - "key" and "sig" only as query parameters (?key=…, &sig=…): an add-on's
//   "key" is its name;
// - "Bearer <token>" anywhere, "Basic <credential>" when the credential is
//   base64 rather than a word ("Basic settings" stays);
// - JSON web tokens (eyJ….….…) anywhere;
// - the user-info of an address (scheme://user:password@host).
// Names that only contain a secret word stay (passport, tokenizer,
// max_tokens). Text without secrets comes back unchanged, as the same
// shared string. Thread-safe.
class ZLogMasking {
public:
    static inline const QString kMask = QStringLiteral("••••••");
    static QString mask(const QString& text);
};

} // namespace zarvi
