// pbkdf2 [--runs N]: the account-code derivation (PBKDF2-HMAC-SHA256, 60 000 rounds, one
// 32-byte block) next to `openssl kdf` on the same password and salt. openssl's figure has its
// start-up (the same command with one round) taken off, so the two compare the rounds alone.
#include "bench_registry.h"

#include "core/pbkdf2.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Both sides read these three constants, so the keys can only match when the derivations agree.
constexpr int kRounds = 60000;
const char *kPassword = "s3cret-pass";
const char *kSalt = "mudkor-hale-q7|provider.example:8080|anna";

// The key openssl prints ("AB:CD:..."), as lower-case hex; empty on failure.
QString opensslKdf(int rounds, double *ms) {
    // The clock starts before the process does, so the time covers launch, derivation and exit.
    QProcess p;
    QElapsedTimer t;
    t.start();
    // The arguments go to the program without a shell, so the "|" in the salt needs no quoting.
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"), QStringLiteral("-kdfopt"),
             QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"), QStringLiteral("pass:") + QString::fromLatin1(kPassword),
             QStringLiteral("-kdfopt"), QStringLiteral("salt:") + QString::fromLatin1(kSalt), QStringLiteral("-kdfopt"),
             QStringLiteral("iter:%1").arg(rounds), QStringLiteral("PBKDF2")});
    // On failure `ms` is left as it was, so callers must look at the returned key before using the
    // time.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    *ms = double(t.nsecsElapsed()) / 1e6;
    // Turns "AB:CD" and its line end into "abcd", the form in which it is compared with the key
    // from pbkdf2Hex.
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().remove(QLatin1Char(':')).toLower();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int pbkdf2Bench(int argc, char **argv) {
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    std::vector<double> ours, theirs, start;
    QString ourKey, theirKey;
    // Each turn times our derivation, the full openssl command and the one-round command in a row,
    // so a change in machine load touches all three series.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        ourKey = pbkdf2Hex(QString::fromLatin1(kPassword), QString::fromLatin1(kSalt), kRounds);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        double full = 0, one = 0;
        theirKey = opensslKdf(kRounds, &full);
        if (theirKey.isEmpty() || opensslKdf(1, &one).isEmpty()) {
            std::printf("openssl kdf failed\n");
            return 1;
        }
        theirs.push_back(full);
        start.push_back(one);
    }
    // The shortest start-up is taken off every full time: 52 ms with a 40 ms start leaves 12 ms.
    // The floor of 0.001 keeps the ratios below from dividing by zero or a negative number.
    const double startMs = *std::min_element(start.begin(), start.end());
    std::vector<double> rounds;
    for (double v : theirs)
        rounds.push_back(std::max(0.001, v - startMs));
    std::printf("pbkdf2-sha256, %d rounds, %d runs\n", kRounds, runs);
    std::printf("  same key:          %s\n", ourKey == theirKey ? "yes" : "NO");
    std::printf("  ours               best %8.2f ms  median %8.2f ms\n", *std::min_element(ours.begin(), ours.end()), median(ours));
    std::printf("  openssl kdf        best %8.2f ms  median %8.2f ms  (process start %.2f ms)\n",
                *std::min_element(theirs.begin(), theirs.end()), median(theirs), startMs);
    std::printf("  openssl, rounds    best %8.2f ms  median %8.2f ms\n", *std::min_element(rounds.begin(), rounds.end()),
                median(rounds));
    // Above 1 means ours is slower: 24 ms against 12 ms prints 2.00. Best is divided by best and
    // median by median, so the two figures may come from different runs.
    std::printf("  ratio ours/openssl best %.2f  median %.2f\n",
                *std::min_element(ours.begin(), ours.end()) / *std::min_element(rounds.begin(), rounds.end()),
                median(ours) / median(rounds));
    // Only the keys of the last run decide the exit code; a slow result still returns 0.
    return ourKey == theirKey ? 0 : 1;
}

}  // namespace

VEXO_BENCH("pbkdf2", pbkdf2Bench);
