/*
 * Sorts the entries of a parsed playlist into live channels, movies and series episodes, and
 * writes them as six JSON list files plus an index that leads from ids back to links. The
 * conversion makes two passes: the first classes what link, type and duration settle and lets
 * those entries vote for their group, the second uses the votes for the undecided ones and builds
 * the records. Ids are handed out in playlist order, so an earlier entry keeps the id it wants and
 * a later one has to move. Episodes are only collected during the second pass; their ids and
 * season lists are made afterwards, series by series. The lists are built as text in memory and
 * written at the end, and a failed write throws.
 */
#include "data/m3u_converter.h"

#include "core/text_helpers.h"
#include "core/worker.h"
#include "data/catalog_builder.h"
#include "data/m3u_parser.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>
#include <unordered_set>

namespace vexo {

namespace {

QRegularExpression compile(const char *pattern, bool insensitive) {
    QRegularExpression r(QString::fromUtf8(pattern),
                         insensitive ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
    r.optimize();
    return r;
}

// Not anchored at the start, so a base path may come first: "/base/live/u/p/42.ts" captures "live"
// and "42". The id must be the whole last segment apart from an extension.
const QRegularExpression &xtreamPath() {
    static const QRegularExpression r = compile(R"(/(live|movie|series)/[^/]+/[^/]+/(\d+)(?:\.[A-Za-z0-9]+)?$)", true);
    return r;
}
// Anchored at both ends, so the path must have exactly three segments: "/u/p/42" and "/u/p/42.ts"
// match, "/x/u/p/42" does not.
const QRegularExpression &xtreamShortLive() {
    static const QRegularExpression r = compile(R"(^/[^/]+/[^/]+/(\d+)(?:\.(?:ts|m3u8))?$)", true);
    return r;
}
// Case-sensitive because groupClass matches it against normalised text. The word boundaries make
// it whole words only, which is why inflected forms are listed one by one: "films" does not match.
const QRegularExpression &vodGroup() {
    static const QRegularExpression r = compile(R"(\b(vod|film|filmler|filmleri|movie|movies|sinema|cinema)\b)", false);
    return r;
}
const QRegularExpression &seriesGroup() {
    static const QRegularExpression r = compile(R"(\b(dizi|diziler|dizileri|series|tv shows?|sezon|season)\b)", false);
    return r;
}
// Cleans what is left of a title once its episode mark is cut off: "Dark (" and "Dark - " both
// become "Dark".
const QRegularExpression &trailingSeparators() {
    static const QRegularExpression r = compile("[\\s\\-\u2013\u2014:|._,(\\[]+$", false);
    return r;
}

// The group numbers say which capture holds the season and which the episode, since the patterns
// differ in what they capture.
struct EpisodePattern {
    QRegularExpression re;
    int seasonGroup;  // 0: season 1
    int episodeGroup;
};

// The order matters, as episodeOf takes the first pattern that matches. The last one knows no
// season: tried earlier, it would read "2. Sezon 5. Bölüm" as season 1, episode 5. The digit
// limits and boundaries keep a picture size such as "1920x1080" from counting as an episode.
const std::vector<EpisodePattern> &episodePatterns() {
    static const std::vector<EpisodePattern> p = {
        {compile(R"(\bS(\d{1,2})\s*[._\-]?\s*E(\d{1,4})(?!\d))", true), 1, 2},
        {compile("(\\d{1,2})\\s*\\.?\\s*Sezon\\s*[,\\-\u2013:]?\\s*(\\d{1,4})\\s*\\.?\\s*B[\u00f6o]l[\u00fcu]m", true), 1, 2},
        {compile("\\b(?:Sezon|Season)\\s*(\\d{1,2})\\s*[,\\-\u2013:]?\\s*(?:B[\u00f6o]l[\u00fcu]m|Episode)\\s*(\\d{1,4})", true),
         1, 2},
        {compile(R"(\b(\d{1,2})x(\d{1,3})\b)", false), 1, 2},
        {compile("(\\d{1,4})\\s*\\.\\s*B[\u00f6o]l[\u00fcu]m", true), 0, 1},
    };
    return p;
}

// Lower case and without the dot, the form extensionOf returns. The set serves twice: to class an
// entry as video on demand, and to decide which extensions are written as container_extension.
const QSet<QString> &videoExtensions() {
    static const QSet<QString> s = {"mp4", "mkv", "avi", "mov", "m4v", "webm", "wmv",
                                    "mpg", "mpeg", "divx", "3gp", "ogv", "vob"};
    return s;
}
const QSet<QString> &streamingSchemes() {
    static const QSet<QString> s = {"rtmp", "rtmps", "rtsp", "rtp", "udp", "mms", "mmsh", "srt"};
    return s;
}
// Weak evidence: sureClass asks for these last, so a positive duration or a known type outweighs
// an "m3u8" ending.
const QSet<QString> &liveExtensions() {
    static const QSet<QString> s = {"m3u8", "m3u", "ts", "mpd"};
    return s;
}

// The parts of a link the converter looks at. A link that does not parse has them all empty.
struct LinkParts {
    QString scheme;  // lower case
    QString host;    // lower case
    QString path;
};

// Generic URI syntax (RFC 3986): scheme ":" ["//" authority] path ["?" query] ["#" fragment].
LinkParts parseLink(const QString &link) {
    LinkParts p;
    const qsizetype n = link.size();
    qsizetype i = 0;
    // Stays -1 when a character not allowed in a scheme comes before the first colon; the link is
    // then read from its start as having no scheme.
    qsizetype schemeEnd = -1;
    if (n > 0 && link[0].isLetter() && link[0].unicode() < 128) {
        for (i = 1; i < n; ++i) {
            const char16_t c = link[i].unicode();
            if (c == ':') {
                schemeEnd = i;
                break;
            }
            const bool ok = (c < 128 && QChar(c).isLetterOrNumber()) || c == '+' || c == '-' || c == '.';
            if (!ok)
                break;
        }
    }
    qsizetype at = 0;
    if (schemeEnd > 0) {
        p.scheme = link.left(schemeEnd).toLower();
        at = schemeEnd + 1;
    }
    if (link.mid(at, 2) == QLatin1String("//")) {
        at += 2;
        qsizetype end = at;
        while (end < n && link[end] != u'/' && link[end] != u'?' && link[end] != u'#')
            ++end;
        QStringView authority = QStringView(link).mid(at, end - at);
        // The last "@" ends the user info, so a password that itself contains "@" does not leak
        // into the host.
        const qsizetype userEnd = authority.lastIndexOf(u'@');
        if (userEnd >= 0)
            authority = authority.mid(userEnd + 1);
        QStringView host = authority;
        // A bracketed IPv6 address has colons of its own, so it has to be taken out before a port
        // is looked for. "[::1]:8080" gives the host "[::1]", brackets included.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return {};
            host = authority.left(close + 1);
            const QStringView rest = authority.mid(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(u':'))
                return {};
        } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
            host = authority.left(colon);
            // An empty port passes: "host:" gives the host "host".
            for (QChar c : authority.mid(colon + 1))
                if (!c.isDigit())
                    return {};  // a port that is not a number: no URI
        }
        p.host = host.toString().toLower();
        at = end;
    }
    qsizetype pathEnd = at;
    while (pathEnd < n && link[pathEnd] != u'?' && link[pathEnd] != u'#')
        ++pathEnd;
    p.path = link.mid(at, pathEnd - at);
    // A cheap test that spares most paths the split. It also lets through names such as
    // "/.hidden", which the loop leaves as they are. "/a/../b/./c" becomes "/b/c".
    if (p.path.contains(u"/.") || p.path.startsWith(u'.')) {
        // Dot segments, removed as URI normalisation does.
        QStringList out;
        const QStringList segs = p.path.split(u'/');
        for (int k = 0; k < segs.size(); ++k) {
            const QString &s = segs[k];
            if (s == u".") {
                // A dot segment at the end stands for a folder, so an empty last segment keeps the
                // slash: "/a/." becomes "/a/".
                if (k == segs.size() - 1)
                    out.append(QString());
            } else if (s == u"..") {
                // The empty first segment of an absolute path is never removed, so ".." cannot
                // climb above the root and the path keeps its leading slash: "/../x" becomes "/x".
                if (out.size() > 1 || (out.size() == 1 && !out[0].isEmpty()))
                    out.removeLast();
                if (k == segs.size() - 1)
                    out.append(QString());
            } else {
                out.append(s);
            }
        }
        p.path = out.join(u'/');
    }
    return p;
}

// Looks at the last segment only, so a dot in a folder name does not count: "/a.b/c" has no
// extension, "/x/Film.MKV" has "mkv". A trailing dot gives an empty result too.
QString extensionOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView last = slash < 0 ? QStringView(path) : QStringView(path).mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot < 0 || dot == last.size() - 1)
        return QString();
    return last.mid(dot + 1).toString().toLower();
}

