// Seeded random mutations of answers captured from a real Samba (tests/fixtures/smb), fed to
// every parser the SMB2 client runs on what a server sends: framing, the header, NEGOTIATE,
// the NTLM challenge, CREATE, READ, directory entries, pipe outputs, RPC fragments and share
// lists. Built with AddressSanitizer and UndefinedBehaviorSanitizer: a read past a buffer or an
// overflow aborts the run; a malformed answer may only end as an SmbException.
#include "features/media/smb/smb_client.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

using namespace vexo;

namespace {

constexpr int kRoundsPerSeed = 2500;

struct Seed {
    QString label;
    QByteArray frame;  // one whole SMB2 message without its 4-byte prefix
};

QList<Seed> loadSeeds() {
    QList<Seed> out;
    QFile f(QStringLiteral(VEXO_SOURCE_DIR "/tests/fixtures/smb/samba_answers.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.indexOf(' ');
        out.append({QString::fromLatin1(line.left(space)), QByteArray::fromHex(line.mid(space + 1))});
    }
    return out;
}

quint32 interesting(QRandomGenerator &rng, qsizetype size) {
    const quint32 values[] = {0, 1, 2, 7, 8, 63, 64, 65, 0x7f, 0x80, 0xff, 0x100, 0xffff, 0x10000, 0x7fffffff,
                              0x80000000, 0xffffffff, quint32(size), quint32(size + 1), quint32(size - 1)};
    return values[rng.bounded(int(std::size(values)))];
}

QByteArray mutate(QByteArray b, QRandomGenerator &rng) {
    const int steps = 1 + rng.bounded(4);
    for (int i = 0; i < steps; ++i) {
        const qsizetype n = b.size();
        switch (rng.bounded(7)) {
        case 0:
            if (n > 0) {
                const qsizetype at = rng.bounded(int(n));
                b[at] = char(b[at] ^ char(1 << rng.bounded(8)));
            }
            break;
        case 1:
            if (n > 0)
                b[rng.bounded(int(n))] = char(rng.bounded(256));
            break;
        case 2:
        case 3: {
            // A length, offset or count field set to an edge value.
            if (n < 2)
                break;
            const quint32 v = interesting(rng, n);
            const int width = rng.bounded(2) ? 4 : 2;
            const qsizetype at = rng.bounded(int(n - 1));
            for (int k = 0; k < width && at + k < n; ++k)
                b[at + k] = char((v >> (8 * k)) & 0xff);
            break;
        }
        case 4:
            b.truncate(rng.bounded(int(n) + 1));
            break;
        case 5: {
            QByteArray extra(1 + rng.bounded(16), Qt::Uninitialized);
            for (char &c : extra)
                c = char(rng.bounded(256));
            b.insert(rng.bounded(int(n) + 1), extra);
            break;
        }
        case 6:
            if (n > 0) {
                const qsizetype at = rng.bounded(int(n));
                b.remove(at, 1 + rng.bounded(int(std::min<qsizetype>(32, n - at))));
            }
            break;
        }
    }
    return b;
}

// Runs `f`; an SmbException is an accepted outcome for a broken answer.
template <typename F>
void tolerate(F &&f) {
    try {
        f();
    } catch (const SmbException &) {
    }
}

Smb2Message messageOf(const QByteArray &frame) {
    std::optional<Smb2Message> m = SmbClient::parseMessage(frame);
    if (m)
        return *m;
    Smb2Message empty;
    empty.frame = QByteArray(64, '\0');
    return empty;
}

// Every parser that reads an answer of this command, on one (possibly broken) frame.
void parseAnswer(quint16 command, const QByteArray &frame) {
    const std::optional<Smb2Message> m = SmbClient::parseMessage(frame);
    if (!m)
        return;
    const QByteArrayView body = m->body();
    switch (command) {
    case SmbClient::negotiate:
        tolerate([&] { SmbClient::parseNegotiate(body); });
        break;
    case SmbClient::sessionSetup:
        tolerate([&] {
            const QByteArray challenge = SmbClient::extractChallenge(body);
            if (!challenge.isEmpty())
                SmbClient::buildType3(challenge, QStringLiteral("vexo"), {}, QStringLiteral("pw"), QByteArray(8, 'c'),
                                      QByteArray(16, 'k'), 1);
        });
        break;
    case SmbClient::create:
        tolerate([&] {
            SmbClient::createEndOfFile(body);
            SmbClient::createFileId(body);
        });
        break;
    case SmbClient::read:
        tolerate([&] { SmbClient::readData(*m); });
        break;
    case SmbClient::queryDirectory:
        tolerate([&] { SmbClient::parseDirectoryInfo(SmbClient::queryDirectoryBuffer(body)); });
        break;
    case SmbClient::ioctl:
        tolerate([&] {
            const SmbClient::RpcAnswer a = SmbClient::parseRpcAnswer(SmbClient::ioctlOutput(body));
            SmbClient::parseSharePage(a.stub);
        });
        break;
    default:
        break;
    }
}

// The inner layer of an answer (directory buffer, RPC bytes), to mutate on its own: a mutation
// of the whole frame rarely reaches deep into a well-formed inner structure.
QByteArray innerOf(quint16 command, const QByteArray &frame) {
    QByteArray out;
    tolerate([&] {
        const Smb2Message m = messageOf(frame);
        if (command == SmbClient::queryDirectory)
            out = SmbClient::queryDirectoryBuffer(m.body()).toByteArray();
        else if (command == SmbClient::ioctl)
            out = SmbClient::ioctlOutput(m.body()).toByteArray();
        else if (command == SmbClient::read)
            out = SmbClient::readData(m).toByteArray();
    });
    return out;
}

}  // namespace

class TestSmbFuzz : public QObject {
    Q_OBJECT

