/*
 * Checks the catalog data layer: empty and ordered catalogs, JSON round trips, language hints and
 * verdicts, adult filtering, picture addresses, guide parsing and the rewatch rule. Qt Test runs
 * the private slots in declaration order; a slot named like a test plus "_data" fills a table
 * first, and the test then runs once per row, reading it through QFETCH. The tests share one
 * process, so what one leaves in the watch filter session or in the shared picture folders is
 * there for the next. The file-local helpers turn raw text or item lists into values that are easy
 * to compare.
 */
#include "core/text_helpers.h"
#include "data/account_info.h"
#include "data/catalog/adult_catalog.h"
#include "data/catalog/catalog.h"
#include "data/catalog/catalog_builder.h"
#include "data/catalog/epg_program.h"
#include "data/catalog/lang_hints.h"

#include <QtTest>

#include <algorithm>
#include <thread>

using namespace vexo;

namespace {

// Both texts go through normalizeForSearch first, so the tests can pass names with accents and
// capitals. The result is empty when neither text holds a hint.
std::optional<LangInfo> hintOf(const QString &name, const QString &category = QString()) {
    return langHintFrom(normalizeForSearch(name), normalizeForSearch(category));
}

// Reduces items to their keys in list order, so a QCOMPARE on the result checks order and content
// together and reports the first index that differs.
QStringList keys(const ItemList &items) {
    QStringList k;
    for (const ItemPtr &i : items)
        k << i->key;
    return k;
}

Json listing(const char *json) { return Json::parse(json); }

}  // namespace