// Digits too large for 64 bits give none instead of a wrong number; the entry keeps its class and
// is given an id made from a hash.
std::optional<qint64> toId(const QString &digits) {
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Only the title tells an episode from a movie, so an entry classed as episode through here has a
// title that episodeOf can read.
M3uKind vodKind(const M3uEntry &e) { return episodeOf(e.name) ? M3uKind::episode : M3uKind::movie; }

// Goes from the strongest evidence to the weakest and stops at the first that decides: Xtream
// path, type attribute, duration or video extension, short Xtream path, then streaming scheme or
// live extension. None means that the group has to decide, in groupClass.
std::optional<M3uClass> sureClass(const M3uEntry &e, const LinkParts &link) {
    if (const auto m = xtreamPath().match(link.path); m.hasMatch()) {
        const std::optional<qint64> id = toId(m.captured(2));
        const QString type = m.captured(1).toLower();
        // The path outranks everything else: a /live/ link stays live even when its title reads
        // like an episode or its type says "movie".
        if (type == u"live")
            return M3uClass{M3uKind::live, id};
        if (type == u"movie")
            return M3uClass{M3uKind::movie, id};
        if (vodKind(e) == M3uKind::episode)
            return M3uClass{M3uKind::episode, id};
        // A /series/ link without an episode mark in its title is listed as a movie, but the
        // number from that path is not used as a movie id; convertM3u makes one from the name and
        // group.
        return M3uClass{M3uKind::movie, std::nullopt};
    }
    const QString ext = extensionOf(link.path);
    const bool streaming = streamingSchemes().contains(link.scheme);
    const bool video = videoExtensions().contains(ext);
    bool shortMatch = false;
    std::optional<qint64> shortId;
    if (!streaming && !video) {
        if (const auto m = xtreamShortLive().match(link.path); m.hasMatch()) {
            shortMatch = true;
            shortId = toId(m.captured(1));
        }
    }
    // Compared exactly, in lower case. An unlisted value such as "radio" decides nothing and the
    // checks below go on.
    if (e.type) {
        const QString &t = *e.type;
        if (t == u"live" || t == u"channel" || t == u"tv")
            return M3uClass{M3uKind::live, shortId};
        if (t == u"movie" || t == u"movies" || t == u"vod" || t == u"series" || t == u"episode")
            return M3uClass{vodKind(e), std::nullopt};
    }
    // Stands before the short path, so "/u/p/42.ts" with a duration of 3600 becomes a movie or
    // episode, without the id 42.
    if (e.duration > 0 || video)
        return M3uClass{vodKind(e), std::nullopt};
    if (shortMatch)
        return M3uClass{M3uKind::live, shortId};
    if (streaming || liveExtensions().contains(ext))
        return M3uClass{M3uKind::live, std::nullopt};
    return std::nullopt;
}

// For entries sureClass left open. A group whose sure entries are mostly video on demand takes the
// rest along. Otherwise live is the default, and leaving it takes everything at once: a group name
// with a movie or series word, no tvg id, and a title with a year or an episode mark.
M3uClass groupClass(const M3uEntry &e, bool groupVotesVod) {
    if (groupVotesVod)
        return M3uClass{vodKind(e), std::nullopt};
    const QString g = normalizeForSearch(e.group.value_or(QString()));
    const M3uClass live{M3uKind::live, std::nullopt};
    if (g.isEmpty())
        return live;
    if (e.tvgId && !e.tvgId->trimmed().isEmpty())
        return live;
    if (!seriesGroup().match(g).hasMatch() && !vodGroup().match(g).hasMatch())
        return live;
    if (!extractYear(e.name) && !episodeOf(e.name))
        return live;
    return M3uClass{vodKind(e), std::nullopt};
}

// --- JSON text ------------------------------------------------------------------------------

void appendString(std::string &out, const QString &s) { appendJsonText(out, s); }

// Writes a bare null, not an empty string, so a missing category stays distinct from one with an
// empty id.
void appendOptString(std::string &out, const std::optional<QString> &s) {
    if (s)
        appendString(out, *s);
    else
        out += "null";
}

// The categories of one kind, in the order they first appear. The prefix keeps the ids of the
// three kinds apart; `used` is needed beside `ids` because two different names can hash to the
// same id.
struct Cats {
    QString prefix;
    std::vector<std::pair<QString, QString>> list;  // id, name
    QHash<QString, QString> ids;
    QSet<QString> used;

    // Only for a name not yet in `ids`; a second call would list the category twice. The id is the
    // low 32 bits of the hash in base 36, at most seven characters after the prefix. On a clash
    // "name#2", "name#3" and so on are hashed until an id is free. Without a clash it depends on
    // the name alone and so stays the same from one conversion to the next.
    QString idOf(const QString &name) {
        auto make = [&](const QString &text) {
            return prefix + QString::number(quint32(quint64(stableId(text)) & 0xFFFFFFFFu), 36);
        };
        QString id = make(name);
        for (int counter = 2; used.contains(id); ++counter)
            id = make(name + u'#' + QString::number(counter));
        used.insert(id);
        list.emplace_back(id, name);
        ids.insert(name, id);
        return id;
    }

    // One group text can name several categories: "News; Sport;" gives two ids, the blank piece
    // being skipped. A name seen for the first time is added to the list as a side effect, so a
    // call with a new name changes what json() writes.
    QStringList catsOf(const std::optional<QString> &group) {
        QStringList out;
        if (!group)
            return out;
        for (const QString &piece : group->split(u';')) {
            const QString name = piece.trimmed();
            if (name.isEmpty())
                continue;
            const auto it = ids.constFind(name);
            out.append(it != ids.constEnd() ? *it : idOf(name));
        }
        return out;
    }

    std::string json() const {
        std::string out = "[";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            out += "{\"category_id\":";
            appendString(out, list[i].first);
            out += ",\"category_name\":";
            appendString(out, list[i].second);
            out += ",\"parent_id\":0}";
        }
        return out + "]";
    }
};

