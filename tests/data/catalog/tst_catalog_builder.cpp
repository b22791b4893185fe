/*
 * Feeds JSON list texts, or folders of list files, through the catalog build and checks what comes
 * out: item lookups, category counts, sort orders, language hints and the sets that hide adult
 * content. Some tests compare with literal values from small inline lists or the fixture folder.
 * Others work out the expected result a second, plainer way, such as a stable sort, QJsonDocument,
 * a build on one thread or the adult view of a whole catalog, and require equality. The helpers at
 * the top turn catalogs into string lists, so order and content are compared together. Random
 * input comes from generators with fixed seeds, so a failing run can be repeated.
 */
#include "data/catalog/adult_catalog.h"
#include "data/catalog/catalog_builder.h"
#include "data/catalog/list_cache.h"
#include "core/text_helpers.h"
#include "support/test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

using namespace vexo;

namespace {

// Tests that need altered lists copy this folder to a temporary one first. The keys, counts and
// ids asserted in the fixture tests depend on its files, so an edit there has to be matched here.
const QString kProvider = vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/catalog/provider");

// The movie and series texts stay unset and read as lists without entries. With the default
// categories no category name can add a language to a channel's key, so such tests expect bare
// keys such as "live:sport".
CatalogListTexts liveOnly(const QByteArray &streams, const QByteArray &categories = "[]") {
    CatalogListTexts t;
    t.liveCategories = categories;
    t.liveStreams = streams;
    return t;
}

// Gives null both for an unknown key and for an item of another type, so tests check the pointer
// before they read through it. The pointer does not own the channel: the catalog must stay alive
// while it is used.
const Channel *channel(const CatalogPtr &c, const QString &key) {
    return dynamic_cast<const Channel *>(c->item(key).get());
}
const Movie *movie(const CatalogPtr &c, const QString &key) { return dynamic_cast<const Movie *>(c->item(key).get()); }
const Series *seriesOf(const CatalogPtr &c, const QString &key) {
    return dynamic_cast<const Series *>(c->item(key).get());
}

// Follows the order of the variants, so one comparison checks the labels and the ranking at once.
QStringList labels(const Channel *c) {
    QStringList l;
    for (const LiveVariant &v : c->variants)
        l << v.label;
    return l;
}

// Keeps the order and any repeated keys: a list holding two movies with the same id shows that key
// twice.
QStringList keys(const ItemList &items) {
    QStringList k;
    for (const ItemPtr &i : items)
        k << i->key;
    return k;
}

// Returns -1 for a category that is not listed, which keeps it apart from a listed category with
// no items. The fixture's live category "9" is such a case and must give 0.
int countOf(const QList<Category> &cats, const QString &id) {
    for (const Category &c : cats) {
        if (c.id == id)
            return c.count;
    }
    return -1;
}

// Keeps the order of the categories, which the adult tests rely on: with adult content shown, the
// fixture's adult category comes after the ordinary ones.
QStringList ids(const QList<Category> &cats) {
    QStringList l;
    for (const Category &c : cats)
        l << c.id;
    return l;
}

// A file that cannot be opened reads as an empty JSON array, so copying a folder that lacks one of
// the lists still writes a valid list.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("[]");
}

// QVERIFY leaves just this helper when it fails: the failure is recorded, but by default the
// calling test goes on. The file is closed, and so flushed, on return, which lets callers build
// from the folder straight away.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Writes "-" for an item without a picture, so that a missing address and an empty one look
// different in the text. The casts are needed because the picture belongs to the concrete types
// and goes by a different name in a series.
QString pictureOf(const CatalogItem &item) {
    if (auto *c = dynamic_cast<const Channel *>(&item))
        return c->icon.value_or("-");
    if (auto *m = dynamic_cast<const Movie *>(&item))
        return m->icon.value_or("-");
    if (auto *s = dynamic_cast<const Series *>(&item))
        return s->cover.value_or("-");
    return QString();
}

// Everything a screen can see of a catalog, as text.
QStringList picture(const CatalogPtr &c) {
    // Lines are added in a fixed order, so two catalogs can be compared with one QCOMPARE of their
    // lists, and the first differing line points at the part that differs.
    QStringList out;
    for (Section s : {Section::live, Section::movies, Section::series}) {
        for (const Category &cat : c->categories(s)) {
            out << QStringLiteral("cat %1 %2 %3").arg(cat.id, cat.name).arg(cat.count);
            out << QStringLiteral("in %1: ").arg(cat.id) + keys(c->itemsInCategory(s, cat.id)).join(',');
        }
        // Runs over the sort modes by number, so a mode added below kSortModeCount is compared
        // without a change here.
        for (int mode = 0; mode < kSortModeCount; ++mode)
            out << QStringLiteral("order %1: ").arg(mode) + keys(c->orderedItems(s, SortMode(mode))).join(',');
        out << QStringLiteral("adult ids: ") + QStringList(c->adultCategoryIds(s).values()).join(',');
    }
    // The entries of the key and stream id maps are sorted because their content matters here and
    // their iteration order does not. The same goes for the hidden sets below.
    QStringList byKey;
    for (auto it = c->byKey().begin(); it != c->byKey().end(); ++it)
        byKey << it.key() + '=' + QString::number(quintptr(it->get()) != 0) + (*it)->name + ' ' + pictureOf(**it);
    byKey.sort();
    out << byKey;
    QStringList streams;
    for (auto it = c->channelByStreamId().begin(); it != c->channelByStreamId().end(); ++it)
        streams << QString::number(it.key()) + '=' + (*it)->key;
    streams.sort();
    out << streams;
    QStringList hidden = c->hiddenKeys().values();
    hidden.sort();
    QStringList names = c->hiddenChannelNames().values();
    names.sort();
    out << hidden << names;
    return out;
}

// A provider of a few hundred items per list in the shapes that make the build's steps meet:
// quality variants to merge, an adult category in each section, repeated stream ids (a later
// adult item shadowing an ordinary one and the other way round), repeated names and ratings.
CatalogListTexts mixedProvider() {
    // The seed is fixed so that two builds under comparison, and two runs of the test, start from
    // the same data.
    std::mt19937 rng(7);
    const char *const stems[] = {"TR: Kanal", "|EN| News", "4K-NF - Film", "Dizi", "Spor"};
    const char *const tags[] = {"", " HD", " FHD", " SD", " (2019)", " 4K"};
    // Draws from 0 to n - 1 out of the one shared generator. An extra draw anywhere changes
    // everything that follows it.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto num = [](int n) { return QByteArray::number(n); };
    // The number repeats every 40 entries, so k = 3 and k = 43 with the same stem may give "Spor 3
    // HD" and "Spor 3 FHD", two variants of one channel. The stem is drawn in a statement of its
    // own, which puts that draw before the one for the tag.
    auto name = [&](int k) {
        const int stem = pick(5);
        return QByteArray(stems[stem]) + ' ' + num(k % 40) + tags[pick(6)];
    };
    CatalogListTexts t;
    // The three sections share the same category ids but are separate lists. Category 1 carries a
    // language in its name, which can end up in the key of a channel that has none of its own,
    // while category 2 leaves the key alone.
    for (QByteArray *cats : {&t.liveCategories, &t.vodCategories, &t.seriesCategories})
        *cats = "[{\"category_id\":\"1\",\"category_name\":\"TR: Ulusal\"},"
                "{\"category_id\":\"2\",\"category_name\":\"Haber\"},"
                "{\"category_id\":\"3\",\"category_name\":\"XXX Adult\"}]";
    QByteArray live = "[", vod = "[", series = "[";
    for (int k = 1; k <= 400; ++k) {
        const QByteArray sep = k > 1 ? "," : "";
        const QByteArray cat = num(1 + pick(3));
        live += sep + "{\"stream_id\":" + num(k) + ",\"name\":\"" + name(k) + "\",\"category_id\":\"" + cat + "\"";
        // The ranges for numbers, ratings and dates are far smaller than the 400 entries, so ties
        // are common and the rules that break them decide much of the order.
        live += ",\"num\":" + num(pick(50));
        live += ",\"added\":" + num(pick(5)) + "}";
        // Every tenth movie and series repeats an earlier id.
        const QByteArray id = num(k % 10 ? k : k / 2);
        // With k = 30 the id is 15, which entry 15 already took, and the two may sit in different
        // categories. When k / 2 is itself a multiple of ten the id is new: k = 20 gives 10, while
        // entry 10 became 5.
        vod += sep + "{\"stream_id\":" + id + ",\"name\":\"" + name(k) + "\",\"category_id\":\"" + num(1 + pick(3)) + "\"";
        vod += ",\"stream_icon\":\"http://img.test/" + num(pick(3)) + "/" + num(k) + ".jpg\"";
        vod += ",\"rating\":" + num(pick(4));
        vod += ",\"added\":" + num(pick(7)) + "}";
        series += sep + "{\"series_id\":" + id + ",\"name\":\"" + name(k) + "\",\"category_id\":\"" + num(1 + pick(3)) + "\"";
        series += ",\"rating_5based\":" + num(pick(3));
        series += ",\"last_modified\":" + num(pick(7)) + "}";
    }
    t.liveStreams = live + "]";
    t.vodStreams = vod + "]";
    t.series = series + "]";
    return t;
}

