// vexo-bench handoff-codes [--runs N]: what the security codes of a transfer cost a user, in
// milliseconds, best and median:
// - keyCode: the slow hash of a receiver's key alone (Argon2id, 64 MiB, two passes), one thread;
// - receiverShows: a receiver from "start" to its code and key code shown, against the maker's
//   mailbox stand-in behind its TLS front on 127.0.0.1 (the open request runs beside the hash);
// - senderShows: the send page from "Continue" with a typed code to the form with the key code;
// - deliveryCode: the code of one delivery (BLAKE2b), at the receiver's opening of a blob.
#include "bench_registry.h"

#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_crypto.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "ui/transfer/send_to_tv_screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

bool spinFor(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

struct Figures {
    double best = 0;
    double median = 0;
};

Figures figures(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

int handoffCodes(int argc, char **argv) {
    int runs = 7;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(5, std::atoi(argv[i + 1]));
    if (!test::TestCa::trustInProcess()) {
        std::fprintf(stderr, "handoff-codes: no test CA (openssl)\n");
        return 1;
    }

    std::vector<double> keyCode, receiverShows, senderShows, delivery;
    for (int r = 0; r < runs; ++r) {
        const HandoffKeyPair keys = HandoffKeyPair::generate();
        const QByteArray pub(reinterpret_cast<const char *>(keys.publicKey().data()), int(keys.publicKey().size()));
        QElapsedTimer t;
        t.start();
        const QString code = handoffKeyCode(pub);
        keyCode.push_back(msSince(t));
        if (code.size() != 15) {
            std::fprintf(stderr, "handoff-codes: no key code\n");
            return 1;
        }
        const QString blob = sealHandoff(QByteArray(2000, 'x'), pub);
        QString shown;
        t.restart();
        keys.open(blob, &shown);
        delivery.push_back(msSince(t));
    }

    test::MakerFixture maker;
    test::TlsFront front(maker.port());
    if (!front.listen())
        return 1;
    const QString id = QStringLiteral("BENCHCODESTV");
    const QString secret = QStringLiteral("0123456789abcdef0123456789abcdef");
    maker.mailbox.registerDevice(id, secret);
    SendToTvScreen::servicesFactory() = [&](SendToTvScreen *) {
        SendToTvScreen::Services s;
        s.api = QUrl(front.baseUrl());
        return s;
    };
    for (int r = 0; r < runs; ++r) {
        HandoffReceiver::Collaborators c;
        c.base = QUrl(front.baseUrl());
        c.device.id = [id] { return std::optional<QString>(id); };
        c.device.secret = [secret] { return std::optional<QString>(secret); };
        c.device.platform = [] { return QStringLiteral("android-tv"); };
        HandoffReceiver receiver(c);
        QElapsedTimer t;
        t.start();
        receiver.start();
        if (!spinFor([&] { return receiver.stage() != HandoffStage::opening; }, 20000) || receiver.stage() != HandoffStage::waiting ||
            receiver.keyCode().isEmpty()) {
            std::fprintf(stderr, "handoff-codes: no session\n");
            return 1;
        }
        receiverShows.push_back(msSince(t));

        SendToTvScreen screen;
        screen.open();
        screen.editCode(receiver.codeText());
        t.restart();
        screen.submitCode();
        if (!spinFor([&] { return screen.step() != SendToTvScreen::Step::loading && screen.step() != SendToTvScreen::Step::connect; }, 20000) ||
            screen.keyCode() != receiver.keyCode()) {
            std::fprintf(stderr, "handoff-codes: the form shows no code (%s)\n", qPrintable(screen.errorText()));
            return 1;
        }
        senderShows.push_back(msSince(t));
        screen.close();
        receiver.dispose();
    }
    const Figures k = figures(keyCode), rx = figures(receiverShows), tx = figures(senderShows), d = figures(delivery);
    std::printf("{\"bench\":\"handoff-codes\",\"runs\":%d,\"keyCodeMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"receiverShowsMs\":{\"best\":%.1f,\"median\":%.1f},\"senderShowsMs\":{\"best\":%.1f,\"median\":%.1f},"
                "\"openWithDeliveryCodeMs\":{\"best\":%.3f,\"median\":%.3f}}\n",
                runs, k.best, k.median, rx.best, rx.median, tx.best, tx.median, d.best, d.median);
    return 0;
}

}  // namespace

VEXO_BENCH("handoff-codes", handoffCodes);