// Category fields shared by live and movie records.
struct CatRef {
    std::optional<QString> id;
    std::optional<QStringList> ids;  // only with two or more at creation, or after a merge

    static CatRef of(const QStringList &cats) {
        CatRef r;
        if (!cats.isEmpty())
            r.id = cats.first();
        if (cats.size() >= 2)
            r.ids = cats;
        return r;
    }
    // The first category stays the main one. Adding "lB" to a record that has only "lA" leaves
    // category_id at "lA" and makes category_ids ["lA","lB"]. Adding a category it already has
    // changes nothing.
    void add(const QString &cat) {
        if (!id) {
            id = cat;
            return;
        }
        if (*id == cat)
            return;
        // The list has to start with the main category, since write() prints the two fields
        // independently.
        if (!ids)
            ids = QStringList{*id};
        if (!ids->contains(cat))
            ids->append(cat);
    }
    // Begins with a comma, so it must follow another member inside an open object.
    void write(std::string &out) const {
        out += ",\"category_id\":";
        appendOptString(out, id);
        if (ids) {
            out += ",\"category_ids\":[";
            for (int i = 0; i < ids->size(); ++i) {
                if (i)
                    out += ',';
                appendString(out, ids->at(i));
            }
            out += ']';
        }
    }
};

// `entry` is a position in the playlist's entries; name and logo are fetched through it when the
// list is written, not copied.
struct LiveRecord {
    qint64 num;
    int entry;
    qint64 streamId;
    QString epgChannelId;
    CatRef cats;
};

