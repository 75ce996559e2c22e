// Fuzz target of the shared-card frame decoder: received text checked as a
// frame, bytes fed to the frame stream in pieces, bodies split into pairs,
// and frames built from arbitrary payloads read back unchanged.
#include "cardshare/ShareCodec.h"

#include <cstdint>
#include <cstring>

using namespace cardshare;

namespace {
const QString Client = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: {
        ShareFrame f;
        UnpackShareData(Client, fromGbk(bytes), f);
        Share_Decode(Client, QString::fromLatin1(bytes));
        break;
    }
    case 1: {
        // Pieces of lengths taken from the input itself.
        FrameStream s;
        qsizetype at = 0;
        int guard = 0;
        while (at < bytes.size() && ++guard < 10000) {
            const qsizetype len = 1 + static_cast<quint8>(bytes[at]) % 64;
            s.append(bytes.mid(at, len));
            at += len;
            while (s.next(Client)) {}
        }
        break;
    }
    case 2: {
        QStringList names, values;
        TranslateValue(fromGbk(bytes), names, values);
        if (names.size() != values.size()) __builtin_trap();
        break;
    }
    case 3: {
        const QString payload = fromGbk(bytes);
        if (toGbk(payload) != bytes) break; // only payloads GBK carries unchanged
        const QString f = PackShareData(Client, 0, QStringLiteral("CardUse_OK"), Client, payload,
                                        QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        if (f.isEmpty()) break;
        ShareFrame out;
        if (!UnpackShareData(Client, f, out) || out.payload != payload) __builtin_trap();
        FrameStream s;
        s.append(toGbk(f));
        const auto got = s.next(Client);
        if (!got || got->payload != payload) __builtin_trap();
        break;
    }
    }
    return 0;
}
