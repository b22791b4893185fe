/*
 * Walks a ZIP held in memory from one local header to the next and returns the entries whose names
 * end in a subtitle extension. Each step needs the length of the entry's data, which comes from
 * the header or, when the header leaves it to a descriptor, from a scan for the next signature.
 * Deflated entries go through inflateRaw and others are copied as they are, both held to what the
 * two caps still allow. The walk ends without an error at the first bytes that are not a local
 * header, so a broken archive still gives what was read before that point.
 */
#include "features/subtitles/subtitle_zip.h"

#include <QRegularExpression>
#include <QtEndian>

#include <zlib.h>

#include <optional>

namespace vexo {

namespace {

quint32 u32(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint16>(b.constData() + at); }

constexpr quint32 kLocal = 0x04034B50;
constexpr quint32 kCentral = 0x02014B50;
constexpr quint32 kDescriptor = 0x08074B50;

// Raw deflate; none when the data is damaged or inflates beyond `cap` (then `over` is set).
std::optional<QByteArray> inflateRaw(const char *data, qint64 size, qint64 cap, bool *over)
{
    z_stream zs{};
    // Negative window bits tell zlib to expect bare deflate data without its own header and
    // checksum, which is how a ZIP stores it.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[64 * 1024];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = uInt(size);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        const qint64 produced = qint64(sizeof buffer) - zs.avail_out;
        // Tested before the append, so the output never grows past the cap, however far the data
        // would inflate.
        if (out.size() + produced > cap) {
            *over = true;
            inflateEnd(&zs);
            return std::nullopt;
        }
        out.append(buffer, produced);
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0) {  // data ended before the stream did
            inflateEnd(&zs);
            return std::nullopt;
        }
    }
    inflateEnd(&zs);
    return out;
}

}  // namespace

QList<QPair<QString, QByteArray>> unzipSubtitles(const QByteArray &archive, SubtitleZipLimits limits)
{
    static const QRegularExpression subtitleName(QStringLiteral("\\.(srt|ass|ssa|vtt|sub|smi)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QList<QPair<QString, QByteArray>> out;
    const qint64 end = archive.size();
    qint64 total = 0;
    qint64 p = 0;
    // The fixed part of a local header is 30 bytes; u32 and u16 check no bounds, so this keeps the
    // reads below inside the archive.
    while (p + 30 <= end) {
        if (u32(archive, p) != kLocal)
            break;
        const quint16 flags = u16(archive, p + 6);
        const quint16 method = u16(archive, p + 8);
        const qint64 compressed = u32(archive, p + 18);
        const qint64 nameLength = u16(archive, p + 26);
        const qint64 extraLength = u16(archive, p + 28);
        if (p + 30 + nameLength > end)
            break;
        const QByteArray rawName = archive.mid(p + 30, nameLength);
        const QString name = (flags & 0x0800) ? QString::fromUtf8(rawName) : QString::fromLatin1(rawName);
        const qint64 d = std::min(end, p + 30 + nameLength + extraLength);
        qint64 length = compressed;
        if ((flags & 0x0008) && compressed == 0) {
            // The size is only in the descriptor after the data: run to the next signature.
            qint64 next = -1;
            for (qint64 i = d; i + 4 <= end; ++i) {
                const quint32 sig = u32(archive, i);
                if (sig == kCentral || sig == kLocal || sig == kDescriptor) {
                    next = i;
                    break;
                }
            }
            length = (next >= 0 ? next : std::max(d, end - 3)) - d;
        }
        length = std::min(length, end - d);
        if (name.contains(subtitleName) && !name.startsWith(QStringLiteral("__MACOSX"))) {
            // Whichever cap is nearer. With the default limits and 24 MB taken, 6 MB are left: a 7
            // MB entry then ends the walk, while an 11 MB entry at the start is only left out.
            const qint64 room = std::min(limits.entryBytes, limits.totalBytes - total);
            std::optional<QByteArray> bytes;
            bool over = false;
            if (method == 8)
                bytes = inflateRaw(archive.constData() + d, length, room, &over);
            else if (length <= room)
                bytes = archive.mid(d, length);
            else
                over = true;
            if (bytes) {
                total += bytes->size();
                out.append({name, *bytes});
            } else if (over && room < limits.entryBytes) {
                break;  // the archive as a whole is past its cap
            }
        }
        p = d + length;
        // A descriptor with its signature takes 16 bytes: signature, checksum and the two sizes.
        if ((flags & 0x0008) && p + 4 <= end && u32(archive, p) == kDescriptor)
            p += 16;
    }
    return out;
}

}  // namespace vexo
