// handoff-seal [--runs N]: sealing and opening a payload just under the largest blob, next to
// the bare box (crypto_box_easy / crypto_box_open_easy) on the same bytes. Milliseconds per
// call, best and median of the runs.
#include "bench_registry.h"

#include "features/handoff/handoff_crypto.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

struct Figures {
    double best = 0, median = 0;
};

// Sorts its own copy, so the caller's order stays. The list must not be empty, which the floor of
// 5 runs ensures. An even count gives the upper of the two middle values: 30 runs read index 15,
// the 16th smallest.
Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

// A JSON-looking payload of `size` printable bytes.
QByteArray payloadOf(int size) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 {}:,\"";
    QByteArray out(size, ' ');
    // sizeof counts the terminating NUL and bounded() leaves out its upper limit, so the minus 1
    // keeps NUL out of the payload.
    for (int i = 0; i < size; ++i)
        out[i] = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return out;
}

int handoffSeal(int argc, char **argv) {
    int runs = 30;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(5, std::atoi(argv[i + 1]));
    const HandoffKeyPair keys = HandoffKeyPair::generate();
    const QByteArray pub(reinterpret_cast<const char *>(keys.publicKey().data()), 32);
    // The largest payload whose blob still fits.
    int lo = 0, hi = int(kHandoffBlobMaxChars);
    // Binary search that relies on the blob not getting shorter as the payload grows. mid rounds
    // up because lo = mid has to move lo: with lo 4 and hi 5, mid is 5, while rounding down would
    // give 4 again and loop forever.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (sealHandoff(QByteArray(mid, 'x'), pub).size() <= kHandoffBlobMaxChars)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QByteArray payload = payloadOf(lo);
    const QString sample = sealHandoff(payload, pub);

    std::vector<double> seal, open, bareSeal, bareOpen;
    unsigned char nonce[crypto_box_NONCEBYTES];
    unsigned char esk[32], epk[32], rsk[32], rpk[32];
    randombytes_buf(nonce, sizeof nonce);
    randombytes_buf(esk, sizeof esk);
    randombytes_buf(rsk, sizeof rsk);
    crypto_scalarmult_base(epk, esk);
    crypto_scalarmult_base(rpk, rsk);
    // The box is longer than the payload by the authentication tag. Both buffers are allocated
    // once, outside the timed calls, and each run overwrites them.
    QByteArray box(payload.size() + int(crypto_box_MACBYTES), Qt::Uninitialized);
    QByteArray plain(payload.size(), Qt::Uninitialized);
    // Sums up sizes and return codes so that the results of the timed calls are used; a bare open
    // that succeeds adds 0, a failed one -1.
    qint64 check = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const QString blob = sealHandoff(payload, pub);
        seal.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const QByteArray opened = keys.open(blob);
        open.push_back(double(t.nsecsElapsed()) / 1e6);
        check += opened.size() + blob.size();

        t.restart();
        // Sealing with rpk and esk and opening with epk and rsk derive the same shared key, so the
        // open below accepts this box.
        crypto_box_easy(reinterpret_cast<unsigned char *>(box.data()), reinterpret_cast<const unsigned char *>(payload.constData()),
                        (unsigned long long)payload.size(), nonce, rpk, esk);
        bareSeal.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const int rc = crypto_box_open_easy(reinterpret_cast<unsigned char *>(plain.data()), reinterpret_cast<const unsigned char *>(box.constData()),
                                            (unsigned long long)box.size(), nonce, epk, rsk);
        check += rc;
        bareOpen.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const Figures s = figures(seal), o = figures(open), bs = figures(bareSeal), bo = figures(bareOpen);
    // The ratios divide medians, so 1.5 ms against 0.5 ms prints 3.00. The floor of 1e-6 keeps a
    // zero median from dividing by zero.
    std::printf("{\"bench\":\"handoff-seal\",\"payloadBytes\":%d,\"blobChars\":%lld,\"runs\":%d,"
                "\"sealMs\":{\"best\":%.3f,\"median\":%.3f},\"openMs\":{\"best\":%.3f,\"median\":%.3f},"
                "\"bareSealMs\":{\"best\":%.3f,\"median\":%.3f},\"bareOpenMs\":{\"best\":%.3f,\"median\":%.3f},"
                "\"sealRatio\":%.2f,\"openRatio\":%.2f,\"check\":%lld}\n",
                int(payload.size()), (long long)sample.size(), runs, s.best, s.median, o.best, o.median, bs.best, bs.median, bo.best,
                bo.median, s.median / std::max(bs.median, 1e-6), o.median / std::max(bo.median, 1e-6), (long long)check);
    return 0;
}

VEXO_BENCH("handoff-seal", handoffSeal);

}  // namespace
