// The live guide: now and next from short guide answers of both source kinds (titles decoded
// only when they are Base64 of text), the controls' line, the schedule rows with "Now" and the
// reminder bells, and the width of the time column.
#include "data/stores/user_store.h"
#include "l10n/app_localizations.h"
#include "player/live_guide.h"
#include "player_test_util.h"
#include "support/test_support.h"
#include "ui/player/player_guide_model.h"
#include "ui/widgets/feedback.h"

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo;

namespace {

// Encodes the UTF-8 bytes, so letters such as ç and Ö survive the round trip. Latin-1 is enough
// for the result because Base64 output is plain ASCII.
QString b64(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// Gives every entry the same start time, so a row built from two of these can tell now from next
// only by position.
Json entry(const QString &title) { return Json{{"title", title.toStdString()}, {"start", "2026-01-01 20:00:00"}}; }

// Local time on one fixed day. The reminders, the programmes and the "now" of a test all go
// through here, so their comparisons hold in whatever time zone the machine uses.
QDateTime at(int h, int m) { return QDateTime(QDate(2026, 1, 1), QTime(h, m)); }

}  // namespace

class TestLiveGuide : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nowNext_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("any");
        QTest::addColumn<QString>("now");
        // The dash keeps "no next entry" apart from a next entry whose title is empty, since
        // nowNext() compares next.value_or("-").
        QTest::addColumn<QString>("next");  // "-" for none
        // Starts from an explicit array and appends, so a single entry still becomes a list of one
        // and is not merged into its parent.
        const auto listing = [](const QList<Json> &entries) {
            Json list = Json::array();
            for (const Json &e : entries)
                list.push_back(e);
            return list;
        };
        const Json two = listing({entry(b64("Haberler")), entry(b64("Maç Önü"))});
        QTest::newRow("xtream, two entries") << QString::fromStdString(Json{{"epg_listings", two}}.dump()) << true
                                             << "Haberler" << QString::fromUtf8("Maç Önü");
        // The same two entries without the epg_listings wrapper: a bare array at the top level
        // must give the same titles.
        QTest::newRow("the guide index's list form") << QString::fromStdString(two.dump()) << true << "Haberler"
                                                     << QString::fromUtf8("Maç Önü");
        QTest::newRow("one entry sets only now")
            << QString::fromStdString(Json{{"epg_listings", listing({entry(b64("Film Gecesi"))})}}.dump()) << true
            << "Film Gecesi" << "-";
        // Four letters of the Base64 alphabet decode without an error, so decodability alone
        // proves nothing. "Film" gives the bytes 16 29 66 in hex, which start with a control
        // character, but "Kids" gives 2A 27 6C, which is printable. Both must come back as
        // written.
        QTest::newRow("plain titles that are valid Base64 stay")
            << QString::fromStdString(Json{{"epg_listings", listing({entry("Kids"), entry("Film")})}}.dump()) << true
            << "Kids" << "Film";
        QTest::newRow("plain title with spaces") << QString::fromStdString(listing({entry("Evening News")}).dump())
                                                 << true << "Evening News" << "-";
        // The first entry starts 100000 seconds after the second, yet it is the one reported as
        // now. Sorting by time inside nowNextTitles would swap the two titles and fail this row.
        QTest::newRow("the order given, not the times")
            << QString::fromStdString(
                   listing({Json{{"title", b64("Later").toStdString()}, {"start_timestamp", "1767300000"}},
                            Json{{"title", b64("Earlier").toStdString()}, {"start_timestamp", "1767200000"}}})
                       .dump())
            << true << "Later" << "Earlier";
        QTest::newRow("no entries") << QString::fromStdString(Json{{"epg_listings", Json::array()}}.dump()) << false
                                    << "" << "-";
        QTest::newRow("no listings") << "{}" << false << "" << "-";
        // "any" tells whether there are entries, not whether they have titles: an entry without
        // one gives true with an empty now, while the empty list above gives false.
        QTest::newRow("an entry without a title") << "[{\"start\":\"x\"}]" << true << "" << "-";
    }
    void nowNext() {
        QFETCH(QString, json);
        QFETCH(bool, any);
        QFETCH(QString, now);
        QFETCH(QString, next);
        const NowNext got = nowNextTitles(Json::parse(json.toStdString()));
        QCOMPARE(got.any, any);
        QCOMPARE(got.now, now);
        QCOMPARE(got.next.value_or("-"), next);
    }

    // The next part depends on the now part. An empty next drops the separator along with its
    // label, and an empty now empties the whole line, even when a next title is known.
    void theControlsLine() {
        QCOMPARE(nowNextText("News", "Sport", false), QString::fromUtf8("Now: News  •  Next: Sport"));
        QCOMPARE(nowNextText("News", "", false), QString("Now: News"));
        QCOMPARE(nowNextText("Haber", "Spor", true), QString::fromUtf8("Şimdi: Haber  •  Sonra: Spor"));
        QCOMPARE(nowNextText("", "Spor", true), QString());
    }

    // Runs reminders from a real store through reminderStarts into guideRows. The start time in
    // milliseconds is the link between them: a row gets its bell when its own start is in the set
    // collected for this channel.
    void scheduleRows() {
        QTemporaryDir dir;
        UserStore store(dir.filePath("user.json"));
        QVERIFY(test::await(store.load()));
        const QString key = "live:news";
        store.addReminder(Json{{"id", 1}, {"ch", key.toStdString()}, {"s", at(21, 0).toMSecsSinceEpoch()}});
        store.addReminder(Json{{"id", 2}, {"ch", "live:other"}, {"s", at(22, 0).toMSecsSinceEpoch()}});
        // The one that runs has a reminder too: it still shows "Now", not a bell.
        store.addReminder(Json{{"id", 3}, {"ch", key.toStdString()}, {"s", at(20, 0).toMSecsSinceEpoch()}});
        // The last programme ends at the moment it starts, to reach the case without a usable
        // length. It also shares its 22:00 start with the other channel's reminder.
        const std::vector<EpgProgram> programs{{"Evening News", at(20, 0), at(21, 0)},
                                               {"Match", at(21, 0), at(22, 45)},
                                               {"Late Film", at(22, 0), at(22, 0)}};
        const QSet<qint64> reminded = reminderStarts(&store, key);
        // Three reminders are stored, but the one for live:other is filtered out, which leaves
        // 20:00 and 21:00.
        QCOMPARE(reminded.size(), 2);

        // At 20:30 only the first programme has begun. Its start is in the reminded set, but a
        // started row drops the bell. The lengths come from end minus start: 60 minutes reads "1
        // h", and 21:00 to 22:45 is 105 minutes, so "1 h 45 min".
        const std::vector<GuideRow> en = guideRows(programs, at(20, 30), reminded, AppLocalizationsEn::instance());
        QCOMPARE(en.size(), size_t(3));
        QCOMPARE(en[0].time, QString("8:00 PM"));
        QCOMPARE(en[0].subtitle, QString("1 h · Ends 9:00 PM"));
        QVERIFY(en[0].started);
        QVERIFY(!en[0].reminded);
        QCOMPARE(en[1].subtitle, QString("1 h 45 min · Ends 10:45 PM"));
        QVERIFY(!en[1].started);
        QVERIFY(en[1].reminded);
        // Another channel's reminder at the same hour does not ring this bell.
        QVERIFY(!en[2].reminded);
        QCOMPARE(en[2].subtitle, QString("Ends 10:00 PM"));  // no length without an end after the start

        const std::vector<GuideRow> tr = guideRows(programs, at(20, 30), reminded, AppLocalizationsTr::instance());
        QCOMPARE(tr[0].time, QString("20:00"));
        QCOMPARE(tr[1].subtitle, QString::fromUtf8("1 sa 45 dk · Bitiş: 22:45"));
        QCOMPARE(guideTitle("News", false), QString::fromUtf8("News · Schedule"));
        QCOMPARE(guideTitle("Haber", true), QString::fromUtf8("Haber · Program"));
        // A programme starting exactly now has started.
        QVERIFY(guideRows(programs, at(21, 0), reminded, AppLocalizationsEn::instance())[1].started);
    }

    // The column is as wide as the widest time plus 2, rounded up to a whole pixel, so that the
    // text is not cut by a fraction. With no times the widest is 0 and the result is 2.
    void timeColumnWidth() {
        const QFont font = guideTimeFont(QGuiApplication::font());
        QCOMPARE(font.pixelSize(), 13);
        const QStringList times{"8:00 PM", "10:45 PM", "9:05 PM"};
        const QFontMetricsF m(font);
        const qreal widest = m.horizontalAdvance("10:45 PM");
        QCOMPARE(guideTimeColumnWidth(times, font), int(std::ceil(widest + 2)));
        QVERIFY(guideTimeColumnWidth(times, font, 2) > guideTimeColumnWidth(times, font));
        // An unset scaler counts as 1.
        QCOMPARE(guideTimeColumnWidth(times, font, 0), guideTimeColumnWidth(times, font));
        QCOMPARE(guideTimeColumnWidth({}, font), 2);
    }

    void aBellTapSaysWhatHappened_data() {
        QTest::addColumn<int>("outcome");  // 1 set, 0 removed, -1 failed
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("error");
        QTest::newRow("set") << 1 << true << "We'll let you know when the program starts" << false;
        QTest::newRow("removed") << 0 << true << "Reminder removed" << false;
        QTest::newRow("failed") << -1 << true << "Something went wrong. Please try again." << true;
        // The reminder is still asked for and the rows still redraw, but the answer arrives when
        // there is no screen to speak to, so no toast may appear.
        QTest::newRow("the screen went away") << 1 << false << "" << false;
    }
    void aBellTapSaysWhatHappened() {
        QFETCH(int, outcome);
        QFETCH(bool, mounted);
        QFETCH(QString, toast);
        QFETCH(bool, error);
        // Must exist before the model is used: it sets "now" to 20:30, which makes the first row
        // started and the second not, and it drives the delay in the fake below.
        ManualClockScope clock(at(20, 30).toMSecsSinceEpoch());
        Feedback *fb = Feedback::instance();
        // Feedback is one shared instance, so a toast left over from an earlier row is hidden
        // first. Otherwise the silent row could read the wrong text.
        fb->attachToastHost();
        fb->hideToast();
        auto c = std::make_shared<Channel>();
        c->name = "News";
        c->key = "live:news";
        PlayerGuideModel guide(c, {{"Evening News", at(20, 0), at(21, 0)}, {"Match", at(21, 0), at(22, 0)}});
        guide.store = [] { return nullptr; };
        QStringList asked;
        guide.toggleReminder = [&asked, outcome](ChannelPtr ch, EpgProgram p) -> QCoro::Task<bool> {
            asked << ch->name + " " + p.title;
            // The outcome is passed as a parameter because a coroutine keeps its parameters in its
            // own frame. A capture would live in this temporary lambda, which is gone by the time
            // the delay ends.
            return [](int outcome) -> QCoro::Task<bool> {
                // The answer comes only after toggle() has returned, so the test has to pump the
                // clock before it checks the toast.
                co_await Clock::delay(5);
                if (outcome < 0)
                    throw std::runtime_error("no notifier");
                co_return outcome == 1;
            }(outcome);
        };
        guide.mounted = [mounted] { return mounted; };
        QSignalSpy redrawn(&guide, &PlayerGuideModel::rowsChanged);
        const QVariantList rows = guide.rows();
        QVERIFY(rows[0].toMap().value("started").toBool());
        QVERIFY(!rows[1].toMap().value("started").toBool());
        guide.toggle(1);
        test::pump(clock.clock, 50);
        QCOMPARE(asked, QStringList{"News Match"});
        // One redraw per tap in all four rows, including the failed one and the one whose screen
        // went away.
        QCOMPARE(redrawn.size(), 1);
        QCOMPARE(fb->toastShown() ? fb->toastText() : QString(), toast);
        if (!toast.isEmpty())
            QCOMPARE(fb->toastError(), error);
        fb->hideToast();
        fb->detachToastHost();
    }
};

QTEST_MAIN(TestLiveGuide)
#include "tst_live_guide.moc"
