// The shortcut page's rows over a real settings store: the steppers' bounds, the typed-seconds
// dialog and its range, the record's own clamps, the enable rules, the values and the stored JSON.
#include "data/stores/settings_store.h"
#include "l10n/ui_language.h"
#include "support/test_support.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/settings/shortcuts_settings_screen.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_test_context.h"

#include <QFile>
#include <QtTest>

using namespace vexo;

// Runs the page model against a real settings store, with no window. A test usually starts its own
// ShellApp, writes a starting record with store(), wraps the app's state in a Page and then checks
// two sides: what row() offers for an id and what current() says the record now holds. Changes go
// in through step(), toggle(), choose() or typeSeconds(). The dialog's range test is the
// exception, as it builds a SecondsDialog alone.
class TestShortcutsSettings : public QObject {
    Q_OBJECT

    struct Page {
        // Declared before the model, so it is built first and destroyed last; the model goes while
        // the context is still held here.
        std::shared_ptr<test::ShellTestContext> ctx = std::make_shared<test::ShellTestContext>();
        std::unique_ptr<ShortcutsSettingsScreen> model;
        explicit Page(AppState *state) {
            ctx->appState = state;
            model = std::make_unique<ShortcutsSettingsScreen>();
            model->setContext(ctx);
        }
        // A destructor's body runs before the members are destroyed, so finishAll() is called
        // while the model still exists.
        ~Page() { ctx->finishAll(); }
        QVariantMap row(const QString &id) { return model->row(id); }
    };