// There are no init or cleanup slots, so a test that changes state living outside its own locals
// has to put it back itself, as sectionKeys does.
class TestCatalogModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyCatalog() {
        const CatalogPtr e = Catalog::empty();
        QVERIFY(e->isEmpty());
        // An empty catalog counts as loaded at the epoch, so its load time is still a valid date
        // and older than that of a catalog loaded now.
        QCOMPARE(e->loadedAt().toMSecsSinceEpoch(), 0);
        QVERIFY(e->orderedItems(Section::movies, SortMode::az).empty());
        QVERIFY(e->itemsInCategory(Section::live, "1").empty());
        QVERIFY(!e->isAdultKey("movie:1"));
        QVERIFY(!e->isAdultChannelFolder("x"));
        QCOMPARE(adultView(e, false).get(), e.get());  // nothing adult: the very same catalog
    }

    // The parts carry movies but no prepared sort order. The ids 3, 1, 2 are neither ascending nor
    // descending, so a sort by id or name in either direction would show; the expected result is
    // the order of insertion.
    void orderedItemsFallsBackToProviderOrder() {
        Catalog::Parts p;
        for (int id : {3, 1, 2}) {
            auto m = std::make_shared<Movie>();
            m->streamId = id;
            m->key = "movie:" + QString::number(id);
            m->name = "M" + QString::number(id);
            p.movies.push_back(m);
        }
        // The parts are moved in, so p must not be read after this line.
        const Catalog c(std::move(p));
        QCOMPARE(keys(c.orderedItems(Section::movies, SortMode::rating)), (QStringList{"movie:3", "movie:1", "movie:2"}));
        QVERIFY(c.orderedItems(Section::series, SortMode::az).empty());
        // Compares addresses, not contents: both accessors must return a reference to the same
        // list rather than equal copies.
        QCOMPARE(&c.categories(Section::series), &c.seriesCategories());
    }

    // The key of Section::movies is the singular "movie", and the plural is rejected when read
    // back. The same singular form is used for the watch filter entries below.
    void sectionKeys() {
        QCOMPARE(sectionKey(Section::movies), QString("movie"));
        QCOMPARE(sectionFromKey("series"), std::optional<Section>(Section::series));
        QVERIFY(!sectionFromKey("movies"));
        // Pins the number behind the enumerator, so inserting or reordering sort modes ahead of it
        // fails here instead of silently changing what the number 4 means.
        QCOMPARE(int(SortMode::rating), 4);
        // The session has no entry for "live" at this point, and a section without an entry reads
        // as all.
        QCOMPARE(WatchFilter::of("live"), WatchFilter(WatchFilter::all));
        WatchFilter::session().insert("movie", WatchFilter::watched);
        QCOMPARE(WatchFilter::of("movie"), WatchFilter(WatchFilter::watched));
        // The session outlives this test, so without the clear a later reader of "movie" would
        // still get watched.
        WatchFilter::session().clear();
    }

    // Three entries share the numbers 1 and 3, so they need tie breaks. "Part 2" is expected
    // before "Part 10", although plain text comparison puts "Part 10" first, and the two entries
    // titled "Part 2" follow their ids, 2 before 4. std::sort is not stable, so without a final
    // tie break their order would not be fixed.
    void episodesOrder() {
        std::vector<Episode> eps = {{"9", 2, 1, "Pilot", "mkv", {}, {}, 0},
                                    {"5", 1, 3, "Part 10", "mkv", {}, {}, 0},
                                    {"4", 1, 3, "Part 2", "mkv", {}, {}, 0},
                                    {"2", 1, 3, "Part 2", "mkv", {}, {}, 0},
                                    {"1", 1, 1, "Start", "mkv", {}, {}, 0}};
        std::sort(eps.begin(), eps.end(), compareEpisodes);
        QStringList ids;
        for (const Episode &e : eps)
            ids << e.id;
        QCOMPARE(ids, (QStringList{"1", "2", "4", "5", "9"}));
    }

    void accountInfoRoundTrip() {
        AccountInfo a;
        a.status = "Active";
        // The trailing 123 milliseconds are there to be lost: storing whole seconds would turn the
        // value into 1767225600000 and fail the comparisons below.
        a.expiry = QDateTime::fromMSecsSinceEpoch(1767225600123);
        a.maxConnections = 2;
        a.trial = true;
        a.formats = QStringList{"m3u8", "ts"};
        const Json j = a.toJson();
        // Comparing the dumped text pins key names, key order and the treatment of unset fields at
        // once. The unset active field is written as null.
        QCOMPARE(QString::fromStdString(j.dump()),
                 QString("{\"status\":\"Active\",\"exp\":1767225600123,\"max\":2,\"active\":null,\"trial\":true,\"fmt\":[\"m3u8\",\"ts\"]}"));
        QCOMPARE(AccountInfo::fromJson(j), std::optional<AccountInfo>(a));
        // Unset fields are not treated alike: exp, max and active appear as null, while fmt is
        // left out entirely.
        AccountInfo none;
        QCOMPARE(QString::fromStdString(none.toJson().dump()),
                 QString("{\"status\":\"\",\"exp\":null,\"max\":null,\"active\":null,\"trial\":false}"));
    }

    // The ok column says whether reading gives a value at all. A missing or null field is
    // accepted, but a wrong type in status, exp or trial rejects the whole object. The fmt field
    // is more lenient: if it is not an array, the formats stay unset and the rest is still read.
    void accountInfoReading_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hasExpiry");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<bool>("hasFormats");
        QTest::newRow("null expiry") << QByteArray("{\"status\":\"a\",\"exp\":null}") << true << false << false << false;
        QTest::newRow("trial missing") << QByteArray("{\"exp\":5}") << true << true << false << false;
        QTest::newRow("fmt not an array") << QByteArray("{\"fmt\":\"m3u8\"}") << true << false << false << false;
        // Elements that are not strings are turned into text instead of being dropped, so ["ts",3]
        // reads as "ts" and "3".
        QTest::newRow("fmt mixed") << QByteArray("{\"fmt\":[\"ts\",3],\"trial\":true}") << true << false << true << true;
        QTest::newRow("status a number") << QByteArray("{\"status\":5}") << false << false << false << false;
        QTest::newRow("exp a string") << QByteArray("{\"exp\":\"soon\"}") << false << false << false << false;
        QTest::newRow("trial a string") << QByteArray("{\"trial\":\"yes\"}") << false << false << false << false;
        QTest::newRow("not an object") << QByteArray("[1]") << false << false << false << false;
    }
    void accountInfoReading() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(bool, hasExpiry);
        QFETCH(bool, trial);
        QFETCH(bool, hasFormats);
        const auto a = AccountInfo::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(a.has_value(), ok);
        // A rejected row has no further fields to check, and dereferencing the empty optional
        // below would be undefined.
        if (!a)
            return;
        QCOMPARE(a->expiry.has_value(), hasExpiry);
        QCOMPARE(a->trial, trial);
        QCOMPARE(a->formats.has_value(), hasFormats);
        if (hasFormats)
            QCOMPARE(*a->formats, (QStringList{"ts", "3"}));
    }

    // Walks through the kinds of hint one by one. A dub hint gives Turkish audio, a subtitle hint
    // gives "orig" audio with Turkish subtitles, and both words together give both audio entries.
    // The native flag separates Turkish productions from dubbed ones, which list the same "tr"
    // audio.
    void languageHints() {
        const auto dub = hintOf("Film", QString::fromUtf8("Türkçe Dublaj"));
        QVERIFY(dub);
        QCOMPARE(dub->audio, QStringList{"tr"});
        QVERIFY(!dub->native);

        const auto sub = hintOf(QString::fromUtf8("Altyazılı"));
        QCOMPARE(sub->audio, QStringList{"orig"});
        // A subtitle hint also states that Turkish audio is absent. The verdict tests rely on this
        // when "tr" is blocked.
        QCOMPARE(sub->audioAbsent, QStringList{"tr"});
        QCOMPARE(sub->subtitles, QStringList{"tr"});

        const auto dual = hintOf(QString::fromUtf8("Dublaj + Altyazı"));
        QCOMPARE(dual->audio, (QStringList{"tr", "orig"}));
        QCOMPARE(dual->subtitles, QStringList{"tr"});

        const auto native = hintOf("Yerli Filmler");
        QCOMPARE(native->audio, QStringList{"tr"});
        QVERIFY(native->native);

        const auto multi = hintOf("Movie Multi-Subs");
        QCOMPARE(multi->subtitles, QStringList{"multi"});
        QVERIFY(multi->audio.isEmpty());

        QVERIFY(!hintOf("Plain Title", "Action"));
        QVERIFY(!hintOf("Subway Stories"));  // "sub" inside a word is no hint
    }

    // The flags equal running every hint pattern on the text, whichever fragments it holds.
    void hintFlagsMatchEveryPattern() {
        // A plain reference for langHintFlags: each pattern is run separately and the flags are
        // combined, since one text can carry several hints. A change to the recognised words has
        // to be made here as well as in the code under test.
        const std::pair<const char *, unsigned> patterns[] = {
            {"dublaj|\\bdubbed\\b|\\btr ?dub\\b|\\bdub\\b", kLangDub},
            {"altyazi|\\btr ?sub\\b|\\bsub ?tr\\b|\\bsubbed\\b|\\bvostfr\\b", kLangSub},
            {"\\bdual\\b|cift dil|\\b2 ?dil\\b", kLangDual},
            {"multi ?-?subs?\\b", kLangMulti},
            {"\\byerli\\b|\\bturk filmleri\\b|\\bturk dizileri\\b|\\byesilcam\\b", kLangNative}};
        // Mixes hits with near misses such as "dubai", "subway", "dilek" and "yerlix", which
        // contain a hint word without its boundary. The entry starting "dual multi-sub" sets all
        // five flags. The texts are already lower case and without accents, because the patterns
        // are matched case-sensitively.
        const char *texts[] = {"", "film", "dub", "trdub", "tr dub", "dubbed", "dublajli", "dubai",
                               "sub", "tr sub", "subtr", "subbed", "subway", "vostfr", "altyazili",
                               "dual", "dual audio", "cift dil", "2dil", "2 dil", "dil", "dilek",
                               "multi sub", "multi-subs", "multisub", "multi", "yerli", "yerlix",
                               "turk filmleri", "turk dizileri", "turk", "yesilcam", "yesil cam",
                               "dual multi-sub tr dub yerli | altyazi", "a 2dil b multi -subs"};
        for (const char *text : texts) {
            unsigned expected = 0;
            for (const auto &[pattern, flag] : patterns) {
                if (QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromLatin1(text)).hasMatch())
                    expected |= flag;
            }
            QCOMPARE(langHintFlags(QString::fromLatin1(text)), expected);
        }
    }

    // Each row combines a hint with one set of preferences. A verdict of unknown means the hint
    // settles nothing either way, which is kept apart from mismatch.
    void verdicts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("blocked");
        QTest::addColumn<QStringList>("subs");
        QTest::addColumn<int>("verdict");
        const QString dub = QString::fromUtf8("Türkçe Dublaj");
        const QString sub = QString::fromUtf8("Altyazılı");
        QTest::newRow("dub wanted tr") << "F" << dub << QStringList{"tr"} << QStringList{} << QStringList{}
                                       << int(LangMatch::match);
        QTest::newRow("dub wanted en") << "F" << dub << QStringList{"en"} << QStringList{} << QStringList{}
                                       << int(LangMatch::mismatch);
        // The hint gives "orig" audio and lists "tr" as absent. Wanting "tr" still yields unknown,
        // while blocking "tr" in the next row yields match.
        QTest::newRow("sub wanted tr") << "F" << sub << QStringList{"tr"} << QStringList{} << QStringList{}
                                       << int(LangMatch::unknown);
        QTest::newRow("sub blocked tr") << "F" << sub << QStringList{} << QStringList{"tr"} << QStringList{}
                                        << int(LangMatch::match);
        QTest::newRow("dub blocked tr") << "F" << dub << QStringList{} << QStringList{"tr"} << QStringList{}
                                        << int(LangMatch::mismatch);
        // The wanted audio, the blocked audio and the required subtitles all speak against this
        // title, so a match shows that the native rule is applied ahead of them.
        QTest::newRow("native ok wins") << "Yerli Filmler" << "" << QStringList{"en"} << QStringList{"tr"}
                                        << QStringList{"de"} << int(LangMatch::match);
        QTest::newRow("subs required, hint has tr") << "F" << sub << QStringList{} << QStringList{}
                                                    << QStringList{"tr"} << int(LangMatch::match);
        // A name that mentions only dubbing does not prove that subtitles are missing, so the
        // answer is unknown. The tracks test expects mismatch for the same requirement when the
        // information comes from real tracks.
        QTest::newRow("subs required, from names only") << "F" << dub << QStringList{} << QStringList{}
                                                        << QStringList{"tr"} << int(LangMatch::unknown);
        QTest::newRow("no hint") << "Plain" << "" << QStringList{"tr"} << QStringList{} << QStringList{}
                                 << int(LangMatch::unknown);
    }
    void verdicts() {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, blocked);
        QFETCH(QStringList, subs);
        QFETCH(int, verdict);
        LangPrefs prefs;
        prefs.audioWanted = wanted;
        prefs.audioBlocked = blocked;
        prefs.subsRequired = subs;
        // Compared as integers because the table column was declared as int; the enum itself is
        // not a column type here.
        QCOMPARE(int(evaluateLang(hintOf(name, category), prefs)), verdict);
    }

    // Covers three sources: tagged tracks alone, tracks without usable tags, and tracks completed
    // from a name hint. Three-letter codes in either case become two-letter ones, so "eng" and
    // "TUR" read as "en" and "tr".
    void tracks() {
        const LangInfo t = langFromTracks({"eng", "TUR"}, {}, std::nullopt);
        QCOMPARE(t.audio, (QStringList{"en", "tr"}));
        QVERIFY(t.fromTracks);
        LangPrefs prefs;
        prefs.subsRequired = {"tr"};
        // The subtitle list is empty and the information comes from tracks, so the missing "tr"
        // counts as a fact and not as unknown.
        QCOMPARE(evaluateLang(t, prefs), LangMatch::mismatch);

        // "und" and an empty tag name no language, so nothing is learned and the result must not
        // claim to come from tracks.
        const LangInfo untagged = langFromTracks({"und"}, {""}, std::nullopt);
        QVERIFY(untagged.isEmpty());
        QVERIFY(!untagged.fromTracks);

        const auto h = hintOf(QString::fromUtf8("Altyazılı"));
        // No audio tracks and one untagged subtitle track: both lists need the hint. The result
        // therefore mixes sources, and fromTracks stays false.
        const LangInfo mixed = langFromTracks({}, {"de", "und"}, h);
        QCOMPARE(mixed.audio, QStringList{"orig"});  // no audio tags: the hint's
        QCOMPARE(mixed.audioAbsent, QStringList{"tr"});
        QCOMPARE(mixed.subtitles, (QStringList{"de", "tr"}));  // incomplete: the hint's added
        QVERIFY(!mixed.fromTracks);
    }

    // The rows cover trimming, lower-casing and cutting at "-" or "_". A two-letter code passes
    // even if it is not a real language, as "xx" shows, whereas three-letter codes and names must
    // be known: "xyz" and "klingon" give none.
    void languageCodes_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");  // "" for none
        QTest::newRow("und") << "und" << "";
        QTest::newRow("empty") << "  " << "";
        QTest::newRow("unknown name") << "klingon" << "";
        QTest::newRow("region") << "xx-YY" << "xx";
        QTest::newRow("underscore") << "en_US" << "en";
        QTest::newRow("pt-br") << "pt-br" << "pt";
        QTest::newRow("three letters") << " GER " << "de";
        QTest::newRow("name") << "Turkish" << "tr";
        QTest::newRow("turkish name") << QString::fromUtf8("Türkçe") << "tr";
        QTest::newRow("unknown three") << "xyz" << "";
    }
    void languageCodes() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(normalizeLangCode(in).value_or(QString()), out);
    }

    void languageJson() {
        // An object with no fields reads as the defaults, with native titles accepted and no
        // preference active.
        const auto p = LangPrefs::fromJson(Json::object());
        QVERIFY(p);
        QVERIFY(p->nativeOk);
        QVERIFY(!p->active());
        // A wrong type rejects the preferences as a whole, both for a list given as a string and
        // for a list element that is not a string.
        QVERIFY(!LangPrefs::fromJson(Json::parse("{\"aw\":\"tr\"}")));
        QVERIFY(!LangPrefs::fromJson(Json::parse("{\"aw\":[1]}")));
        // An empty optional leaves that list as it was; here the wanted audio and the native
        // setting change.
        const LangPrefs q = p->copyWith(QStringList{"tr"}, std::nullopt, std::nullopt, false);
        QVERIFY(q.active());
        QCOMPARE(LangPrefs::fromJson(q.toJson()), std::optional<LangPrefs>(q));
        QCOMPARE(QString::fromStdString(q.toJson().dump()), QString("{\"aw\":[\"tr\"],\"ab\":[],\"sr\":[],\"nat\":false}"));

        const auto h = hintOf(QString::fromUtf8("Altyazılı"));
        QCOMPARE(QString::fromStdString(h->toJson().dump()),
                 QString("{\"a\":[\"orig\"],\"an\":[\"tr\"],\"s\":[\"tr\"],\"n\":false,\"x\":false}"));
        QCOMPARE(LangInfo::fromJson(h->toJson()), h);
        QVERIFY(!LangInfo::fromJson(Json::parse("{\"n\":\"yes\"}")));
        // A null list is accepted and reads as empty, unlike the wrong type in the line before.
        QCOMPARE(LangInfo::fromJson(Json::parse("{\"a\":null}")), std::optional<LangInfo>(LangInfo{}));
    }

    // The matching test, adultNames, stands further down; Qt pairs the two by name, not by
    // position. The rows come in pairs of hit and near miss: "Seks" against "Seksenler", and "Sex
    // and the City" against "Essex Stories". The word alone decides, so a harmless title
    // containing it is flagged too.
    void adultNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("adult");
        QTest::newRow("yetiskin") << QString::fromUtf8("Yetişkin +18") << true;
        QTest::newRow("seksenler") << "Seksenler" << false;
        QTest::newRow("sex and the city") << "Sex and the City" << true;
        QTest::newRow("essex") << "Essex Stories" << false;
        QTest::newRow("XXX") << "XXX" << true;
        QTest::newRow("18 plus spaced") << "Filmler 18 +" << true;
        QTest::newRow("plus 18") << "+ 18" << true;
        QTest::newRow("erotik") << QString::fromUtf8("Erotik") << true;
        QTest::newRow("seks") << "Seks" << true;
        QTest::newRow("news") << "News" << false;
    }
    // Rows aim at the split between a shared folder and the rest of the address: no slash, nothing
    // after the slash, text outside ASCII, and folders around the length limit.
    void pictureAddressesReadBack_data() {
        QTest::addColumn<QString>("text");
        const QString longFolder = "http://x.test/" + QString(300, 'f') + "/";
        QTest::newRow("file under a folder") << QStringLiteral("https://image.example.test/t/p/w600/Ab3.jpg");
        // Has the same folder as the row before, so the second address can meet a folder that is
        // already stored and must still keep its own file name.
        QTest::newRow("same folder again") << QStringLiteral("https://image.example.test/t/p/w600/Zz9.jpg");
        QTest::newRow("no slash") << QStringLiteral("http:logo.png");
        QTest::newRow("ends in a slash") << QStringLiteral("http://x.test/folder/");
        QTest::newRow("only a slash") << QStringLiteral("/");
        QTest::newRow("empty") << QString("");
        QTest::newRow("folder outside ASCII") << QString::fromUtf8("http://ü.test/çiçek/şehir.jpg");
        QTest::newRow("surrogate pair") << QString::fromUtf8("http://x.test/\xF0\x9F\x98\x80/a.png");
        // A surrogate without its partner cannot be written as UTF-8, so this text reads back only
        // if it is kept in another form.
        QTest::newRow("lone surrogate") << (QStringLiteral("http://x.test/a") + QChar(0xD800) + QStringLiteral("/b.png"));
        // The length is given explicitly because the text holds a zero unit, which would otherwise
        // end it: 15 units before the zero, the zero itself and 3 after it make 19.
        QTest::newRow("zero unit") << QString::fromUtf16(u"http://x.test/a\0b/c", 19);
        QTest::newRow("folder too long to share") << longFolder + "p.jpg";
        // The host part has 14 bytes, the filler 185 and the closing slash 1, which makes 200. The
        // next row adds one byte, so both sides of the limit are read back.
        QTest::newRow("folder of 200 bytes") << "http://x.test/" + QString(185, 'g') + "/p.jpg";
        QTest::newRow("folder of 201 bytes") << "http://x.test/" + QString(186, 'g') + "/p.jpg";
    }
    void pictureAddressesReadBack() {
        // An address reads as the text it was made from, copied, moved and compared as an
        // optional text would be.
        QFETCH(QString, text);
        const PictureAddress a(text);
        QVERIFY(a.has_value());
        QCOMPARE(a.value(), text);
        QCOMPARE(*a, text);
        QCOMPARE(a.value_or("other"), text);
        QVERIFY(a == text);
        QVERIFY(a == std::optional<QString>(text));
        QVERIFY(!(a == std::optional<QString>()));
        QCOMPARE(std::optional<QString>(a), std::optional<QString>(text));
        PictureAddress copy = a;
        QVERIFY(copy == a);
        PictureAddress moved = std::move(copy);
        // Reading a moved-from address is intended here: it must be empty, whereas a moved-from
        // std::optional would still report a value.
        QVERIFY(!copy.has_value());
        QCOMPARE(moved.value(), text);
        const QByteArray utf8 = text.toUtf8();
        // The lone surrogate does not survive the conversion, so that row skips the UTF-8
        // constructor. The view carries an explicit size, which keeps the row with a zero unit
        // whole.
        if (QString::fromUtf8(utf8) == text)  // texts UTF-8 can hold
            QCOMPARE(PictureAddress::fromUtf8(std::string_view(utf8.constData(), size_t(utf8.size()))).value(), text);
    }

    // Absent and empty are different states: no address equals an empty optional but not an empty
    // string. Reading value() without an address gives an empty QString, where std::optional would
    // throw.
    void noPictureAddress() {
        const PictureAddress none;
        QVERIFY(!none);
        QCOMPARE(none.value(), QString());
        QCOMPARE(none.value_or("fallback"), QString("fallback"));
        QVERIFY(none == std::optional<QString>());
        QVERIFY(none == PictureAddress(std::optional<QString>()));
        QVERIFY(!(none == QString("")));
        QVERIFY(!(none == PictureAddress(QString(""))));  // an empty text is still a text
        Movie m;
        QVERIFY(!m.icon);
        m.icon = "http://x.test/a.jpg";
        QCOMPARE(m.icon.value_or(QString()), QString("http://x.test/a.jpg"));
        m.icon = std::nullopt;
        QVERIFY(!m.icon);
    }

    void pictureFoldersBeyondTheTable() {
        // The shared folders are bounded: past the table's room, addresses keep their whole text
        // and still read back, from threads that make them at the same time.
        constexpr int kThreads = 4, kEach = 2000;  // more distinct folders than the table holds
        // Sized before the threads start, and each thread appends to its own inner vector, so the
        // only state they contend for is inside PictureAddress.
        std::vector<std::vector<PictureAddress>> made(kThreads);
        std::vector<std::thread> threads;
        auto textOf = [](int t, int k) { return QStringLiteral("http://x.test/t%1/f%2/p.jpg").arg(t).arg(k); };
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop changes it while threads
            // run. The other captures are references to locals, which stay alive until the joins
            // below.
            threads.emplace_back([&, t] {
                for (int k = 0; k < kEach; ++k) {
                    made[size_t(t)].emplace_back(textOf(t, k));
                    made[size_t(t)].emplace_back(textOf(0, k % 50));  // folders other threads share
                }
            });
        }
        // Joining comes before the checks because a failing QCOMPARE returns from the test, and
        // destroying a thread that is still joinable would terminate the program.
        for (std::thread &th : threads)
            th.join();
        for (int t = 0; t < kThreads; ++t) {
            for (int k = 0; k < kEach; ++k) {
                // Each round appended two addresses, so the thread's own address k sits at 2k and
                // the shared one at 2k + 1.
                QCOMPARE(made[size_t(t)][size_t(2 * k)].value(), textOf(t, k));
                QCOMPARE(made[size_t(t)][size_t(2 * k + 1)].value(), textOf(0, k % 50));
            }
        }
        // No thread used this folder, so it checks an address made after the 8000 distinct folders
        // above.
        QCOMPARE(PictureAddress(textOf(9, 9)).value(), textOf(9, 9));
    }

    void adultNames() {
        QFETCH(QString, name);
        QFETCH(bool, adult);
        QCOMPARE(isAdultCategoryName(name), adult);
    }

    // Hiding the adult channel empties the channel list, yet the filtered catalog still recognises
    // its name, ignoring case. A folder name is matched with the colon replaced by a space, so
    // "XY: Hot" is found as "XY  Hot" with two spaces.
    void adultFolderWithColon() {
        CatalogListTexts t;
        t.liveCategories = "[{\"category_id\":\"1\",\"category_name\":\"Adult\"}]";
        t.liveStreams = "[{\"stream_id\":1,\"name\":\"XY: Hot\",\"category_id\":\"1\"}]";
        const CatalogPtr hidden = adultView(buildCatalog(t, {}, true), false);
        QVERIFY(hidden->channels().empty());
        QVERIFY(hidden->isAdultChannelName("xy: HOT"));
        QVERIFY(hidden->isAdultChannelFolder("XY  Hot"));
        QVERIFY(!hidden->isAdultChannelFolder("Other"));
    }

    // Each listing tests one rule. Timestamps may be strings or numbers and win over the text
    // dates, so the 1999 start is ignored; empty or null ones fall back to local text. A programme
    // ending exactly now is kept, one that ended an hour earlier is dropped, and entries without a
    // start or that are not objects are skipped.
    void upcomingGuide() {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600);  // local time
        const Json listings = listing("["
            "{\"title\":\"TmV3cw==\",\"start_timestamp\":\"1767229200\",\"stop_timestamp\":\"1767232800\",\"start\":\"1999-01-01 00:00:00\"},"
            "{\"title\":\"Ended\",\"start_timestamp\":\"1767218400\",\"stop_timestamp\":\"1767222000\"},"
            "{\"title\":\"RW5kcyBub3c=\",\"start_timestamp\":1767222000,\"stop_timestamp\":1767225600},"
            "{\"title\":\"Local text\",\"start_timestamp\":\"\",\"stop_timestamp\":null,\"start\":\"2026-01-01 09:00:00\",\"stop\":\"2026-01-01 10:00:00\"},"
            "{\"title\":\"No start\",\"stop_timestamp\":\"1767232800\"},"
            "\"not an object\","
            "{\"title\":null,\"start\":\"2026-01-01T08:00:00Z\",\"end\":\"2026-01-01T08:30:00+01:00\",\"stop\":\"garbage\"}"
            "]");
        const std::vector<EpgProgram> p = parseUpcomingEpg(listings, now);
        QStringList titles;
        for (const EpgProgram &e : p)
            titles << e.title;
        const QDateTime localNine = QDateTime(QDate(2026, 1, 1), QTime(9, 0));
        const bool localNineUpcoming = localNine.addSecs(3600) >= now;
        QStringList expected;
        // Ordered by start; which of them are upcoming depends on the local zone for the
        // local-time entries, so compute it the same way.
        std::vector<std::pair<QDateTime, QString>> want = {
            {QDateTime::fromSecsSinceEpoch(1767229200), "News"},
            {QDateTime::fromSecsSinceEpoch(1767222000), "Ends now"}};
        if (localNineUpcoming)
            want.push_back({localNine, "Local text"});
        // The stop text is unreadable, so the end field counts. It is 07:30 UTC, after now at
        // 00:00 UTC, and a null title reads as empty text.
        if (QDateTime::fromString("2026-01-01T08:30:00+01:00", Qt::ISODate) >= now)
            want.push_back({QDateTime::fromString("2026-01-01T08:00:00Z", Qt::ISODate), ""});
        // Stability matters for equal starts: in a zone at UTC+10, local nine o'clock is
        // 1767222000, the same moment as the start of "Ends now", and the two must stay in listing
        // order.
        std::stable_sort(want.begin(), want.end(), [](auto &a, auto &b) { return a.first < b.first; });
        for (auto &w : want)
            expected << w.second;
        QCOMPARE(titles, expected);
        QCOMPARE(p.front().start.secsTo(p.front().end) >= 0, true);
        // The result is used without checking for the end iterator; that holds because the title
        // comparison above leaves the test if "News" is missing.
        const auto news = std::find_if(p.begin(), p.end(), [](const EpgProgram &e) { return e.title == "News"; });
        QCOMPARE(news->start.secsTo(news->end), 3600);
    }

    // Titles may arrive as Base64 or as plain text, with nothing to say which. The rows fix when
    // decoding is accepted and when the original text is kept, and show that surrounding spaces
    // are trimmed.
    void epgText_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("base64") << "\"IEhhYmVybGVyIA==\"" << "Haberler";
        QTest::newRow("turkish base64") << "\"xZ5pbXNlaw==\"" << QString::fromUtf8("Şimsek");
        QTest::newRow("plain with space") << "\" Evening News \"" << "Evening News";
        QTest::newRow("not utf-8") << "\"//79\"" << "//79";
        QTest::newRow("short plain word") << "\"Film\"" << "Film";
        // Plain words that are valid Base64 of control bytes, punctuation or stray marks.
        QTest::newRow("Kids") << "\"Kids\"" << "Kids";
        QTest::newRow("Show") << "\"Show\"" << "Show";
        QTest::newRow("Star") << "\"Star\"" << "Star";
        // Six characters without padding are not a complete Base64 text, so the word stays as it
        // is.
        QTest::newRow("unpadded") << "\"Sinema\"" << "Sinema";
        QTest::newRow("base64 of a short word") << "\"S2lk\"" << "Kid";
        QTest::newRow("base64 of one letter") << "\"QQ==\"" << "A";
        QTest::newRow("base64 of C3PO") << "\"QzNQTw==\"" << "C3PO";
        QTest::newRow("number") << "42" << "42";
        QTest::newRow("null") << "null" << "";
    }
    void epgText() {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QCOMPARE(decodeEpgText(Json::parse(json.toStdString())), text);
    }

    // Values are in milliseconds, and rows sit on both sides of each limit. The first 15000 do not
    // count, nor do the last 300000 of a long title. For 200000 that tail would cover everything,
    // so a shorter one applies: with 100000 left the result is true, with 90000 left false. At 95
    // percent the result is false even though 500000 remain.
    void rewatching_data() {
        QTest::addColumn<qint64>("p");
        QTest::addColumn<qint64>("d");
        QTest::addColumn<bool>("mid");
        QTest::newRow("start edge") << qint64(15000) << qint64(600000) << false;
        QTest::newRow("just after start") << qint64(15001) << qint64(600000) << true;
        QTest::newRow("mid") << qint64(250000) << qint64(600000) << true;
        QTest::newRow("exactly the tail left") << qint64(300000) << qint64(600000) << false;
        QTest::newRow("short title tail") << qint64(100000) << qint64(200000) << true;
        QTest::newRow("short title, 90 s rule") << qint64(110000) << qint64(200000) << false;
        QTest::newRow("two hours, last five minutes") << qint64(6900001) << qint64(7200000) << false;
        QTest::newRow("two hours, before the tail") << qint64(6800000) << qint64(7200000) << true;
        QTest::newRow("no duration") << qint64(50000) << qint64(0) << false;
        QTest::newRow("95 percent") << qint64(9500000) << qint64(10000000) << false;
    }
    void rewatching() {
        QFETCH(qint64, p);
        QFETCH(qint64, d);
        QFETCH(bool, mid);
        QCOMPARE(rewatchingAt(p, d), mid);
    }
};

// Provides main with a QCoreApplication and no GUI, so tests here cannot use widgets or pixmaps.
// The moc output is included below because the Q_OBJECT class is defined in a source file rather
// than a header.
QTEST_GUILESS_MAIN(TestCatalogModel)
#include "tst_catalog_model.moc"
