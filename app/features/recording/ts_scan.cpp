/*
 * Finds packet starts, program tables and video key frames in MPEG transport stream bytes. The PAT
 * gives the PID of the PMT, the PMT gives the video PID and stream type, and packets of that PID
 * which start a unit are then tested. One entry point resynchronises over damage and lists the key
 * frames it finds; the other expects packets aligned from byte 0 and returns the first with the
 * random access indicator. Both also return the PAT and PMT packets as a head, which a decoder
 * starting mid-stream needs first. No state is kept between calls.
 */
#include "features/recording/ts_scan.h"

namespace vexo {

namespace {

inline int at(QByteArrayView b, qsizetype i) { return quint8(b[i]); }

inline bool unitStart(QByteArrayView b, qsizetype pos) { return (at(b, pos + 1) & 0x40) != 0; }
// The PID is 13 bits over two bytes, below three flag bits: 0x41 0x00 gives 0x100, or 256.
inline int pidOf(QByteArrayView b, qsizetype pos) { return ((at(b, pos + 1) & 0x1F) << 8) | at(b, pos + 2); }
inline int adaptationControl(QByteArrayView b, qsizetype pos) { return (at(b, pos + 3) >> 4) & 3; }

// Adaptation field present, of nonzero length, with the random access indicator.
bool randomAccess(QByteArrayView b, qsizetype pos) {
    const int control = adaptationControl(b, pos);
    if (control != 2 && control != 3)
        return false;
    // With a field length of zero there is no flags byte, and the byte at pos + 5 would belong to
    // the payload.
    return at(b, pos + 4) != 0 && (at(b, pos + 5) & 0x40) != 0;
}

QByteArray headOf(QByteArrayView b, qsizetype pat, qsizetype pmt) {
    QByteArray head;
    head.reserve(2 * kTsPacket);
    head.append(b.sliced(pat, kTsPacket));
    head.append(b.sliced(pmt, kTsPacket));
    return head;
}

}  // namespace

qsizetype tsSyncAt(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    const char *d = bytes.data();
    for (qsizetype i = 0; i < n; ++i) {
        const void *hit = memchr(d + i, 0x47, size_t(n - i));
        if (!hit)
            return -1;
        i = static_cast<const char *>(hit) - d;
        // 0x47 also occurs inside payloads, so it counts only if another follows one packet later.
        // Too near the end to check, it is accepted unconfirmed: in a 100-byte chunk a 0x47 at 40
        // returns 40.
        if (i + kTsPacket >= n || quint8(d[i + kTsPacket]) == 0x47)
            return i;
    }
    return -1;
}

namespace ts {

void packets(QByteArrayView bytes, const std::function<bool(qsizetype)> &each) {
    qsizetype pos = tsSyncAt(bytes);
    if (pos < 0)
        return;
    // Only whole packets are visited; a partial one at the end is ignored.
    while (pos + kTsPacket <= bytes.size()) {
        if (at(bytes, pos) == 0x47) {
            if (!each(pos))
                return;
            pos += kTsPacket;
            continue;
        }
        // The byte at pos is not 0x47, so next is at least 1 and the loop always advances.
        const qsizetype next = tsSyncAt(bytes.sliced(pos));
        if (next < 0)
            return;
        pos += next;
    }
}

qsizetype payload(QByteArrayView b, qsizetype pos) {
    qsizetype p = -1;
    switch (adaptationControl(b, pos)) {
    case 1:
        p = pos + 4;
        break;
    case 3:
        // The adaptation field's length byte is followed by that many bytes: a length of 7 puts
        // the payload at pos + 12, and 183 leaves none, giving -1.
        p = pos + 5 + at(b, pos + 4);
        break;
    default:
        return -1;
    }
    return p >= pos + kTsPacket ? -1 : p;
}

std::optional<std::pair<qsizetype, qsizetype>> section(QByteArrayView b, qsizetype pos, int tableId) {
    const qsizetype p = payload(b, pos);
    if (p < 0)
        return std::nullopt;
    const qsizetype end = pos + kTsPacket;
    // The payload's first byte is the pointer field, the number of bytes to skip before the
    // section begins.
    const qsizetype t = p + 1 + at(b, p);
    if (t + 3 > end || at(b, t) != tableId)
        return std::nullopt;
    const qsizetype length = ((at(b, t + 1) & 0x0F) << 8) | at(b, t + 2);
    // A section that continues in another packet is refused, not assembled.
    if (t + 3 + length > end)
        return std::nullopt;
    // The second value is where the four CRC bytes begin: a length of 13 makes a section of 16
    // bytes with its CRC at t + 12.
    return std::make_pair(t, t + length - 1);
}

bool isVideoType(int type) {
    // Of these types key() scans the payload only for 1, 2, 27 and 36; the others pass by the
    // random access indicator alone.
    switch (type) {
    case 1:
    case 2:
    case 16:
    case 27:
    case 36:
    case 66:
    case 234:
        return true;
    default:
        return false;
    }
}

std::optional<int> patPmtPid(QByteArrayView b, qsizetype pos) {
    const auto s = section(b, pos, 0);
    if (!s)
        return std::nullopt;
    const auto [t, crc] = *s;
    for (qsizetype e = t + 8; e + 4 <= crc; e += 4) {
        if (at(b, e) == 0 && at(b, e + 1) == 0)
            continue;  // the network PID, not a program
        return ((at(b, e + 2) & 0x1F) << 8) | at(b, e + 3);
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> pmtVideo(QByteArrayView b, qsizetype pos) {
    const auto s = section(b, pos, 2);
    if (!s)
        return std::nullopt;
    const auto [t, crc] = *s;
    if (t + 12 > crc)
        return std::nullopt;
    const qsizetype infoLength = ((at(b, t + 10) & 0x0F) << 8) | at(b, t + 11);
    // Program descriptors of variable length precede the stream entries: an infoLength of 6 puts
    // the first entry at t + 18.
    qsizetype e = t + 12 + infoLength;
    while (e + 5 <= crc) {
        const int type = at(b, e);
        if (isVideoType(type))
            return std::make_pair(((at(b, e + 1) & 0x1F) << 8) | at(b, e + 2), type);
        // An entry is 5 bytes plus its own descriptors. The first video stream in table order
        // wins.
        e += 5 + (((at(b, e + 3) & 0x0F) << 8) | at(b, e + 4));
    }
    return std::nullopt;
}

bool key(QByteArrayView b, qsizetype pos, int streamType) {
    if (randomAccess(b, pos))
        return true;
    const qsizetype p = payload(b, pos);
    const qsizetype end = pos + kTsPacket;
    if (p < 0 || p + 9 > end)
        return false;
    if (at(b, p) != 0 || at(b, p + 1) != 0 || at(b, p + 2) != 1)
        return false;  // not the start of a PES packet
    if (streamType != 27 && streamType != 36 && streamType != 1 && streamType != 2)
        return false;
    // Byte p + 8 holds the length of the optional PES header, so 5 starts the scan at p + 14. The
    // scan stays within this packet; a start code further on is not seen.
    for (qsizetype i = p + 9 + at(b, p + 8); i + 4 <= end; ++i) {
        if (at(b, i) != 0 || at(b, i + 1) != 0 || at(b, i + 2) != 1)
            continue;
        const int c = at(b, i + 3);
        if (streamType == 27) {
            // 0x65 gives 5, a key frame, and 0x41 gives 1, which ends the search. Other unit types
            // decide nothing and the scan goes on.
            const int nal = c & 0x1F;
            if (nal == 5 || nal == 7)
                return true;
            if (nal == 1)
                return false;
        } else if (streamType == 36) {
            // The type sits one bit higher here: 0x26 gives 19, a key frame, and 0x02 gives 1,
            // which is not.
            const int nal = (c >> 1) & 0x3F;
            if ((nal >= 16 && nal <= 21) || nal == 32 || nal == 33)
                return true;
            if (nal <= 15)
                return false;
        } else {
            // A sequence header marks a key frame; a picture start code reached before one does
            // not.
            if (c == 0xB3)
                return true;
            if (c == 0x00)
                return false;
        }
    }
    return false;
}

}  // namespace ts

std::optional<TsKeyframes> tsKeyframes(QByteArrayView bytes) {
    qsizetype pat = -1;
    int pmtPid = -1;
    ts::packets(bytes, [&](qsizetype pos) {
        if (pidOf(bytes, pos) != 0 || !unitStart(bytes, pos))
            return true;
        if (const std::optional<int> pid = ts::patPmtPid(bytes, pos)) {
            pat = pos;
            pmtPid = *pid;
            return false;
        }
        return true;
    });
    if (pat < 0)
        return std::nullopt;
    qsizetype pmt = -1;
    int videoPid = -1, videoType = 0;
    // Each pass starts again from the beginning, so a PMT lying before the PAT is found, as are
    // key frames before either.
    ts::packets(bytes, [&](qsizetype pos) {
        if (pidOf(bytes, pos) != pmtPid || !unitStart(bytes, pos))
            return true;
        if (const auto video = ts::pmtVideo(bytes, pos)) {
            pmt = pos;
            videoPid = video->first;
            videoType = video->second;
            return false;
        }
        return true;
    });
    if (pmt < 0)
        return std::nullopt;
    TsKeyframes out;
    out.head = headOf(bytes, pat, pmt);
    ts::packets(bytes, [&](qsizetype pos) {
        if (pidOf(bytes, pos) == videoPid && unitStart(bytes, pos) && ts::key(bytes, pos, videoType))
            out.offsets.append(pos);
        return true;
    });
    // Once the tables are known a result is returned even with no offsets; none means that a table
    // was not found.
    return out;
}

std::optional<TsKeyframeStart> tsKeyframeStart(QByteArrayView bytes) {
    qsizetype pat = -1, pmt = -1;
    int pmtPid = -1, videoPid = -1;
    for (qsizetype pos = 0; pos + kTsPacket <= bytes.size() && (pat < 0 || pmt < 0); pos += kTsPacket) {
        // Until both tables are found, one misaligned packet ends the search; there is no
        // resynchronising here.
        if (at(bytes, pos) != 0x47)
            return std::nullopt;
        if (!unitStart(bytes, pos))
            continue;
        const int pid = pidOf(bytes, pos);
        if (pat < 0 && pid == 0) {
            if (const std::optional<int> p = ts::patPmtPid(bytes, pos)) {
                pat = pos;
                pmtPid = *p;
            }
        } else if (pat >= 0 && pmt < 0 && pid == pmtPid) {
            if (const auto video = ts::pmtVideo(bytes, pos)) {
                pmt = pos;
                videoPid = video->first;
            }
        }
    }
    if (pat < 0 || pmt < 0)
        return std::nullopt;
    // Starts over at byte 0, so a key frame ahead of the tables still counts. Packets without a
    // sync byte are stepped over at the same stride.
    for (qsizetype pos = 0; pos + kTsPacket <= bytes.size(); pos += kTsPacket) {
        if (at(bytes, pos) != 0x47)
            continue;
        if (pidOf(bytes, pos) == videoPid && unitStart(bytes, pos) && randomAccess(bytes, pos))
            return TsKeyframeStart{pos, headOf(bytes, pat, pmt)};
    }
    return std::nullopt;
}

}  // namespace vexo