struct MovieRecord {
    int entry;
    qint64 streamId;
    CatRef cats;
    QString extension;
};

// `xtreamId` is only a wish. The final id is settled when the series are written, because another
// episode may already hold that number.
struct SeriesEpisode {
    int entry;
    int season;
    int episode;
    std::optional<qint64> xtreamId;
};

// Holds at least one episode once convertM3u has gone past the entry that created it; the series
// loop relies on this when it takes the front one.
struct SeriesAcc {
    QString key;
    QString name;
    std::optional<QString> categoryId;
    std::optional<QString> cover;
    std::vector<SeriesEpisode> episodes;
};

// Integers of up to 53 bits survive a JSON reader that keeps numbers as doubles. stableId cuts its
// hashes to the same range.
constexpr qint64 kMask53 = (qint64(1) << 53) - 1;

// Whoever asks first gets the wanted id. If two links both want 42, the first gets 42 and the
// second the hash of "42|" plus its link. If that is taken as well, the id counts up within 53
// bits, wrapping to 1 because 0 is left out. The outcome depends on the order of calls.
qint64 claim(std::unordered_set<qint64> &used, qint64 wanted, const QString &link) {
    qint64 id = wanted;
    if (used.count(id)) {
        id = stableId(QString::number(wanted) + u'|' + link);
        while (used.count(id)) {
            id = (id + 1) & kMask53;
            if (id == 0)
                id = 1;
        }
    }
    used.insert(id);
    return id;
}

