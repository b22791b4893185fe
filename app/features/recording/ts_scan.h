// Reading MPEG transport streams in place: the first packet start of a chunk, the packets of a
// buffer, the video stream named by the PAT and PMT, and the packets a decoder can start at.
// Nothing here fails on malformed bytes (they give -1, none or no offsets), and every scan is
// linear in the buffer's length.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <optional>
#include <utility>

namespace vexo {

inline constexpr int kTsPacket = 188;

// The first offset holding 0x47 that is followed by another 0x47 one packet later, or that
// lies in the last packet's length of the buffer (a lone sync byte there counts); -1 for none.
qsizetype tsSyncAt(QByteArrayView bytes);

struct TsKeyframes {
    QByteArray head;          // the PAT packet and the PMT packet, 376 bytes
    QList<qsizetype> offsets;  // video packets that begin a key frame, ascending
};
// None without a usable PAT, PMT and video stream.
std::optional<TsKeyframes> tsKeyframes(QByteArrayView bytes);

struct TsKeyframeStart {
    qsizetype offset = 0;
    QByteArray head;
};
// For bytes that begin at a packet boundary: the first video packet marked as a random access
// point (the indicator only, no start-code test), with the head; none otherwise.
std::optional<TsKeyframeStart> tsKeyframeStart(QByteArrayView bytes);

// The pieces the scans are made of, open for tests.
namespace ts {

// Calls `each` with every packet offset in order, searching again for a sync byte wherever a
// packet does not begin with one; `each` answers false to stop.
void packets(QByteArrayView bytes, const std::function<bool(qsizetype)> &each);
// Where the packet's payload starts; -1 for none.
qsizetype payload(QByteArrayView bytes, qsizetype pos);
// The section of `tableId` wholly inside the packet at `pos`: its start and where its CRC
// begins; none when it does not fit in this one packet.
std::optional<std::pair<qsizetype, qsizetype>> section(QByteArrayView bytes, qsizetype pos, int tableId);
// Whether the packet at `pos` (of a stream of `streamType`) begins a key frame.
bool key(QByteArrayView bytes, qsizetype pos, int streamType);
// The PMT PID of a PAT packet, the video PID and stream type of a PMT packet.
std::optional<int> patPmtPid(QByteArrayView bytes, qsizetype pos);
std::optional<std::pair<int, int>> pmtVideo(QByteArrayView bytes, qsizetype pos);
bool isVideoType(int streamType);

}  // namespace ts

}  // namespace vexo
