/*
 * Checks when the program restarts itself to get huge pages for malloc, and with which tunables
 * string. The decision is tested first as a plain function over the kernel's mode text and the
 * current variable, where an empty result means no restart. A helper program then goes through the
 * real restart, and its output is counted and compared.
 */
#include "huge_pages.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace vexo::host;

class TstHugePages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tunables_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("current");  // "-" = unset
        QTest::addColumn<QString>("expected");  // "" = no restart

        const QString madvise = QStringLiteral("always [madvise] never\n");
        // The word in brackets is the active mode. A variable that is unset and one that is empty
        // both give the bare setting, without a leading colon.
        QTest::newRow("madvise, unset") << madvise << "-" << "glibc.malloc.hugetlb=1";
        QTest::newRow("madvise, empty") << madvise << "" << "glibc.malloc.hugetlb=1";
        // Tunables are separated by colons; the new one is appended so that the user's other
        // settings survive.
        QTest::newRow("madvise, others kept")
            << madvise << "glibc.malloc.arena_max=2" << "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1";
        // Any value the user gave wins, even one that turns the feature off.
        QTest::newRow("user chose 0") << madvise << "glibc.malloc.hugetlb=0" << "";
        QTest::newRow("already set, after others")
            << madvise << "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1" << "";
        // The whole name must match. A plain search for the text "glibc.malloc.hugetlb" would find
        // it here and wrongly skip the restart.
        QTest::newRow("similar name is not it") << madvise << "glibc.malloc.hugetlbx=1"
                                                << "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1";
        QTest::newRow("always") << "[always] madvise never" << "-" << "";
        QTest::newRow("never") << "always madvise [never]" << "-" << "";
        QTest::newRow("unreadable") << "" << "-" << "";
    }

    void tunables() {
        QFETCH(QString, mode);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        const QByteArray m = mode.toUtf8();
        const QByteArray c = current.toUtf8();
        // A null pointer stands for an unset variable, as getenv returns it. m and c are named
        // locals because the view and the pointer borrow their bytes during the call.
        const std::string got = hugePageTunables(std::string_view(m.constData(), size_t(m.size())),
                                                 current == QLatin1String("-") ? nullptr : c.constData());
        QCOMPARE(QString::fromStdString(got), expected);
    }

    // The real restart: the probe keeps its arguments, restarts at most once and respects a
    // value the user set.
    void restartsOnce() {
        QFile thp(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
        if (!thp.open(QIODevice::ReadOnly) || !thp.readAll().contains("[madvise]"))
            QSKIP("transparent huge pages are not in madvise mode here");
        const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/huge_page_probe");
        QVERIFY2(QFile::exists(probe), qPrintable(probe));

        auto run = [&](const char *tunables) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Drops a value inherited from the shell, so that run(nullptr) really starts with the
            // variable unset.
            env.remove(QStringLiteral("GLIBC_TUNABLES"));
            if (tunables)
                env.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(tunables));
            p.setProcessEnvironment(env);
            p.start(probe, {QStringLiteral("a b"), QStringLiteral("--tv")});
            // On failure QVERIFY does a bare return, which a lambda returning QString can't
            // contain, hence the inner void lambda. It leaves just that inner lambda, and the
            // output is still read.
            [&] { QVERIFY(p.waitForFinished(60000)); }();
            return QString::fromUtf8(p.readAllStandardOutput());
        };

        const QString restarted = run(nullptr);
        // One "before" per start of main: two means exactly one restart.
        QCOMPARE(restarted.count(QStringLiteral("before ")), 2);
        QVERIFY2(restarted.contains(QStringLiteral("tunables glibc.malloc.hugetlb=1\n")), qPrintable(restarted));
        QVERIFY2(restarted.contains(QStringLiteral("args a b --tv\n")), qPrintable(restarted));

        const QString kept = run("glibc.malloc.hugetlb=0");
        QCOMPARE(kept.count(QStringLiteral("before ")), 1);
        QVERIFY2(kept.contains(QStringLiteral("tunables glibc.malloc.hugetlb=0\n")), qPrintable(kept));
    }
};

// No window is needed, but a QCoreApplication is: applicationDirPath above depends on it.
QTEST_GUILESS_MAIN(TstHugePages)
#include "tst_huge_pages.moc"
