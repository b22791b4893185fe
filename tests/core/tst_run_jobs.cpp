// Jobs run at the same time: all of them always finish, and failures come back in job order.
#include "core/run_jobs.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace vexo;

class TstRunJobs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Threaded jobs run at the same time: each waits until all have started (which would time
    // out if they ran one after the other), and job `here` runs on the caller's thread.
    void jobsRunAtTheSameTime() {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> started{0};
        std::atomic<int> metAll{0};
        std::thread::id ranHere;
        auto job = [&](bool isHere) {
            return [&, isHere] {
                if (isHere)
                    ranHere = std::this_thread::get_id();
                ++started;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (started.load() < 3 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (started.load() == 3)
                    ++metAll;
            };
        };
        runJobs({job(false), job(true), job(false)}, true, 1);
        QCOMPARE(metAll.load(), 3);
        QVERIFY(ranHere == caller);

        std::thread::id ran[2];
        runJobs({[&] { ran[0] = std::this_thread::get_id(); }, [&] { ran[1] = std::this_thread::get_id(); }}, false);
        QVERIFY(ran[0] == caller && ran[1] == caller);
    }

    // The earliest failing job's exception comes back, and only once every job is done: the
    // others may still be using what the caller holds.
    void failuresWaitForTheRestAndKeepJobOrder_data() {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<int>("here");
        QTest::newRow("threaded, caller runs the first") << true << 0;
        QTest::newRow("threaded, caller runs the last") << true << 3;
        QTest::newRow("one after the other") << false << 0;
    }
    void failuresWaitForTheRestAndKeepJobOrder() {
        QFETCH(bool, threaded);
        QFETCH(int, here);
        std::atomic<int> finished{0};
        auto slow = [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++finished;
        };
        std::string caught;
        try {
            runJobs({slow, [] { throw std::runtime_error("second"); }, slow, [] { throw std::runtime_error("fourth"); }},
                    threaded, size_t(here));
        } catch (const std::runtime_error &e) {
            caught = e.what();
        }
        QCOMPARE(QString::fromStdString(caught), QStringLiteral("second"));
        QCOMPARE(finished.load(), 2);
    }
};

QTEST_GUILESS_MAIN(TstRunJobs)
#include "tst_run_jobs.moc"
