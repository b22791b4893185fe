// The rules behind the cards, star ratings, language badges and the rating bar, as tables.
#include "l10n/app_localizations.h"
#include "ui/cards/card_rules.h"
#include "ui/cards/item_card.h"
#include "ui/cards/your_rating.h"
#include "features/subtitles/subtitle_service_status.h"
#include "ui/widgets/watch_mark.h"

#include <QtTest>

using namespace vexo;

namespace {

// Checks the text, geometry and state rules behind the cards, mostly as tables of inputs and
// expected results, in English and Turkish. The helpers above the test class build small movies,
// channels and watch marks, so a row needs to name only the values that matter to its rule. The
// rating bar is tested as a sequence instead: FakeRatings holds the stored stars, the model reads
// and writes through it, and each step starts from the state the previous one left.
const AppLocalizations &en() { return AppLocalizationsEn::instance(); }
const AppLocalizations &trk() { return AppLocalizationsTr::instance(); }
// Exactly "tr" selects Turkish; any other code falls back to English, so a mistyped language in a
// row goes unnoticed here.
const AppLocalizations &l10n(const QString &lang) { return lang == QLatin1String("tr") ? trk() : en(); }

// Takes left, top, right and bottom, not a width and height: edges(34, 6, 166, 36) is a box 132
// wide and 30 high.
QRectF edges(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); }

// Every movie gets the same key, so separately built ones share a stored rating. The year goes
// into name but not into title, which lets a test tell which of the two was used.
std::shared_ptr<Movie> movie(const QString &title, std::optional<int> year) {
    auto m = std::make_shared<Movie>();
    m->key = QStringLiteral("movie:1");
    m->title = title;
    m->name = year ? QStringLiteral("%1 (%2)").arg(title).arg(*year) : title;
    m->year = year;
    return m;
}

// The variants differ in id and position but share name and quality, so the tests depend on how
// many there are and not on what they contain.
std::shared_ptr<Channel> channel(const QString &name, int variants) {
    auto c = std::make_shared<Channel>();
    c->key = QStringLiteral("live:") + name;
    c->name = name;
    for (int i = 0; i < variants; ++i)
        c->variants.push_back(LiveVariant{i + 1, name, QStringLiteral("HD"), i, std::nullopt});
    return c;
}

WatchMark mark(bool watched, bool complete, std::optional<std::pair<int, int>> count = std::nullopt) {
    WatchMark m;
    m.watched = watched;
    m.complete = complete;
    m.count = count;
    return m;
}

// Ratings of one profile at a time, keyed by item and IMDb id, as the rating service keeps them.
class FakeRatings : public RatingAccess {
public:
    std::optional<QString> profile = QStringLiteral("p1");
    QHash<QString, QPair<int, QString>> stored;  // key → (stars, imdb id)
    int writes = 0;

    std::optional<QString> activeProfileId() const override { return profile; }
    // An item without an IMDb id is compared as if its id were the empty string, the same form
    // rate() stores. The stars therefore come back only for the id they were given under; a
    // different id reads as not rated.
    std::optional<int> myRating(const QString &key, const std::optional<QString> &imdb) const override {
        const auto it = stored.find(key);
        if (it == stored.end() || it->second != imdb.value_or(QString()))
            return std::nullopt;
        return it->first;
    }
    // Removals count as writes too, since the counter goes up before the branch. The signal comes
    // last, so a listener that reads the rating back already sees the new value.
    void rate(const ItemPtr &item, std::optional<int> stars, const std::optional<QString> &imdb,
              const std::optional<QString> &) override {
        ++writes;
        if (stars)
            stored.insert(item->key, {*stars, imdb.value_or(QString())});
        else
            stored.remove(item->key);
        Q_EMIT ratingsChanged();
    }
    // The stored ratings stay as they are and myRating() does not look at the profile. When the
    // bar reads as unrated after a switch, that comes from the model's own check and not from
    // missing data.
    void switchTo(std::optional<QString> id) {
        profile = std::move(id);
        Q_EMIT profileChanged();
    }
};

}  // namespace

Q_DECLARE_METATYPE(std::optional<int>)

class TestCardRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test fills the table from the function named like the test plus _data, then runs the test
    // once per row. Renaming one of the pair without the other leaves the test without its rows.
    void logoBox_data() {
        QTest::addColumn<QSizeF>("plate");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QRectF>("box");
        // Without a badge the box is the plate inset by 6 at the left, top and right and by 4 at
        // the bottom: 200 × 100 gives 194 and 96 as the far edges.
        QTest::newRow("no badge") << QSizeF(200, 100) << false << edges(6, 6, 194, 96);
        // The right edge would be 4 - 6 = -2, left of the left edge. The size is held at zero
        // instead of turning negative, and the box stays at (6, 6).
        QTest::newRow("no badge, tiny plate") << QSizeF(4, 4) << false << edges(6, 6, 6, 6);
        // 40 high, W 200: centred min(132, 30), below min(188, 14), beside min(160, 30).
        QTest::newRow("40 high, centred wins") << QSizeF(200, 40) << true << edges(34, 6, 166, 36);
        // W 80: centred min(12, 30) = 12, below min(68, 14) = 14, beside min(40, 30) = 30 → beside.
        QTest::newRow("narrow, beside wins") << QSizeF(80, 40) << true << edges(6, 6, 46, 36);
        // A tall plate: centred min(132, 190) = 132, below min(188, 174) = 174, beside 160;
        // 132 < 0.85 × 174 = 147.9, below wins over beside by order.
        QTest::newRow("tall, below wins") << QSizeF(200, 200) << true << edges(6, 22, 194, 196);
        // Centred within 85 % of the best keeps the preferred one: W 150, H 120:
        // centred min(82, 110) = 82, below min(138, 94) = 94, beside min(110, 110) = 110 → 82 < 93.5.
        QTest::newRow("below beats centred") << QSizeF(150, 120) << true << edges(6, 22, 144, 116);
        // None of the three placements has room: centred has 10 - 68, below 8 - 26 and beside 10 -
        // 40, all negative. The result is an empty box at the usual corner.
        QTest::newRow("too small for any") << QSizeF(10, 8) << true << QRectF(6, 6, 0, 0);
    }
    void logoBox() {
        QFETCH(QSizeF, plate);
        QFETCH(bool, badge);
        QFETCH(QRectF, box);
        QCOMPARE(channelLogoBox(plate, badge), box);
    }

    void badgeRect_data() {
        QTest::addColumn<QSizeF>("plate");
        QTest::addColumn<QRectF>("rect");
        // The badge is 28 × 16 and sits 3 from the top and right edges: 200 - 3 = 197, 197 - 28 =
        // 169, and 3 + 16 = 19.
        QTest::newRow("roomy") << QSizeF(200, 100) << edges(169, 3, 197, 19);
        // Only the height gives way, to keep 3 free above and below: 14 - 6 = 8, so the bottom
        // edge is 11. The width stays 28.
        QTest::newRow("low plate shrinks height") << QSizeF(100, 14) << edges(69, 3, 97, 11);
        // Here 4 - 6 is negative, so the height stops at zero and the top and bottom edges meet at
        // 3.
        QTest::newRow("flat plate") << QSizeF(100, 4) << edges(69, 3, 97, 3);
    }
    void badgeRect() {
        QFETCH(QSizeF, plate);
        QFETCH(QRectF, rect);
        QCOMPARE(channelBadgeRect(plate), rect);
    }

    // The height is 25.3 times the text scale, rounded up after the scaling. Rounding first would
    // give 26 × 1.5 = 39 and 26 × 2 = 52, both too high.
    void nameHeight() {
        QCOMPARE(channelNameHeight(1.0), 26.0);   // ceil(25.3)
        QCOMPARE(channelNameHeight(1.5), 38.0);   // ceil(37.95)
        QCOMPARE(channelNameHeight(2.0), 51.0);   // ceil(50.6)
    }

    void displayNameAndInitials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("initials");
        QTest::newRow("code and colon") << "TR: Kanal 7" << "en" << "Kanal 7" << "K7";
        // The two functions strip prefixes by different rules. The display name drops the
        // bracketed code and the bar, while the initials still see "[UK]" and "|" as the first two
        // words and take one character from each.
        QTest::newRow("bracketed code, bar") << "[UK] | News" << "en" << "News" << "[|";
        // When nothing follows the code, the display name falls back to the whole original text so
        // the card is not blank. The initials have no such fallback and stay empty.
        QTest::newRow("nothing left") << "US: " << "en" << "US: " << "";
        QTest::newRow("UK and blank") << "UK: " << "en" << "UK: " << "";
        // A dash after the code is removed for display only; for the initials "DE" and "-" count
        // as the first two words.
        QTest::newRow("dash") << "DE - Sport 1" << "en" << "Sport 1" << "D-";
        // Only an upper-case code is taken as a prefix. Here "tr:" remains an ordinary word and
        // gives the T.
        QTest::newRow("lower-case code stays") << "tr: kanal" << "en" << "tr: kanal" << "TK";
        QTest::newRow("show tv") << "TR: show tv" << "en" << "show tv" << "ST";
        QTest::newRow("turkish dotted i") << "istanbul haber" << "tr" << "istanbul haber" << QString::fromUtf8("İH");
        QTest::newRow("english i") << "istanbul haber" << "en" << "istanbul haber" << "IH";
        // Just the first two words count, so HD adds nothing.
        QTest::newRow("three words") << "BBC One HD" << "en" << "BBC One HD" << "BO";
        QTest::newRow("one word") << "BBC" << "en" << "BBC" << "B";
        // An initial is a whole visible character, not one code unit. The thumb and its skin tone
        // stay together, as do the two halves of the flag and the joined family in the next rows;
        // cutting inside them would show broken or different symbols.
        QTest::newRow("emoji with modifier") << QString::fromUtf8("👍🏽 kanal") << "en" << QString::fromUtf8("👍🏽 kanal")
                                             << QString::fromUtf8("👍🏽K");
        QTest::newRow("flag emoji") << QString::fromUtf8("🇹🇷 spor") << "en" << QString::fromUtf8("🇹🇷 spor")
                                    << QString::fromUtf8("🇹🇷S");
        QTest::newRow("family emoji") << QString::fromUtf8("👨‍👩‍👧 aile") << "en" << QString::fromUtf8("👨‍👩‍👧 aile")
                                      << QString::fromUtf8("👨‍👩‍👧A");
        // The accent is a separate code point after the e. It must survive both the cut and the
        // upper-casing, so the result is E followed by the same mark.
        QTest::newRow("combining mark") << QString::fromUtf8("e\u0301cole tv") << "en" << QString::fromUtf8("e\u0301cole tv")
                                        << QString::fromUtf8("E\u0301T");
        // Blanks after the prefix are dropped, but the run inside the name is kept for display.
        // The initials treat that run as one separator, otherwise an empty word could take the
        // second place.
        QTest::newRow("tabs and runs of blanks") << "FR|  \t canal   plus" << "en" << "canal   plus" << "CP";
    }
    void displayNameAndInitials() {
        QFETCH(QString, name);
        QFETCH(QString, lang);
        QFETCH(QString, display);
        QFETCH(QString, initials);
        QCOMPARE(cardtext::displayName(name), display);
        QCOMPARE(cardtext::initials(name, l10n(lang)), initials);
    }

    void cardLabels_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<int>>("year");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("watch");
        QTest::addColumn<QString>("label");
        QTest::newRow("all parts") << "Heat" << std::optional<int>(2014) << "S1 E3" << "Watched" << "Heat (2014), S1 E3, Watched";
        // A missing year takes its brackets with it and an empty part its comma, so a screen
        // reader gets no stray punctuation.
        QTest::newRow("title only") << "Heat" << std::optional<int>() << "" << "" << "Heat";
        QTest::newRow("count mark") << "Dark" << std::optional<int>(2017) << "" << "3/10 watched" << "Dark (2017), 3/10 watched";
    }
    void cardLabels() {
        QFETCH(QString, title);
        QFETCH(std::optional<int>, year);
        QFETCH(QString, subtitle);
        QFETCH(QString, watch);
        QFETCH(QString, label);
        QCOMPARE(cardtext::posterLabel(*movie(title, year), subtitle, watch), label);
    }

    void channelLabels_data() {
        QTest::addColumn<int>("variants");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("quality");
        // With a single variant there is no choice to announce, so the quality text is empty and
        // adds no comma. The label also keeps the "TR: " that displayName() would strip.
        QTest::newRow("one variant") << 1 << "en" << "TR: Kanal D" << "";
        QTest::newRow("two, english") << 2 << "en" << "TR: Kanal D, 2 qualities" << "2 qualities";
        QTest::newRow("two, turkish") << 2 << "tr" << QString::fromUtf8("TR: Kanal D, 2 kalite seçeneği")
                                      << QString::fromUtf8("2 kalite seçeneği");
        QTest::newRow("five") << 5 << "en" << "TR: Kanal D, 5 qualities" << "5 qualities";
    }
    void channelLabels() {
        QFETCH(int, variants);
        QFETCH(QString, lang);
        QFETCH(QString, label);
        QFETCH(QString, quality);
        const auto c = channel(QStringLiteral("TR: Kanal D"), variants);
        QCOMPARE(cardtext::channelLabel(*c, l10n(lang)), label);
        QCOMPARE(cardtext::qualityText(variants, l10n(lang)), quality);
    }

    // The bar needs a known progress above zero and a mark that is not complete. Being watched
    // does not hide it by itself: the last row still shows 0.3, while the complete one hides 0.7.
    void progressAndBadgeRules_data() {
        QTest::addColumn<std::optional<double>>("progress");
        QTest::addColumn<bool>("watched");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("bar");
        QTest::newRow("half way") << std::optional<double>(0.5) << false << false << true;
        QTest::newRow("zero") << std::optional<double>(0.0) << false << false << false;
        QTest::newRow("unknown") << std::optional<double>() << false << false << false;
        QTest::newRow("complete mark") << std::optional<double>(0.7) << true << true << false;
        QTest::newRow("watched, not complete") << std::optional<double>(0.3) << true << false << true;
    }
    void progressAndBadgeRules() {
        QFETCH(std::optional<double>, progress);
        QFETCH(bool, watched);
        QFETCH(bool, complete);
        QFETCH(bool, bar);
        QCOMPARE(posterShowsProgress(progress, mark(watched, complete)), bar);
        // The watch badge sits under the heart of a favourite, else beside the language badge.
        QCOMPARE(watchBadgeMargins(true), (Margins{4, 28, 4, 0}));
        QCOMPARE(watchBadgeMargins(false), (Margins{4, 4, 32, 0}));
    }

    void posterInfo() {
        // Without a user store: no mark, no favourite; the label is the plain title.
        CardEnv env;
        env.showTitles = true;
        // Answers for every item it is asked about, so the channel's missing badge further down is
        // due to its kind and not to a matcher without an answer.
        env.langMatch = [](const CatalogItem &) { return std::optional<LangMatch>(LangMatch::unknown); };
        const ItemCardInfo poster = itemCardInfo(movie(QStringLiteral("Heat"), 2014), QStringLiteral("S1 E3"), env, en());
        QVERIFY(poster.valid && !poster.channel);
        QCOMPARE(poster.title, QStringLiteral("Heat"));
        QCOMPARE(poster.year, 2014);
        QCOMPARE(poster.label, QStringLiteral("Heat (2014), S1 E3"));
        QVERIFY(!poster.favourite && !poster.markShown());
        QVERIFY(poster.hasLang);
        QCOMPARE(poster.langFill, QColor(0xFFEAB308));
        QCOMPARE(poster.langLabel, QStringLiteral("Language info unknown"));
        // A live channel never has a language badge, whatever the matcher says.
        const ItemCardInfo live = itemCardInfo(channel(QStringLiteral("UK: "), 2), {}, env, en());
        QVERIFY(live.channel && !live.hasLang);
        // The name is nothing but a prefix, so the same fallback as in the name table applies:
        // full text for display, no initials.
        QCOMPARE(live.displayName, QStringLiteral("UK: "));
        QCOMPARE(live.initials, QString());
        QCOMPARE(live.qualityCount, 2);
        // A null item is allowed and gives an info marked as not valid, so callers have to test
        // valid before using the rest.
        QVERIFY(!itemCardInfo(nullptr, {}, env, en()).valid);
    }

    // Ratings run from 0 to 10 and each star is worth two points; a shape is 2 for full, 1 for
    // half and 0 for empty. A rating of 7 fills three stars and leaves one point, which makes the
    // fourth a half.
    void starShapes_data() {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QList<int>>("shapes");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("10") << 10.0 << QList<int>{2, 2, 2, 2, 2} << "5.0 out of 5 stars" << QString::fromUtf8("5 üzerinden 5.0 yıldız");
        QTest::newRow("7") << 7.0 << QList<int>{2, 2, 2, 1, 0} << "3.5 out of 5 stars" << QString::fromUtf8("5 üzerinden 3.5 yıldız");
        // Shapes and label round differently. 0.9 does not reach the full point a half star needs,
        // so no star is drawn, but the label rounds 0.9 / 2 = 0.45 to 0.5.
        QTest::newRow("0.9") << 0.9 << QList<int>{0, 0, 0, 0, 0} << "0.5 out of 5 stars" << QString::fromUtf8("5 üzerinden 0.5 yıldız");
        QTest::newRow("1") << 1.0 << QList<int>{1, 0, 0, 0, 0} << "0.5 out of 5 stars" << QString::fromUtf8("5 üzerinden 0.5 yıldız");
        // Ratings outside the scale are clamped before use: 14 counts as 10, and -3 in the next
        // row as 0.
        QTest::newRow("above 10") << 14.0 << QList<int>{2, 2, 2, 2, 2} << "5.0 out of 5 stars" << QString::fromUtf8("5 üzerinden 5.0 yıldız");
        QTest::newRow("negative") << -3.0 << QList<int>{0, 0, 0, 0, 0} << "0.0 out of 5 stars" << QString::fromUtf8("5 üzerinden 0.0 yıldız");
    }
    void starShapes() {
        QFETCH(double, rating);
        QFETCH(QList<int>, shapes);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        // The qualifier is needed: inside this class the plain name finds the test method of the
        // same name, which hides the free function.
        QCOMPARE(vexo::starShapes(rating), shapes);
        QCOMPARE(starRatingLabel(rating, en()), english);
        QCOMPARE(starRatingLabel(rating, trk()), turkish);
    }

    void langLooks() {
        QCOMPARE(langBadgeLook(LangMatch::match, en()).fill, QColor(0xFF22C55E));
        QCOMPARE(langBadgeLook(LangMatch::match, trk()).label, QString::fromUtf8("Dil tercihlerine uyuyor"));
        QCOMPARE(langBadgeLook(LangMatch::mismatch, en()).label, QStringLiteral("Doesn't match language preferences"));
        QCOMPARE(langBadgeLook(LangMatch::mismatch, trk()).title, QString::fromUtf8("Uygun değil"));
        QCOMPARE(langBadgeLook(LangMatch::unknown, en()).title, QStringLiteral("Unknown"));
        LangInfo info;
        info.audio = {QStringLiteral("tr")};
        info.fromTracks = true;
        // The explanation is one string with a line each for the verdict, audio, subtitles and
        // source, in that order, so the checks below go by index.
        const QStringList lines = explainLang(en(), info, LangMatch::match).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.first(), QStringLiteral("Matches your preferences."));
        QVERIFY(lines[1].startsWith(QLatin1String("Audio: ")));
        // No subtitle languages were set above. The line is still present and says "none", which
        // keeps the source at index 3.
        QCOMPARE(lines[2], QStringLiteral("Subtitles: none"));
        QCOMPARE(lines[3], QStringLiteral("Source: actual tracks read by the player."));
        // Without hints only the verdict.
        QCOMPARE(explainLang(trk(), std::nullopt, LangMatch::mismatch), QStringLiteral("Tercihlerinize uymuyor."));
    }

    // A row can be handled without changing anything, and then its stars value is not read. Where
    // a change is expected, 0 stands for removing the rating.
    void ratingKeys_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<int>("stars");  // 0: removed
        QTest::newRow("forward from none") << 0 << int(Qt::Key_Right) << false << true << true << 1;
        // At the upper end the key is still consumed, so it does not travel on and do something
        // else, but nothing is stored.
        QTest::newRow("forward at 5") << 5 << int(Qt::Key_Right) << false << true << false << 0;
        QTest::newRow("back from none") << 0 << int(Qt::Key_Left) << false << true << false << 0;
        // One step below a single star is no rating at all, not a stored value of zero.
        QTest::newRow("back at 1 removes") << 1 << int(Qt::Key_Left) << false << true << true << 0;
        QTest::newRow("back at 4") << 4 << int(Qt::Key_Left) << false << true << true << 3;
        // In a right-to-left layout the stars are mirrored, so the arrows swap: left goes from 2
        // to 3 and right from 2 to 1.
        QTest::newRow("rtl: left raises") << 2 << int(Qt::Key_Left) << true << true << true << 3;
        QTest::newRow("rtl: right lowers") << 2 << int(Qt::Key_Right) << true << true << true << 1;
        QTest::newRow("digit 4") << 1 << int(Qt::Key_4) << false << true << true << 4;
        // A digit sets its value outright and does not toggle, unlike a tap on the star that is
        // already rated.
        QTest::newRow("same digit stores again") << 3 << int(Qt::Key_3) << false << true << true << 3;
        QTest::newRow("digit 0 removes") << 3 << int(Qt::Key_0) << false << true << true << 0;
        QTest::newRow("delete") << 3 << int(Qt::Key_Delete) << false << true << true << 0;
        QTest::newRow("backspace") << 3 << int(Qt::Key_Backspace) << false << true << true << 0;
        // Digits beyond the five stars are left unhandled, so the key stays free for other uses.
        QTest::newRow("digit 6 ignored") << 3 << int(Qt::Key_6) << false << false << false << 0;
        QTest::newRow("up ignored") << 3 << int(Qt::Key_Up) << false << false << false << 0;
    }
    void ratingKeys() {
        QFETCH(int, current);
        QFETCH(int, key);
        QFETCH(bool, rtl);
        QFETCH(bool, handled);
        QFETCH(bool, changes);
        QFETCH(int, stars);
        const RatingKeyEffect effect = ratingKeyEffect(current, key, rtl);
        QCOMPARE(effect.handled, handled);
        // set is an optional inside an optional: the outer one tells whether to write at all, and
        // the inner one holds the new stars or is empty for a removal. Testing the inner value
        // alone would mix up "leave it" and "remove it".
        QCOMPARE(effect.set.has_value(), changes);
        if (changes)
            QCOMPARE(effect.set->value_or(0), stars);
    }

    void ratingBarModel() {
        FakeRatings ratings;
        YourRatingModel bar(&ratings);
        QVERIFY(!bar.available());  // no item yet
        bar.setItem(QVariant::fromValue(CardItem{movie(QStringLiteral("Heat"), 1995)}));
        // The id is part of what a rating is stored under, so it is set before the first tap; the
        // later steps change it to show that.
        bar.setImdbId(QStringLiteral("tt0113277"));
        QVERIFY(bar.available());
        QCOMPARE(bar.current(), 0);
        QCOMPARE(bar.accessibleValue(), QStringLiteral("Not rated yet"));
        bar.tap(3);
        QCOMPARE(bar.current(), 3);
        // Hovering star 5 previews five stars; leaving the row shows the stored three again.
        bar.hover(5);
        QCOMPARE(bar.shown(), 5);
        QVERIFY(bar.preview());
        bar.unhover(4);  // a stale leave of another star changes nothing
        QCOMPARE(bar.shown(), 5);
        bar.leave();
        QCOMPARE(bar.shown(), 3);
        QVERIFY(!bar.preview());
        bar.tap(4);
        QCOMPARE(bar.current(), 4);
        bar.tap(4);  // a second tap on the rated star removes the rating
        QCOMPARE(bar.current(), 0);
        QVERIFY(bar.key(Qt::Key_Right, false));
        QCOMPARE(bar.current(), 1);
        // False tells the caller that the key was not used.
        QVERIFY(!bar.key(Qt::Key_A, false));
        // Rated for another IMDb id: shown as not rated.
        bar.setImdbId(QStringLiteral("tt9999999"));
        QCOMPARE(bar.current(), 0);
        // The rating was only hidden by the other id, not deleted, so going back to the first id
        // brings the single star back.
        bar.setImdbId(QStringLiteral("tt0113277"));
        QCOMPARE(bar.current(), 1);
        // After a profile switch the bar shows and stores nothing, also after switching back to
        // a profile that is not its owner.
        const int writes = ratings.writes;
        // The rating of one star is still in the fake's store, so current() reading 0 shows that
        // the model itself holds it back.
        ratings.switchTo(QStringLiteral("p2"));
        QVERIFY(!bar.available());
        QCOMPARE(bar.current(), 0);
        bar.tap(5);
        // The key still reports as handled although the bar is unavailable; the unchanged write
        // count shows that neither this nor the tap reached the store.
        QVERIFY(bar.key(Qt::Key_5, false));
        QCOMPARE(ratings.writes, writes);
        // A bar made while no profile was active never stores anything.
        ratings.switchTo(std::nullopt);
        YourRatingModel orphan(&ratings);
        orphan.setItem(QVariant::fromValue(CardItem{movie(QStringLiteral("Heat"), 1995)}));
        QVERIFY(!orphan.available());
        // The cast gives the null its type, so the constructor that takes a RatingAccess is
        // chosen. Without a rating service the bar has to stay unavailable even when it has an
        // item.
        YourRatingModel none(static_cast<RatingAccess *>(nullptr));
        none.setItem(QVariant::fromValue(CardItem{movie(QStringLiteral("Heat"), 1995)}));
        QVERIFY(!none.available());
    }

    // The second argument is the current rating. When it equals the star pointed at, the text
    // offers to clear, in line with what a tap there does in the model; English also needs its own
    // singular for one star.
    void ratingTexts() {
        QCOMPARE(ratingStarTooltip(1, 0, en()), QStringLiteral("Rate 1 star"));
        QCOMPARE(ratingStarTooltip(4, 0, en()), QStringLiteral("Rate 4 stars"));
        QCOMPARE(ratingStarTooltip(4, 0, trk()), QString::fromUtf8("4 yıldız verin"));
        QCOMPARE(ratingStarTooltip(3, 3, en()), QStringLiteral("Clear rating"));
        QCOMPARE(ratingStarTooltip(3, 3, trk()), QString::fromUtf8("Puanı kaldırın"));
        QCOMPARE(ratingAccessibleValue(0, en()), QStringLiteral("Not rated yet"));
        QCOMPARE(ratingAccessibleValue(3, en()), QStringLiteral("Your rating: 3 of 5"));
        QCOMPARE(ratingAccessibleValue(3, trk()), QString::fromUtf8("Puanınız: 5 üzerinden 3"));
    }

    void subtitleStatus_data() {
        QTest::addColumn<int>("failure");  // -1: none
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("turkish");
        QTest::newRow("works") << -1 << "SubSource: works" << QString::fromUtf8("SubSource: çalışıyor");
        QTest::newRow("auth") << int(SubtitleServiceFailure::auth) << "SubSource: the key or the account was refused."
                              << QString::fromUtf8("SubSource: anahtar ya da hesap bilgisi kabul edilmedi.");
        QTest::newRow("quota") << int(SubtitleServiceFailure::quota) << "SubSource: today's downloads are used up."
                               << QString::fromUtf8("SubSource: bugünkü indirme hakkı doldu.");
        QTest::newRow("paid") << int(SubtitleServiceFailure::paid) << "SubSource: downloading needs a paid plan there."
                              << QString::fromUtf8("SubSource: indirmek için orada ücretli üyelik gerekiyor.");
        QTest::newRow("no key") << int(SubtitleServiceFailure::notConfigured) << "SubSource: no API key entered."
                                << QString::fromUtf8("SubSource: API anahtarı girilmemiş.");
        QTest::newRow("unreachable") << int(SubtitleServiceFailure::unreachable) << "SubSource: couldn't reach the service."
                                     << QString::fromUtf8("SubSource: servise ulaşılamadı.");
    }
    void subtitleStatus() {
        QFETCH(int, failure);
        QFETCH(QString, english);
        QFETCH(QString, turkish);
        // The column holds plain numbers, so -1 stands for "no failure" and becomes an empty
        // optional. It must be tested before the cast, as it is not a failure value.
        const auto f = failure < 0 ? std::nullopt : std::optional<SubtitleServiceFailure>(SubtitleServiceFailure(failure));
        QCOMPARE(subtitleServiceStatus(en(), QStringLiteral("SubSource"), f), english);
        QCOMPARE(subtitleServiceStatus(trk(), QStringLiteral("SubSource"), f), turkish);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The include below it brings in
// the generated meta-object code, which a Q_OBJECT class defined in a source file needs in order
// to link.
QTEST_GUILESS_MAIN(TestCardRules)
#include "tst_card_rules.moc"
