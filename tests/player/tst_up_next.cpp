// Credits detection and the up-next schedule: the engine's chapter list, credits titles in
// several languages, where the card is offered, and the show and hide steps.
#include "player/up_next.h"

#include <QtTest>

using namespace vexo;

namespace {

constexpr qint64 kSec = 1000000;  // microseconds
// The intro at zero is there so that the credits have to be found by title and not by being first.
QList<MediaChapter> credits(qint64 atUs, const QString &title = "Credits") { return {{"Intro", 0}, {title, atUs}}; }

}  // namespace

class TestUpNext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two results must stay apart: text that is no list gives no value at all, while blank text or
    // an empty list is a valid list with no chapters.
    void chapterList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isList");
        QTest::addColumn<QList<MediaChapter>>("chapters");
        QTest::newRow("empty text") << "  " << true << QList<MediaChapter>{};
        QTest::newRow("empty list") << "[]" << true << QList<MediaChapter>{};
        QTest::newRow("not json") << "chapters" << false << QList<MediaChapter>{};
        QTest::newRow("an object") << "{\"time\": 1}" << false << QList<MediaChapter>{};
        QTest::newRow("time as text, title a number")
            << "[{\"time\": \"12.5\", \"title\": 3}]" << true << QList<MediaChapter>{{"", 12500000}};
        // Bad entries are skipped one by one without failing the list. The last time is 1.5
        // microseconds, which rounds to 2.
        QTest::newRow("negative and unreadable skipped")
            << "[{\"time\": -1, \"title\": \"a\"}, {\"time\": \"x\"}, 5, {\"time\": 0.0000015, \"title\": \"b\"}]" << true
            << QList<MediaChapter>{{"b", 2}};
        // The parser does not sort, so code that needs the earliest chapter has to look for it.
        QTest::newRow("order kept") << "[{\"time\": 30, \"title\": \"B\"}, {\"time\": 10, \"title\": \"A\"}]" << true
                                    << QList<MediaChapter>{{"B", 30 * kSec}, {"A", 10 * kSec}};
    }
    void chapterList() {
        QFETCH(QString, text);
        QFETCH(bool, isList);
        QFETCH(QList<MediaChapter>, chapters);
        const auto parsed = parseMpvChapterList(text);
        QCOMPARE(parsed.has_value(), isList);
        if (parsed)
            QCOMPARE(*parsed, chapters);
    }

    void creditsTitles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("credits");
        for (const char *t : {"End Credits", "Ending", "ED", "ED2", "ED 02", "Jeneriği", "KAPANIŞ", "Titoli di coda",
                              "Générique de fin", "Abspann", "Créditos"})
            QTest::newRow(t) << QString::fromUtf8(t) << true;
        // Near misses: the word for credits beside one for opening, mid or post, and "ed" inside a
        // word or before something other than a number.
        for (const char *t : {"Opening Credits", "Post-credits scene", "Mid credits", "Bed", "ED Part",
                              "Credits of the intro", "", "Chapter 12", "Açılış jeneriği"})
            QTest::newRow(t) << QString::fromUtf8(t) << false;
    }
    void creditsTitles() {
        QFETCH(QString, title);
        QFETCH(bool, credits);
        QCOMPARE(isCreditsTitle(title), credits);
    }

    void trigger_data() {
        QTest::addColumn<qint64>("durationUs");
        QTest::addColumn<QList<MediaChapter>>("chapters");
        QTest::addColumn<qint64>("trigger");  // -1: none
        // One hour puts the last quarter at 2700 s. Credits at 3000 s count; at 2400 s they are
        // too early and 20 minutes from the end, so the card falls back to 10 s before the end,
        // 3590 s.
        const qint64 hour = 3600 * kSec;
        QTest::newRow("credits in the last quarter") << hour << credits(3000 * kSec) << 3000 * kSec;
        QTest::newRow("credits neither late nor near the end") << hour << credits(2400 * kSec) << hour - 10 * kSec;
        // At 720 of 1440 s the credits are only halfway in, but being 12 minutes from the end is
        // enough on its own.
        QTest::newRow("24 min episode, credits 12 min before the end")
            << 1440 * kSec << credits(720 * kSec) << 720 * kSec;
        // Credits this close to the end, at 3585 s, are passed over for the usual 3590 s.
        QTest::newRow("credits 15 s before the end") << hour << credits(hour - 15 * kSec) << hour - 10 * kSec;
        QTest::newRow("no credits chapter") << hour << credits(3000 * kSec, "Scene 9") << hour - 10 * kSec;
        QTest::newRow("unsorted: the earliest credits win")
            << hour << QList<MediaChapter>{{"End credits", 3300 * kSec}, {"Credits", 3000 * kSec}} << 3000 * kSec;
        // A length of 20 s gets no card at all; one second more gives 21 - 10 = 11 s.
        QTest::newRow("exactly 20 s") << 20 * kSec << QList<MediaChapter>{} << qint64(-1);
        QTest::newRow("21 s") << 21 * kSec << QList<MediaChapter>{} << 11 * kSec;
    }
    void trigger() {
        QFETCH(qint64, durationUs);
        QFETCH(QList<MediaChapter>, chapters);
        QFETCH(qint64, trigger);
        const auto t = upNextTrigger(durationUs, chapters);
        QCOMPARE(t.value_or(-1), trigger);
    }

    void scheduleSteps() {
        UpNextSchedule s;
        QCOMPARE(s.at(1000, true), UpNextStep::none);  // no trigger yet
        s.cancel();
        QVERIFY(!s.cancelled());  // nothing to cancel without a trigger
        s.update(7200000);        // 2 h, no chapters: 1:59:50
        QCOMPARE(*s.triggerMs(), 7190000);
        QCOMPARE(s.at(7190000, false), UpNextStep::none);  // paused at the trigger
        QCOMPARE(s.at(7190000, true), UpNextStep::show);
        QCOMPARE(s.at(7191000, true), UpNextStep::none);   // once
        // 4 s before the trigger keeps the card, 6 s before hides it, so a small seek back does
        // not make it flicker.
        QCOMPARE(s.at(7186000, true), UpNextStep::none);   // within 5 s before
        QCOMPARE(s.at(7184000, true), UpNextStep::hide);   // seek back more than 5 s
        QCOMPARE(s.at(7190500, true), UpNextStep::show);   // shown again
        // Chapters move the trigger; the flags stay.
        s.update(7200000, QList<MediaChapter>{{"Credits", 6720000000}});
        QCOMPARE(*s.triggerMs(), 6720000);
        QVERIFY(s.shown());
        s.cancel();
        QCOMPARE(s.at(6800000, true), UpNextStep::none);  // dismissed stays away
        // Withdrawing takes back the offer but not the user's dismissal. Only going back more than
        // 5 s before the trigger, as at 6000000, clears that.
        s.withdraw();
        QCOMPARE(s.at(6800000, true), UpNextStep::none);  // still cancelled
        QCOMPARE(s.at(6000000, true), UpNextStep::hide);  // back before it re-arms
        QCOMPARE(s.at(6720000, true), UpNextStep::show);
        s.withdraw();
        QCOMPARE(s.at(6721000, true), UpNextStep::show);  // a withdrawn offer comes again
        s.reset();
        QVERIFY(!s.triggerMs() && s.chapters().isEmpty() && !s.shown());
    }
};

QTEST_MAIN(TestUpNext)
#include "tst_up_next.moc"