    // The changes go onto a default record, not onto the stored one. A field left unset in c
    // therefore gets its default, even if an earlier store() in the same test had set it.
    void store(AppState &state, const PlayerShortcuts::Changes &c) {
        state.settings().setPlayerShortcuts(PlayerShortcuts().copyWith(c));
    }

private Q_SLOTS:
    // The expected texts, such as "1 s" and "to 300 seconds", are English, so the locale is fixed
    // rather than taken from the machine.
    void initTestCase() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    void theStepsStopAtTheBounds_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("single");
        QTest::addColumn<int>("dbl");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("decrease");
        QTest::addColumn<bool>("increase");
        // The rows sit on a bound or one step inside it: 1 to 300 for the skip, 5 to 300 for the
        // double tap, 1.5 to 8.0 for the speed. On a bound just one of the two buttons is offered.
        QTest::newRow("skip 1") << "single" << 1 << 30 << 2.0 << "1 s" << false << true;
        QTest::newRow("skip 2") << "single" << 2 << 30 << 2.0 << "2 s" << true << true;
        // Both amounts are 300 because the record does not keep a double-tap amount below the
        // single skip.
        QTest::newRow("skip 300") << "single" << 300 << 300 << 2.0 << "300 s" << true << false;
        QTest::newRow("double 5") << "double" << 1 << 5 << 2.0 << "5 s" << false << true;
        QTest::newRow("double 299") << "double" << 1 << 299 << 2.0 << "299 s" << true << true;
        QTest::newRow("double 300") << "double" << 1 << 300 << 2.0 << "300 s" << true << false;
        QTest::newRow("speed 1.5") << "holdSpeed" << 5 << 30 << 1.5 << QString::fromUtf8("1.5×") << false << true;
        // The speed is shown with one decimal even when it is whole: "8.0×", not "8×".
        QTest::newRow("speed 8.0") << "holdSpeed" << 5 << 30 << 8.0 << QString::fromUtf8("8.0×") << true << false;
    }
    void theStepsStopAtTheBounds() {
        QFETCH(QString, id);
        QFETCH(int, single);
        QFETCH(int, dbl);
        QFETCH(double, speed);
        QFETCH(QString, value);
        QFETCH(bool, decrease);
        QFETCH(bool, increase);
        test::ShellApp app;
        QVERIFY(app.start({}));
        PlayerShortcuts::Changes c;
        c.singleSkipSeconds = single;
        c.doubleSkipSeconds = dbl;
        c.holdSpeed = speed;
        store(*app.state, c);
        Page page(app.state.get());
        const QVariantMap r = page.row(id);
        QCOMPARE(r.value("value").toString(), value);
        QCOMPARE(r.value("canDecrease").toBool(), decrease);
        QCOMPARE(r.value("canIncrease").toBool(), increase);
        QCOMPARE(r.value("accessibleValue").toString(), r.value("title").toString() + ": " + value);
        // A step not offered changes nothing.
        const PlayerShortcuts before = page.model->current();
        // For "skip 1" this steps down from 1, which must be ignored by the model itself and not
        // just by a greyed button. Rows that offer both directions, such as "skip 2", take no step
        // here.
        if (!decrease)
            page.model->step(id, -1);
        if (!increase)
            page.model->step(id, 1);
        QVERIFY(page.model->current() == before);
    }

    void stepsGoThroughTheRecordsClamps() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        PlayerShortcuts::Changes c;
        c.doubleSkipSeconds = 299;
        store(*app.state, c);
        Page page(app.state.get());
        page.model->step("double", 1);
        QCOMPARE(page.model->current().doubleSkipSeconds(), 300);
        // Raising the skip above the double-tap amount raises it too.
        PlayerShortcuts::Changes c2;
        c2.singleSkipSeconds = 30;
        c2.doubleSkipSeconds = 30;
        // Stored after the page was built: the next step has to start from 30, not from the 300
        // reached above, so the model must work on the store's present record.
        store(*app.state, c2);
        // The skip goes from 30 to 31. A double-tap amount left at 30 would now be smaller, so the
        // same step takes it to 31, and its row has to show that as well.
        page.model->step("single", 1);
        QCOMPARE(page.model->current().singleSkipSeconds(), 31);
        QCOMPARE(page.model->current().doubleSkipSeconds(), 31);
        QCOMPARE(page.row("double").value("value").toString(), QString("31 s"));
        // c2 sets no speed, so this step starts from the default record's speed and has to land on
        // 2.5.
        page.model->step("holdSpeed", 1);
        QCOMPARE(page.model->current().holdSpeed(), 2.5);
    }

    void seekShortcutsOffDisablesItsRows() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        page.model->toggle("skipEnabled", false);
        QVERIFY(!page.model->current().skipEnabled());
        // These five rows hang on the seek switch. The single row does not: it stays enabled and
        // tappable below.
        for (const QString &id : {"tapSeek", "doubleEnabled", "double", "hold", "holdSpeed"})
            QVERIFY2(!page.row(id).value("enabled").toBool(), qPrintable(id));
        QVERIFY(page.row("single").value("enabled").toBool());
        QVERIFY(page.row("single").value("tappable").toBool());
        QVERIFY(!page.row("double").value("tappable").toBool());
        QVERIFY(!page.row("double").value("canIncrease").toBool());
        // A disabled switch keeps showing its value and cannot change.
        const bool hold = page.row("hold").value("checked").toBool();
        page.model->toggle("hold", !hold);
        QCOMPARE(page.model->current().holdToSeekEnabled(), hold);
        // A row's key is a different string from the id used to look it up: "double" finds the row
        // whose key is "doubleSkip".
        QCOMPARE(page.row("tapSeek").value("key").toString(), QString("shortcutsTapSeek"));
        QCOMPARE(page.row("single").value("key").toString(), QString("skipStep"));
        QCOMPARE(page.row("double").value("key").toString(), QString("doubleSkip"));
        // The seek switch goes back on first, so the double row can only be disabled by its own
        // switch. The hold row staying enabled shows that this switch does not reach further.
        page.model->toggle("skipEnabled", true);
        page.model->toggle("doubleEnabled", false);
        QVERIFY(!page.row("double").value("enabled").toBool());
        QVERIFY(page.row("hold").value("enabled").toBool());
    }

    void thePreviewSizeDimsAndKeepsItsValue() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        // The size is chosen while previews are still on, because once they are off the row
        // ignores choose(), as the last step here shows.
        page.model->choose("preview", int(SkipPreviewSize::large));
        QCOMPARE(page.model->current().previewSize(), SkipPreviewSize::large);
        page.model->toggle("seekPreview", false);
        QVERIFY(!page.row("preview").value("enabled").toBool());
        // The row gives the selection as the enum's integer value, the same form that choose()
        // takes.
        QCOMPARE(page.row("preview").value("selected").toInt(), int(SkipPreviewSize::large));
        page.model->choose("preview", int(SkipPreviewSize::small));
        QCOMPARE(page.model->current().previewSize(), SkipPreviewSize::large);
    }

    void theStoredJsonCarriesEveryField() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        PlayerShortcuts::Changes c;
        c.controlsHideSeconds = 8;
        c.liveArrows = TvLiveArrows::allChannel;
        store(*app.state, c);
        Page page(app.state.get());
        // Changed through the page while the hide time comes from store(), so the file has to hold
        // both: the page's change must not reset the rest of the record.
        page.model->toggle("brightness", false);
        // The file is read straight from disk, so the pending write has to be finished first;
        // otherwise the older content could be read.
        QVERIFY(test::await(app.state->settings().flush()));
        QFile file(app.state->settings().path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json stored = Json::parse(file.readAll().toStdString())["playerShortcuts"];
        QCOMPARE(stored["v"].get<int>(), 3);
        // The expected keys come from a default record's own toJson(), so a field added there
        // later is checked without a change to this test.
        const Json full = PlayerShortcuts().toJson();
        for (auto it = full.begin(); it != full.end(); ++it)
            QVERIFY2(stored.contains(it.key()), it.key().c_str());
        QCOMPARE(stored["brightness"].get<bool>(), false);
        QCOMPARE(stored["controlsHide"].get<int>(), 8);
        QVERIFY(page.model->current().liveArrows() == TvLiveArrows::allChannel);
    }

    void theSecondsDialogTakesOnlyTheRange_data() {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("error");
        // A number outside the range stays in the field as typed, with an error text, instead of
        // being moved to the nearest bound.
        QTest::newRow("0") << 1 << "0" << "0" << false << true;
        QTest::newRow("301") << 1 << "301" << "301" << false << true;
        QTest::newRow("1") << 1 << "1" << "1" << true << false;
        QTest::newRow("300") << 1 << "300" << "300" << true << false;
        // The lower bound belongs to the caller: 4 is refused with a minimum of 5, though it would
        // pass with a minimum of 1.
        QTest::newRow("double 4") << 5 << "4" << "4" << false << true;
        QTest::newRow("double 5") << 5 << "5" << "5" << true << false;
        // Empty is the one case that is invalid without an error text, so clearing the field to
        // type anew shows no complaint.
        QTest::newRow("empty") << 1 << "" << "" << false << false;
        // The text is filtered before the range is checked: "1a2" becomes 12, and "1234" below is
        // cut to 123, so both end up valid.
        QTest::newRow("digits only") << 1 << "1a2" << "12" << true << false;
        QTest::newRow("three at most") << 1 << "1234" << "123" << true << false;
    }
    void theSecondsDialogTakesOnlyTheRange() {
        QFETCH(int, minimum);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, valid);
        QFETCH(bool, error);
        SecondsDialog d("Skip Amount", 5, minimum);
        QCOMPARE(d.text(), QString("5"));
        d.setText(typed);
        QCOMPARE(d.text(), kept);
        QCOMPARE(d.valid(), valid);
        QCOMPARE(d.errorText().isEmpty(), !error);
        QCOMPARE(d.rangeText(), QString::number(minimum) + " to 300 seconds");
        QVariant closed;
        bool closes = false;
        connect(&d, &SheetModel::closeRequested, [&](const QVariant &v) {
            closes = true;
            closed = v;
        });
        d.save();
        // With an invalid text save() must not ask to close, so the flag has to match the
        // validity. The signal is handled directly, inside save(), which is why it can be checked
        // at once.
        QCOMPARE(closes, valid);
        if (valid)
            QCOMPARE(closed.toInt(), kept.toInt());
    }

    void aTypedValueGoesIntoTheRecordAsStoredThen() {
        test::ShellApp app;
        QVERIFY(app.start({}));
        Page page(app.state.get());
        int asked = 0;
        int askedMinimum = 0;
        // Stands in for the dialog and answers 10 without a window. It also changes the speed
        // before answering, as if another place had written to the store while the question was
        // open.
        page.model->askSeconds = [&](QString, int, int minimum) -> QCoro::Task<std::optional<int>> {
            ++asked;
            askedMinimum = minimum;
            // Meanwhile something else changed the record.
            PlayerShortcuts::Changes c;
            c.holdSpeed = 4.0;
            app.state->settings().setPlayerShortcuts(page.model->current().copyWith(c));
            co_return 10;
        };
        QVERIFY(test::await(page.model->typeSeconds("single")));
        QCOMPARE(asked, 1);
        QCOMPARE(askedMinimum, 1);
        QCOMPARE(page.model->current().singleSkipSeconds(), 10);
        // Both the typed 10 and the speed of 4.0 must be there. A model that wrote back a record
        // copied before the question would undo the speed.
        QCOMPARE(page.model->current().holdSpeed(), 4.0);
        QVERIFY(test::await(page.model->typeSeconds("double")));
        QCOMPARE(askedMinimum, 5);
        // A value typed after the page closed is dropped.
        page.ctx->isMounted = false;
        page.model->askSeconds = [&](QString, int, int) -> QCoro::Task<std::optional<int>> { co_return 99; };
        QVERIFY(test::await(page.model->typeSeconds("single")));
        QCOMPARE(page.model->current().singleSkipSeconds(), 10);
        // The window's dialog through the context: Save answers the value.
        page.ctx->isMounted = true;
        // With no replacement set, typeSeconds() shows the real dialog through the context.
        page.model->askSeconds = nullptr;
        bool done = false;
        // typeSeconds() now waits for the dialog, and the test has to work that dialog meanwhile,
        // so the call runs in its own coroutine and reports its end through done. The lambda is
        // kept in a variable because the coroutine reads its captures through it until it
        // finishes.
        auto body = [&]() -> QCoro::Task<> {
            co_await page.model->typeSeconds("single");
            done = true;
        };
        auto run = body();
        QTRY_VERIFY(page.ctx->top());
        auto *dialog = qobject_cast<SecondsDialog *>(page.ctx->top());
        QVERIFY(dialog);
        // The dialog opens with the stored 10, which also shows once more that 99 was dropped.
        QCOMPARE(dialog->text(), QString("10"));
        dialog->setText("42");
        dialog->save();
        QTRY_VERIFY(done);
        QCOMPARE(page.model->current().singleSkipSeconds(), 42);
    }
};

// The Q_OBJECT class lives in a .cpp file, so moc's output is included below, after the full class
// definition it needs.
QTEST_MAIN(TestShortcutsSettings)
#include "tst_shortcuts_settings.moc"
