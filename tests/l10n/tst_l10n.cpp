// The shared text table, the choice of language, the formatters and the QML pairs.
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace vexo;
using namespace std::chrono_literals;

namespace {
// Local enums passed to the label helpers further down. As those helpers can't know these types,
// they must work with any enum that has matching enumerators, so the names here matter and not the
// values.
enum class TestSection { live, movies, series };
enum class TestVariant { black, dark, light };

const AppLocalizations &enL() { return AppLocalizationsEn::instance(); }
const AppLocalizations &trL() { return AppLocalizationsTr::instance(); }
// Anything but exactly "tr" gives English, so a mistyped locale in a data row would quietly test
// the English texts.
const AppLocalizations &byName(const QString &name) { return name == QLatin1String("tr") ? trL() : enL(); }
}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The default QLocale and the UiLanguage instance are shared by the whole process, so tests
// that depend on them set them first.
class TstL10n : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyKeyInBothLanguages() {
        const QStringList &keys = AppLocalizations::keyNames();
        // Guards the loop below: with an empty or badly cut table it would pass without checking
        // anything.
        QVERIFY(keys.size() > 100);
        // A set drops duplicates, so equal sizes mean that each key name occurs once. With a
        // repeated key the set would be smaller by one.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
        for (const QString &key : keys) {
            QVERIFY2(!enL().text(QStringView(key)).isEmpty(), qPrintable(key));
            QVERIFY2(!trL().text(QStringView(key)).isEmpty(), qPrintable(key));
            // An English text in the Turkish column is the typical slip.
            QVERIFY2(enL().text(QStringView(key)) != trL().text(QStringView(key)), qPrintable(key));
        }
        // An unknown key gives an empty text and no error. That is why the checks for empty texts
        // above also catch a key without an entry.
        QVERIFY(enL().text(u"noSuchKey").isEmpty());
    }

    void textsAsWritten_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("backdrop") << "backdropTitle" << "Background" << "Arka plan";
        // Same English text as the row above but a different Turkish one, "Arka Plan" against
        // "Arka plan". Entries must therefore not be merged because their English texts agree.
        QTest::newRow("subtitle background") << "subtitleStyleBackground" << "Background" << "Arka Plan";
        QTest::newRow("dash") << "tvAutoPlayNextOn" << QString::fromUtf8("On — the next one starts by itself")
                              << QString::fromUtf8("Açık — sıradaki kendiliğinden başlar");
        // Symbols outside the Latin letters and an apostrophe inside the text must come through
        // unchanged.
        QTest::newRow("media keys") << "tvTimeShiftSub"
                                    << QString::fromUtf8("Pause on a channel keeps it coming; ▶ goes on from where you paused, ⏩ goes back to live.")
                                    << QString::fromUtf8("Canlıda Duraklat'a basınca yayın kaydedilmeye devam eder; ▶ durdurduğunuz yerden sürer, ⏩ canlıya döner.");
        QTest::newRow("omdb") << "omdbOptional" << "Optional. You can get a free key at https://www.omdbapi.com"
                              << QString::fromUtf8("İsteğe bağlı. https://www.omdbapi.com adresinden ücretsiz anahtar alınabilir");
        QTest::newRow("last") << "tvAutostartSubtitleNew"
                              << "Open Vexo Player automatically after the TV turns on, so you don't have to launch it each time."
                              << QString::fromUtf8("TV açıldıktan sonra Vexo Player kendiliğinden açılsın; her seferinde elle açmanıza gerek kalmasın.");
    }
    void textsAsWritten() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        QCOMPARE(enL().text(QStringView(key)), english);
        QCOMPARE(trL().text(QStringView(key)), turkish);
    }

    void gettersMatchTable() {
        QCOMPARE(enL().adultPinChange(), QStringLiteral("Change PIN"));
        QCOMPARE(trL().adultPinChange(), QString::fromUtf8("PIN'i Değiştir"));
        // Cast in the sense of a film's actors, not of sending video to another device; the
        // Turkish text settles which one is meant.
        QCOMPARE(trL().cast(), QStringLiteral("Oyuncular"));
    }

    void textsWithArguments() {
        QCOMPARE(enL().aboutVersion("2.1"), QStringLiteral("Version 2.1"));
        QCOMPARE(trL().aboutVersion("2.1"), QString::fromUtf8("Sürüm 2.1"));
        QCOMPARE(enL().stepperIncrease("Size"), QStringLiteral("Increase: Size"));
        QCOMPARE(trL().stepperIncrease("Boyut"), QString::fromUtf8("Artır: Boyut"));
        QCOMPARE(enL().stepperDecrease("Size"), QStringLiteral("Decrease: Size"));
        QCOMPARE(trL().stepperDecrease("Boyut"), QStringLiteral("Azalt: Boyut"));
        QCOMPARE(enL().secondsValue("10"), QStringLiteral("10 s"));
        QCOMPARE(trL().secondsValue("10"), QStringLiteral("10 sn"));
        // The numbers sit in different places in the two sentences, so each language needs its own
        // full pattern and not pieces joined around a shared order.
        QCOMPARE(enL().skipSecondsRange(1, 300), QStringLiteral("1 to 300 seconds"));
        QCOMPARE(trL().skipSecondsRange(1, 300), QString::fromUtf8("1 ile 300 saniye arası"));
    }

    void resolveLocale_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tr-TR") << "tr-TR" << "tr";
        QTest::newRow("tr") << "tr" << "tr";
        QTest::newRow("en-GB") << "en-GB" << "en";
        QTest::newRow("de-DE") << "de-DE" << "en";
        // Azerbaijani is close to Turkish but still gets English texts. The capitals rows below
        // treat it differently: there it follows the Turkish rules.
        QTest::newRow("az-AZ") << "az-AZ" << "en";
        QTest::newRow("iw") << "iw" << "en";
        // A device that reports no language at all must still end up with a usable one.
        QTest::newRow("none") << "" << "en";
    }
    void resolveLocale() {
        QFETCH(QString, device);
        QFETCH(QString, expected);
        const QLocale locale = resolveAppLocale(device);
        // The result is one of the two supported locales and never the device's own: "de-DE" comes
        // back as English. That makes it fit for lookupAppLocalizations, which throws for other
        // languages.
        QCOMPARE(locale.language(), expected == QLatin1String("tr") ? QLocale::Turkish : QLocale::English);
        QCOMPARE(lookupAppLocalizations(locale).localeName(), expected);
        QCOMPARE(isTurkish(lookupAppLocalizations(locale)), expected == QLatin1String("tr"));
    }

    void lookupRefusesOtherLanguages() {
        // The region plays no part in the check; en_US passes on its language alone.
        QVERIFY(isSupportedAppLocale(QLocale("en_US")));
        QVERIFY(isSupportedAppLocale(QLocale("tr")));
        QVERIFY(!isSupportedAppLocale(QLocale("de")));
        // Written out by hand because the message is checked as well as the type: it has to name
        // the refused locale. QFAIL returns from the test when nothing was thrown.
        try {
            lookupAppLocalizations(QLocale("de_DE"));
            QFAIL("no error for German");
        } catch (const std::invalid_argument &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QLatin1String("de_DE")));
        }
    }

    void deviceL10nFollowsDeviceLocale() {
        // A default-constructed QLocale copies the current default, which is put back at the end
        // so that later tests don't run under German.
        const QLocale before;
        QLocale::setDefault(QLocale("tr_TR"));
        QCOMPARE(deviceL10n().localeName(), QStringLiteral("tr"));
        // The second answer differs from the first, so deviceL10n must look at the default locale
        // on each call and not keep its first result.
        QLocale::setDefault(QLocale("de_DE"));
        QCOMPARE(deviceL10n().localeName(), QStringLiteral("en"));
        QLocale::setDefault(before);
    }

    void runtime_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        // The shortest text is one second; a length of zero is not shown as "0 sec".
        QTest::newRow("0") << qint64(0) << "1 sec" << "1 sn";
        QTest::newRow("30") << qint64(30) << "30 sec" << "30 sn";
        QTest::newRow("59") << qint64(59) << "59 sec" << "59 sn";
        // From a minute on, the value is rounded to the nearest whole minute with halves going up:
        // 89 s is 1.48 min and gives 1, 90 s is 1.5 min and gives 2.
        QTest::newRow("89") << qint64(89) << "1 min" << "1 dk";
        QTest::newRow("90") << qint64(90) << "2 min" << "2 dk";
        // Rounding comes before the split into hours. 3570 s is 59.5 min, which rounds to 60 and
        // so reads "1 h", not "60 min". A zero minute part is left out.
        QTest::newRow("3570") << qint64(3570) << "1 h" << "1 sa";
        QTest::newRow("3600") << qint64(3600) << "1 h" << "1 sa";
        // 3630 s is 60.5 min, rounded to 61, which splits into 1 h and 1 min.
        QTest::newRow("3630") << qint64(3630) << "1 h 1 min" << "1 sa 1 dk";
        QTest::newRow("5400") << qint64(5400) << "1 h 30 min" << "1 sa 30 dk";
        QTest::newRow("9000") << qint64(9000) << "2 h 30 min" << "2 sa 30 dk";
    }
    void runtime() {
        QFETCH(qint64, seconds);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        QCOMPARE(formatRuntime(enL(), std::chrono::seconds(seconds)), english);
        QCOMPARE(formatRuntime(trL(), std::chrono::seconds(seconds)), turkish);
    }
    // 59,999,999 microseconds is just short of a minute. The fraction is cut off to 59 s; rounding
    // it would have tipped the text over to "1 min".
    void runtimeDropsFraction() { QCOMPARE(formatRuntime(enL(), 59999999us), QStringLiteral("59 sec")); }

    void parseRuntimeTable_data() {
        QTest::addColumn<QVariant>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("expected");  // -1: none
        QTest::newRow("seconds number") << QVariant(5400) << "" << qint64(5400);
        // A usable seconds value wins over the text: the result is 120 and not the 3600 of the
        // clock. Spaces around the number are ignored.
        QTest::newRow("seconds text") << QVariant(QStringLiteral(" 120 ")) << "1:00:00" << qint64(120);
        // Zero seconds counts as "not known", so the text decides: 1 * 3600 + 30 * 60 = 5400.
        QTest::newRow("zero seconds, clock") << QVariant(0) << "1:30:00" << qint64(5400);
        QTest::newRow("clock with spaces") << QVariant() << " 0:45:30 " << qint64(2730);
        // A length of zero is no length, whichever form it is written in; the "0 min" row below
        // says the same for minutes.
        QTest::newRow("zero clock") << QVariant() << "0:00:00" << qint64(-1);
        QTest::newRow("min.") << QVariant() << "95 min." << qint64(95 * 60);
        // The unit is recognised in either case, and the next row shows that it may follow the
        // number without a space.
        QTest::newRow("DK") << QVariant() << "95 DK" << qint64(95 * 60);
        QTest::newRow("dakika") << QVariant() << "40dakika" << qint64(40 * 60);
        // A number without a unit is taken as minutes when it comes from the text, 100 * 60 = 6000
        // s, while a bare number in the seconds value is taken as seconds.
        QTest::newRow("bare number") << QVariant() << "100" << qint64(100 * 60);
        QTest::newRow("zero minutes") << QVariant() << "0 min" << qint64(-1);
        QTest::newRow("letters") << QVariant() << "abc" << qint64(-1);
        QTest::newRow("bad seconds text, no text") << QVariant(QStringLiteral("n/a")) << "" << qint64(-1);
        // Minutes above 59 make the whole clock invalid; they are not carried over into 2:01:00.
        QTest::newRow("minutes out of range") << QVariant() << "1:61:00" << qint64(-1);
    }
    void parseRuntimeTable() {
        QFETCH(QVariant, seconds);
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const auto result = parseRuntime(seconds, text);
        // -1 in the table stands for an empty result, so "nothing found" is kept apart from a
        // length of zero.
        if (expected < 0)
            QVERIFY(!result);
        else {
            QVERIFY(result);
            QCOMPARE(qint64(result->count()), expected);
        }
    }

    void clockAndDates() {
        // Day and month are both below 10, which shows the padding: English writes 3/7 with the
        // month first, Turkish 07.03 with the day first. The space before PM is expected to be a
        // plain one, so a formatter that puts a no-break space there fails.
        const QDateTime t(QDate(2026, 3, 7), QTime(15, 5));
        QCOMPARE(formatTime(enL(), t), QStringLiteral("3:05 PM"));
        QCOMPARE(formatTime(trL(), t), QStringLiteral("15:05"));
        QCOMPARE(formatDate(enL(), t), QStringLiteral("3/7/2026"));
        QCOMPARE(formatDate(trL(), t), QStringLiteral("07.03.2026"));
        QCOMPARE(formatShortDateTime(enL(), t), QStringLiteral("3/7 3:05 PM"));
        QCOMPARE(formatShortDateTime(trL(), t), QStringLiteral("07.03 15:05"));
        // A morning hour with one digit: English leaves it unpadded with AM, Turkish pads it to
        // 09:00.
        const QDateTime morning(QDate(2026, 12, 25), QTime(9, 0));
        QCOMPARE(formatTime(enL(), morning), QStringLiteral("9:00 AM"));
        QCOMPARE(formatTime(trL(), morning), QStringLiteral("09:00"));
    }

    void languageNames_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        // A marker for the original soundtrack and not a language code, yet it goes through the
        // same lookup.
        QTest::newRow("orig") << "orig" << "Original language" << "Orijinal dil";
        QTest::newRow("en") << "en" << "English" << QString::fromUtf8("İngilizce");
        QTest::newRow("sv") << "sv" << "Swedish" << QString::fromUtf8("İsveççe");
        // An unknown code is shown in capitals, so the user sees something rather than an empty
        // name.
        QTest::newRow("unknown") << "xx" << "XX" << "XX";
        // The lookup is by exact case. "EN" is not found as "en" and falls back to its own
        // capitals, which is why the result is not "English".
        QTest::newRow("exact case") << "EN" << "EN" << "EN";
        QTest::newRow("region") << "en-us" << "EN-US" << "EN-US";
    }
    void languageNames() {
        QFETCH(QString, code);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        QCOMPARE(langName(enL(), code), english);
        QCOMPARE(langName(trL(), code), turkish);
    }

    void capitals_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString dotted = QString::fromUtf8("İSTANBUL ISPARTA");
        // Turkish has two letters i: dotted i becomes İ and dotless ı becomes I. The sample holds
        // both, so a plain toUpper fails on the first word.
        QTest::newRow("tr") << "tr" << QString::fromUtf8("istanbul ısparta") << dotted;
        QTest::newRow("tr-TR") << "tr-TR" << QString::fromUtf8("istanbul ısparta") << dotted;
        // Azerbaijani shares the dotted rule, and the underscore form of a locale name is accepted
        // like the hyphen form.
        QTest::newRow("az_AZ") << "az_AZ" << QString::fromUtf8("istanbul ısparta") << dotted;
        QTest::newRow("TR upper name") << "TR" << QStringLiteral("i") << QString::fromUtf8("İ");
        // Under other languages both letters end up as the plain I.
        QTest::newRow("en-US") << "en-US" << QString::fromUtf8("istanbul ısparta") << QStringLiteral("ISTANBUL ISPARTA");
        QTest::newRow("empty locale") << "" << QStringLiteral("mix Of") << QStringLiteral("MIX OF");
    }
    void capitals() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(upperFor(locale, text), expected);
    }
    void capitalsOfLocalisation() {
        // The rule comes from the localisation object passed in, not from the system's locale, so
        // the same word gives two results in one process.
        QCOMPARE(UpperL10n::upper(trL(), QStringLiteral("dizi")), QString::fromUtf8("DİZİ"));
        QCOMPARE(UpperL10n::upper(enL(), QStringLiteral("dizi")), QStringLiteral("DIZI"));
    }

    void episodeLabels_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // Labels come in with the Turkish B for the episode; English swaps it for E while
        // displaying and Turkish leaves it alone.
        QTest::newRow("en") << "en" << QString::fromUtf8("S2 · B5") << QString::fromUtf8("S2 · E5");
        QTest::newRow("tr") << "tr" << QString::fromUtf8("S2 · B5") << QString::fromUtf8("S2 · B5");
        QTest::newRow("big numbers") << "en" << QString::fromUtf8("S12 · B105") << QString::fromUtf8("S12 · E105");
        // Without the middle dot this is not the expected form, so the text passes through
        // untouched. The next row shows that the whole label must match, not just its start.
        QTest::newRow("other form") << "en" << QStringLiteral("S2 B5") << QStringLiteral("S2 B5");
        QTest::newRow("trailing text") << "en" << QString::fromUtf8("S2 · B5 x") << QString::fromUtf8("S2 · B5 x");
    }
    void episodeLabels() {
        QFETCH(QString, locale);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(recentLabel(byName(locale), label), expected);
    }
    // No label in, no label out: the empty optional is passed on and not turned into an empty
    // text.
    void episodeLabelNone() { QVERIFY(!recentLabel(enL(), std::optional<QString>())); }

    void qualityLabels() {
        QCOMPARE(qualityLabel(enL(), QStringLiteral("Standart")), QStringLiteral("Standard"));
        // The quality word is translated and the rest, here the frame rate, is kept as it stands.
        QCOMPARE(qualityLabel(enL(), QStringLiteral("Standart · 50fps")), QStringLiteral("Standard · 50fps"));
        QCOMPARE(qualityLabel(trL(), QStringLiteral("Standart · 50fps")), QStringLiteral("Standart · 50fps"));
        QCOMPARE(qualityLabel(enL(), QStringLiteral("FHD")), QStringLiteral("FHD"));
        // The word is matched with its case; a lower-case one is left as it came.
        QCOMPARE(qualityLabel(enL(), QStringLiteral("standart")), QStringLiteral("standart"));
    }

    void castLists() {
        const QString nbsp(QChar(0x00A0));
        // Names are split at commas, and runs of spaces or tabs inside a name become one no-break
        // space, so a line can't break within a name. The ", " between names keeps its ordinary
        // space and may break. Empty entries, as between the two commas and after the last one,
        // are dropped.
        QCOMPARE(castList(QStringLiteral(" Tom  Hanks ,, Meg \t Ryan,")),
                 QStringLiteral("Tom") + nbsp + QStringLiteral("Hanks, Meg") + nbsp + QStringLiteral("Ryan"));
        QCOMPARE(castList(QStringLiteral("")), QString());
        // Nothing but separators gives an empty text. QString's comparison treats null and empty
        // as equal, so these two checks don't tell them apart.
        QCOMPARE(castList(QStringLiteral(" , ,")), QString());
    }

    void sectionAndThemeNames() {
        QCOMPARE(SectionL10n::label(TestSection::live, enL()), QStringLiteral("Live TV"));
        QCOMPARE(SectionL10n::label(TestSection::live, trL()), QString::fromUtf8("Canlı TV"));
        QCOMPARE(SectionL10n::label(TestSection::movies, trL()), QStringLiteral("Filmler"));
        QCOMPARE(SectionL10n::label(TestSection::series, enL()), QStringLiteral("Series"));
        // The shown name need not follow the enumerator: dark is presented as "Graphite".
        QCOMPARE(AppThemeVariantL10n::label(TestVariant::dark, enL()), QStringLiteral("Graphite"));
        QCOMPARE(AppThemeVariantL10n::label(TestVariant::light, trL()), QString::fromUtf8("Açık"));
        QCOMPARE(AppThemeVariantL10n::subtitle(TestVariant::black, trL()), QString::fromUtf8("Tam siyah, OLED ekranlar için ideal"));
        QCOMPARE(AppThemeVariantL10n::subtitle(TestVariant::light, enL()), QStringLiteral("Light background for daytime use"));
    }

    void cppPairsFollowScreenLanguage() {
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        QCOMPARE(tr2(QStringLiteral("Play"), QStringLiteral("Oynat")), QStringLiteral("Oynat"));
        // With a language that is neither of the two, tr2 takes its first argument, the English
        // text.
        UiLanguage::instance()->setLocale(QLocale("de_DE"));
        QCOMPARE(tr2(QStringLiteral("Play"), QStringLiteral("Oynat")), QStringLiteral("Play"));
    }

    void qmlPairsReevaluateOnLanguageChange() {
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        QQmlEngine engine;
        // Lets the engine find the Vexo module among the compiled-in resources; without it the
        // import in the text below could fail.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQml\nimport Vexo\nQtObject {\n"
                                            "  property string pair: T.t(\"Play\", \"Oynat\")\n"
                                            "  property string shared: T.texts.backdropTitle\n"
                                            "  property bool turkish: T.turkish\n}\n"),
                          QUrl(QStringLiteral("qrc:/tst_l10n.qml")));
        // Declared after the engine and so destroyed before it, as an object created by an engine
        // should be.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("pair").toString(), QStringLiteral("Play"));
        QCOMPARE(object->property("shared").toString(), QStringLiteral("Background"));
        QCOMPARE(object->property("turkish").toBool(), false);

        // The object is not created again. The new values can appear only if the bindings are told
        // of the change, for the pair, the shared table and the flag alike.
        UiLanguage::instance()->setLocale(QLocale("tr_TR"));
        QCOMPARE(object->property("pair").toString(), QStringLiteral("Oynat"));
        QCOMPARE(object->property("shared").toString(), QStringLiteral("Arka plan"));
        QCOMPARE(object->property("turkish").toBool(), true);

        // A second switch shows that the bindings are still connected after the first one.
        UiLanguage::instance()->setLocale(QLocale("en_GB"));
        QCOMPARE(object->property("pair").toString(), QStringLiteral("Play"));
    }
};

QTEST_MAIN(TstL10n)
#include "tst_l10n.moc"
