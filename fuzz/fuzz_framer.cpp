// The line framer of the socket transport: any bytes, cut into reads at any points, must come
// out as the same lines as the whole stream split at LF, CR and CRLF, one character per byte;
// a line longer than the cap (made small here so that inputs reach it) is dropped whole.
#include "support.h"

#include "runtime/ipc_desktop_linux.h"

#include <QList>

namespace {
// Lines longer than the cap are dropped whole.
QList<QByteArray> referenceLines(const QByteArray& stream, qsizetype cap) {
    QList<QByteArray> lines;
    QByteArray current;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        const char c = stream[i];
        if (c == '\r' || c == '\n') {
            if (current.size() <= cap)
                lines << current;
            current.clear();
            if (c == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty() && current.size() <= cap)
        lines << current;
    return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInit();
    if (size < 1)
        return 0;
    // The first byte chooses where the stream is cut into reads and the line cap; the rest is
    // the stream.
    uint32_t state = data[0] | 0x100u;
    const QByteArray stream = fuzzBytes(data + 1, size - 1);

    QList<QString> got;
    const qsizetype cap = 8 + (data[0] >> 2);
    IPCTransportLinux transport(QStringLiteral("/nonexistent"));
    transport.setMaxLineBytes(cap);
    transport.onReceive([&got](const QString& line) { got << line; });
    qsizetype pos = 0;
    while (pos < stream.size()) {
        state = state * 1103515245u + 12345u;
        const qsizetype len = qsizetype((state >> 16) % 9) + ((data[0] & 1) ? 0 : 1);
        transport.receiveBytes(stream.mid(pos, len));
        pos += len;
    }
    transport.receiveEnd();

    const QList<QByteArray> expected = referenceLines(stream, cap);
    FUZZ_CHECK(got.size() == expected.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        FUZZ_CHECK(got[i] == QString::fromLatin1(expected[i]));
    return 0;
}