// The paths come from listFilePath, the function that names the cached lists, so the files land
// where the folder build looks for them.
void writeLists(const QString &dir, const CatalogListTexts &t) {
    writeFile(listFilePath(dir, ListFile::liveCategories), t.liveCategories);
    writeFile(listFilePath(dir, ListFile::vodCategories), t.vodCategories);
    writeFile(listFilePath(dir, ListFile::seriesCategories), t.seriesCategories);
    writeFile(listFilePath(dir, ListFile::liveStreams), t.liveStreams);
    writeFile(listFilePath(dir, ListFile::vodStreams), t.vodStreams);
    writeFile(listFilePath(dir, ListFile::series), t.series);
}

}  // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name without the ending,
// once per row. QFETCH takes a column by its name and type, so both must match the addColumn
// calls.
class TestCatalogBuilder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rank is the height of the picture with some values in between: 480 for SD, 600 when no
    // quality is named, 720, 1080, 1090 for RAW alone and 2160. Extra marks add 1 in total, not 1
    // each: "HEVC HDR" gives 601. Variants are sorted by this rank, so the gaps decide the order
    // in a channel.
    void quality_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("rank");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("base");
        // The display name loses just the quality, while the base also loses the closing "TV" and
        // the case. That is how "TR: Show TV HD" and "TR: SHOW TV SD" meet in the one base "tr:
        // show" and can be merged.
        QTest::newRow("hd") << "TR: Show TV HD" << "HD" << qint64(720) << "TR: Show TV" << "tr: show";
        QTest::newRow("sd upper") << "TR: SHOW TV SD" << "SD" << qint64(480) << "TR: SHOW TV" << "tr: show";
        QTest::newRow("hevc without quality") << "Sport 1 HEVC" << "Standart HEVC" << qint64(601) << "Sport 1"
                                              << "sport 1";
        // RAW counts as a quality when it stands alone, with rank 1090. Next to another quality it
        // is an extra mark: "FHD RAW" ranks 1080 + 1 = 1081.
        QTest::newRow("raw alone") << "Kanal RAW" << "RAW" << qint64(1090) << "Kanal" << "kanal";
        QTest::newRow("fhd raw") << "Kanal FHD RAW" << "FHD RAW" << qint64(1081) << "Kanal" << "kanal";
        // A bitrate is cut from the name together with its brackets but adds nothing to the label
        // or the rank, so the name counts as one without a quality.
        QTest::newRow("bitrate brackets") << "Kanal [4000 KB]" << "Standart" << qint64(600) << "Kanal" << "kanal";
        QTest::newRow("bitrate parens") << "Kanal (4 MBPS)" << "Standart" << qint64(600) << "Kanal" << "kanal";
        QTest::newRow("uhd") << "Kanal UHD" << "4K" << qint64(2160) << "Kanal" << "kanal";
        QTest::newRow("full hd with space") << "Kanal Full HD" << "FHD" << qint64(1080) << "Kanal" << "kanal";
        QTest::newRow("1080i") << "Kanal 1080i" << "FHD" << qint64(1080) << "Kanal" << "kanal";
        // Raised letters are read as the plain ones, so these names must give the same label, rank
        // and base as "Kanal HD" and "Kanal RAW".
        QTest::newRow("raised hd") << QString::fromUtf8("Kanal ᴴᴰ") << "HD" << qint64(720) << "Kanal" << "kanal";
        QTest::newRow("raised raw") << QString::fromUtf8("Kanal ᴿᴬᵂ") << "RAW" << qint64(1090) << "Kanal"
                                    << "kanal";
        QTest::newRow("h.265 is hevc") << "Kanal h.265" << "Standart HEVC" << qint64(601) << "Kanal" << "kanal";
        QTest::newRow("h.264") << "Kanal H.264" << "Standart H264" << qint64(601) << "Kanal" << "kanal";
        // The number and the unit may be written apart. They are joined in the label, and the mark
        // lifts the rank from 720 to 721.
        QTest::newRow("50 fps") << "Kanal HD 50 fps" << "HD 50FPS" << qint64(721) << "Kanal" << "kanal";
        // The second "hevc" differs in case and still counts as the same mark, so it appears once
        // in the label.
        QTest::newRow("modifiers once, in order") << "Kanal HEVC HDR hevc" << "Standart HEVC HDR" << qint64(601)
                                                  << "Kanal" << "kanal";
        QTest::newRow("trailing separator") << "Kanal HD |" << "HD" << qint64(720) << "Kanal" << "kanal";
        // Taking out the token leaves "()" behind, which must go too, or the base would not match
        // that of "Kanal HD".
        QTest::newRow("empty brackets left") << "Kanal (HD)" << "HD" << qint64(720) << "Kanal" << "kanal";
        QTest::newRow("token inside a word stays") << "HDTV Show" << "Standart" << qint64(600) << "HDTV Show"
                                                   << "hdtv show";
        // Cutting the token would leave no name at all, so the name is kept whole while the label
        // and rank are still recognised.
        QTest::newRow("only a token") << "HD" << "HD" << qint64(720) << "HD" << "hd";
        // The stars stay in the name that is shown and are dropped from the base, so a decorated
        // name and a bare one can share a channel.
        QTest::newRow("symbols trimmed from base") << QString::fromUtf8("★ Kanal D ★") << "Standart" << qint64(600)
                                                   << QString::fromUtf8("★ Kanal D ★") << "kanal d";
        // The ampersand and the dot each become a space, so the base has three words.
        QTest::newRow("punctuation to spaces") << "A&E.Network" << "Standart" << qint64(600) << "A&E.Network"
                                               << "a e network";
        // The first letter folds to a plain "s" and the closing "TV" is dropped, which leaves
        // "sow". The display name keeps its own letters.
        QTest::newRow("turkish folded") << QString::fromUtf8("ŞOW TV FHD") << "FHD" << qint64(1080) << QString::fromUtf8("ŞOW TV")
                                        << "sow";
    }
    void quality() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(qint64, rank);
        QFETCH(QString, display);
        QFETCH(QString, base);
        const QualityInfo q = parseQuality(name);
        QCOMPARE(q.label, label);
        QCOMPARE(q.rank, rank);
        QCOMPARE(q.displayName, display);
        QCOMPARE(q.base, base);
    }

    void channelsFromTheFixtureFolder() {
        // The second argument merges quality variants into one channel and the third shows adult
        // content. Both are on here, so the adult channel appears among the keys below.
        const CatalogPtr c = buildCatalogFromDir(kProvider, true, true);
        const Channel *show = channel(c, "live:tr: show");
        QVERIFY(show);
        // The channel's name is not that of its lowest variant: "TR: SHOW TV SD" would have given
        // "TR: SHOW TV".
        QCOMPARE(show->name, QString("TR: Show TV"));
        QCOMPARE(show->searchName, QString("tr: show tv"));
        // Variants stand in rising rank: 480, 720, 1080.
        QCOMPARE(labels(show), (QStringList{"SD", "HD", "FHD"}));
        QCOMPARE(show->variants[0].rank, 480);
        QCOMPARE(show->variants[0].streamId, 103);  // 103.7 truncated
        // A variant keeps the name from the list with its quality, whereas the channel's name has
        // the quality cut off.
        QCOMPARE(show->variants[0].name, QString("TR: SHOW TV SD"));
        // The guide id belongs to the variant, not the channel, and a variant without one holds no
        // value at all.
        QCOMPARE(show->variants[1].epgChannelId, std::optional<QString>("show.tr"));
        QVERIFY(!show->variants[2].epgChannelId);
        QCOMPARE(show->icon, std::optional<QString>("http://logo/show.png"));  // the first usable one
        QCOMPARE(show->added, 1700000500);
        QCOMPARE(show->number, 3);
        QCOMPARE(show->catIds, (QStringList{"1", "7"}));
        // Compares addresses: the stream id must lead to the very channel object that the key
        // gives, not to a copy of it.
        QCOMPARE(c->channelByStreamId().value(101).get(), show);

        // The language prefix of the first category keys the group.
        QVERIFY(channel(c, "live:de#sport 1"));
        // This channel and "live:de#sport 1" have the same base. The language in the key is what
        // keeps them from being merged.
        QVERIFY(channel(c, "live:sport 1"));
        QVERIFY(channel(c, "live:kanal 7"));
        // Separator lines, names without letters and bad ids are skipped.
        QCOMPARE(keys(c->sectionItems(Section::live)),
                 (QStringList{"live:tr: show", "live:de#sport 1", "live:sport 1", "live:kanal 7", "live:hot night",
                              "live:lost channel"}));
        // An entry that is skipped must not be reachable through its stream id either.
        QVERIFY(!c->channelByStreamId().contains(104));
        QVERIFY(!c->channelByStreamId().contains(105));

        // Category counts; an id that no category lists is still indexed.
        QCOMPARE(countOf(c->liveCategories(), "1"), 1);
        // Category 9 is listed but has no channels, so its count is 0 and not the -1 that countOf
        // gives for an unknown id.
        QCOMPARE(countOf(c->liveCategories(), "9"), 0);
        QCOMPARE(keys(c->itemsInCategory(Section::live, "77")), QStringList{"live:lost channel"});
        QCOMPARE(keys(c->itemsInCategory(Section::live, "7")), QStringList{"live:tr: show"});
        // An empty category id must not collect the channels that have no category.
        QVERIFY(c->itemsInCategory(Section::live, "").empty());
        QVERIFY(c->loadedAt().isValid());
    }

    void moviesAndSeriesFromTheFixtureFolder() {
        const CatalogPtr c = buildCatalogFromDir(kProvider, true, true);
        const Movie *m12 = movie(c, "movie:12");  // "0012" in the file
        QVERIFY(m12);
        QCOMPARE(m12->name, QString::fromUtf8("Film Adı (2019)"));
        // The title is the name with the year cut off, while the name itself is left as it came.
        // Movie 13 below ends up with the same title and another year.
        QCOMPARE(m12->title, QString::fromUtf8("Film Adı"));
        QCOMPARE(m12->year, std::optional<int>(2019));
        QCOMPARE(m12->rating, 7.5);
        QCOMPARE(m12->icon, std::optional<QString>("https://img/f.jpg"));
        QCOMPARE(m12->containerExtension, QString("mkv"));
        QCOMPARE(m12->added, 1600000000);
        QVERIFY(m12->langInfo);
        QCOMPARE(m12->langInfo->audio, QStringList{"tr"});  // from the category "Türkçe Dublaj"

        const Movie *m13 = movie(c, "movie:13");
        QCOMPARE(m13->year, std::optional<int>(2005));
        QCOMPARE(m13->title, QString::fromUtf8("Film Adı"));
        QCOMPARE(m13->rating, 8.0);  // rating_5based doubled
        QVERIFY(!m13->langInfo);
        QCOMPARE(movie(c, "movie:14")->rating, 10.0);
        // Movie 15 shows what stands in for values that cannot be used: 0.0 for the rating, no
        // value for the picture and an empty text for the extension.
        QCOMPARE(movie(c, "movie:15")->rating, 0.0);
        QVERIFY(!movie(c, "movie:15")->icon);
        QCOMPARE(movie(c, "movie:15")->containerExtension, QString());

        const Series *s30 = seriesOf(c, "series:30");
        QVERIFY(s30);
        QCOMPARE(s30->year, std::optional<int>(2014));
        QCOMPARE(s30->rating, 9.0);
        // A plot that is absent is an optional without a value, not an empty text.
        QVERIFY(!s30->plot);
        QCOMPARE(s30->genre, std::optional<QString>("Drama"));
        QCOMPARE(s30->cast, std::optional<QString>("A, B"));
        QCOMPARE(s30->cover, std::optional<QString>("http://c/30.jpg"));
        QCOMPARE(s30->added, 1500000000);
        QVERIFY(!seriesOf(c, "series:31")->cover);
    }

    void picturesReadAsThePlainWay_data() {
        QTest::addColumn<QByteArray>("json");  // the value of "stream_icon" and "cover"
        QTest::newRow("plain") << QByteArray("\"http://img.test/logos/1.png\"");
        QTest::newRow("https") << QByteArray("\"https://img.test/t/p/w600/Ab3.jpg\"");
        QTest::newRow("escaped slashes") << QByteArray("\"http:\\/\\/img.test\\/a\\/b.jpg\"");
        QTest::newRow("spaces around") << QByteArray("\"  http://img.test/a.png \"");
        QTest::newRow("tab and newline") << QByteArray("\"\\thttp://img.test/a.png\\n\"");
        // Whether a character at the edge goes away is for QString::trimmed() to decide, since the
        // expected value is computed with it. The reader has its own quick path and must come to
        // the same answer.
        QTest::newRow("ends in a control unit") << QByteArray("\"http://img.test/a.png\\u001f\"");
        QTest::newRow("ends in no-break space") << QByteArray("\"http://img.test/a.png\\u00a0\"");
        QTest::newRow("ends in line separator") << QByteArray("\"http://img.test/a.png\\u2028\"");
        QTest::newRow("starts with ideographic space") << QByteArray("\"\\u3000http://img.test/a.png\"");
        QTest::newRow("letters outside ASCII") << QByteArray("\"http://ü.test/çiçek/şehir.jpg\"");
        // The last letter takes more than one byte in UTF-8 but is no white space, so nothing may
        // be cut from it.
        QTest::newRow("ends outside ASCII") << QByteArray("\"http://img.test/ş\"");
        // The two escapes make one character outside the basic plane, and they have to be joined
        // into it.
        QTest::newRow("surrogate pair") << QByteArray("\"http://img.test/\\ud83d\\ude00.png\"");
        // The escaped zero is part of the text and must not end it.
        QTest::newRow("zero unit") << QByteArray("\"http://img.test/a\\u0000b.png\"");
        // The rule asks just for the prefix, so the bare word counts as a picture address.
        QTest::newRow("only http") << QByteArray("\"http\"");
        // The prefix is compared with its case, so this address gives no picture.
        QTest::newRow("upper case scheme") << QByteArray("\"HTTP://img.test/a.png\"");
        QTest::newRow("other scheme") << QByteArray("\"ftp://img.test/a.png\"");
        QTest::newRow("no scheme") << QByteArray("\"img.test/a.png\"");
        QTest::newRow("empty") << QByteArray("\"\"");
        QTest::newRow("only spaces") << QByteArray("\"   \"");
        QTest::newRow("long folder") << "\"http://img.test/" + QByteArray(400, 'f') + "/a.png\"";
        // A number, null or an array is not text and gives no picture, even when the array holds
        // an address.
        QTest::newRow("number") << QByteArray("12");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("array") << QByteArray("[\"http://img.test/a.png\"]");
    }
    void picturesReadAsThePlainWay() {
        // The reader takes an address that needs no trimming straight from the list's UTF-8;
        // every picture must read as the plain way gives it: the text trimmed, when it starts
        // with "http".
        QFETCH(QByteArray, json);
        // QJsonDocument takes an array or an object at the top level, so the bare value is wrapped
        // in an array and taken out again.
        const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().at(0);
        // A value that is not text becomes an empty string here, which then fails the prefix check
        // and gives no value.
        const QString trimmed = value.isString() ? value.toString().trimmed() : QString();
        const std::optional<QString> expected =
            trimmed.startsWith("http") ? std::optional<QString>(trimmed) : std::nullopt;
        // One value goes into a channel, a movie and a series, because the address has to read the
        // same in each of the three lists.
        CatalogListTexts t;
        t.liveStreams = "[{\"stream_id\":1,\"name\":\"Kanal\",\"stream_icon\":" + json + "}]";
        t.vodStreams = "[{\"stream_id\":2,\"name\":\"Film\",\"stream_icon\":" + json + "}]";
        t.series = "[{\"series_id\":3,\"name\":\"Dizi\",\"cover\":" + json + "}]";
        // The empty braces give a null time. The tests that pass it do not look at the load time.
        const CatalogPtr c = buildCatalog(t, {}, true);
        // Stops the test before a null pointer is read, should one of the three items be missing.
        QVERIFY(channel(c, "live:kanal") && movie(c, "movie:2") && seriesOf(c, "series:3"));
        QCOMPARE(std::optional<QString>(channel(c, "live:kanal")->icon), expected);
        QCOMPARE(std::optional<QString>(movie(c, "movie:2")->icon), expected);
        QCOMPARE(std::optional<QString>(seriesOf(c, "series:3")->cover), expected);
    }

    // White space around the number is dropped, one sign is allowed, and the rest must be ASCII
    // digits. Text that breaks the rule gives 0, so a caller cannot tell a faulty text from a real
    // zero.
    void integerFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "2014" << qint64(2014);
        QTest::newRow("spaces") << " \t2014 \n" << qint64(2014);
        QTest::newRow("plus") << "+19" << qint64(19);
        QTest::newRow("minus") << "-5" << qint64(-5);
        // A second sign makes the text invalid as a whole instead of being skipped.
        QTest::newRow("plus minus") << "+-5" << qint64(0);
        QTest::newRow("trailing letter") << "12a" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("arabic digits") << QString::fromUtf8("\u0662\u0660\u0661\u0664") << qint64(0);
        // Unlike names, where white space of any kind is trimmed, a number next to a no-break
        // space is refused.
        QTest::newRow("no-break space") << QString::fromUtf8("2014\u00A0") << qint64(0);
        // This is one more than the largest signed 64-bit value, 9223372036854775807. It must give
        // 0 and not wrap round to a negative number.
        QTest::newRow("past 64 bits") << "9223372036854775808" << qint64(0);
        // Seventy spaces push the digit far from the start, so a limit on the length of the text
        // would show here.
        QTest::newRow("long text") << QString(70, ' ') + "7" << qint64(7);
        QTest::newRow("long, not ASCII") << QString(70, ' ') + QString::fromUtf8("7\u00e9") << qint64(0);
    }
    void integerFromText() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QCOMPARE(listIntegerFromText(text), value);
    }

    // Three places are tried in turn and the first usable year wins: the "year" field, then the
    // start of the release date, then the year in the name. A zero, an empty text or a year out of
    // range passes the question on to the next place.
    void seriesYear_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("year");  // 0: none
        QTest::newRow("release date") << QByteArray("\"year\":0,\"releaseDate\":\"2014-05-01\",\"name\":\"S\"") << 2014;
        QTest::newRow("empty release, title year") << QByteArray("\"releaseDate\":\"\",\"name\":\"S (1999)\"") << 1999;
        QTest::newRow("nothing") << QByteArray("\"releaseDate\":\"\",\"name\":\"S\"") << 0;
        QTest::newRow("year wins") << QByteArray("\"year\":\"2001\",\"releaseDate\":\"2014-01-01\",\"name\":\"S (1999)\"")
                                   << 2001;
        QTest::newRow("bad release date") << QByteArray("\"releaseDate\":\"soon-ish\",\"name\":\"S 2010\"") << 2010;
        // Years that do not fit a date are no year: never narrowed into one.
        QTest::newRow("year past 32 bits") << QByteArray("\"year\":4294969296,\"name\":\"S\"") << 0;
        // The field is out of range, so the search goes on, and as there is no release date the
        // name supplies 2003.
        QTest::newRow("huge year, title year") << QByteArray("\"year\":3000000000,\"name\":\"S (2003)\"") << 2003;
        QTest::newRow("far future, release date")
            << QByteArray("\"year\":\"2500\",\"releaseDate\":\"2011-02-03\",\"name\":\"S\"") << 2011;
        // 4294969296 is 2^32 + 2000, so a value cut to 32 bits would pass for the year 2000.
        QTest::newRow("release date past 32 bits") << QByteArray("\"releaseDate\":\"4294969296-01-01\",\"name\":\"S\"") << 0;
        // 2100 is still accepted. The movie rows below refuse 2101.
        QTest::newRow("last plausible year") << QByteArray("\"year\":2100,\"name\":\"S\"") << 2100;
    }
    void seriesYear() {
        QFETCH(QByteArray, entry);
        QFETCH(int, year);
        CatalogListTexts t;
        // The row supplies the inside of an object, so it can leave fields out altogether as well
        // as give them odd values.
        t.series = "[{\"series_id\":1," + entry + "}]";
        const CatalogPtr c = buildCatalog(t, QDateTime::currentDateTime(), true);
        const Series *s = seriesOf(c, "series:1");
        QVERIFY(s);
        QCOMPARE(s->year.value_or(0), year);
    }

    // A rating above zero is taken as it is, with a comma or a point, and capped at 10. Otherwise
    // the five-point rating is doubled: "4.5" gives 9.0. If that is not above zero either, the
    // result is 0.
    void ratingRule_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<double>("rating");
        QTest::newRow("comma") << QByteArray("\"rating\":\"7,5\"") << 7.5;
        QTest::newRow("zero falls back to 5-based") << QByteArray("\"rating\":\"0\",\"rating_5based\":\"4.5\"") << 9.0;
        QTest::newRow("empty falls back") << QByteArray("\"rating\":\"\",\"rating_5based\":4") << 8.0;
        QTest::newRow("above ten") << QByteArray("\"rating\":\"12\"") << 10.0;
        QTest::newRow("not a number") << QByteArray("\"rating\":\"abc\"") << 0.0;
        QTest::newRow("negative") << QByteArray("\"rating\":-3,\"rating_5based\":-1") << 0.0;
        QTest::newRow("number") << QByteArray("\"rating\":6.25") << 6.25;
    }
    void ratingRule() {
        QFETCH(QByteArray, fields);
        QFETCH(double, rating);
        CatalogListTexts t;
        t.vodStreams = "[{\"stream_id\":1,\"name\":\"M\"," + fields + "}]";
        const CatalogPtr c = buildCatalog(t, QDateTime::currentDateTime(), true);
        QCOMPARE(movie(c, "movie:1")->rating, rating);
    }

    void valueConversions() {
        CatalogListTexts t;
        // These entries cover how ids are read. A number is cut to its whole part, so 17.9 becomes
        // 17, but the text "1.5" is not a whole number and its entry is dropped. Spaces and a plus
        // sign are accepted in a text. A missing id, "abc" or true drops the entry.
        t.vodStreams = "[{\"stream_id\":\"15\",\"name\":\"a\"},{\"stream_id\":16,\"name\":\"b\"},{\"stream_id\":17.9,\"name\":\"c\"},"
            "{\"stream_id\":\"abc\",\"name\":\"d\"},{\"name\":\"e\"},{\"stream_id\":\" 18 \",\"name\":\"f\"},{\"stream_id\":\"+19\",\"name\":\"g\"},"
            "{\"stream_id\":\"1.5\",\"name\":\"h\"},{\"stream_id\":true,\"name\":\"i\"},"
            "{\"stream_id\":20,\"name\":\"j\",\"category_id\":3,\"category_ids\":[3,\"7\",null,\"\",7]},"
            "{\"stream_id\":21,\"name\":\"k\",\"category_id\":\"\",\"category_ids\":\"5\"},"
            "{\"stream_id\":22,\"name\":4.5,\"container_extension\":12},"
            "{\"stream_id\":23,\"name\":\"\\u2003 Film \\u00a0\"},{\"stream_id\":24,\"name\":\"Film\\u00a0x\"},"
            "{\"stream_id\":25,\"name\":\"l\",\"category_id\":\"07\",\"category_ids\":[7,\"007\",\"7\",70000,4294967296,-3,\"70000\"]}]";
        const CatalogPtr c = buildCatalog(t, QDateTime::currentDateTime(), true);
        // The entries named d, e, h and i are gone because they have no usable id. The others keep
        // the order of the file.
        QCOMPARE(keys(c->sectionItems(Section::movies)),
                 (QStringList{"movie:15", "movie:16", "movie:17", "movie:18", "movie:19", "movie:20", "movie:21",
                              "movie:22", "movie:23", "movie:24", "movie:25"}));
        QCOMPARE(movie(c, "movie:23")->name, QString("Film"));  // white space of any kind trimmed
        // White space inside a name is left alone, even when it is a no-break space.
        QCOMPARE(movie(c, "movie:24")->name, QString::fromUtf8("Film\u00a0x"));
        // "category_id" comes first and the ids of "category_ids" follow. The 3 and the 7 that
        // repeat an earlier id are dropped, and so are null and the empty text.
        QCOMPARE(movie(c, "movie:20")->catIds, (QStringList{"3", "7"}));
        // A number and its digits are one id; digits with a leading zero are another.
        QCOMPARE(movie(c, "movie:25")->catIds, (QStringList{"07", "7", "007", "70000", "4294967296", "-3"}));
        // An empty "category_id" adds nothing, and "category_ids" has to be an array: the bare
        // text "5" is passed over.
        QVERIFY(movie(c, "movie:21")->catIds.isEmpty());
        // A number where text is expected is taken as its digits, and the extension below is read
        // the same way.
        QCOMPARE(movie(c, "movie:22")->name, QString("4.5"));
        QCOMPARE(movie(c, "movie:22")->containerExtension, QString("12"));
    }

    void itemsInSeveralCategories_data() {
        QTest::addColumn<int>("distinct");  // 0: most items carry ids of their own throughout
        QTest::newRow("a list of its own per item") << 0;
        QTest::newRow("then a few lists again and again") << 5;
    }
    void itemsInSeveralCategories() {
        // Ids that differ from "category_id" give most items a list of their own. Whether the
        // reader shares a list or not, each item must list the plain way's ids, and its language
        // hint must come from its categories' names joined, as if worked out alone: "TR" and "Sub"
        // only make a subtitle hint side by side.
        QFETCH(int, distinct);
        // The position gives the id, starting at 1: id 2 is "Film TR" and id 3 is "Sub Pack".
        // Listed in that order they join to "film tr sub pack", where "tr" and "sub" meet across
        // the border of two names.
        const char *const named[] = {"Aksiyon", "Film TR", "Sub Pack", "Türkçe Dublaj", "Yerli", "Dual", "Drama"};
        const int catCount = 600;
        auto catName = [&](int id) { return id <= 7 ? QString::fromUtf8(named[id - 1]) : QStringLiteral("Kategori %1").arg(id); };
        QJsonArray cats;
        for (int id = 1; id <= catCount; ++id)
            cats.append(QJsonObject{{"category_id", QString::number(id)}, {"category_name", catName(id)}});
        // The choice of ids is random but fixed by the seed, and "want" is filled in the same
        // loop, so each expected list matches what was written.
        std::mt19937 rng(11);
        QJsonArray vod;
        QHash<QString, QStringList> want;  // key -> the ids the plain way gives
        for (int i = 0; i < 4000; ++i) {
            int own = 0;
            QList<int> listed;
            // In the second row the items from 2000 on leave the random part and use a handful of
            // lists, after many different lists have gone by.
            if (distinct && i >= 2000) {
                // The reader has stopped keeping new lists by now.
                own = 1 + i % distinct;
                // For i = 2000, own is 1 and the list is 1 and 3. For i = 2004, own is 5 and the
                // list is 5 and 7. That makes five lists, repeated to the end.
                listed = {own, 1 + (own + 1) % 7};
            } else if (i % 10 == 0) {
                // Every tenth item that gets here lists "Film TR" and then "Sub Pack", which is
                // the pair that gives a subtitle hint.
                own = 2;
                listed = {2, 3};
            } else {
                // One id is drawn for the category and one for the list, and half of the time a
                // second one follows, which in turn is often the item's own id again. That covers
                // lists with and without repeats.
                own = 1 + int(rng() % catCount);
                listed = {1 + int(rng() % catCount)};
                if (rng() % 2)
                    listed.append(rng() % 2 ? own : 1 + int(rng() % catCount));
            }
            QJsonArray ids;
            // The expected list starts with the item's own category and takes each further id
            // once, at its first place.
            QStringList plain{QString::number(own)};
            for (int n = 0; n < listed.size(); ++n) {
                // Numbers and texts take turns in the array, so an id has to compare equal in both
                // forms.
                ids.append(n % 2 ? QJsonValue(QString::number(listed[n])) : QJsonValue(listed[n]));
                if (!plain.contains(QString::number(listed[n])))
                    plain << QString::number(listed[n]);
            }
            vod.append(QJsonObject{{"stream_id", i + 1}, {"name", QStringLiteral("Film %1").arg(i)},
                                   {"category_id", QString::number(own)}, {"category_ids", ids}});
            want.insert(QStringLiteral("movie:%1").arg(i + 1), plain);
        }
        CatalogListTexts t;
        t.vodCategories = QJsonDocument(cats).toJson();
        t.vodStreams = QJsonDocument(vod).toJson();
        const CatalogPtr c = buildCatalog(t, {}, true, BuildThreads::never);
        QCOMPARE(c->movies().size(), size_t(4000));
        int subtitled = 0;
        for (const MoviePtr &m : c->movies()) {
            QCOMPARE(m->catIds, want.value(m->key));
            QStringList catText;
            for (const QString &id : m->catIds)
                catText << normalizeForSearch(catName(id.toInt()));
            // Works the hint out afresh from the movie's search name and the names of its
            // categories, put in search form and joined by spaces.
            QCOMPARE(std::optional<LangInfo>(m->langInfo), langHintFrom(m->searchName, catText.join(' ')));
            subtitled += m->langInfo && !m->langInfo->subtitles.isEmpty() ? 1 : 0;
        }
        // In the second row the tenth items come from the first 2000, which gives 200, and in the
        // first row from all 4000, which gives 400. Without this floor the test could pass on a
        // catalog in which no such hint was ever found.
        QVERIFY(subtitled >= 200);  // every tenth of the first half
    }

    void hintsOfCategoriesJoinedAsOneText() {
        // A movie's hint reads its categories' names joined by spaces: the builder keeps each
        // name's flags and reads two names together only where a pattern may reach over the
        // space between them. Every pair (and every pair with an unknown id between them) of
        // names that end or start a pattern with a space must give the hint of the joined text.
        const QStringList names = {"tr", "film tr", "dub", "dubbed", "trdub", "sub", "subbed", "sub tr", "tr sub",
                                   "cift", "dil", "dil 2", "2", "multi", "xmulti", "multi-", "-sub", "subs",
                                   "turk", "filmleri", "dizileri", "yerli", "dual", "altyazi", "tr ", " dub",
                                   "kanal", "drama 2", "sport"};
        QJsonArray cats;
        // A category's id is its place in the list plus 1, which is why the check below looks up
        // names with id - 1.
        for (int id = 0; id < names.size(); ++id)
            cats.append(QJsonObject{{"category_id", QString::number(id + 1)}, {"category_name", names[id]}});
        QJsonArray vod;
        QList<QStringList> listed;
        // The first id is also the "category_id". As a repeated id is listed once, the movie's
        // categories come out exactly as the ids passed in, and "listed" can hold them as the
        // expected value.
        auto add = [&](const QStringList &ids) {
            QJsonArray a;
            for (const QString &id : ids)
                a.append(id);
            vod.append(QJsonObject{{"stream_id", vod.size() + 1}, {"name", QStringLiteral("Film %1").arg(vod.size())},
                                   {"category_id", ids.first()}, {"category_ids", a}});
            listed.append(ids);
        };
        for (int a = 1; a <= names.size(); ++a) {
            for (int b = 1; b <= names.size(); ++b) {
                // A name paired with itself would be the same id twice, which the reader reduces
                // to one, so there would be no pair to test.
                if (a == b)
                    continue;
                add({QString::number(a), QString::number(b)});
                // With 29 names there are 812 pairs. Nine first names have a number divisible by 3
                // and add 252 more, with the unknown id in between. That id has an empty name, so
                // the joined text has two spaces at that place.
                if (a % 3 == 0)
                    add({QString::number(a), "999", QString::number(b)});  // no such category
            }
        }
        CatalogListTexts t;
        t.vodCategories = QJsonDocument(cats).toJson();
        t.vodStreams = QJsonDocument(vod).toJson();
        // The hints must come out the same whether the build runs on one thread or shares the work
        // between several.
        for (BuildThreads threads : {BuildThreads::never, BuildThreads::always}) {
            const CatalogPtr c = buildCatalog(t, {}, true, threads);
            QCOMPARE(c->movies().size(), size_t(listed.size()));
            int hinted = 0;
            // Relies on the movies keeping the order of the list, also in the threaded build, so
            // that position i can be compared with the i-th list of ids.
            for (size_t i = 0; i < c->movies().size(); ++i) {
                const MoviePtr &m = c->movies()[i];
                // The id 999 stays on the movie although no category has it.
                QCOMPARE(m->catIds, listed[qsizetype(i)]);
                QStringList catText;
                for (const QString &id : m->catIds)
                    catText << (id.toInt() <= names.size() ? normalizeForSearch(names[id.toInt() - 1]) : QString());
                const std::optional<LangInfo> want = langHintFrom(m->searchName, catText.join(' '));
                // Compared by hand so that the message can name the categories. With over a
                // thousand movies, a plain comparison would not say which pair went wrong.
                if (std::optional<LangInfo>(m->langInfo) != want)
                    QFAIL(qPrintable(QStringLiteral("categories \"%1\"").arg(catText.join(QStringLiteral("\", \"")))));
                hinted += want ? 1 : 0;
            }
            // Makes sure that some pairs do give a hint, as two empty results would also be equal.
            QVERIFY(hinted > 0);
        }
    }

    void objectOfObjectsEqualsArray() {
        CatalogListTexts a, o;
        a.vodStreams = "[{\"stream_id\":1,\"name\":\"One\"},{\"stream_id\":2,\"name\":\"Two\"}]";
        // The keys of the outer object play no part, and the value 5 is passed over because it is
        // not an object.
        o.vodStreams = "{\"1\":{\"stream_id\":1,\"name\":\"One\"},\"x\":5,\"2\":{\"stream_id\":2,\"name\":\"Two\"}}";
        QCOMPARE(keys(buildCatalog(a, {}, true)->sectionItems(Section::movies)),
                 keys(buildCatalog(o, {}, true)->sectionItems(Section::movies)));
        QCOMPARE(buildCatalog(o, {}, true)->movies().size(), size_t(2));
    }

    void repeatedIdsKeepTheLaterInByKey() {
        CatalogListTexts t;
        t.vodStreams = "[{\"stream_id\":1,\"name\":\"First\"},{\"stream_id\":1,\"name\":\"Second\"}]";
        const CatalogPtr c = buildCatalog(t, {}, true);
        // Both entries stay in the list of movies. The key can lead to one of them, and the later
        // entry takes it.
        QCOMPARE(c->movies().size(), size_t(2));
        QCOMPARE(c->item("movie:1")->name, QString("Second"));
    }

    void repeatedLabelsGetCounters() {
        const CatalogPtr c = buildCatalog(
            liveOnly("[{\"stream_id\":1,\"name\":\"Show HD\"},{\"stream_id\":2,\"name\":\"Show HD\"},{\"stream_id\":3,\"name\":\"Show HD\"},"
            "{\"stream_id\":4,\"name\":\"Show\"}]"),
            {}, true);
        QCOMPARE(c->channels().size(), size_t(1));
        // The first of several equal labels stays bare and counting starts at 2. "Standart" comes
        // first although it is last in the list, since its rank of 600 is below the 720 of HD.
        QCOMPARE(labels(c->channels()[0].get()), (QStringList{"Standart", "HD", "HD 2", "HD 3"}));
        QCOMPARE(c->channels()[0]->variants[1].streamId, 1);  // equal ranks keep file order

        // Channels with many variants count the same way.
        QByteArray many = "[";
        // The expected labels are put together in two steps: the ten FHD labels go in behind
        // "Standart" while the list is written, and the HD labels are then inserted in front of
        // them.
        QStringList expected{"Standart"};
        // Odd numbers give HD and even ones FHD, ten of each, so the two kinds alternate in the
        // file and have to be separated by rank while their own order is kept.
        for (int k = 1; k <= 20; ++k) {
            many += "{\"stream_id\":" + QByteArray::number(k) + ",\"name\":\"Show " + (k % 2 ? "HD" : "FHD") + "\"},";
            if (k <= 10)
                expected << (k == 1 ? QString("FHD") : "FHD " + QString::number(k));
        }
        for (int k = 1; k <= 10; ++k)
            expected.insert(1 + k - 1, k == 1 ? QString("HD") : "HD " + QString::number(k));
        // The variant without a quality is written last and must still come out first.
        many += "{\"stream_id\":99,\"name\":\"Show\"}]";
        const CatalogPtr big = buildCatalog(liveOnly(many), {}, true);
        QCOMPARE(big->channels().size(), size_t(1));
        QCOMPARE(labels(big->channels()[0].get()), expected);
    }

    void rankOrder() {
        const CatalogPtr c = buildCatalog(
            liveOnly("[{\"stream_id\":1,\"name\":\"Kanal FHD\"},{\"stream_id\":2,\"name\":\"Kanal RAW\"},"
            "{\"stream_id\":3,\"name\":\"Kanal 4K\"},{\"stream_id\":4,\"name\":\"Kanal UHD\"}]"),
            {}, true);
        QCOMPARE(c->channels().size(), size_t(1));
        // RAW ranks 1090 and falls between FHD at 1080 and 4K at 2160. "UHD" is given the label
        // "4K" too, so the second of the two gets the counter.
        QCOMPARE(labels(c->channels()[0].get()), (QStringList{"FHD", "RAW", "4K", "4K 2"}));
    }

    void mergingOff() {
        const CatalogPtr c = buildCatalog(
            liveOnly("[{\"stream_id\":7,\"name\":\" Show HD \"},{\"stream_id\":8,\"name\":\"Show FHD\",\"category_id\":\"1\"}]",
                     "[{\"category_id\":\"1\",\"category_name\":\"DE: Sport\"}]"),
            {}, false);
        // Without merging the key is made from the stream id alone. The "DE" of the second
        // channel's category does not enter it.
        QCOMPARE(keys(c->sectionItems(Section::live)), (QStringList{"live:id#7", "live:id#8"}));
        const Channel *ch = channel(c, "live:id#7");
        QCOMPARE(ch->groupKey, QString("id#7"));
        // The name keeps its quality here and is just trimmed, because no other variant shares the
        // channel. The one variant still gets its label.
        QCOMPARE(ch->name, QString("Show HD"));
        QCOMPARE(ch->variants.size(), size_t(1));
        QCOMPARE(ch->variants[0].label, QString("HD"));
    }

    void prefixNotDoubled() {
        // A base that already starts with a language code and ":" keeps it as the key.
        const CatalogPtr c = buildCatalog(
            liveOnly("[{\"stream_id\":1,\"name\":\"TR: Kanal D\",\"category_id\":\"1\"}]",
                     "[{\"category_id\":\"1\",\"category_name\":\"TR • Ulusal\"}]"),
            {}, true);
        // The category names the same language as the channel. Adding it would give "live:tr#tr:
        // kanal d" and split the channel from its twins in other categories.
        QVERIFY(channel(c, "live:tr: kanal d"));
    }

    // Names that differ only in the white space of their quality token are one channel.
    void unicodeSpacesMerge() {
        // The second and third names use a no-break space and a figure space where the first has a
        // plain one. Were these not taken as white space, "FULL HD" and "50 fps" would not be
        // recognised and there would be more than one channel.
        const CatalogPtr c = buildCatalog(
            liveOnly(QString::fromUtf8("[{\"stream_id\":1,\"name\":\"Sport HD\"},"
                                       "{\"stream_id\":2,\"name\":\"Sport FULL\u00A0HD\"},"
                                       "{\"stream_id\":3,\"name\":\"Sport\u2007HD\u00A050\u00A0fps\"}]")
                         .toUtf8()),
            {}, true);
        QCOMPARE(c->channels().size(), size_t(1));
        QCOMPARE(labels(channel(c, "live:sport")), (QStringList{"HD", "HD 50FPS", "FHD"}));

        // A category's language tag may sit among Unicode spaces too.
        const CatalogPtr tagged = buildCatalog(
            liveOnly("[{\"stream_id\":1,\"name\":\"Kanal D\",\"category_id\":\"1\"}]",
                     QString::fromUtf8("[{\"category_id\":\"1\",\"category_name\":\"\u00A0DE\u2002| Sport\"}]").toUtf8()),
            {}, true);
        // The tag is found although a no-break space stands before it and an en space after it.
        QVERIFY(channel(tagged, "live:de#kanal d"));
    }

    void sortOrders() {
        CatalogListTexts t;
        // The names are chosen for the alphabetical order: "episode 2" comes before "Episode 10",
        // since case is ignored and digits compare as numbers. The two entries named "Alpha" are a
        // tie.
        t.vodStreams = "[{\"stream_id\":1,\"name\":\"Episode 10\",\"added\":5,\"rating\":7},"
            "{\"stream_id\":2,\"name\":\"episode 2\",\"added\":9,\"rating\":7},"
            "{\"stream_id\":3,\"name\":\"Alpha\",\"added\":5,\"rating\":9},"
            "{\"stream_id\":4,\"name\":\"Alpha\",\"added\":1,\"rating\":0}]";
        const CatalogPtr c = buildCatalog(t, {}, true);
        QCOMPARE(keys(c->orderedItems(Section::movies, SortMode::provider)),
                 (QStringList{"movie:1", "movie:2", "movie:3", "movie:4"}));
        // Equal names fall back to the keys.
        QCOMPARE(keys(c->orderedItems(Section::movies, SortMode::az)),
                 (QStringList{"movie:3", "movie:4", "movie:2", "movie:1"}));
        // This is the alphabetical order read backwards, ties included, so movie 4 now comes
        // before movie 3.
        QCOMPARE(keys(c->orderedItems(Section::movies, SortMode::za)),
                 (QStringList{"movie:1", "movie:2", "movie:4", "movie:3"}));
        // Newest first. Movies 1 and 3 both have 5, and the alphabetical order puts "Alpha" ahead
        // of "Episode 10".
        QCOMPARE(keys(c->orderedItems(Section::movies, SortMode::recent)),
                 (QStringList{"movie:2", "movie:3", "movie:1", "movie:4"}));
        // Highest first. Movies 1 and 2 both have 7, and the newer one, movie 2, goes ahead.
        QCOMPARE(keys(c->orderedItems(Section::movies, SortMode::rating)),
                 (QStringList{"movie:3", "movie:2", "movie:1", "movie:4"}));
        // Empty sections still give (empty) orders.
        QVERIFY(c->orderedItems(Section::series, SortMode::az).empty());
    }

    void movieTitleAndYear_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year");  // 0: none
        QTest::newRow("title year") << QByteArray("\"name\":\"Film (2019)\"") << "Film" << 2019;
        // Cutting the year would leave an empty title, so the whole name stays as the title and
        // the year is still read from it.
        QTest::newRow("only a year keeps its name") << QByteArray("\"name\":\"(2019)\"") << "(2019)" << 2019;
        QTest::newRow("only a year in brackets") << QByteArray("\"name\":\" [1999] \"") << "[1999]" << 1999;
        QTest::newRow("no-break space before the year")
            << QByteArray("\"name\":\"Film\u00a02019\"") << "Film" << 2019;
        QTest::newRow("ideographic space after the year")
            << QByteArray("\"name\":\"Film (2001)\u3000\"") << "Film" << 2001;
        QTest::newRow("year field") << QByteArray("\"name\":\"Film\",\"year\":\"1987\"") << "Film" << 1987;
        QTest::newRow("year field past 32 bits")
            << QByteArray("\"name\":\"Film\",\"year\":3000000000") << "Film" << 0;
        // The value is 2^32 + 2000. It has to be refused, not narrowed to 2000, so the year in the
        // name is used.
        QTest::newRow("huge year field, title year")
            << QByteArray("\"name\":\"Film (1995)\",\"year\":\"4294969296\"") << "Film" << 1995;
        // One year past the last one accepted, which gives no year at all.
        QTest::newRow("year field after 2100") << QByteArray("\"name\":\"Film\",\"year\":2101") << "Film" << 0;
    }
    void movieTitleAndYear() {
        QFETCH(QByteArray, fields);
        QFETCH(QString, title);
        QFETCH(int, year);
        CatalogListTexts t;
        t.vodStreams = "[{\"stream_id\":1," + fields + "}]";
        const CatalogPtr c = buildCatalog(t, {}, true);
        const Movie *m = movie(c, "movie:1");
        QVERIFY(m);
        QCOMPARE(m->title, title);
        QCOMPARE(m->year.value_or(0), year);
    }

    // The title cut and year of movie names agree with the trailing-year pattern and extractYear.
    void titleYearMatchesThePattern_data() {
        QTest::addColumn<QString>("name");
        // There is no column for the result, since the test asks the pattern and extractYear
        // themselves. The names put years next to each other, such as 1919 and 1920 or 2039 and
        // 2040, and vary brackets, spaces and trailing text. Some literals are split because a \x
        // escape would otherwise swallow the digits that follow it.
        for (const char *n : {"Film 2019", "Film (2019)", "Film [1920]", "Film-2039", "Film 1919", "Film (2040)",
                              "Film 2019)", "Film (2019", "X2019", "Film (2019) x", "Film\t2019", "Film 2019 ",
                              "Film (1999) (2005)", "Film (2005) extra", "Film 19999", "Film 12019", "2019",
                              " 2019", "Film  2019]", "Film (201)", "Film 2003\xc2\xa0", "Fılm Adı (2019)",
                              "Film\xc2\xa0" "2019", "Film\xe3\x80\x80(2019)\xe2\x80\x83", "(2019)", "-2019",
                              "Film\xef\xbb\xbf" "2019", "Film (1919) (2021) x", "Film ((2019)) x", "(2019) x",
                              "Film (2040) (1920) x", "Film (20x9) (2019", "Film (19) (2000)x", "Film(2001)x"})
            QTest::newRow(n) << QString::fromUtf8(n);
    }
    void titleYearMatchesThePattern() {
        QFETCH(QString, name);
        // Goes through QJsonDocument so that tabs and other special characters are escaped
        // properly in the list.
        const QByteArray json = QJsonDocument(QJsonArray{QJsonObject{{"stream_id", 1}, {"name", name}}}).toJson();
        CatalogListTexts t;
        t.vodStreams = json;
        const CatalogPtr c = buildCatalog(t, {}, true);
        const Movie *m = movie(c, "movie:1");
        QVERIFY(m);
        // The name is trimmed before the pattern is applied, as the builder trims it before it
        // looks for the year.
        const QString trimmed = name.trimmed();
        const QRegularExpressionMatch match = trailingYearPattern().match(trimmed);
        // A cut that leaves nothing keeps the name.
        const QString cut = match.hasMatch() ? trimmed.left(match.capturedStart(0)).trimmed() : QString();
        QCOMPARE(m->title, cut.isEmpty() ? trimmed : cut);
        // Compares optionals, so a name without a year must give no value on both sides.
        QCOMPARE(m->year, extractYear(trimmed));
    }

    // Many repeated names and ids: the orders equal plain sorts of the provider list.
    void ordersEqualReferenceSorts_data() {
        QTest::addColumn<int>("ratings");  // distinct ratings: a few, or more than the builder deals out by value
        QTest::newRow("few ratings") << 5;
        QTest::newRow("many ratings") << 1000;
    }
    void ordersEqualReferenceSorts() {
        QFETCH(int, ratings);
        std::mt19937 rng(5);
        // The words come close to each other once case, accents, punctuation and leading zeros are
        // weighed, which gives many near and exact ties. One of them holds the same accented
        // letter twice, first with a combining mark and then as a single character.
        const char *const words[] = {"Star", "star", "Gölge", "golge", "Film 2", "Film 10", "Film 02", "e\xcc\x81t\xc3\xa9",
                                     "Ab", "ab", "A.b", "A_b", "Ölüm", "olum", "Z", "10", "9"};
        QJsonArray list;
        for (int i = 0; i < 3000; ++i) {
            QString name = QString::fromUtf8(words[rng() % std::size(words)]);
            if (rng() % 2)
                name += ' ' + QString::fromUtf8(words[rng() % std::size(words)]);
            // With 3000 entries and at most 2500 ids, some ids must repeat. Five ratings give the
            // steps 0, 2, 4, 6 and 8, while 1000 ratings go in steps of 0.01 up to 9.99.
            list.append(QJsonObject{{"stream_id", int(1 + rng() % 2500)}, {"name", name},
                                    {"added", int(rng() % 20)}, {"rating", double(rng() % ratings) * 10 / ratings}});
        }
        CatalogListTexts t;
        t.vodStreams = QJsonDocument(list).toJson();
        const CatalogPtr c = buildCatalog(t, {}, true);
        // The reference starts from the order of the list, and a stable sort leaves entries that
        // compare equal in that order.
        ItemList az = c->orderedItems(Section::movies, SortMode::provider);
        std::stable_sort(az.begin(), az.end(), [](const ItemPtr &a, const ItemPtr &b) { return compareByName(*a, *b); });
        // Items equal by name and key are interchangeable: compare what tells them apart.
        auto picture = [](const ItemList &items) {
            QStringList out;
            for (const ItemPtr &i : items)
                out << i->key + '|' + i->name;
            return out;
        };
        QCOMPARE(picture(c->orderedItems(Section::movies, SortMode::az)), picture(az));
        // The descending order is the ascending one reversed, so entries that compare equal are
        // turned round as well.
        ItemList za(az.rbegin(), az.rend());
        QCOMPARE(picture(c->orderedItems(Section::movies, SortMode::za)), picture(za));
        // Starts from the alphabetical order, which has just been checked, so movies added at the
        // same time stay in that order. The rating reference below starts from this order in turn,
        // which makes the sequence of the checks matter.
        ItemList recent = c->orderedItems(Section::movies, SortMode::az);
        std::stable_sort(recent.begin(), recent.end(), [](const ItemPtr &a, const ItemPtr &b) { return a->added > b->added; });
        QCOMPARE(keys(c->orderedItems(Section::movies, SortMode::recent)), keys(recent));
        ItemList rating = c->orderedItems(Section::movies, SortMode::recent);
        std::stable_sort(rating.begin(), rating.end(), [](const ItemPtr &a, const ItemPtr &b) { return a->rating > b->rating; });
        QCOMPARE(keys(c->orderedItems(Section::movies, SortMode::rating)), keys(rating));
    }

    void badInputGivesACatalog_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArray("hello, world");
        QTest::newRow("zero bytes") << QByteArray();
        // The first entry is complete, but a list that does not parse to its end gives nothing, so
        // it must not show up. The rows with trailing garbage or a comma before the end test the
        // same rule.
        QTest::newRow("truncated") << QByteArray("[{\"stream_id\":1,\"name\":\"One\"},{\"stream_id\":2,\"na");
        QTest::newRow("trailing garbage") << QByteArray("[{\"stream_id\":1,\"name\":\"One\"}] x");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("string") << QByteArray("\"list\"");
        // This is valid JSON, but none of the values is an object, so there is nothing to read an
        // entry from.
        QTest::newRow("array of scalars") << QByteArray("[1, \"a\", null, true, [2]]");
        QTest::newRow("wrong field types") << QByteArray("[{\"stream_id\":[1],\"name\":{\"a\":1}},{\"stream_id\":null}]");
        // The byte is an opening square bracket. Two thousand of them must be turned down without
        // running out of stack.
        QTest::newRow("deep nesting") << QByteArray(2000, char(0x5b));
        QTest::newRow("bad escape") << QByteArray("[{\"stream_id\":1,\"name\":\"\\x\"}]");
        QTest::newRow("comma before the end") << QByteArray("[{\"stream_id\":1,\"name\":\"One\"},]");
        QTest::newRow("comma and space before the end") << QByteArray("[{\"stream_id\":1,\"name\":\"One\"} , \n]");
    }
    void badInputGivesACatalog() {
        QFETCH(QByteArray, text);
        CatalogListTexts t;
        // The same bytes serve as categories and as items, so each row goes through the readers
        // for both kinds of list.
        t.liveCategories = t.vodCategories = t.seriesCategories = text;
        t.liveStreams = t.vodStreams = t.series = text;
        const CatalogPtr c = buildCatalog(t, {}, true);
        QVERIFY(c);
        QVERIFY(c->isEmpty());
    }

    // Separates two kinds of trouble in a folder: a list with broken JSON counts as empty and
    // leaves the others alone, while a file that is not UTF-8 ends the whole build with an
    // exception.
    void badFilesInAFolder() {
        QTemporaryDir dir;
        // The file closes when the lambda returns, so the build below sees the complete bytes.
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("get_live_streams.json", "");  // 0 bytes
        write("get_vod_streams.json", "[{\"stream_id\":1,\"name\":\"Kept\"}]");
        write("get_series.json", "[{\"series_id\":1,\"name\":\"Cut");  // truncated
        write("get_vod_categories.json", "{\"a\": 1}");  // an object of no objects
        const CatalogPtr c = buildCatalogFromDir(dir.path(), true, false);
        // The movie is kept although the files around it are empty, cut off or of an unexpected
        // shape.
        QCOMPARE(keys(c->sectionItems(Section::movies)), QStringList{"movie:1"});
        QVERIFY(c->channels().empty());
        QVERIFY(c->series().empty());

        // Text that is not UTF-8 stops the build.
        write("get_series.json", QByteArray("[{\"series_id\":1,\"name\":\"\xff\xfe\"}]"));
        // The bytes 0xFF and 0xFE cannot occur in UTF-8. The text is otherwise a complete list, so
        // the encoding is the one reason for the exception.
        QVERIFY_THROWS_EXCEPTION(ListReadError, buildCatalogFromDir(dir.path(), true, false));
    }

    void notUtf8AnywhereStopsTheBuild_data() {
        // The reader checks UTF-8 while it parses: a bad byte must be caught wherever it lies,
        // also under a key nobody reads, past the first slice, or behind a fault that ends
        // parsing early.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QByteArray many = "[";
        // The padding makes the list longer than a megabyte, so that its end lies well away from
        // the part that is read first.
        for (int k = 1; k <= 12000; ++k)
            many += (k > 1 ? "," : "") + QByteArray("{\"stream_id\":") + QByteArray::number(k) +
                    ",\"name\":\"Film\",\"pad\":\"" + QByteArray(100, 'p') + "\"}";
        many += "]";
        // Checks the size the later rows depend on: if the entries were made shorter, the row for
        // the last slice would no longer test what it says.
        QVERIFY(many.size() > 1024 * 1024);
        QByteArray late = many;
        // The offset of 7 steps over the key, the colon and the quotes to the first letter of the
        // padding. 0xC3 opens a sequence of two bytes, but 0x28 is a plain bracket and cannot end
        // it.
        late.replace(late.lastIndexOf("\"pad\":\"p") + 7, 1, "\xc3\x28");  // a broken two-byte sequence
        // These three bytes would spell a surrogate, which UTF-8 does not allow although the
        // pattern of the bytes looks regular.
        QTest::newRow("skipped key, first slice")
            << "get_vod_streams.json" << QByteArray("[{\"stream_id\":1,\"name\":\"A\",\"x\":\"\xed\xa0\x80\"}]");
        QTest::newRow("skipped key, last slice") << "get_vod_streams.json" << late;
        // 0xC0 0xAF is a slash written in more bytes than it needs, which UTF-8 forbids.
        QTest::newRow("object of objects")
            << "get_live_streams.json" << QByteArray("{\"1\":{\"stream_id\":1,\"name\":\"\xc0\xaf\"}}");
        // The comma between the objects is missing, so parsing ends before it gets to the bad
        // byte. The folder build must still throw and not treat the file as merely broken JSON.
        QTest::newRow("behind a fault") << "get_series.json"
                                        << QByteArray("[{\"series_id\":1}{\"series_id\":2,\"name\":\"\xff\"}]");
        QTest::newRow("categories") << "get_vod_categories.json"
                                    << QByteArray("[{\"category_id\":\"1\",\"category_name\":\"\xfe\"}]");
    }
    void notUtf8AnywhereStopsTheBuild() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        // This is the one file in the folder. Lists that are absent read as empty, so the
        // exception can come from nowhere else.
        writeFile(dir.filePath(file), bytes);
        QVERIFY_THROWS_EXCEPTION(ListReadError, buildCatalogFromDir(dir.path(), true, false));
        // Bytes handed over in memory have no file to blame: they read as no entries.
        CatalogListTexts t;
        t.vodStreams = t.liveStreams = t.series = t.vodCategories = bytes;
        QVERIFY(buildCatalog(t, {}, true)->isEmpty());
    }

    void missingFolderGivesAnEmptyCatalog() {
        const CatalogPtr c = buildCatalogFromDir(QDir::tempPath() + "/vexo-no-such-catalog-dir", true, false);
        QVERIFY(c->isEmpty());
        QVERIFY(!hasCachedLists(QDir::tempPath() + "/vexo-no-such-catalog-dir"));
        QVERIFY(hasCachedLists(kProvider));
    }

    void paddingAtPageEdges() {
        // Files whose size sits at or near a page boundary are read without the mapping shortcut.
        QTemporaryDir dir;
        // The sizes are exactly one page of 4096 bytes, 10 and 64 bytes less than that, and one
        // byte more than two pages.
        for (int size : {4096, 4096 - 10, 4096 - 64, 8192 + 1}) {
            QByteArray body = "[{\"stream_id\":1,\"name\":\"";
            const QByteArray tail = "\"}]";
            // The name is filled up so that the whole text has exactly the wanted size, which the
            // check below confirms.
            body += QByteArray(size - body.size() - tail.size(), 'a');
            body += tail;
            QCOMPARE(body.size(), size);
            QFile f(dir.filePath("get_vod_streams.json"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(body);
            // Closed by hand because the file object is still in scope when the build reads the
            // file, and buffered bytes might otherwise not be written yet.
            f.close();
            const CatalogPtr c = buildCatalogFromDir(dir.path(), true, false);
            QCOMPARE(c->movies().size(), size_t(1));
        }
    }

    // Looks for crashes and hangs, not for right values: what the readers return is ignored, and
    // the build just has to hand back a catalog. Bytes in memory that are not UTF-8 read as no
    // entries, so no exception is expected.
    void fuzzTheReader() {
        std::mt19937 rng(20260101);
        // Mixes the fields of channels, movies and series, so that each reader finds something of
        // its own in the text.
        const QByteArray seed = "[{\"stream_id\":\"101\",\"name\":\"TR: Show TV HD\",\"category_ids\":[1,\"2\"],\"rating\":\"7,5\","
            "\"added\":1700000000,\"year\":2001,\"releaseDate\":\"2014-01-01\",\"epg_channel_id\":\"x\",\"num\":3},"
            "{\"series_id\":5,\"name\":\"Dizi (2019)\",\"cover\":\"http://c\",\"rating_5based\":4.5,\"category_id\":\"9\"}]";
        for (int round = 0; round < 400; ++round) {
            QByteArray text;
            // Odd rounds damage a valid text in a few places, which gets further into the readers.
            // Even rounds use up to 299 random bytes.
            if (round % 2) {
                text = seed;
                const int edits = 1 + int(rng() % 6);
                for (int e = 0; e < edits; ++e) {
                    // The text cannot become empty here: at most six edits remove at most eight
                    // bytes each, 48 in all, and the seed is much longer.
                    const int at = int(rng() % text.size());
                    // An edit overwrites one byte with any value, removes up to eight bytes or
                    // inserts one ASCII character. A removal that reaches past the end stops
                    // there.
                    switch (rng() % 3) {
                    case 0: text[at] = char(rng() % 256); break;
                    case 1: text.remove(at, 1 + int(rng() % 8)); break;
                    default: text.insert(at, char(rng() % 128)); break;
                    }
                }
            } else {
                text.resize(int(rng() % 300));
                for (char &ch : text)
                    ch = char(rng() % 256);
            }
            const ListText lt = ListText::fromBytes(text);
            readCategories(lt);
            readLiveStreams(lt);
            readMovies(lt);
            readSeries(lt);
            CatalogListTexts t;
            t.liveStreams = t.vodStreams = t.series = t.liveCategories = text;
            QVERIFY(buildCatalog(t, {}, true));
        }
    }

    void largeListsReadInSlices_data() {
        QTest::addColumn<bool>("fromFile");
        QTest::newRow("mapped file") << true;
        QTest::newRow("bytes") << false;
    }
    void largeListsReadInSlices() {
        // Several megabytes, so the reader cuts the array more than once; the names hold the
        // characters a cut must not be fooled by.
        QFETCH(bool, fromFile);
        const int count = 30000;
        // White space before the opening bracket must not hide that the text is an array.
        QByteArray text = " \n[";
        for (int k = 1; k <= count; ++k) {
            if (k > 1)
                text += k % 7 ? "," : " ,\n ";
            // The names hold quotes, brackets, commas and a backslash before a closing quote, and
            // the fields nobody asks for hold brackets inside strings and nested values. A search
            // for commas that did not follow strings and depth would cut in the wrong place.
            text += "{\"stream_id\":" + QByteArray::number(k) + ",\"name\":\"\\\"Film, [" + QByteArray::number(k) +
                    "]} \\\"q\\\" \\\\\\\"x\\\\\",\"category_ids\":[1,[2,{\"x\":\"]\"}]],\"extra\":{\"a\":[\",\"]},"
                    "\"pad\":\"" + QByteArray(100, 'p') + "\"}";
        }
        text += "]\n";
        // Guards the point of the test: with a smaller text the array might not be cut often
        // enough.
        QVERIFY(text.size() > 4 * 1024 * 1024);
        QTemporaryDir dir;
        // Hands the same bytes to the build in memory or through a file, so that the checks below
        // are written once for both rows.
        auto build = [&](const QByteArray &bytes) {
            if (!fromFile) {
                CatalogListTexts t;
                t.vodStreams = bytes;
                return buildCatalog(t, {}, true);
            }
            writeFile(dir.filePath("get_vod_streams.json"), bytes);
            return buildCatalogFromDir(dir.path(), true, false);
        };
        const CatalogPtr c = build(text);
        QCOMPARE(c->movies().size(), size_t(count));
        // Apart from both ends and the middle, the numbers lie around 7000, a multiple of 7, where
        // the comma has white space on both sides.
        for (int k : {1, 2, 6999, 7000, 7001, 15000, count}) {
            const Movie *m = movie(c, "movie:" + QString::number(k));
            QVERIFY(m);
            QCOMPARE(m->name, QStringLiteral("\"Film, [%1]} \"q\" \\\"x\\").arg(k));
        }
        // The last movie must also be the last entry of the list, so pieces read separately have
        // to be joined in order.
        QCOMPARE(c->movies().back()->key, QStringLiteral("movie:%1").arg(count));

        // A fault deep inside, or a missing end, still gives no entries at all.
        QByteArray broken = text;
        // 20000 is not a multiple of 7, so a bare comma stands before it and the search finds the
        // place. Taking the comma out glues two objects together.
        broken.replace(broken.indexOf("},{\"stream_id\":20000,"), 2, "}{");
        QVERIFY(build(broken)->movies().empty());
        QByteArray emptyElement = text;
        // Doubles one comma, which leaves an empty element between two valid ones. 25000 is not a
        // multiple of 7 either, so the search succeeds.
        emptyElement.replace(emptyElement.indexOf(",{\"stream_id\":25000,"), 1, ",,");
        QVERIFY(build(emptyElement)->movies().empty());
        // The last three bytes are the brace, the bracket and the line break. Without them both
        // the last object and the array stay open.
        QVERIFY(build(text.left(text.size() - 3))->movies().empty());
        // A comma before the closing bracket, right after a cut or further on.
        QVERIFY(build(text.left(text.size() - 2) + ",]\n")->movies().empty());
        // Taking two bytes off removes the bracket and the line break, so the comma is put right
        // behind the last element.
        QVERIFY(build(text.left(text.size() - 2) + ", \n ]")->movies().empty());
        // One element longer than a megabyte has no comma inside it to cut at. The list must read
        // as one movie, and a comma behind the element must still be noticed as a fault.
        const QByteArray oneBig = "[{\"stream_id\":1,\"name\":\"" + QByteArray(1 << 20, 'n') + "\"}";
        QCOMPARE(build(oneBig + "]")->movies().size(), size_t(1));
        QVERIFY(build(oneBig + ",]")->movies().empty());
        QVERIFY(build(oneBig + ",{\"stream_id\":2,\"name\":\"m\"},]")->movies().empty());
        QVERIFY(build(text + "x")->movies().empty());
    }

    void halvesReadAsTheWhole_data() {
        // Two readers take the movie list from either side of a comma near its middle: together
        // they must give the entries and the verdict of one reader, also for faults at the cut.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QByteArray text = "[";
        for (int k = 1; k <= 9000; ++k)
            text += (k > 1 ? (k % 5 ? "," : " ,\n") : "") + QByteArray("{\"stream_id\":") + QByteArray::number(k) +
                    ",\"name\":\"Film, [" + QByteArray::number(k) + "]} \\\"q\\\"\",\"x\":[{\"a\":\"],\"}],\"pad\":\"" +
                    QByteArray(100, 'p') + "\"}";
        text += "]\n";
        // The offset of the comma at which the list is divided. The rows below put their faults
        // exactly there or at a known distance from it.
        const qsizetype cut = qsizetype(listCutNearMiddle(ListText::fromBytes(text)));
        QVERIFY(cut > text.size() / 2 && text[cut] == ',');
        // Works on a copy, so each row starts again from the unharmed text.
        auto edited = [&](qsizetype at, qsizetype length, const QByteArray &with) {
            return QByteArray(text).replace(at, length, with);
        };
        QTest::newRow("whole") << text << true;
        // The halves test finds the cut afresh in the edited text, so these three rows show how a
        // fault at the seam is judged when the cut may have moved by a few bytes or to another
        // comma.
        QTest::newRow("empty element after the cut") << edited(cut, 1, ",,") << false;
        QTest::newRow("empty element before the cut") << edited(cut, 1, ", ,") << false;
        QTest::newRow("elements glued at the cut") << edited(cut, 1, "") << false;
        QTest::newRow("fault in the first half") << edited(text.indexOf("{\"stream_id\":10,"), 1, "[") << false;
        QTest::newRow("fault in the second half") << edited(text.lastIndexOf("{\"stream_id\":"), 1, "") << false;
        // A length of 0 inserts without removing anything. The position is that of the closing
        // bracket, as a line break follows it.
        QTest::newRow("comma before the end") << edited(text.size() - 2, 0, ",") << false;
        // One big element, then an empty one whose commas straddle the middle: the first comma
        // ends a slice, the second is the cut, and nothing lies between them.
        const QByteArray big = "[{\"stream_id\":1,\"name\":\"" + QByteArray(300 * 1024, 'n') + "\"}";
        const QByteArray tailStart = "{\"stream_id\":2,\"name\":\"", tailEnd = "\"}]";
        // The tail is made exactly as long as the big element. If that length is B, the text with
        // two commas has 2B + 2 bytes, its middle is B + 1, and that is where the second comma
        // stands. With one comma the text has 2B + 1 bytes and the middle, B, is the comma itself.
        const QByteArray tail = tailStart + QByteArray(big.size() - tailStart.size() - tailEnd.size(), 'm') + tailEnd;
        QTest::newRow("empty element between a slice end and the cut") << big + ",," + tail << false;
        QTest::newRow("big elements either side of the cut") << big + "," + tail << true;
        QTest::newRow("trailing bytes") << text + "x" << false;
        QTest::newRow("truncated") << text.left(text.size() - 3) << false;
    }
    void halvesReadAsTheWhole() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        writeFile(dir.filePath("list.json"), text);
        // Runs the same checks on bytes in memory and on the list read from its file.
        for (bool mapped : {false, true}) {
            // Makes the callback that appends each entry to the given vector. The vector is held
            // by reference, so it has to outlive the reading.
            auto names = [&](std::vector<MovieEntry> &out) {
                return [&out](MovieEntry &e) { out.push_back(e); };
            };
            std::vector<MovieEntry> whole, first, second;
            const bool wholeOk = readMovies(mapped ? ListText::readFile(dir.filePath("list.json")) : ListText::fromBytes(text),
                                            names(whole));
            // One text serves for all the partial readings below, so reading a part must leave it
            // as it was.
            const ListText lt = mapped ? ListText::readFile(dir.filePath("list.json")) : ListText::fromBytes(text);
            const size_t cut = listCutNearMiddle(lt);
            // An offset of 0 means that there is nowhere to cut. The rows are long enough to have
            // a cut, the faulty ones included.
            QVERIFY(cut > 0);
            QCOMPARE(lt.data()[cut], ',');
            const bool firstOk = readMovies(lt, cut, ListHalf::beforeCut, names(first));
            const bool secondOk = readMovies(lt, cut, ListHalf::afterCut, names(second));
            QCOMPARE(wholeOk, valid);
            // A fault may lie in either half, so one reader alone can be content with a broken
            // list. Just the two verdicts together count.
            QCOMPARE(firstOk && secondOk, valid);
            // The first half read up to the first comma past the middle, found as it reads,
            // is the half before the cut.
            std::vector<MovieEntry> firstFrom;
            const bool firstFromOk = readMovies(lt, lt.size() / 2, ListHalf::beforeCommaFrom, names(firstFrom));
            QCOMPARE(firstFromOk, firstOk);
            // Compared for faulty lists as well: both ways of ending the first half must hand over
            // the same entries, also those that come before a fault.
            QCOMPARE(firstFrom.size(), first.size());
            for (size_t k = 0; k < first.size(); ++k)
                QCOMPARE(firstFrom[k].streamId, first[k].streamId);
            // More parts, as the two threads of a build read them: at bytes some of which lie in
            // one element, one twice and one past the end; read from cuts found beforehand, and
            // read one after another, each reader finding its cut as it reaches it.
            std::vector<size_t> at;
            // Seven places divide the text into eighths. With the repeated one and the one past
            // the end there are nine, and in the rows with big elements several fall into the same
            // element.
            for (size_t k = 1; k < 8; ++k)
                at.push_back(lt.size() * k / 8);
            at.push_back(at.back());
            at.push_back(lt.size() + 10);
            std::vector<size_t> cuts(at.size());
            // Gives for each place the comma to cut at, or 0 when there is none left, as for the
            // place past the end.
            listCutsFrom(lt, at, cuts);
            std::vector<MovieEntry> byCuts, bySteps;
            bool byCutsOk = true, byStepsOk = true;
            // Stops after the part that runs to the end of the list, which is the one whose
            // closing cut is 0. Going on would start again from the beginning, as 0 also stands
            // for the start.
            for (size_t k = 0; k <= at.size() && (k == 0 || cuts[k - 1] != 0); ++k) {
                // The last field tells how the end is meant: false for a cut that is already
                // known, true for a byte from which the reader looks for the next comma itself.
                const ListRange range{k > 0 ? cuts[k - 1] : 0, k < at.size() ? cuts[k] : 0, false};
                // The reading stands before the &&, so the remaining parts are still read after
                // one has failed.
                byCutsOk = readMovies(lt, range, names(byCuts)) && byCutsOk;
            }
            size_t after = 0;
            for (size_t k = 0; k <= at.size(); ++k) {
                const bool last = k == at.size();
                size_t stopped = 0;
                // The reader reports in "stopped" the comma at which it ended, or 0 if it went to
                // the end of the list. The empty braces leave out the filter.
                byStepsOk = readMovies(lt, ListRange{after, last ? 0 : at[k], true}, names(bySteps), {}, &stopped);
                if (!byStepsOk || last || stopped == 0)
                    break;
                // A cut found while reading must be the same as the one found beforehand. The next
                // part starts from it, so a difference would lose an element or read one twice.
                QCOMPARE(stopped, cuts[k]);
                after = stopped;
            }
            QCOMPARE(byCutsOk, valid);
            QCOMPARE(byStepsOk, valid);
            // For a faulty list the verdict is all that is compared from here on, since the number
            // of entries handed over before the fault may differ from one way of reading to
            // another.
            if (!valid)
                continue;
            QVERIFY(cuts.back() == 0 && cuts[0] > 0);
            // Equal sizes and ids in order show that no element was lost, repeated or moved where
            // the parts meet.
            for (const std::vector<MovieEntry> *parts : {&byCuts, &bySteps}) {
                QCOMPARE(parts->size(), whole.size());
                for (size_t k = 0; k < whole.size(); ++k)
                    QCOMPARE((*parts)[k].streamId, whole[k].streamId);
            }
            QVERIFY(!first.empty() && !second.empty());
            QCOMPARE(first.size() + second.size(), whole.size());
            // The second half is appended to the first, so the comparison also covers the order
            // across the cut.
            first.insert(first.end(), second.begin(), second.end());
            for (size_t k = 0; k < whole.size(); ++k) {
                QCOMPARE(first[k].streamId, whole[k].streamId);
                QCOMPARE(first[k].name, whole[k].name);
            }
        }
        // No array, nothing to cut.
        QCOMPARE(listCutNearMiddle(ListText::fromBytes("{\"1\":{\"stream_id\":1},\"2\":{\"stream_id\":2}}")), size_t(0));
        // A single element has no comma beside it, so there is nothing to cut here either.
        QCOMPARE(listCutNearMiddle(ListText::fromBytes("[{\"stream_id\":1}]")), size_t(0));
    }

    void entriesLeftAsIdsAreOnlyThat() {
        // A movie or series the filter names comes with its id and category ids alone; the
        // entries around it come whole, as without the filter, in either half of a cut list.
        const QByteArray movies =
            "[{\"stream_id\":1,\"name\":\"One (2001)\",\"category_id\":\"5\",\"year\":\"2001\","
            "\"stream_icon\":\"http://p/1.jpg\",\"rating\":\"7\",\"added\":\"10\",\"container_extension\":\"mkv\"},"
            "{\"stream_id\":2,\"name\":\"Hidden\",\"category_id\":\"9\",\"category_ids\":[9,5],\"year\":\"1999\","
            "\"stream_icon\":\"http://p/2.jpg\",\"rating\":\"9\",\"added\":\"20\",\"container_extension\":\"mp4\"},"
            "{\"stream_id\":3,\"name\":\"Three\",\"category_id\":\"5\"},"
            "{\"stream_id\":4,\"name\":\"Hidden too\",\"category_id\":\"9\",\"stream_icon\":\"http://p/4.jpg\"},"
            "{\"stream_id\":5,\"name\":\"Five\",\"category_id\":\"6\",\"rating_5based\":2}]";
        // The filter sees the category ids as texts, whether the list wrote them as numbers or
        // not, and true means that the rest of the entry is left out.
        const IdsOnlyFilter nine = [](const QStringList &ids) { return ids.contains(QStringLiteral("9")); };
        auto collectInto = [](std::vector<MovieEntry> &out) { return [&out](MovieEntry &e) { out.push_back(e); }; };
        const ListText lt = ListText::fromBytes(movies);
        std::vector<MovieEntry> plain, filtered, first, second;
        QVERIFY(readMovies(lt, collectInto(plain)));
        // With a cut of 0 the part before the cut is the whole list, so this reads everything
        // through the filter.
        QVERIFY(readMovies(lt, 0, ListHalf::beforeCut, collectInto(filtered), nine));
        const size_t cut = listCutNearMiddle(lt);
        QVERIFY(cut > 0);
        QVERIFY(readMovies(lt, cut, ListHalf::beforeCut, collectInto(first), nine));
        QVERIFY(readMovies(lt, cut, ListHalf::afterCut, collectInto(second), nine));
        first.insert(first.end(), second.begin(), second.end());
        // Checks the list read in one go and the two halves joined together against the same plain
        // reading.
        for (const std::vector<MovieEntry> *got : {&filtered, &first}) {
            QCOMPARE(got->size(), plain.size());
            for (size_t k = 0; k < plain.size(); ++k) {
                const MovieEntry &a = (*got)[k], &b = plain[k];
                QCOMPARE(a.streamId, b.streamId);
                QCOMPARE(a.catIds, b.catIds);
                // Decided from the plain entry and not the filtered one, so a filter that hides
                // the wrong movie is found out.
                const bool hidden = b.catIds.contains(QStringLiteral("9"));
                QCOMPARE(a.name, hidden ? QString() : b.name);
                QCOMPARE(a.year, hidden ? 0 : b.year);
                QCOMPARE(a.icon.value(), hidden ? QString() : b.icon.value());
                QCOMPARE(a.rating, hidden ? 0.0 : b.rating);
                QCOMPARE(a.added, hidden ? 0 : b.added);
                QCOMPARE(a.containerExtension, hidden ? QString() : b.containerExtension);
            }
        }
        // The second movie comes from "category_id" 9 and the list 9 and 5. It is hidden because
        // one of its categories matches, and it keeps both ids.
        QCOMPARE(plain[1].catIds, QStringList({"9", "5"}));
        QCOMPARE(plain[2].name, QString("Three"));

        const QByteArray series =
            "[{\"series_id\":7,\"name\":\"Kept\",\"category_id\":\"1\",\"plot\":\"p\",\"cast\":\"c\",\"genre\":\"g\","
            "\"releaseDate\":\"2010-01-01\",\"cover\":\"http://c/7.jpg\",\"last_modified\":\"3\"},"
            "{\"series_id\":8,\"name\":\"Gone\",\"category_id\":\"9\",\"plot\":\"q\",\"cast\":\"d\",\"genre\":\"h\","
            "\"releaseDate\":\"2011-01-01\",\"cover\":\"http://c/8.jpg\",\"last_modified\":\"4\"},"
            "{\"series_id\":9,\"name\":\"After\",\"category_id\":\"1\"}]";
        std::vector<SeriesEntry> s;
        QVERIFY(readSeries(ListText::fromBytes(series), [&s](SeriesEntry &e) { s.push_back(e); }, nine));
        QCOMPARE(s.size(), size_t(3));
        QCOMPARE(s[0].plot, QString("p"));
        QCOMPARE(s[0].releaseDate, QString("2010-01-01"));
        QCOMPARE(s[1].seriesId, qint64(8));
        QCOMPARE(s[1].catIds, QStringList({"9"}));
        QVERIFY(s[1].name.isEmpty() && s[1].plot.isEmpty() && s[1].cast.isEmpty() && s[1].genre.isEmpty());
        // The release date, cover and change time must be at their empty values as well, neither
        // read from the entry nor carried over from the series before it.
        QVERIFY(s[1].releaseDate.isEmpty() && !s[1].cover && s[1].lastModified == 0);
        QCOMPARE(s[2].name, QString("After"));
        // The last series has no plot or cover of its own, so nothing of the earlier ones may show
        // up in it.
        QVERIFY(s[2].plot.isEmpty() && !s[2].cover);
    }

    void hiddenBuildEqualsTheAdultViewOfTheWholeCatalog() {
        // The folder build keeps hidden movies and series as keys alone and drops hidden channels
        // before it indexes and sorts; the result must be the adult view of the whole catalog,
        // shadowed duplicate keys included, on one thread or several (the movie list in halves).
        QTemporaryDir dir;
        for (ListFile f : kAllListFiles)
            writeFile(listFilePath(dir.path(), f), readAll(listFilePath(kProvider, f)));
        QByteArray vod = readAll(listFilePath(kProvider, ListFile::vodStreams)).trimmed();
        // Takes off the closing bracket so that more entries can be added behind those of the
        // fixture. The added text brings its own bracket.
        vod.chop(1);
        // In this list 11 is the adult category. Movie 14 gets a later ordinary twin and movie 13
        // a later adult one. Movie 71 is adult first and ordinary later, and movie 72 the other
        // way round, with its later twin in both kinds of category.
        vod += ",{\"stream_id\":14,\"name\":\"Ordinary twin of an adult movie\",\"category_id\":\"10\"}"
               ",{\"stream_id\":13,\"name\":\"Adult twin of an ordinary movie\",\"category_id\":\"11\"}"
               ",{\"stream_id\":70,\"name\":\"Zeta\",\"category_id\":\"10\",\"added\":5,\"rating\":3}"
               ",{\"stream_id\":71,\"name\":\"alpha\",\"category_id\":\"11\",\"added\":5,\"rating\":3}"
               ",{\"stream_id\":72,\"name\":\"Alpha 2\",\"category_id\":\"12\",\"added\":5,\"rating\":3}"
               ",{\"stream_id\":71,\"name\":\"alpha again\",\"category_id\":\"10\"}"
               ",{\"stream_id\":72,\"name\":\"Alpha 2 adult\",\"category_ids\":[\"12\",\"11\"]}]";
        QByteArray series = readAll(listFilePath(kProvider, ListFile::series)).trimmed();
        series.chop(1);
        // Here 21 is the adult category and 20 an ordinary one. The first two entries repeat ids
        // from the fixture, and series 32 comes twice within the added text.
        series += ",{\"series_id\":31,\"name\":\"Ordinary twin\",\"category_id\":\"20\",\"cover\":\"http://c/31.jpg\"}"
                  ",{\"series_id\":30,\"name\":\"Adult twin\",\"category_id\":\"21\"}"
                  ",{\"series_id\":32,\"name\":\"Adult, then ordinary\",\"category_id\":\"21\"}"
                  ",{\"series_id\":32,\"name\":\"Ordinary at last\",\"category_id\":\"20\"}]";
        writeFile(listFilePath(dir.path(), ListFile::vodStreams), vod);
        writeFile(listFilePath(dir.path(), ListFile::series), series);
        CatalogListTexts t;
        t.liveCategories = readAll(listFilePath(dir.path(), ListFile::liveCategories));
        t.vodCategories = readAll(listFilePath(dir.path(), ListFile::vodCategories));
        t.seriesCategories = readAll(listFilePath(dir.path(), ListFile::seriesCategories));
        t.liveStreams = readAll(listFilePath(dir.path(), ListFile::liveStreams));
        t.vodStreams = vod;
        t.series = series;
        QTemporaryDir mixedDir;
        const CatalogListTexts mixed = mixedProvider();
        writeLists(mixedDir.path(), mixed);
        for (bool merge : {true, false}) {
            for (BuildThreads threads : {BuildThreads::never, BuildThreads::always}) {
                // The reference takes the long way: it builds the catalog with the adult items in
                // it and then derives the view without them.
                const CatalogPtr whole = buildCatalog(t, {}, merge);
                const CatalogPtr viaView = adultView(whole, false);
                const CatalogPtr viaFolder = buildCatalogFromDir(dir.path(), merge, false, threads);
                // If the view were the same object, nothing would have been hidden and the
                // comparison would prove little.
                QVERIFY(viaView != whole);
                QCOMPARE(picture(viaFolder), picture(viaView));
                QVERIFY(!viaFolder->item("movie:13"));  // the later adult twin took the key
                QVERIFY(viaFolder->item("movie:14"));   // the later ordinary twin kept it
                QVERIFY(!viaFolder->item("movie:72"));
                QCOMPARE(viaFolder->item("movie:71")->name, QString("alpha again"));
                // The fixture's series 30 is ordinary, but the adult twin comes later and takes
                // the key, so the key leads to nothing once adult items are hidden.
                QVERIFY(!viaFolder->item("series:30"));
                QCOMPARE(viaFolder->item("series:31")->name, QString("Ordinary twin"));
                QCOMPARE(viaFolder->item("series:32")->name, QString("Ordinary at last"));
                // A key can be hidden and in use at the same time: the adult entry put it in the
                // set, and the later ordinary entry holds it.
                QVERIFY(viaFolder->hiddenKeys().contains("series:32"));  // as the adult view has it

                // The same comparison on a larger list, where shared ids, merged variants and ties
                // in the sort orders come together in many mixtures.
                QCOMPARE(picture(buildCatalogFromDir(mixedDir.path(), merge, false, threads)),
                         picture(adultView(buildCatalog(mixed, {}, merge), false)));
            }
        }
    }

    void threadedBuildEqualsTheSequentialOne_data() {
        QTest::addColumn<bool>("merge");
        QTest::addColumn<bool>("showAdult");
        QTest::newRow("merged, adult hidden") << true << false;
        QTest::newRow("merged, adult shown") << true << true;
        QTest::newRow("unmerged, adult hidden") << false << false;
    }
    void threadedBuildEqualsTheSequentialOne() {
        // The lists are read, and the orders and indexes made, at the same time: the catalog must
        // be the one a build on one thread makes, down to which twin holds a shadowed key.
        QFETCH(bool, merge);
        QFETCH(bool, showAdult);
        const CatalogListTexts t = mixedProvider();
        QTemporaryDir dir;
        writeLists(dir.path(), t);
        const CatalogPtr one = buildCatalogFromDir(dir.path(), merge, showAdult, BuildThreads::never);
        const CatalogPtr many = buildCatalogFromDir(dir.path(), merge, showAdult, BuildThreads::always);
        // Makes sure that there is enough in the catalog for the comparison to mean something.
        QVERIFY(one->movies().size() > 100);
        // Keys are recorded as hidden exactly when adult items are left out. That also shows that
        // the lists do hold some.
        QCOMPARE(!one->hiddenKeys().isEmpty(), !showAdult);
        QCOMPARE(picture(many), picture(one));
        // The build from memory takes no switch for adult content, so the whole catalogs are
        // compared here.
        QCOMPARE(picture(buildCatalog(t, {}, merge, BuildThreads::always)),
                 picture(buildCatalog(t, {}, merge, BuildThreads::never)));
    }

    void threadedBuildKeepsFailuresApart_data() {
        QTest::addColumn<QByteArray>("live");
        QTest::addColumn<QByteArray>("movies");
        QTest::addColumn<QByteArray>("series");
        QTest::addColumn<QString>("failingFile");  // "" when the build succeeds
        // The text that is not UTF-8 carries both a stream id and a series id, so the same bytes
        // fit whichever list they are put in.
        const QByteArray ok = "[]", truncated = "[{\"stream_id\":1,\"name\":\"Cut",
                         notUtf8 = "[{\"stream_id\":1,\"series_id\":1,\"name\":\"\xff\"}]";
        QTest::newRow("invalid series") << ok << ok << truncated << QString();
        QTest::newRow("invalid live") << truncated << ok << ok << QString();
        // Two files fail at once. Live streams come before movies, and movies before series, so
        // the error must name the earlier file even if a thread meets the other one first.
        QTest::newRow("live and series not utf-8") << notUtf8 << ok << notUtf8 << "get_live_streams.json";
        QTest::newRow("movies and series not utf-8") << ok << notUtf8 << notUtf8 << "get_vod_streams.json";
        QTest::newRow("series not utf-8") << ok << ok << notUtf8 << "get_series.json";
    }
    void threadedBuildKeepsFailuresApart() {
        // A list that is not JSON adds nothing and leaves the others; a file that is not text
        // stops the build, and it is the first such file in reading order that is named.
        QFETCH(QByteArray, live);
        QFETCH(QByteArray, movies);
        QFETCH(QByteArray, series);
        QFETCH(QString, failingFile);
        CatalogListTexts t = mixedProvider();
        // "[]" is the sign for keeping the list of the mixed provider. It is not itself built as
        // an empty list.
        if (live != "[]")
            t.liveStreams = live;
        if (movies != "[]")
            t.vodStreams = movies;
        if (series != "[]")
            t.series = series;
        QTemporaryDir dir;
        writeLists(dir.path(), t);
        for (BuildThreads threads : {BuildThreads::never, BuildThreads::always}) {
            if (!failingFile.isEmpty()) {
                // Caught by hand because the exception's path has to be looked at, not just its
                // type.
                try {
                    buildCatalogFromDir(dir.path(), true, true, threads);
                    QFAIL("the build went through");
                } catch (const ListReadError &e) {
                    QCOMPARE(QFileInfo(e.path()).fileName(), failingFile);
                }
                continue;
            }
            const CatalogPtr c = buildCatalogFromDir(dir.path(), true, true, threads);
            // The section must be empty exactly when its list was replaced by the truncated one.
            // In the rows that get this far, the movies are left as they were.
            QCOMPARE(c->channels().empty(), live != "[]");
            QVERIFY(!c->movies().empty());
            QCOMPARE(c->series().empty(), series != "[]");
        }
    }

    void adultHidden() {
        const CatalogPtr c = buildCatalogFromDir(kProvider, true, false);
        QVERIFY(!c->item("movie:14"));
        // The item is gone, but its key is still known as adult, so a key kept from an earlier
        // time can still be recognised.
        QVERIFY(c->isAdultKey("movie:14"));
        QVERIFY(!c->isAdultKey("movie:13"));
        QVERIFY(c->isAdultKey("series:31"));
        QVERIFY(c->isAdultKey("live:hot night"));
        // The stream id of a hidden channel must not lead to it either.
        QVERIFY(!c->channelByStreamId().contains(109));
        // The name is compared without regard to case.
        QVERIFY(c->isAdultChannelName("HOT NIGHT"));
        QVERIFY(c->isAdultChannelFolder("Hot Night"));
        QVERIFY(!c->isAdultChannelName("Kanal 7"));
        // The movie listed in an ordinary and an adult category is gone from both.
        QCOMPARE(countOf(c->movieCategories(), "12"), 1);
        QCOMPARE(ids(c->movieCategories()), (QStringList{"10", "12"}));
        QCOMPARE(ids(c->liveCategories()), (QStringList{"1", "2", "3", "9"}));
        QCOMPARE(keys(c->itemsInCategory(Section::movies, "12")), QStringList{"movie:13"});
        // Hidden movies must be missing from the sort orders too, not just from the key lookup and
        // the categories.
        QVERIFY(!keys(c->orderedItems(Section::movies, SortMode::az)).contains("movie:14"));
        QCOMPARE(c->orderedItems(Section::movies, SortMode::rating).size(), size_t(3));
        QVERIFY(c->hiddenKeys().contains("live:hot night"));
        QVERIFY(c->hiddenChannelNames().contains("hot night"));
        // The adult ids stay known although the categories are gone.
        QCOMPARE(c->adultCategoryIds(Section::movies), QSet<QString>{"11"});
        // Works from the folder without a catalog and gives movies and series. The adult channel
        // "live:hot night" is not among them.
        QCOMPARE(adultTitleKeysInDir(kProvider), (QSet<QString>{"movie:14", "series:31"}));
    }

    void adultShown() {
        const CatalogPtr c = buildCatalogFromDir(kProvider, true, true);
        // The adult category is listed behind the ordinary ones, and the same holds for the live
        // section below.
        QCOMPARE(ids(c->movieCategories()), (QStringList{"10", "12", "11"}));
        QCOMPARE(ids(c->liveCategories()), (QStringList{"1", "2", "3", "9", "4"}));
        QCOMPARE(countOf(c->movieCategories(), "12"), 2);
        QCOMPARE(countOf(c->movieCategories(), "11"), 1);
        QVERIFY(c->item("movie:14"));
        // An item that is shown is still marked as adult.
        QVERIFY(c->isAdultKey("movie:14"));
        QVERIFY(c->isAdultKey("live:hot night"));
        QVERIFY(!c->isAdultKey("live:kanal 7"));
        QVERIFY(c->isAdultChannelName("Hot Night"));
        // Stays empty because nothing was left out. Being adult and being hidden are tracked
        // apart.
        QVERIFY(c->hiddenKeys().isEmpty());
    }
};

// Runs the tests with a core application and without a display. The moc output has to be included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogBuilder)
#include "tst_catalog_builder.moc"