// Takes a whole number with an optional sign, decimal or hexadecimal: "+7" gives 7, "-0x10" gives
// -16. Blank text, "12a", "0x" alone or an overflow gives none, and the caller falls back to its
// running count.
std::optional<qint64> channelNumber(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    bool negative = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u"0x", Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        for (QChar c : digits)
            if (!isxdigit(c.unicode()) || c.unicode() > 127)
                return std::nullopt;
        v = digits.toLongLong(&ok, 16);
    } else {
        // Checked by hand because toLongLong accepts a sign itself, which would let "--5" through.
        for (QChar c : t)
            if (c.unicode() < '0' || c.unicode() > '9')
                return std::nullopt;
        v = t.toLongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    return negative ? -v : v;
}

// The flush is part of the test: QFile buffers, so a full disk may show only there. The folder
// must exist, since opening a file does not create it.
void writeWhole(const QString &path, const std::string &text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.flush())
        throw std::runtime_error("cannot write " + QFile::encodeName(path).toStdString() + ": " +
                                 f.errorString().toStdString());
}

}  // namespace

// "Dark - S01E05 Pilot" matches at "S01E05"; the text before it, "Dark - ", is trimmed to the show
// "Dark", with season 1 and episode 5. The rest of the title is ignored. A title that starts with
// the mark gives an empty show, which the caller has to replace.
std::optional<M3uEpisodeRef> episodeOf(const QString &title) {
    for (const EpisodePattern &p : episodePatterns()) {
        const QRegularExpressionMatch m = p.re.match(title);
        if (!m.hasMatch())
            continue;
        M3uEpisodeRef ref;
        // Capture 0 would be the whole match, so 0 is free to mean that the pattern has no season.
        // The patterns capture at most four digits, so toInt cannot overflow.
        ref.season = p.seasonGroup ? m.captured(p.seasonGroup).toInt() : 1;
        ref.episode = m.captured(p.episodeGroup).toInt();
        QString show = title.left(m.capturedStart());
        show.remove(trailingSeparators());
        ref.show = show.trimmed();
        return ref;
    }
    return std::nullopt;
}

// convertM3u stores this key in tvgNames and feeds it into guideKey, so a change here changes
// both.
QString guideNameKey(const QString &name) { return parseQuality(name.trimmed()).base; }

// The same judgement as the first pass of convertM3u, for a single entry. None does not mean live:
// the conversion would go on to ask the entry's group.
std::optional<M3uClass> m3uSureClass(const M3uEntry &entry) { return sureClass(entry, parseLink(entry.url)); }

