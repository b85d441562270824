#pragma once

#include <QByteArray>
#include <QString>

// One-time codes of RFC 6238 (TOTP over HMAC-SHA1), shared by the substitute service, the
// demo and the tests.

// Decodes RFC 4648 base32 (case-insensitive; spaces, hyphens and '=' padding are skipped).
// Sets *ok to false and returns an empty array on any other character.
QByteArray base32Decode(const QByteArray& text, bool* ok = nullptr);

// RFC 4226 HOTP value of `key` (raw bytes) at `counter`, zero-padded to `digits`.
QString hotpCode(const QByteArray& key, quint64 counter, int digits = 6);

// The TOTP code of a base32 secret at a Unix time: 30-second steps counted from 0.
// An undecodable secret gives an empty string.
QString totpCode(const QByteArray& base32Secret, qint64 unixSeconds, int digits = 6);

// True when `code` is the code of the step of `unixSeconds` or of up to `window` steps
// either side (clock drift between the phone and the service).
bool totpVerify(const QByteArray& base32Secret, const QString& code, qint64 unixSeconds, int window = 1,
                int digits = 6);
