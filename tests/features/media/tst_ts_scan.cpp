// The transport-stream scan: hand-built packets for the rules, and clips that ffmpeg writes at
// test time in five video codecs, whose key packets must be the PES starts ffmpeg marked as
// random access points, and stay so for the codecs with a start-code test when the marks are
// wiped.
#include "features/recording/ts_scan.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// One packet: header, an adaptation field when `adaptation` is set (its bytes after the length
// byte), then the payload, padded with 0xFF.
QByteArray packet(int pid, bool unitStart, const QByteArray &payload, std::optional<QByteArray> adaptation = {},
                  bool withPayload = true) {
    // Byte 1 carries the unit start bit and the top five bits of the 13-bit PID, byte 2 the rest:
    // PID 0x101 with a unit start gives 0x41, 0x01. The continuity counter stays 0 in each packet
    // built here, so these streams can't serve a test that depends on it.
    QByteArray p(4, 0);
    p[0] = char(0x47);
    p[1] = char((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = char(pid & 0xFF);
    // 1 means payload only, 2 adaptation field only, 3 both. An empty but present `adaptation`
    // still counts as a field, of length 0, which is not the same as passing none.
    const int control = adaptation ? (withPayload ? 3 : 2) : 1;
    p[3] = char(control << 4);
    if (adaptation) {
        p.append(char(adaptation->size()));
        p.append(*adaptation);
    }
    p.append(payload);
    // The filler goes behind the payload, not into the adaptation field, so a scan sees it as
    // payload bytes. 0xFF can't form part of a 00 00 01 start code. A payload that is too long is
    // cut without a warning by the return below.
    if (p.size() < kTsPacket)
        p.append(QByteArray(kTsPacket - p.size(), char(0xFF)));
    return p.left(kTsPacket);
}

// The flags byte of an adaptation field with only the random access bit set; `packet` puts the
// length byte, here 1, in front.
QByteArray randomAccess() { return QByteArray(1, char(0x40)); }

// A PAT section (pointer field first) naming these programs as (number, PMT PID).
QByteArray pat(const QList<std::pair<int, int>> &programs) {
    QByteArray s;
    s.append(char(0));  // pointer field
    // The section length counts what follows the length field: five fixed bytes, four per program
    // and four of CRC. Two programs give 5 + 8 + 4 = 17.
    const int length = 5 + 4 * int(programs.size()) + 4;
    s.append(char(0x00));
    s.append(char(0xB0 | (length >> 8)));
    s.append(char(length & 0xFF));
    s.append(QByteArray::fromHex("0001c10000"));
    for (const auto &[number, pid] : programs) {
        s.append(char(number >> 8));
        s.append(char(number & 0xFF));
        // The three bits above the 13-bit PID are reserved and set to one, so a reader has to mask
        // them off: PID 0x100 is written as E1 00.
        s.append(char(0xE0 | (pid >> 8)));
        s.append(char(pid & 0xFF));
    }
    s.append(QByteArray(4, char(0xAA)));  // CRC (not checked)
    return s;
}

// A PMT section naming these streams as (stream type, PID, ES info length).
QByteArray pmt(const QList<std::tuple<int, int, int>> &streams, int declaredExtra = 0) {
    QByteArray entries;
    for (const auto &[type, pid, info] : streams) {
        entries.append(char(type));
        entries.append(char(0xE0 | (pid >> 8)));
        entries.append(char(pid & 0xFF));
        entries.append(char(0xF0 | (info >> 8)));
        entries.append(char(info & 0xFF));
        // The descriptor bytes are filler, but a parser that failed to step over them by the info
        // length would take 0x0A for the next stream type and lose its place in the list.
        entries.append(QByteArray(info, char(0x0A)));
    }
    // Nine fixed bytes (five as in the PAT, two of PCR PID, two of program info length), the
    // entries and the CRC. `declaredExtra` raises only the declared length and adds no bytes, so
    // the section claims to go on beyond what is there.
    const int length = 9 + int(entries.size()) + 4 + declaredExtra;
    QByteArray s;
    s.append(char(0));
    s.append(char(0x02));
    s.append(char(0xB0 | (length >> 8)));
    s.append(char(length & 0xFF));
    s.append(QByteArray::fromHex("0001c10000"));
    s.append(QByteArray::fromHex("e100"));  // PCR PID
    s.append(QByteArray::fromHex("f000"));  // no program info
    s.append(entries);
    s.append(QByteArray(4, char(0xAA)));
    return s;
}

// A PES header of video without optional fields, then these bytes.
QByteArray pes(const QByteArray &es) { return QByteArray::fromHex("000001e0000080000000") .left(9) + es; }

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// The expected head: the PAT packet, then the PMT packet, so `a` is the index of the PAT even
// where it comes later in the stream.
QByteArray head(const QList<QByteArray> &packets, int a, int b) { return packets[a] + packets[b]; }

QByteArray join(const QList<QByteArray> &packets) {
    QByteArray out;
    for (const QByteArray &p : packets)
        out += p;
    return out;
}

}  // namespace

// Qt Test calls each `_data` slot first and then runs the slot of the same name once per row. The
// names and types in `addColumn` and `QFETCH` must match, or the fetch aborts the test. The tests
// share no members, so they can run alone or in any order.
class TestTsScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void syncAt_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("want");
        QByteArray lone(400, 0);
        // With 400 bytes the last 188 start at 212. A sync byte at 300 would have its follower at
        // 488, outside the data, so it is accepted unconfirmed.
        lone[300] = char(0x47);
        QTest::newRow("a lone sync byte in the last packet's length") << lone << 300;
        QByteArray pair(400, 0);
        // Position 188 holds 0, which rules out the sync byte at 0. The one at 5 is confirmed by 5
        // + 188 = 193.
        pair[0] = char(0x47);
        pair[5] = char(0x47);
        pair[193] = char(0x47);
        QTest::newRow("0x47 at 0 without a follower, at 5 and 193") << pair << 5;
        QTest::newRow("none") << QByteArray(400, 1) << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QByteArray early(400, 0);
        // Its follower would be at 288, inside the data, and is 0 there, so it is rejected; 250
        // lies past 212 and needs no follower.
        early[100] = char(0x47);  // not followed, and not in the last 188
        early[250] = char(0x47);
        QTest::newRow("an unfollowed one before the tail") << early << 250;
    }
    void syncAt() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, want);
        QCOMPARE(int(tsSyncAt(bytes)), want);
    }

    // Packets are listed one after another; a broken stretch is skipped by searching again.
    void packetsResync() {
        const QByteArray p = packet(0x100, false, {});
        // Two packets end at 376, ten stray bytes push the next one to 386, and the one after is
        // at 574. The packets at 188 and 574 are listed although stray bytes follow them, so a
        // packet reached in step needs only its own sync byte. The 50 bytes left at the end are
        // too short for a packet.
        const QByteArray bytes = p + p + QByteArray(10, 0x11) + p + p + QByteArray(50, 0x22);
        QList<qsizetype> got;
        ts::packets(bytes, [&](qsizetype pos) {
            got << pos;
            return true;
        });
        QCOMPARE(got, (QList<qsizetype>{0, 188, 386, 574}));
        got.clear();
        // The data is 191 bytes long. Sync bytes at 0, 1 and 2 have followers at 188 to 190, which
        // are 0xFF padding, so the search moves on to the real packet at 3.
        ts::packets(QByteArray(3, 0x47) + p, [&](qsizetype pos) {
            got << pos;
            return true;
        });
        QCOMPARE(got, (QList<qsizetype>{3}));
    }

    void keyTest_data() {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("key");
        const int v = 0x100;
        // H.264 keeps the unit type in the low five bits: 0x09 is the delimiter (9), which decides
        // nothing, and 0x65 is an IDR slice (5), which makes a key. In the next row 0x06 is passed
        // over too and 0x41, an ordinary slice (1), ends the search with no.
        QTest::newRow("H.264 AUD then IDR") << packet(v, true, pes(hex("0000000109f00000016588"))) << 27 << true;
        QTest::newRow("H.264 AUD, SEI, slice") << packet(v, true, pes(hex("0000000109f0000001060500000001419a"))) << 27
                                               << false;
        QTest::newRow("H.264 SPS") << packet(v, true, pes(hex("0000000167640016"))) << 27 << true;
        QTest::newRow("H.264 nothing decided") << packet(v, true, pes(hex("0000000109f000000106"))) << 27 << false;
        // HEVC keeps the type in the six bits after the first: 0x46 is 35, a delimiter, and 0x2A
        // is 21, a CRA picture. Below, 0x40 is a VPS (32), 0x44 a PPS (34) and 0x02 an ordinary
        // picture (1), so a PPS alone doesn't make a key.
        QTest::newRow("HEVC CRA") << packet(v, true, pes(hex("00000001460150000000012a01"))) << 36 << true;
        QTest::newRow("HEVC VPS") << packet(v, true, pes(hex("000000014001"))) << 36 << true;
        QTest::newRow("HEVC PPS then TRAIL_R") << packet(v, true, pes(hex("000000014401000000010201"))) << 36 << false;
        QTest::newRow("MPEG-2 GOP then picture") << packet(v, true, pes(hex("000001b8000800000000010000"))) << 2 << false;
        QTest::newRow("MPEG-2 sequence header") << packet(v, true, pes(hex("000001b314"))) << 2 << true;
        QTest::newRow("MPEG-1 sequence header") << packet(v, true, pes(hex("000001b314"))) << 1 << true;
        // The bytes hold both an MPEG sequence header and an H.264 IDR, either of which would
        // count under its own type. For these types only the random access indicator may decide.
        for (int type : {16, 66, 234}) {
            QTest::newRow(qPrintable(QString("type %1, start codes only").arg(type)))
                << packet(v, true, pes(hex("000001b30000000165"))) << type << false;
            QTest::newRow(qPrintable(QString("type %1, random access").arg(type)))
                << packet(v, true, pes(hex("000001b6")), randomAccess()) << type << true;
        }
        QTest::newRow("random access without payload") << packet(v, true, {}, randomAccess(), false) << 27 << true;
        // With a length of 0 the payload starts at byte 5, and its first byte is 0x40, the same
        // value as the random access flag. Reading the flags without checking the length would
        // report a key.
        QTest::newRow("adaptation of length 0: its flags are not read")
            << packet(v, true, hex("40000001"), QByteArray()) << 27 << false;
        // The flags byte 0x10 has other bits than random access, so the start code test still runs
        // on the payload behind the field.
        QTest::newRow("adaptation without the indicator") << packet(v, true, pes(hex("0000000165")), hex("10")) << 27
                                                          << true;
        // The prefix is 00 00 02 rather than 00 00 01, so the IDR further on must not count.
        QTest::newRow("not a PES start") << packet(v, true, hex("000002e000008000000000000165")) << 27 << false;
        // The header data length is 5 and those five bytes look like an IDR. Only the ordinary
        // slice behind them is elementary stream, so a scan that ignored the length would answer
        // true.
        QTest::newRow("PES header data skipped")
            << packet(v, true, hex("000001e0000080800500000001650000000141")) << 27 << false;
        // A start code cut by the packet's end is not read; the next packet is not looked at.
        QByteArray cut = packet(v, true, pes(hex("0000000109f0")) + QByteArray(160, char(0x55)));
        // The start code fills bytes 185 to 187. `keyTest` puts 0x65 at byte 188, so reading one
        // byte too far would find an IDR.
        cut[185] = 0;
        cut[186] = 0;
        cut[187] = 1;
        QTest::newRow("start code at the packet's end") << cut << 27 << false;
    }
    void keyTest() {
        QFETCH(QByteArray, packet);
        QFETCH(int, type);
        QFETCH(bool, key);
        // The appended 188 bytes make the buffer longer than the packet under test, so a read past
        // its end gives a wrong answer here instead of stopping at the end of the data.
        QCOMPARE(ts::key(packet + QByteArray::fromHex("65") + QByteArray(187, 0), 0, type), key);
    }

    void tables_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QList<qsizetype>>("keys");
        const QByteArray key = packet(0x101, true, pes(hex("0000000165")));
        const QByteArray plain = packet(0x101, true, pes(hex("0000000141")));
        // The same IDR bytes as in `key`, but without the unit start bit they are the middle of a
        // PES packet and must not be listed.
        const QByteArray more = packet(0x101, false, hex("0000000165"));  // no unit start
        const QByteArray audio = packet(0x102, true, pes(hex("0000000165")));
        const QByteArray thePat = packet(0, true, pat({{0, 0x10}, {1, 0x100}}));
        const QByteArray thePmt = packet(0x100, true, pmt({{15, 0x102, 6}, {27, 0x101, 0}}));
        {
            // The video PID is known only from the PMT at index 2, yet the key at index 0 is
            // expected, so the offsets must cover the data before the tables as well.
            const QList<QByteArray> ps{key, thePat, thePmt, plain, more, audio, key};
            QTest::newRow("network entry skipped, audio entry skipped, keys before the tables")
                << join(ps) << true << head(ps, 1, 2) << QList<qsizetype>{0, 6 * 188};
        }
        {
            // The head has the PAT first whatever the order in the stream, hence the indexes 2 and
            // 0.
            const QList<QByteArray> ps{thePmt, key, thePat, key};
            QTest::newRow("the PMT may come first") << join(ps) << true << head(ps, 2, 0) << QList<qsizetype>{188, 564};
        }
        {
            // Program number 0 names the network PID, not a PMT, so the PMT that follows is never
            // tied to a program.
            const QByteArray onlyNetwork = packet(0, true, pat({{0, 0x10}}));
            QTest::newRow("PAT with program 0 only") << join({onlyNetwork, thePmt, key}) << false << QByteArray()
                                                     << QList<qsizetype>{};
            const QList<QByteArray> ps{onlyNetwork, thePat, thePmt, key};
            QTest::newRow("a later PAT counts") << join(ps) << true << head(ps, 1, 2) << QList<qsizetype>{3 * 188};
        }
        {
            // The section declares 9 + 5 + 4 + 200 = 218 bytes, more than one packet can hold.
            // Such a PMT is passed over, not read in part.
            const QByteArray longPmt = packet(0x100, true, pmt({{27, 0x101, 0}}, 200));
            QTest::newRow("PMT continuing into the next packet") << join({thePat, longPmt, key}) << false << QByteArray()
                                                                 << QList<qsizetype>{};
            const QByteArray noVideo = packet(0x100, true, pmt({{15, 0x102, 0}, {3, 0x103, 0}}));
            QTest::newRow("PMT without video") << join({thePat, noVideo, key}) << false << QByteArray()
                                               << QList<qsizetype>{};
            // The head must hold the PMT that named the video, index 2, and not the first one seen
            // on that PID.
            const QList<QByteArray> ps{thePat, noVideo, thePmt, key};
            QTest::newRow("the first PMT naming video") << join(ps) << true << head(ps, 0, 2) << QList<qsizetype>{3 * 188};
        }
        {
            const QByteArray notPmt = packet(0x100, true, pat({{1, 0x100}}));  // table id 0 on the PMT PID
            QTest::newRow("wrong table id") << join({thePat, notPmt, key}) << false << QByteArray() << QList<qsizetype>{};
            QByteArray pointer = pat({{1, 0x100}});
            pointer[0] = char(180);  // points past the packet
            QTest::newRow("pointer past the packet") << join({packet(0, true, pointer), thePmt, key}) << false
                                                     << QByteArray() << QList<qsizetype>{};
        }
        QTest::newRow("no packets") << QByteArray(1000, 0x11) << false << QByteArray() << QList<qsizetype>{};
    }
    void tables() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, found);
        const std::optional<TsKeyframes> got = tsKeyframes(bytes);
        QCOMPARE(got.has_value(), found);
        // Without a result there is no head or offset list to compare, and reading through the
        // empty optional would be undefined.
        if (!found)
            return;
        QFETCH(QByteArray, head);
        QFETCH(QList<qsizetype>, keys);
        QCOMPARE(got->head.size(), 376);
        QCOMPARE(got->head, head);
        QCOMPARE(got->offsets, keys);
    }

    void keyframeStart() {
        const QByteArray thePat = packet(0, true, pat({{1, 0x100}}));
        const QByteArray thePmt = packet(0x100, true, pmt({{27, 0x101, 0}}));
        const QByteArray marked = packet(0x101, true, pes(hex("0000000141")), randomAccess());
        const QByteArray idr = packet(0x101, true, pes(hex("0000000165")));  // no indicator
        {
            // `tsKeyframeStart` goes by the random access indicator only, while `tsKeyframes` also
            // takes start codes. That is why the IDR at 0 is passed over here and the marked
            // packet at 188 wins.
            const QByteArray bytes = join({idr, marked, thePat, thePmt, marked});
            const std::optional<TsKeyframeStart> got = tsKeyframeStart(bytes);
            QVERIFY(got);
            QCOMPARE(int(got->offset), 188);  // before the tables; the start code alone does not count
            QCOMPARE(got->head, thePat + thePmt);
        }
        // One byte in front is enough for no result: this function expects a packet at offset 0
        // and doesn't search for the sync byte as `ts::packets` does.
        QVERIFY(!tsKeyframeStart(QByteArray(1, 0) + join({thePat, thePmt, marked})));  // off the boundary
        QVERIFY(!tsKeyframeStart(join({thePat, thePmt, idr})));
        QVERIFY(!tsKeyframeStart(join({thePat, marked})));  // no PMT
        {
            QByteArray broken = join({thePat, thePmt, idr, marked});
            // Clearing one sync byte costs only that packet; the next is still found at 3 * 188 =
            // 564.
            broken[2 * 188] = 0;  // skipped in the second pass
            const std::optional<TsKeyframeStart> got = tsKeyframeStart(broken);
            QVERIFY(got);
            QCOMPARE(int(got->offset), 3 * 188);
        }
    }

    // Real clips: the key packets are the PES starts ffmpeg marked; without the marks the
    // start-code test finds the same ones for H.264, HEVC and MPEG-2, and MPEG-4 part 2 none.
    void clips_data() {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("startCodes");  // found again with the marks wiped
        QTest::addColumn<bool>("noneWiped");   // none found with the marks wiped
        QTest::newRow("H.264") << "libx264" << true << false;
        QTest::newRow("HEVC") << "libx265" << true << false;
        QTest::newRow("MPEG-2") << "mpeg2video" << true << false;
        // Both flags are false, so once the marks are wiped this row checks only that the tables
        // are still found, not which offsets come back.
        QTest::newRow("MPEG-1") << "mpeg1video" << false << false;
        QTest::newRow("MPEG-4 part 2") << "mpeg4" << false << true;
    }
    void clips() {
        QFETCH(QString, codec);
        QFETCH(bool, startCodes);
        QFETCH(bool, noneWiped);
        // Only a missing ffmpeg skips the row. An ffmpeg without this encoder exits with an error
        // and fails the exit code check below.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("no ffmpeg");
        QTemporaryDir dir;
        const QString path = dir.filePath("clip.ts");
        QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                         "-t", "4", "-c:v", codec, "-g", "25"};
        if (codec == "libx264")
            args << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
        if (codec == "libx265")
            args << "-preset" << "ultrafast" << "-x265-params" << "log-level=error";
        args << "-f" << "mpegts" << path;
        QProcess ff;
        ff.start("ffmpeg", args);
        QVERIFY(ff.waitForFinished(120000));
        QCOMPARE(ff.exitCode(), 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        // The two loops below step by whole packets from 0 and never resynchronise, so they rely
        // on this.
        QCOMPARE(bytes.size() % kTsPacket, 0);

        // The video PID as ffprobe names it, and the marked PES starts, read here by hand.
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=id", "-of",
                                "default=nw=1:nk=1", path});
        QVERIFY(probe.waitForFinished(60000));
        bool ok = false;
        const QString id = QString::fromLatin1(probe.readAllStandardOutput()).split('\n').first().trimmed();
        // The id may come as hexadecimal with 0x or as a plain number; `ok` catches text that is
        // neither.
        const int videoPid = id.startsWith("0x") ? id.mid(2).toInt(&ok, 16) : id.toInt(&ok);
        QVERIFY(ok);
        QList<qsizetype> marked;
        for (qsizetype pos = 0; pos + kTsPacket <= bytes.size(); pos += kTsPacket) {
            const uchar *p = reinterpret_cast<const uchar *>(bytes.constData() + pos);
            const int pid = ((p[1] & 0x1F) << 8) | p[2];
            const int control = (p[3] >> 4) & 3;
            // The length in `p[4]` must be above 0 before the flags in `p[5]` mean anything. This
            // check is written without the scanner's helpers, so a mistake in them can't hide
            // itself.
            if (pid == videoPid && (p[1] & 0x40) && (control == 2 || control == 3) && p[4] > 0 && (p[5] & 0x40))
                marked << pos;
        }
        // Four seconds at 25 frames per second are 100 frames, with key frames at 0, 25, 50 and
        // 75.
        QCOMPARE(marked.size(), 4);  // one per second with -g 25

        const std::optional<TsKeyframes> got = tsKeyframes(bytes);
        QVERIFY(got);
        QCOMPARE(got->offsets, marked);
        QCOMPARE(tsKeyframeStart(bytes)->offset, marked.first());

        for (qsizetype pos = 0; pos + kTsPacket <= bytes.size(); pos += kTsPacket) {
            const int control = (quint8(bytes[pos + 3]) >> 4) & 3;
            // The length check matters more when writing: in a field of length 0, byte 5 belongs
            // to the payload, and clearing a bit there would damage the video. The loop covers all
            // PIDs, as no mark may remain.
            if ((control == 2 || control == 3) && quint8(bytes[pos + 4]) > 0)
                bytes[pos + 5] = char(quint8(bytes[pos + 5]) & ~0x40);
        }
        const std::optional<TsKeyframes> wiped = tsKeyframes(bytes);
        // Wiping touches only adaptation flags, so the PAT and PMT are still found and the result
        // has a value even where its offset list is empty.
        QVERIFY(wiped);
        if (startCodes)
            QCOMPARE(wiped->offsets, marked);
        if (noneWiped)
            QVERIFY(wiped->offsets.isEmpty());
        // No indicator is left, so this holds for each codec, including those whose start codes
        // still give keys above.
        QVERIFY(!tsKeyframeStart(bytes));
    }
};

// Gives the test a `QCoreApplication` without a GUI. The moc file must be included after the class
// because the class with `Q_OBJECT` is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTsScan)
#include "tst_ts_scan.moc"
