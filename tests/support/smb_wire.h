// Wire pieces for tests of the SMB2 client: NTLM messages, directory entries, NetrShareEnum
// answer stubs and RPC fragments, built the way a server sends them.
#pragma once

#include "features/media/smb/smb_client.h"

#include <QList>
#include <QString>

namespace vexo::test {

inline QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// One field descriptor (length, offset) of an NTLM message.
inline QByteArray fieldOf(const QByteArray &message, int index) {
    const int at = 12 + 8 * index;
    const quint16 len = smb::u16(message, at);
    const quint32 off = smb::u32(message, at + 4);
    return message.mid(off, len);
}

// A CHALLENGE message with the given server challenge and target information.
inline QByteArray challengeMessage(const QByteArray &serverChallenge, const QByteArray &targetInfo) {
    SmbWriter w;
    w.bytes(QByteArray("NTLMSSP\0", 8)).u32(2).u16(0).u16(0).u32(48).u32(0xE2898215).bytes(serverChallenge).u64(0);
    w.u16(quint16(targetInfo.size())).u16(quint16(targetInfo.size())).u32(48).bytes(targetInfo);
    return w.data();
}

// One FILE_ID_BOTH_DIR_INFORMATION entry; `next` is its NextEntryOffset (0: the last).
inline QByteArray dirEntry(const QString &name, quint32 attributes, quint64 size, qint64 lastWrite, quint32 next = 0) {
    const QByteArray n = SmbClient::utf16(name);
    SmbWriter w;
    w.u32(next).u32(0).u64(0).u64(0).u64(quint64(lastWrite)).u64(0).u64(size).u64(size).u32(attributes).u32(quint32(n.size()));
    w.u32(0).u8(0).u8(0).bytes(QByteArray(24, '\0')).u16(0).u64(0).bytes(n);
    return w.data();
}

// Entries joined into one output buffer, each padded to 8 bytes and pointing at the next.
inline QByteArray dirBuffer(const QList<QByteArray> &entries) {
    QByteArray out;
    for (int i = 0; i < entries.size(); ++i) {
        QByteArray e = entries[i];
        while (e.size() % 8 != 0)
            e.append('\0');
        if (i + 1 < entries.size()) {
            const quint32 next = quint32(e.size());
            for (int b = 0; b < 4; ++b)
                e[b] = char((next >> (8 * b)) & 0xff);
        } else {
            e.truncate(entries[i].size());
        }
        out += e;
    }
    return out;
}

struct ShareRecord {
    QString name;  // empty: a null name pointer
    quint32 type = 0;
    QString remark;
    bool hasRemark = true;
};

// One NDR string: maximum count, offset, actual count, the characters with a 0 terminator,
// padded to 4 bytes.
inline void ndrString(SmbWriter &w, const QString &text) {
    const quint32 n = quint32(text.size()) + 1;
    w.u32(n).u32(0).u32(n).bytes(SmbClient::utf16(text)).u16(0);
    while (w.size() % 4 != 0)
        w.u8(0);
}

// The stub of a NetrShareEnum answer at level 1.
inline QByteArray shareStub(const QList<ShareRecord> &shares, std::optional<quint32> resumeHandle = 0, quint32 result = 0) {
    SmbWriter w;
    w.u32(1).u32(1).u32(0x00020000).u32(quint32(shares.size())).u32(0x00020004).u32(quint32(shares.size()));
    quint32 ref = 0x00020008;
    for (const ShareRecord &s : shares)
        w.u32(s.name.isEmpty() ? 0 : ref++).u32(s.type).u32(s.hasRemark ? ref++ : 0);
    for (const ShareRecord &s : shares) {
        if (!s.name.isEmpty())
            ndrString(w, s.name);
        if (s.hasRemark)
            ndrString(w, s.remark);
    }
    w.u32(quint32(shares.size()));
    if (resumeHandle)
        w.u32(ref).u32(*resumeHandle);
    else
        w.u32(0);
    w.u32(result);
    return w.data();
}

// An RPC answer of `type` carrying `stub`, cut into fragments of at most `fragmentStub` stub
// bytes (first and last fragment flags set as a server sets them).
inline QByteArray rpcFragments(const QByteArray &stub, qsizetype fragmentStub = 4256, quint8 type = 2, quint32 callId = 2) {
    QByteArray out;
    qsizetype at = 0;
    do {
        const QByteArray piece = stub.mid(at, fragmentStub);
        quint8 flags = 0;
        if (at == 0)
            flags |= 0x01;
        if (at + piece.size() >= stub.size())
            flags |= 0x02;
        SmbWriter w;
        w.u8(5).u8(0).u8(type).u8(flags).bytes(QByteArrayView("\x10\0\0\0", 4)).u16(quint16(24 + piece.size())).u16(0);
        w.u32(callId).u32(quint32(stub.size() - at)).u16(0).u8(0).u8(0).bytes(piece);
        out += w.data();
        at += piece.size();
    } while (at < stub.size());
    return out;
}

// The bind acknowledgement of a server (its layout past the type byte does not matter here).
inline QByteArray rpcBindAck() {
    SmbWriter w;
    w.u8(5).u8(0).u8(12).u8(3).bytes(QByteArrayView("\x10\0\0\0", 4)).u16(28).u16(0).u32(1);
    w.u16(4280).u16(4280).u32(0x1234).u32(0);
    return w.data();
}

}  // namespace vexo::test