M3uIndex convertM3u(const M3uPlaylist &playlist, const QString &outputFolder) {
    const QList<M3uEntry> &entries = playlist.entries;
    const int n = int(entries.size());
    Cats liveCats{QStringLiteral("l"), {}, {}, {}};
    Cats movieCats{QStringLiteral("m"), {}, {}, {}};
    Cats seriesCats{QStringLiteral("s"), {}, {}, {}};
    M3uIndex index;
    index.guideUrls = playlist.guideUrls;
    index.drm = playlist.drmSkipped;

    std::vector<LiveRecord> liveList;
    std::vector<MovieRecord> movieList;
    // Link to position in the list, kept per kind: a link repeated within one kind is merged into
    // its first record, while the same link classed once as live and once as movie gives two
    // records. Episodes are not merged by link.
    QHash<QString, size_t> liveByLink, movieByLink;
    // One set per kind, so a channel and a movie may both keep the Xtream id 42.
    std::unordered_set<qint64> liveIds, movieIds, seriesIds;
    std::vector<SeriesAcc> seriesList;
    QHash<QString, size_t> seriesByKey;
    QSet<QString> hostSet;
    qint64 liveCounter = 0;

    // Pass 1: sure classes and the votes of each group.
    std::vector<LinkParts> links(static_cast<size_t>(n));
    std::vector<std::optional<M3uClass>> sure(static_cast<size_t>(n));
    QHash<QString, int> votes;
    // Has to finish before any record is made, because entries further down the playlist also vote
    // on how an undecided entry above them is classed.
    for (int i = 0; i < n; ++i) {
        links[size_t(i)] = parseLink(entries[i].url);
        sure[size_t(i)] = sureClass(entries[i], links[size_t(i)]);
        if (!sure[size_t(i)])
            continue;
        // Trimmed just as the second pass trims it; otherwise the vote would not be found again.
        // The whole text votes as one group, even when it names several categories with ";".
        const QString g = entries[i].group.value_or(QString()).trimmed();
        // Two movies and one channel leave +1, so the group's undecided entries become video on
        // demand. One of each leaves 0, which is no majority, and groupClass applies its other
        // rules.
        if (!g.isEmpty())
            votes[g] += sure[size_t(i)]->kind == M3uKind::live ? -1 : 1;
    }

    // Pass 2: records.
    for (int i = 0; i < n; ++i) {
        const M3uEntry &e = entries[i];
        const std::optional<QString> group = e.group ? std::optional<QString>(e.group->trimmed()) : std::nullopt;
        const QString groupText = group.value_or(QString());
        const M3uClass cls = sure[size_t(i)] ? *sure[size_t(i)] : groupClass(e, votes.value(groupText) > 0);
        // Stands before the branches that skip repeated links, so the headers of a repeated entry
        // still count; for one link the last entry with headers wins.
        if (e.headers) {
            TextMap h;
            for (auto it = e.headers->constBegin(); it != e.headers->constEnd(); ++it)
                h.insertOrAssign(it.key(), it.value());
            index.headers.insertOrAssign(e.url, std::move(h));
        }
        const QString &host = links[size_t(i)].host;
        if (!host.isEmpty() && !hostSet.contains(host)) {
            hostSet.insert(host);
            index.hosts.append(host);
        }

        if (cls.kind == M3uKind::episode) {
            const std::optional<M3uEpisodeRef> ref = episodeOf(e.name);
            const M3uEpisodeRef r = ref.value_or(M3uEpisodeRef{1, 1, QString()});
            QString show = r.show;
            // A title such as "S01E05" names no show, so the group stands in for it, or the full
            // title when there is no group.
            if (show.isEmpty())
                show = group && !group->isEmpty() ? *group : e.name;
            // Spellings that normalise alike fall into one series under the first spelling seen.
            // The group is part of the key, so the same show in two groups becomes two series.
            const QString key = normalizeForSearch(show) + u'|' + groupText;
            auto it = seriesByKey.constFind(key);
            size_t slot;
            if (it == seriesByKey.constEnd()) {
                const QStringList cats = seriesCats.catsOf(group);
                SeriesAcc acc;
                acc.key = key;
                acc.name = show;
                if (!cats.isEmpty())
                    acc.categoryId = cats.first();
                slot = seriesList.size();
                seriesList.push_back(std::move(acc));
                seriesByKey.insert(key, slot);
            } else {
                slot = *it;
            }
            // Taken only after the possible push_back above, which can move the whole vector and
            // would leave an earlier reference dangling.
            SeriesAcc &acc = seriesList[slot];
            // The first episode that has a logo supplies the cover.
            if (!acc.cover)
                acc.cover = e.logo;
            acc.episodes.push_back(SeriesEpisode{i, r.season, r.episode, cls.xtreamId});
        } else if (cls.kind == M3uKind::movie) {
            // Resolved before the check for a repeated link, because a repeated entry still adds
            // its categories to the first record. Its name and logo are dropped.
            const QStringList cats = movieCats.catsOf(group);
            if (const auto it = movieByLink.constFind(e.url); it != movieByLink.constEnd()) {
                for (const QString &c : cats)
                    movieList[*it].cats.add(c);
                continue;
            }
            // Without an Xtream id the hash covers name and group but not the link, so a movie
            // whose link changes still asks for the same id in the next conversion.
            const qint64 wanted = cls.xtreamId ? *cls.xtreamId
                                               : stableId(QStringLiteral("movie|") + normalizeForSearch(e.name) + u'|' + groupText);
            const qint64 id = claim(movieIds, wanted, e.url);
            const QString ext = extensionOf(links[size_t(i)].path);
            // The size before the push_back is the position the new record is about to take, so
            // these two lines must keep their order.
            movieByLink.insert(e.url, movieList.size());
            movieList.push_back(MovieRecord{i, id, CatRef::of(cats), videoExtensions().contains(ext) ? ext : QString()});
            index.movies.insertOrAssign(id, M3uVod{e.url, e.name, e.logo});
        } else {
            const QStringList cats = liveCats.catsOf(group);
            if (const auto it = liveByLink.constFind(e.url); it != liveByLink.constEnd()) {
                for (const QString &c : cats)
                    liveList[*it].cats.add(c);
                continue;
            }
            const qint64 wanted = cls.xtreamId ? *cls.xtreamId
                                               : stableId(QStringLiteral("live|") + normalizeForSearch(e.name) + u'|' + groupText);
            const qint64 id = claim(liveIds, wanted, e.url);
            // Counts each new channel, numbered or not: if the first has number 50 and the second
            // has none, the second gets 2. Repeated links do not count.
            ++liveCounter;
            const QString epg = e.tvgId ? *e.tvgId : e.tvgName ? *e.tvgName : e.name;
            liveByLink.insert(e.url, liveList.size());
            liveList.push_back(
                LiveRecord{channelNumber(e.channelNumber).value_or(liveCounter), i, id, epg, CatRef::of(cats)});
            index.live.insertOrAssign(id, e.url);
            if (e.tvgId) {
                // Lower case for the index only; the record's epg_channel_id keeps the playlist's
                // spelling.
                const QString tvg = e.tvgId->trimmed().toLower();
                if (!tvg.isEmpty())
                    index.tvgIds.insertOrAssign(id, tvg);
            }
            const QString nameKey = guideNameKey(e.tvgName ? *e.tvgName : e.name);
            if (!nameKey.isEmpty())
                index.tvgNames.insertOrAssign(id, nameKey);
            if (e.catchup && !e.catchup->isEmpty()) {
                TextMap c;
                for (auto it = e.catchup->constBegin(); it != e.catchup->constEnd(); ++it)
                    c.insertOrAssign(it.key(), it.value());
                index.catchup.insertOrAssign(id, std::move(c));
            }
        }
    }

    // Series, in order of creation.
    std::string seriesText = "[";
    // Spans all series, since index.episodes is a single map and a repeated id would overwrite
    // another episode's link.
    QSet<QString> episodeIds;
    for (size_t s = 0; s < seriesList.size(); ++s) {
        const SeriesAcc &acc = seriesList[s];
        // The hash comes from the normalised key, not the shown name. The first episode's link
        // serves only to tell two series apart if their ids clash.
        const qint64 sid =
            claim(seriesIds, stableId(QStringLiteral("series|") + acc.key), entries[acc.episodes.front().entry].url);
        Json seasons = Json::object();
        std::vector<std::string> seasonOrder;
        QHash<int, size_t> seasonSlot;
        std::vector<Json> seasonLists;
        for (const SeriesEpisode &ep : acc.episodes) {
            const M3uEntry &e = entries[ep.entry];
            // With series id 77, two entries for season 1, episode 5 become "77_1_5" and
            // "77_1_5_2". An Xtream id is preferred while it is free; once taken, the entry falls
            // back to this form.
            const QString base = QString::number(sid) + u'_' + QString::number(ep.season) + u'_' +
                                 QString::number(ep.episode);
            QString id = ep.xtreamId && !episodeIds.contains(QString::number(*ep.xtreamId))
                             ? QString::number(*ep.xtreamId)
                             : base;
            for (int counter = 2; episodeIds.contains(id); ++counter)
                id = base + u'_' + QString::number(counter);
            episodeIds.insert(id);
            index.episodes.insertOrAssign(id, e.url);
            const QString ext = extensionOf(links[size_t(ep.entry)].path);
            Json record = Json::object();
            record["id"] = id.toStdString();
            record["episode_num"] = ep.episode;
            record["season"] = ep.season;
            record["title"] = e.name.toStdString();
            record["container_extension"] = videoExtensions().contains(ext) ? ext.toStdString() : std::string();
            Json info = Json::object();
            if (e.logo)
                info["movie_image"] = e.logo->toStdString();
            record["info"] = std::move(info);
            // Seasons come out in the order the playlist first mentions them, not sorted, and the
            // episodes within a season keep playlist order too.
            auto slot = seasonSlot.constFind(ep.season);
            if (slot == seasonSlot.constEnd()) {
                slot = seasonSlot.insert(ep.season, seasonLists.size());
                seasonOrder.push_back(std::to_string(ep.season));
                seasonLists.push_back(Json::array());
            }
            seasonLists[*slot].push_back(std::move(record));
        }
        seasons.get_ref<Json::object_t &>().reserve(seasonOrder.size());
        // seasonSlot gives each season one slot, so the keys are distinct, as appendJsonMember
        // requires of its caller.
        for (size_t k = 0; k < seasonOrder.size(); ++k)
            appendJsonMember(seasons, seasonOrder[k], std::move(seasonLists[k]));
        Json info = Json::object();
        info["name"] = acc.name.toStdString();
        if (acc.cover)
            info["cover"] = acc.cover->toStdString();
        Json full = Json::object();
        full["info"] = std::move(info);
        full["episodes"] = std::move(seasons);
        index.series.insertOrAssign(sid, std::move(full));

        if (s)
            seriesText += ',';
        seriesText += "{\"series_id\":" + std::to_string(sid) + ",\"name\":";
        appendString(seriesText, acc.name);
        seriesText += ",\"cover\":";
        appendString(seriesText, acc.cover.value_or(QString()));
        seriesText += ",\"category_id\":";
        appendOptString(seriesText, acc.categoryId);
        seriesText += '}';
    }
    seriesText += ']';

    // Guide hosts come after the stream hosts, and a host that already serves streams is not
    // repeated.
    for (const QString &g : playlist.guideUrls) {
        const QString host = parseLink(g).host;
        if (!host.isEmpty() && !hostSet.contains(host)) {
            hostSet.insert(host);
            index.hosts.append(host);
        }
    }
    QStringList ids, names;
    for (const auto &[id, v] : index.tvgIds)
        ids.append(v);
    for (const auto &[id, v] : index.tvgNames)
        names.append(v);
    // Needs the complete tvgIds and tvgNames, so it comes after the second pass, and it must be
    // set before the index is written below.
    index.guideKey = m3uGuideKey(ids, names);

    std::string liveText = "[";
    // Only a starting capacity that saves regrowth on long lists; longer records still fit.
    liveText.reserve(liveList.size() * 160);
    for (size_t k = 0; k < liveList.size(); ++k) {
        const LiveRecord &r = liveList[k];
        const M3uEntry &e = entries[r.entry];
        if (k)
            liveText += ',';
        liveText += "{\"num\":" + std::to_string(r.num) + ",\"name\":";
        appendString(liveText, e.name);
        liveText += ",\"stream_id\":" + std::to_string(r.streamId) + ",\"stream_icon\":";
        appendString(liveText, e.logo.value_or(QString()));
        liveText += ",\"epg_channel_id\":";
        appendString(liveText, r.epgChannelId);
        r.cats.write(liveText);
        liveText += '}';
    }
    liveText += ']';
    std::string movieText = "[";
    movieText.reserve(movieList.size() * 160);
    for (size_t k = 0; k < movieList.size(); ++k) {
        const MovieRecord &r = movieList[k];
        const M3uEntry &e = entries[r.entry];
        if (k)
            movieText += ',';
        movieText += "{\"name\":";
        appendString(movieText, e.name);
        movieText += ",\"stream_id\":" + std::to_string(r.streamId) + ",\"stream_icon\":";
        appendString(movieText, e.logo.value_or(QString()));
        r.cats.write(movieText);
        movieText += ",\"container_extension\":";
        appendString(movieText, r.extension);
        movieText += '}';
    }
    movieText += ']';

    const QString dir = outputFolder + u'/';
    // The first write that fails throws, and the files after it are not written. The index goes
    // last, after the six lists whose ids it resolves.
    writeWhole(dir + QStringLiteral("get_live_categories.json"), liveCats.json());
    writeWhole(dir + QStringLiteral("get_vod_categories.json"), movieCats.json());
    writeWhole(dir + QStringLiteral("get_series_categories.json"), seriesCats.json());
    writeWhole(dir + QStringLiteral("get_live_streams.json"), liveText);
    writeWhole(dir + QStringLiteral("get_vod_streams.json"), movieText);
    writeWhole(dir + QStringLiteral("get_series.json"), seriesText);
    writeWhole(dir + QStringLiteral("m3u_index.json"), index.toJsonText());
    return index;
}

M3uIndex convertM3uFileBlocking(const QString &path, const QString &outputFolder,
                                const std::function<void(int)> &progress) {
    // Reading reports through the same callback, which may be empty. The extra call afterwards
    // makes the last value reported the full number of entries.
    const M3uPlaylist playlist = readM3uFile(path, progress);
    if (progress)
        progress(int(playlist.entries.size()));
    return convertM3u(playlist, outputFolder);
}

// The parameters are taken by value, and the job copies them again, because the caller's own
// objects may be gone before the work runs. `progress` is called from inside the job handed to
// runWorker, not from the code that awaits the result.
QCoro::Task<M3uIndex> convertM3uFile(QString path, QString outputFolder, std::function<void(int)> progress) {
    co_return co_await runWorker([path, outputFolder, progress]() {
        return convertM3uFileBlocking(path, outputFolder, progress);
    });
}

}  // namespace vexo
