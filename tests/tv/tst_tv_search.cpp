// The TV search over a catalog built in code (adult categories in every section, Turkish letters,
// 61 movies sharing a long prefix, rating orders that differ from the provider's): the search
// table, the page's typing with its 150 ms pause and its keys, what the results column shows per
// state, the rows with their "Showing" line, the lock's immediate rerun, the off-thread result
// against the plain walk, and where a hit opens.
#include "tv/tv_home_fixture.h"

#include "core/clock.h"
#include "l10n/ui_language.h"
#include "tv/search/tv_search.h"

#include <QtTest>

using namespace vexo;
using namespace vexo::test;

namespace {

// Live: News (1) with İzmir, Istanbul and Ankara channels, Gece (9, adult). Movies: Action (10)
// with 61 "Golden Age of …" and Turkish names, Erotik (11, adult) with one Golden movie. Series:
// Drama (20), Yetişkin +18 (21, adult). Movies and series carry a rating order unlike the
// provider's; live has none.
struct SearchCatalogShape {
    // Without a rating order the catalog has no entry under orders, and the search has to fall
    // back to the plain lists.
    bool ratingOrder = true;
    int golden = 61;
};

// Each test gets a catalog of its own. The lists, the rating orders and the indexes share the same
// items, so a key leads to the same object by any route.
CatalogPtr searchCatalog(const SearchCatalogShape &shape = {}) {
    Catalog::Parts p;
    p.liveCategories = {shellCategory("1", "News"), shellCategory("9", "XXX Gece")};
    p.movieCategories = {shellCategory("10", "Action"), shellCategory("11", "Erotik")};
    p.seriesCategories = {shellCategory("20", "Drama"), shellCategory("21", "Yetişkin +18")};
    // The last arguments run 3, 1, 2 for the first three channels, so hits in the order izm, ist,
    // ank can only follow the list itself.
    p.channels = {homeChannel("izm", "Kanal İzmir", "1", 3), homeChannel("ist", "Kanal Istanbul", "1", 1),
                  homeChannel("ank", "Kanal Ankara", "1", 2), homeChannel("xxx", "Kanal Gece", "9", 90)};
    // The numbers are padded to two digits, 00 to 60, under the keys movie:100 to movie:160.
    // "cinema 0" therefore matches the ten from 00 to 09, and "cinema 5" the ten from 50 to 59.
    for (int i = 0; i < shape.golden; ++i)
        p.movies.push_back(shellMovie(100 + i, QStringLiteral("Golden Age of Cinema %1").arg(i, 2, 10, QChar('0')), "10"));
    // It stands right behind the 61 others, so in the reversed order it comes right before them:
    // unguarded, the hits begin with movie:1, movie:160, movie:159.
    p.movies.push_back(shellMovie(1, QString::fromUtf8("Golden Age of Cinema Gece"), "11"));
    p.movies.push_back(shellMovie(2, QString::fromUtf8("İz Sürücü"), "10"));
    p.movies.push_back(shellMovie(3, QString::fromUtf8("Çağ Ğölgesi"), "10"));
    // The only movie given a year here; the others show what a row looks like without one.
    auto izmir = shellMovie(4, QString::fromUtf8("İzmir Sokakları"), "10");
    izmir->year = 2019;
    p.movies.push_back(izmir);
    // "Kanal" is in the names of two series, one of them in the adult category, so the same text
    // finds one while guarding and two without.
    p.series = {shellSeries(7, "Kanal Dizi", "20"), shellSeries(8, "Izci", "20"), shellSeries(9, "Kanal Gece Dizi", "21")};
    if (shape.ratingOrder) {
        // Rating order: the provider's lists reversed.
        ItemList movies(p.movies.rbegin(), p.movies.rend());
        // The reversed copies are taken after the last item was added, because they don't follow
        // later changes to the lists.
        ItemList series(p.series.rbegin(), p.series.rend());
        p.orders[int(Section::movies)][int(SortMode::rating)] = movies;
        p.orders[int(Section::series)][int(SortMode::rating)] = series;
    }
    // Each item is filed under its first category, so it needs at least one. The indexes are
    // filled before the parts are moved into the catalog.
    for (const auto &c : p.channels) {
        p.byKey.insert(c->key, c);
        p.liveByCategory[c->catIds.first()].push_back(c);
    }
    for (const auto &m : p.movies) {
        p.byKey.insert(m->key, m);
        p.moviesByCategory[m->catIds.first()].push_back(m);
    }
    for (const auto &s : p.series) {
        p.byKey.insert(s->key, s);
        p.seriesByCategory[s->catIds.first()].push_back(s);
    }
    return std::make_shared<const Catalog>(std::move(p));
}

// "live 3 live:a,live:b,live:c | movies 61 …": per section its total and first three keys.
QString summary(const std::vector<TvSearchHits> &hits) {
    QStringList parts;
    for (const TvSearchHits &h : hits) {
        QStringList keys;
        for (size_t i = 0; i < h.hits.size() && i < 3; ++i)
            keys << h.hits[i]->key;
        // Indexed by the number of the section, so these names must stay in the order of the
        // Section enum.
        static const char *const names[] = {"live", "movies", "series"};
        parts << QString(names[int(h.section)]) + " " + QString::number(h.total) + " " + keys.join(",");
    }
    return parts.join(" | ");
}

// The order of the hits counts, and the total is compared apart from them, since a capped list
// doesn't show how many were found. Items are compared by key, not by pointer.
bool sameHits(const std::vector<TvSearchHits> &a, const std::vector<TvSearchHits> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].section != b[i].section || a[i].total != b[i].total || keysOf(a[i].hits) != keysOf(b[i].hits))
            return false;
    return true;
}