    QList<Seed> m_seeds;

private Q_SLOTS:
    void initTestCase() {
        m_seeds = loadSeeds();
        QVERIFY2(m_seeds.size() >= 8, "the captured answers are missing");
        QSet<quint16> commands;
        for (const Seed &s : m_seeds) {
            QVERIFY2(SmbClient::parseMessage(s.frame), qPrintable(s.label));
            commands << smb::u16(s.frame, 12);
        }
        for (quint16 c : {SmbClient::negotiate, SmbClient::sessionSetup, SmbClient::create, SmbClient::read,
                          SmbClient::queryDirectory, SmbClient::ioctl})
            QVERIFY2(commands.contains(c), qPrintable(QString::number(c)));
    }

    void framesAndAnswers() {
        QRandomGenerator rng(4646);
        for (const Seed &s : m_seeds) {
            const quint16 command = smb::u16(s.frame, 12);
            parseAnswer(command, s.frame);
            for (int round = 0; round < kRoundsPerSeed; ++round)
                parseAnswer(command, mutate(s.frame, rng));
        }
    }

    void innerStructures() {
        QRandomGenerator rng(4747);
        int deep = 0;
        for (const Seed &s : m_seeds) {
            const quint16 command = smb::u16(s.frame, 12);
            const QByteArray inner = innerOf(command, s.frame);
            if (inner.isEmpty())
                continue;
            ++deep;
            for (int round = 0; round < kRoundsPerSeed; ++round) {
                const QByteArray bytes = mutate(inner, rng);
                if (command == SmbClient::queryDirectory)
                    tolerate([&] { SmbClient::parseDirectoryInfo(bytes); });
                else if (command == SmbClient::ioctl || command == SmbClient::read)
                    tolerate([&] {
                        const SmbClient::RpcAnswer a = SmbClient::parseRpcAnswer(bytes);
                        SmbClient::parseSharePage(a.stub);
                        // The stub on its own, beyond what fragment checks let through.
                        SmbClient::parseShareEnum(mutate(a.stub, rng));
                    });
            }
        }
        QVERIFY(deep >= 2);
    }

    // A receive buffer of many mutated frames with random prefixes, cut frame by frame.
    void receiveStream() {
        QRandomGenerator rng(4848);
        for (int round = 0; round < 400; ++round) {
            QByteArray stream;
            for (int i = 0; i < 8; ++i) {
                const QByteArray m = mutate(m_seeds[rng.bounded(int(m_seeds.size()))].frame, rng);
                QByteArray prefix(4, '\0');
                prefix[0] = char(rng.bounded(256));
                prefix[1] = char(m.size() >> 16), prefix[2] = char(m.size() >> 8), prefix[3] = char(m.size());
                if (rng.bounded(8) == 0)
                    prefix[rng.bounded(4)] = char(rng.bounded(256));
                stream += prefix + m;
            }
            stream = mutate(stream, rng);
            QByteArray buffer;
            for (qsizetype at = 0; at < stream.size();) {
                const qsizetype piece = 1 + rng.bounded(3000);
                buffer += stream.mid(at, piece);
                at += piece;
                while (std::optional<QByteArray> frame = SmbClient::takeFrame(buffer))
                    if (std::optional<Smb2Message> m = SmbClient::parseMessage(*frame))
                        parseAnswer(smb::u16(m->frame, 12), m->frame);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSmbFuzz)
#include "smb_fuzz.moc"
