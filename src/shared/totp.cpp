/*
 * Turns a base32 secret and a Unix time into a short decimal code and checks a given code against
 * it. totpVerify asks totpCode for the code of one time step after another; totpCode gets the raw
 * key from base32Decode and passes it with the step number to hotpCode, which does the HMAC and
 * the truncation. Nothing is kept between calls.
 */
#include "shared/totp.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

namespace {
constexpr qint64 kStepSeconds = 30;

int base32Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}
} // namespace

QByteArray base32Decode(const QByteArray& text, bool* ok) {
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == ' ' || c == '-' || c == '=')
            continue;
        const int v = base32Value(c);
        if (v < 0) {
            if (ok)
                *ok = false;
            return {};
        }
        // At most 7 bits are left over from earlier characters, so 12 bits matter at once; older
        // ones shift out of the unsigned word or are masked off below. Fewer than 8 bits remaining
        // at the end are dropped.
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xff));
        }
    }
    if (ok)
        *ok = true;
    return out;
}

QString hotpCode(const QByteArray& key, quint64 counter, int digits) {
    char message[8];
    qToBigEndian(counter, message);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(QByteArray(message, 8), key, QCryptographicHash::Sha1);
    // Dynamic truncation (RFC 4226, 5.3).
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    // The offset is 0 to 15, so the last byte read is at most index 18 of the 20-byte digest.
    // Going through quint8 prevents sign extension, and 0x7f keeps the value within 31 bits.
    const quint32 binary = (quint32(quint8(mac.at(offset)) & 0x7f) << 24) |
                           (quint32(quint8(mac.at(offset + 1))) << 16) |
                           (quint32(quint8(mac.at(offset + 2))) << 8) | quint32(quint8(mac.at(offset + 3)));
    // 64 bits wide because 10 digits already need 10^10, which exceeds 32 bits.
    quint64 modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    return QString::number(binary % modulus).rightJustified(digits, QLatin1Char('0'));
}

QString totpCode(const QByteArray& base32Secret, qint64 unixSeconds, int digits) {
    bool ok = false;
    const QByteArray key = base32Decode(base32Secret, &ok);
    if (!ok || key.isEmpty() || unixSeconds < 0)
        return {};
    return hotpCode(key, quint64(unixSeconds / kStepSeconds), digits);
}

bool totpVerify(const QByteArray& base32Secret, const QString& code, qint64 unixSeconds, int window,
                int digits) {
    if (code.size() != digits)
        return false;
    for (int delta = -window; delta <= window; ++delta) {
        // With window 1 and time 59 the times tried are 29, 59 and 89, that is steps 0, 1 and 2.
        const qint64 t = unixSeconds + delta * kStepSeconds;
        if (t < 0)
            continue;
        const QString expected = totpCode(base32Secret, t, digits);
        if (!expected.isEmpty() && expected == code)
            return true;
    }
    return false;
}