// The text is asked from the rows at each call, so the same rows can be read again after a change
// of language.
QStringList rowTexts(const TvSearchRows &rows, const QString &kind) {
    QStringList out;
    for (int i = 0; i < rows.count(); ++i)
        if (rows.rows()[size_t(i)].kind == kind)
            out << rows.textAt(i);
    return out;
}

// The language is shared by the whole process, so init() and cleanup() both set it back to
// English; a test that stops halfway in Turkish then leaves the next one alone.
void useLanguage(const char *name) { UiLanguage::instance()->setLocale(QLocale(QString::fromLatin1(name))); }

}  // namespace

class TestTvSearch : public QObject {
    Q_OBJECT
    std::unique_ptr<HomeFixture> m_fx;

    AppState *state() const { return m_fx->state(); }

    // Services and thread mode are set before start(). Without a lock in the fixture the model
    // gets a null one, and nothing is guarded. The model uses the fixture's state, so it has to go
    // before the fixture does.
    std::unique_ptr<TvSearchModel> model(bool offThread = true) {
        auto m = std::make_unique<TvSearchModel>();
        m->setServices(state(), m_fx->lock ? &m_fx->lock->lock : nullptr);
        m->offThread = offThread;
        m->start();
        return m;
    }
    // The pause runs out and the search answers.
    static bool settled(ManualClock &clock, TvSearchModel &m) {
        // The pause runs on the manual clock, the search itself in real time on another thread:
        // the first is advanced, the second waited for. The test needs a ManualClockScope of its
        // own for this.
        clock.advance(kTvSearchDebounceMs);
        return waitFor([&] { return !m.busy(); });
    }

private Q_SLOTS:
    void init() {
        // The hasher is static, so it stays replaced for later tests too. This one works out the
        // hash within the call, with nothing to wait for.
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        useLanguage("en");
        // QtTest calls init() before each data row as well, so a row never sees the lock or the
        // marks another one left.
        m_fx = std::make_unique<HomeFixture>();
    }
    void cleanup() {
        m_fx.reset();
        useLanguage("en");
    }

    // The expected text is what summary() builds: per section the name, the full total and at most
    // three keys. A section without hits is left out.
    void theSearchTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("guarding");
        QTest::addColumn<bool>("ratingOrder");
        QTest::addColumn<QString>("expected");
        // 61 shared-prefix movies and one adult: 60 kept, 61 counted while guarding.
        QTest::newRow("cap, guarded adult left out")
            << "Golden Age" << true << true << "movies 61 movie:160,movie:159,movie:158";
        // The adult movie makes the total 62 and, through the reversed order, also comes first.
        QTest::newRow("cap, adult counted when not guarding")
            << "golden age of cinema" << false << true << "movies 62 movie:1,movie:160,movie:159";
        // Live in provider order even when others have a rating order; movies and series reversed.
        QTest::newRow("provider order live, rating order series")
            << "kanal" << true << true << "live 3 live:izm,live:ist,live:ank | series 1 series:7";
        // Both names with "Kanal Gece" are in adult categories, so while guarding the same text
        // would find nothing.
        QTest::newRow("adult series and channel once unguarded")
            << "kanal gece" << false << true << "live 1 live:xxx | series 1 series:9";
        // Without a rating order the plain list serves.
        QTest::newRow("plain list without an order")
            << "golden age of cinema 0" << true << false << "movies 10 movie:100,movie:101,movie:102";
        // Turkish letters fold both ways: İ/I/i and Ç, Ğ, Ş.
        QTest::newRow("İZ folds to iz") << QString::fromUtf8("İZ") << true << true
                                       << "live 1 live:izm | movies 2 movie:4,movie:2 | series 2 series:8,series:7";
        QTest::newRow("iz typed plainly") << "iz" << true << true
                                         << "live 1 live:izm | movies 2 movie:4,movie:2 | series 2 series:8,series:7";
        // The text runs over the space into the next word, so it is looked for as one piece and
        // not word by word.
        QTest::newRow("cag golgesi") << QString::fromUtf8("ÇAĞ ĞÖL") << true << true << "movies 1 movie:3";
        QTest::newRow("trimmed") << "  ankara  " << true << true << "live 1 live:ank";
        QTest::newRow("spaces only") << "   " << true << true << "";
        QTest::newRow("empty") << "" << true << true << "";
        QTest::newRow("nothing") << "zzz" << true << true << "";
    }
    void theSearchTable() {
        QFETCH(QString, text);
        QFETCH(bool, guarding);
        QFETCH(bool, ratingOrder);
        QFETCH(QString, expected);
        const CatalogPtr c = searchCatalog({ratingOrder, 61});
        const std::vector<TvSearchHits> hits = tvSearchCatalog(*c, text, guarding);
        QCOMPARE(summary(hits), expected);
        for (const TvSearchHits &h : hits) {
            QVERIFY(h.total > 0);
            // The cap cuts the list but not the count: 61 found gives a total of 61 and 60 kept
            // hits, while 10 found gives 10 and 10.
            QCOMPARE(int(h.hits.size()), std::min(h.total, kTvSearchKept));
        }
    }

    void theKeyboardKeysAndWidths() {
        // 32 letters, the Turkish ones next to their Latin neighbours, and ten digits make 42
        // keys, which fill six rows of seven exactly.
        const QStringList keys = tvSearchLetterKeys();
        QCOMPARE(keys.size(), 42);
        QCOMPARE(keys.mid(0, 7).join(""), QString::fromUtf8("ABCÇDEF"));
        QCOMPARE(keys.mid(7, 7).join(""), QString::fromUtf8("GĞHIİJK"));
        QCOMPARE(keys.mid(14, 7).join(""), QString::fromUtf8("LMNOÖPQ"));
        QCOMPARE(keys.mid(21, 7).join(""), QString::fromUtf8("RSŞTUÜV"));
        QCOMPARE(keys.mid(28, 7).join(""), QString::fromUtf8("WXYZ123"));
        QCOMPARE(keys.mid(35, 7).join(""), QString::fromUtf8("4567890"));
        // At 1280 and at 1920 wide, a wide key's slot (key + 10) covers exactly its plain keys'
        // slots and the gaps between them; seven slots and six gaps are the keyboard.
        for (const qreal scale : {1.0, 1.5}) {
            // Key and gap grow with the scale, but the extra 10 of a slot does not. With a key of
            // 54 and a gap of 6 a slot is 64, so three slots and two gaps make 204.
            const qreal w = 54 * scale, gap = 6 * scale;
            for (const int span : {1, 2, 3})
                QCOMPARE(tvSearchKeyWidth(w, gap, span) + 10, span * (w + 10) + (span - 1) * gap);
            QCOMPARE(tvSearchKeyboardWidth(w, gap), 7 * (w + 10) + 6 * gap);
        }
        // The same rule in plain numbers: 204 less the 10 of its own slot is 194, and seven slots
        // of 64 plus six gaps of 6 are 484.
        QCOMPARE(tvSearchKeyWidth(54, 6, 3), 194.0);
        QCOMPARE(tvSearchKeyboardWidth(54, 6), 484.0);
    }

    // A QString counts UTF-16 units, and an emoji takes two. Removing a single unit would leave
    // half a character, so the pair has to go together.
    void backspaceRemovesOneCodePoint_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("latin") << "AB" << "A";
        QTest::newRow("Ğ") << QString::fromUtf8("AĞ") << "A";
        QTest::newRow("emoji") << QString::fromUtf8("A😀") << "A";
        QTest::newRow("two emoji") << QString::fromUtf8("😀😀") << QString::fromUtf8("😀");
        // Half a pair with nothing before it: it goes as one unit, without a look in front of the
        // start of the text.
        QTest::newRow("lone low surrogate") << QString(QChar(0xDC00)) << "";
        QTest::newRow("space") << "A " << "A";
    }
    void backspaceRemovesOneCodePoint() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(tvSearchBackspaced(text), expected);
    }

    // A key of 0 stands for a press that is known by its text alone. Ignored keys are left for
    // others to handle, while swallowed ones are used up without effect; onKey() tells them apart
    // by its return value.
    void whatAKeyDoes_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("direction");
        const int ignore = TvSearchKey::ignore, swallow = TvSearchKey::swallow, jump = TvSearchKey::jump,
                  back = TvSearchKey::backspace, type = TvSearchKey::type;
        QTest::newRow("i in Turkish") << int(Qt::Key_I) << "i" << false << "tr" << type << QString::fromUtf8("İ") << 0;
        QTest::newRow("i in English") << int(Qt::Key_I) << "i" << false << "en" << type << "I" << 0;
        QTest::newRow("ı in Turkish") << 0 << QString::fromUtf8("ı") << false << "tr" << type << "I" << 0;
        QTest::newRow("ş") << 0 << QString::fromUtf8("ş") << false << "tr" << type << QString::fromUtf8("Ş") << 0;
        QTest::newRow("cyrillic") << 0 << QString::fromUtf8("ж") << false << "en" << type << QString::fromUtf8("Ж") << 0;
        QTest::newRow("space") << int(Qt::Key_Space) << " " << false << "en" << type << " " << 0;
        QTest::newRow("digit") << int(Qt::Key_7) << "7" << false << "en" << type << "7" << 0;
        // Letters, digits and the space are typed; other printable signs are passed on, although
        // they carry text too.
        QTest::newRow("punctuation") << int(Qt::Key_Period) << "." << false << "en" << ignore << "" << 0;
        QTest::newRow("dash") << int(Qt::Key_Minus) << "-" << false << "en" << ignore << "" << 0;
        QTest::newRow("two letters") << 0 << "ab" << false << "en" << ignore << "" << 0;
        QTest::newRow("emoji") << 0 << QString::fromUtf8("😀") << false << "en" << ignore << "" << 0;
        QTest::newRow("arrow") << int(Qt::Key_Down) << "" << false << "en" << ignore << "" << 0;
        // Enter and Escape come with a control character as their text, so having some text is not
        // enough to count as typing.
        QTest::newRow("ok") << int(Qt::Key_Return) << "\r" << false << "en" << ignore << "" << 0;
        QTest::newRow("escape") << int(Qt::Key_Escape) << "\x1b" << false << "en" << ignore << "" << 0;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << "\b" << false << "en" << back << "" << 0;
        // Delete works like Backspace, since the text is only edited at its end.
        QTest::newRow("delete") << int(Qt::Key_Delete) << "\x7f" << false << "en" << back << "" << 0;
        // The channel and page keys share one action. The direction is -1 for up and 1 for down.
        QTest::newRow("channel up") << int(Qt::Key_ChannelUp) << "" << false << "en" << jump << "" << -1;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << "" << false << "en" << jump << "" << 1;
        // A held key acts once: its repeats are used up without acting.
        QTest::newRow("held letter") << int(Qt::Key_A) << "a" << true << "en" << swallow << "" << 0;
        QTest::newRow("held backspace") << int(Qt::Key_Backspace) << "\b" << true << "en" << swallow << "" << 0;
        // Arrows are passed on even when repeated, so a held arrow can go on moving the focus.
        QTest::newRow("held arrow") << int(Qt::Key_Down) << "" << true << "en" << ignore << "" << 0;
    }
    void whatAKeyDoes() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, repeat);
        QFETCH(QString, locale);
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(int, direction);
        const TvSearchKey a = tvSearchKeyAction(key, text, repeat, locale);
        QCOMPARE(int(a.kind), kind);
        QCOMPARE(a.text, typed);
        QCOMPARE(a.direction, direction);
    }

    void typingWaitsForThePauseAndShowsTheRows() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(searchCatalog()));
        auto m = model();
        QCOMPARE(m->view(), TvSearchModel::Prompt);
        // Letters picked one by one restart the pause; nothing is searched until it runs out.
        for (const char *letter : {"G", "O", "L", "D"}) {
            // Four letters, each followed by one millisecond less than the pause, add up to 596 ms
            // at a pause of 150. That is well over one pause, yet no search starts, because each
            // letter begins the wait anew.
            m->type(letter);
            clock.clock.advance(kTvSearchDebounceMs - 1);
        }
        QCOMPARE(m->typed(), QString("GOLD"));
        QCOMPARE(m->searches(), 0);
        // Before the first answer the prompt stays (no "No results found" in between).
        QCOMPARE(m->view(), TvSearchModel::Prompt);
        QVERIFY(settled(clock.clock, *m));
        QCOMPARE(m->searches(), 1);
        QCOMPARE(m->view(), TvSearchModel::Hits);
        // The reference is kept for the whole test: later searches and a change of language have
        // to update this same object, not replace it.
        const TvSearchRows &rows = *m->rows();
        // Header, 60 rows, the "Showing" line: the movies' total counts what the cap left out.
        QCOMPARE(rowTexts(rows, "header"), QStringList{"Movies (61)"});
        QCOMPARE(rowTexts(rows, "hit").size(), 60);
        QCOMPARE(rowTexts(rows, "more"), QStringList{"Showing 60 of 61. Add letters to narrow it down."});
        QCOMPARE(rows.rows().back().kind, QString("more"));
        // No key and no search in between, so the rows have to build their texts anew in the new
        // language.
        useLanguage("tr");
        QCOMPARE(rowTexts(rows, "header"), QStringList{"Filmler (61)"});
        QCOMPARE(rowTexts(rows, "more"),
                 QStringList{QString::fromUtf8("61 sonuçtan 60 tanesi gösteriliyor. Daraltmak için harf ekleyin.")});
        useLanguage("en");
        // A narrower text fits: no "Showing" line.
        m->type("EN AGE OF CINEMA 0");
        // type() appends, so the text is now "GOLDEN AGE OF CINEMA 0", which fits the ten movies
        // from 00 to 09.
        QVERIFY(settled(clock.clock, *m));
        QCOMPARE(rowTexts(rows, "header"), QStringList{"Movies (10)"});
        QVERIFY(rowTexts(rows, "more").isEmpty());
    }

    void theRowsCarryYearAndWatchMarks() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(searchCatalog()));
        auto m = model();
        // set() replaces the whole text, where type() adds to it, and waits for the same pause.
        m->set(QString::fromUtf8("İZ"));
        QVERIFY(settled(clock.clock, *m));
        const TvSearchRows &rows = *m->rows();
        auto rowOf = [&](const QString &key) {
            for (int i = 0; i < rows.count(); ++i)
                if (rows.data(rows.index(i), TvSearchRows::KeyRole).toString() == key)
                    return rows.index(i);
            return QModelIndex();
        };
        QCOMPARE(rows.data(rowOf("movie:4"), TvSearchRows::YearRole).toString(), QString("2019"));
        // A movie without a year gives an empty text, not a zero.
        QCOMPARE(rows.data(rowOf("movie:2"), TvSearchRows::YearRole).toString(), QString());
        QVERIFY(!rows.data(rowOf("movie:4"), TvSearchRows::WatchedRole).toBool());
        // No search follows the mark, so the row has to look it up when asked, not keep what held
        // at the time of the search.
        m_fx->user()->markWatched("movie:4", 90 * 60000);
        QVERIFY(rows.data(rowOf("movie:4"), TvSearchRows::WatchedRole).toBool());
        // The spoken text joins the name and the mark, as one sentence for a screen reader;
        // without a mark it is the name alone.
        QCOMPARE(rows.data(rowOf("movie:4"), TvSearchRows::SpokenRole).toString(),
                 QString::fromUtf8("İzmir Sokakları, Watched"));
        QCOMPARE(rows.data(rowOf("live:izm"), TvSearchRows::SpokenRole).toString(), QString::fromUtf8("Kanal İzmir"));
    }

    void theLockRerunsAtOnce() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(searchCatalog()));
        auto m = model();
        m->type("golden age of cinema");
        QVERIFY(settled(clock.clock, *m));
        QCOMPARE(m->hits().size(), size_t(1));
        QCOMPARE(m->hits()[0].total, 61);
        QVERIFY(!keysOf(m->hits()[0].hits).contains("movie:1"));
        // Unlocking: no pause, the adult movie is listed and counted.
        const int searches = m->searches();
        // The right PIN ends the guarding within this call, and the lock's change is what sets off
        // the new search; the clock is not advanced anywhere below.
        QCOMPARE(await(m_fx->lock->lock.check("1234", true)), PinCheck::ok);
        QVERIFY(!m_fx->lock->lock.guarding());
        // The count has gone up before any waiting, so the search starts with the unlocking
        // itself. Only its answer comes later.
        QCOMPARE(m->searches(), searches + 1);
        QVERIFY(waitFor([&] { return !m->busy(); }));
        QCOMPARE(m->hits()[0].total, 62);
        QVERIFY(keysOf(m->hits()[0].hits).contains("movie:1"));
    }

    void theStatesOfTheResultsColumn() {
        ManualClockScope clock;
        // No account: the account message, whatever is typed; the text stays.
        QVERIFY(m_fx->app.start({shellProfile("p1", "One")}));
        {
            auto m = model();
            // The message is there before a letter is typed, so it takes precedence over the
            // prompt.
            QCOMPARE(m->view(), TvSearchModel::Account);
            m->type("A");
            QVERIFY(settled(clock.clock, *m));
            QCOMPARE(m->view(), TvSearchModel::Account);
            QCOMPARE(m->typed(), QString("A"));
        }
        QVERIFY(m_fx->openWith(searchCatalog()));
        auto m = model();
        // Spaces only: the text keeps them, the prompt shows and nothing is searched.
        m->type(" ");
        m->type(" ");
        QVERIFY(settled(clock.clock, *m));
        // The text keeps its blanks, though the search works on the trimmed form.
        QCOMPARE(m->typed(), QString("  "));
        QCOMPARE(m->view(), TvSearchModel::Prompt);
        QVERIFY(m->hits().empty());
        // Nothing found: the message names the trimmed text.
        m->set(" QX");
        QVERIFY(settled(clock.clock, *m));
        QCOMPARE(m->view(), TvSearchModel::NoResults);
        QCOMPARE(m->noResultsText(), QString::fromUtf8("Nothing matches “QX”. Try fewer letters or another spelling."));
        useLanguage("tr");
        QCOMPARE(m->noResultsText(),
                 QString::fromUtf8("“QX” ile eşleşen bir sonuç yok. Daha az harf ya da farklı bir yazım deneyin."));
        useLanguage("en");
        // Its button deletes one letter; "No results found" stays until "Q" has its answer.
        m->backspace();
        // Backspace works on the text as typed, with its leading blank: " QX" needs three presses
        // to become empty, and one of them removes just the blank.
        QCOMPARE(m->typed(), QString(" Q"));
        m->backspace();
        m->backspace();
        QCOMPARE(m->typed(), QString());
        // An empty text brings the prompt back without waiting for the pause, as there is nothing
        // to search for.
        QCOMPARE(m->view(), TvSearchModel::Prompt);
        // Backspace on an empty text changes nothing and starts no search.
        const int searches = m->searches();
        m->backspace();
        // The pause is run out before the count is compared, so a search that was merely waiting
        // would be noticed too.
        QVERIFY(settled(clock.clock, *m));
        QCOMPARE(m->typed(), QString());
        QCOMPARE(m->searches(), searches);
        // Clear empties the text at once.
        m->type("KANAL");
        QVERIFY(settled(clock.clock, *m));
        QCOMPARE(m->view(), TvSearchModel::Hits);
        // The hits are on screen at this point, and they have to give way to the prompt without
        // the clock moving.
        m->set("");
        QCOMPARE(m->view(), TvSearchModel::Prompt);
    }

    void loadingThenTheListArrives() {
        ManualClockScope clock;
        auto script = m_fx->app.script("p1");
        QVERIFY(m_fx->app.start({shellProfile("p1", "One")}));
        const CatalogPtr c = searchCatalog();
        // Whatever is downloaded, this builder hands over the catalog made above, so the test
        // needs no provider data.
        state()->catalogBuilder = [c](const QString &, bool, bool) { return c; };
        // The gate is closed before the profile opens; otherwise the list could arrive before the
        // loading state is seen.
        script->downloadGate->closed = true;
        state()->openProfile(shellProfile("p1", "One"));
        QVERIFY(waitFor([&] { return state()->catalogStatus() == CatalogStatus::loading; }));
        auto m = model();
        m->type("KANAL");
        QVERIFY(settled(clock.clock, *m));
        // The text was searched with no list to search in, which must read as loading and not as
        // nothing found.
        QCOMPARE(m->view(), TvSearchModel::Loading);
        // The list arrives: searched again at once, without a key (no lock here: nothing guarded).
        script->downloadGate->open();
        QVERIFY(waitFor([&] { return m->view() == TvSearchModel::Hits; }));
        // With nothing guarded the adult channel and series count as well. The total of 4 covers
        // the channel that the summary, with its three keys, leaves out.
        QCOMPARE(summary(m->hits()), QString("live 4 live:izm,live:ist,live:ank | series 2 series:9,series:7"));
    }

    void keysOnThePage() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(searchCatalog()));
        auto m = model();
        QList<int> jumps;
        m->jumpFocus = [&](int d) { jumps << d; };
        // The model takes the language at each key press, so the switch to English further down
        // affects the next letter and leaves the İ already typed as it is.
        useLanguage("tr");
        QVERIFY(m->onKey(Qt::Key_I, "i", false));
        QVERIFY(m->onKey(Qt::Key_Z, "z", false));
        // Held: the repeats are used up and type nothing.
        QVERIFY(m->onKey(Qt::Key_Z, "z", true));
        QVERIFY(m->onKey(Qt::Key_Z, "z", true));
        QCOMPARE(m->typed(), QString::fromUtf8("İZ"));
        // A false return passes the key on, here so that an arrow can still move the focus.
        QVERIFY(!m->onKey(Qt::Key_Comma, ",", false));
        QVERIFY(!m->onKey(Qt::Key_Right, "", false));
        QCOMPARE(m->typed(), QString::fromUtf8("İZ"));
        QVERIFY(settled(clock.clock, *m));
        QCOMPARE(summary(m->hits()), QString("live 1 live:izm | movies 2 movie:4,movie:2 | series 2 series:8,series:7"));
        useLanguage("en");
        QVERIFY(m->onKey(Qt::Key_I, "i", false));
        QCOMPARE(m->typed(), QString::fromUtf8("İZI"));
        QVERIFY(m->onKey(Qt::Key_Backspace, "\b", false));
        // The repeat is reported as used but removes nothing: after two calls the text has lost a
        // single letter.
        QVERIFY(m->onKey(Qt::Key_Backspace, "\b", true));
        QCOMPARE(m->typed(), QString::fromUtf8("İZ"));
        // Both keys leave the text alone and hand the jump to the page, down as 1 and up as -1.
        QVERIFY(m->onKey(Qt::Key_ChannelDown, "", false));
        QVERIFY(m->onKey(Qt::Key_PageUp, "", false));
        QCOMPARE(jumps, (QList<int>{1, -1}));
    }

    void theOffThreadResultEqualsThePlainWalk() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(searchCatalog()));
        auto m = model();
        // Both sides work on the same catalog object, so a difference can only come from the way
        // it is searched.
        const CatalogPtr c = state()->catalog();
        // The texts cover a list cut at the cap, a narrow one, a Turkish letter, hits in several
        // sections, and no hit at all.
        for (const QString &text : {QString("G"), QString("golden age of cinema 5"), QString::fromUtf8("İz"),
                                    QString("kanal"), QString("a"), QString("zzz")}) {
            m->set(text);
            QVERIFY(settled(clock.clock, *m));
            QVERIFY2(sameHits(m->hits(), tvSearchCatalog(*c, text, &m_fx->lock->lock)), qPrintable(text));
        }
    }

    // Searches on another thread may finish in a different order than they were started, so an
    // answer counts only if no newer search has begun since.
    void aStaleSearchNeverReplacesANewerOne() {
        // A big list answers slowly, a small one at once: the slow answer comes last and is dropped.
        Catalog::Parts p;
        for (int i = 0; i < 200000; ++i)
            p.movies.push_back(shellMovie(i + 1, QStringLiteral("Movie number %1 of the long list").arg(i), "10"));
        const CatalogPtr big = std::make_shared<const Catalog>(std::move(p));
        const CatalogPtr small = searchCatalog();
        CatalogPtr current = big;
        TvSearchModel m;
        // The source is asked anew for each search, so swapping the variable is enough to change
        // the list. No lock is set on this model, so adult items are found too.
        m.catalogSource = [&] { return current; };
        m.start();
        m.set("MOVIE");
        // rerun() skips the pause, which would run in real time here because this test has no
        // manual clock.
        m.rerun();
        QVERIFY(m.busy());
        current = small;
        m.set("KANAL");
        m.rerun();
        QVERIFY(waitFor([&] { return !m.busy(); }));
        // Gives the slow answer time to arrive after the fast one; only then does the check show
        // that it was dropped.
        test::settle(300);
        QCOMPARE(summary(m.hits()), QString("live 4 live:izm,live:ist,live:ank | series 2 series:9,series:7"));
        // A page gone before its answer publishes nothing.
        m.set("GOLDEN");
        m.rerun();
        // Disposed right after the search began, with its answer still on the way. The hits of the
        // search before it have to stay as they were.
        m.dispose();
        test::settle(100);
        QVERIFY(summary(m.hits()).startsWith("live 4"));
    }

    void aHitOpensWithItsSectionsHits() {
        ManualClockScope clock;
        QVERIFY(m_fx->openWith(searchCatalog()));
        auto m = model();
        QStringList opened;
        ItemList given;
        // Item and list come by value, so they stay valid for as long as the coroutine runs,
        // whatever the model does with its hits.
        m->openItem = [&](ItemPtr item, ItemList list) -> QCoro::Task<> {
            opened << item->key;
            given = list;
            co_return;
        };
        m->type("KANAL");
        QVERIFY(settled(clock.clock, *m));
        // The second channel hit goes with the shown channel hits (its zap list), not the series.
        m->open(int(Section::live), 1);
        // The index counts within the section, not over the rows on screen, which also hold the
        // headers.
        QVERIFY(waitFor([&] { return opened.size() == 1; }));
        QCOMPARE(opened[0], QString("live:ist"));
        QCOMPARE(keysOf(given), (QStringList{"live:izm", "live:ist", "live:ank"}));
        m->open(int(Section::series), 0);
        QVERIFY(waitFor([&] { return opened.size() == 2; }));
        QCOMPARE(opened[1], QString("series:7"));
        // The adult series is missing from the list as well, so moving on from an opened hit can't
        // lead to it while the lock is guarding.
        QCOMPARE(keysOf(given), QStringList{"series:7"});
        // A movie hit goes with the 60 kept movie hits, in their order.
        m->set("golden age");
        QVERIFY(settled(clock.clock, *m));
        m->open(int(Section::movies), 2);
        QVERIFY(waitFor([&] { return opened.size() == 3; }));
        QCOMPARE(opened[2], m->hits()[0].hits[2]->key);
        // The list handed over stops at the cap too: 60 items, although 61 were found.
        QCOMPARE(given.size(), size_t(60));
        QCOMPARE(keysOf(given), keysOf(m->hits()[0].hits));
        // Out of range, or a section with no hits: nothing.
        m->open(int(Section::movies), 60);
        // "golden age" finds no channel, so the live section has no entry among the hits, and even
        // index 0 has to be checked.
        m->open(int(Section::live), 0);
        m->open(-1, 0);
        // Opening may go through the event loop, so a wrong call would show only after a short
        // wait.
        test::settle(50);
        QCOMPARE(opened.size(), 3);
    }
};

QTEST_MAIN(TestTvSearch)
#include "tst_tv_search.moc"
