/*
 * Reads language hints out of title and category text, refines them with the languages of real
 * tracks and weighs them against the user's preferences. Text becomes a set of bits, the bits pick
 * a prepared LangInfo from a table, langFromTracks may replace its guesses with track codes, and
 * evaluateLang gives the verdict. The JSON readers reject a record as a whole when one field has
 * the wrong type. The tables and patterns are function statics, built on first use and only read
 * afterwards.
 */
#include "data/catalog/lang_hints.h"
#include "data/catalog/lang_hint_join.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <string_view>

namespace vexo {

namespace {

void addOnce(QStringList &set, const QString &code) {
    if (!set.contains(code))
        set.append(code);
}

Json toArray(const QStringList &list) {
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(s.toStdString());
    return a;
}

// An array of strings or null/missing (empty); anything else fails.
bool readSet(const Json &obj, const char *key, QStringList &out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return true;
    if (!it->is_array())
        return false;
    for (const Json &e : *it) {
        // Codes read so far stay in `out` on failure; both fromJson methods then drop the whole
        // record, so a half-read set never gets out.
        if (!e.is_string())
            return false;
        // A stored duplicate collapses here: ["tr","en","tr"] reads as tr, en.
        addOnce(out, QString::fromStdString(e.get<std::string>()));
    }
    return true;
}

// Only a missing or null value takes the fallback. Another type, such as 1 for true, fails the
// record.
bool readBool(const Json &obj, const char *key, bool fallback, bool &out) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        out = fallback;
        return true;
    }
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

}  // namespace

Json LangInfo::toJson() const {
    Json j = Json::object();
    j["a"] = toArray(audio);
    j["an"] = toArray(audioAbsent);
    j["s"] = toArray(subtitles);
    j["n"] = native;
    j["x"] = fromTracks;
    return j;
}

std::optional<LangInfo> LangInfo::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    LangInfo info;
    if (!readSet(json, "a", info.audio) || !readSet(json, "an", info.audioAbsent) ||
        !readSet(json, "s", info.subtitles) || !readBool(json, "n", false, info.native) ||
        !readBool(json, "x", false, info.fromTracks))
        return std::nullopt;
    return info;
}

// An unset argument keeps the present value, while an empty list is a value of its own: passing
// one as `wanted` clears the wish and so allows any audio.
LangPrefs LangPrefs::copyWith(std::optional<QStringList> wanted, std::optional<QStringList> blocked,
                              std::optional<QStringList> subs, std::optional<bool> native) const {
    LangPrefs p = *this;
    if (wanted)
        p.audioWanted = *wanted;
    if (blocked)
        p.audioBlocked = *blocked;
    if (subs)
        p.subsRequired = *subs;
    if (native)
        p.nativeOk = *native;
    return p;
}

Json LangPrefs::toJson() const {
    Json j = Json::object();
    j["aw"] = toArray(audioWanted);
    j["ab"] = toArray(audioBlocked);
    j["sr"] = toArray(subsRequired);
    j["nat"] = nativeOk;
    return j;
}

std::optional<LangPrefs> LangPrefs::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    LangPrefs p;
    // "nat" falls back to true, as in a default LangPrefs, so a record without it still accepts
    // domestic titles.
    if (!readSet(json, "aw", p.audioWanted) || !readSet(json, "ab", p.audioBlocked) ||
        !readSet(json, "sr", p.subsRequired) || !readBool(json, "nat", true, p.nativeOk))
        return std::nullopt;
    return p;
}

// Matching is case sensitive and the patterns are plain lower-case ASCII, so the text must come
// lower-cased and without accents: "altyazi" gives kLangSub, "ALTYAZI" gives 0.
unsigned langHintFlags(const QString &text) {
    // A pattern with a space in it needs its ends in langHintsMayJoin.
    static const QRegularExpression dubRe(QStringLiteral("dublaj|\\bdubbed\\b|\\btr ?dub\\b|\\bdub\\b"));
    static const QRegularExpression subRe(
        QStringLiteral("altyazi|\\btr ?sub\\b|\\bsub ?tr\\b|\\bsubbed\\b|\\bvostfr\\b"));
    static const QRegularExpression dualRe(QStringLiteral("\\bdual\\b|cift dil|\\b2 ?dil\\b"));
    static const QRegularExpression multiRe(QStringLiteral("multi ?-?subs?\\b"));
    static const QRegularExpression nativeRe(
        QStringLiteral("\\byerli\\b|\\bturk filmleri\\b|\\bturk dizileri\\b|\\byesilcam\\b"));

    // Cheap pre-test in one pass: each pattern needs one of its fragments, and only the patterns
    // whose fragments the text holds are run.
    struct Fragment {
        std::string_view text;
        unsigned patterns;  // kLang* bits of the patterns that need it
    };
    // A pattern runs only if one of its fragments is found, so a new alternative in an expression
    // needs a fragment that it always contains, or it is never tried. "sub" stands for two
    // patterns because the multi pattern cannot match without it either.
    static constexpr Fragment fragments[] = {
        {"dub", kLangDub},       {"altyazi", kLangSub},   {"sub", kLangSub | kLangMulti},
        {"vostfr", kLangSub},    {"dual", kLangDual},     {"cift dil", kLangDual},
        {"dil", kLangDual},      {"yerli", kLangNative},  {"turk ", kLangNative},
        {"yesilcam", kLangNative}};
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    unsigned candidates = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // These are the first letters of all the fragments; a fragment starting with another
        // letter would be skipped here.
        const char16_t c = p[i];
        if (c != u'd' && c != u'a' && c != u's' && c != u'v' && c != u'c' && c != u'y' && c != u't')
            continue;
        for (const Fragment &f : fragments) {
            // The length test keeps the inner loop within the text, since a fragment longer than
            // the rest is passed over.
            if (char16_t(f.text[0]) != c || qsizetype(f.text.size()) > n - i)
                continue;
            size_t k = 1;
            while (k < f.text.size() && p[i + qsizetype(k)] == char16_t(f.text[k]))
                ++k;
            if (k == f.text.size())
                candidates |= f.patterns;
        }
    }
    if (!candidates)
        return 0;
    unsigned flags = 0;
    // A fragment only nominates a pattern, and the expression with its word boundaries decides.
    // "subaru" nominates kLangSub and kLangMulti, yet neither matches and the result is 0.
    if ((candidates & kLangDub) && dubRe.match(text).hasMatch())
        flags |= kLangDub;
    if ((candidates & kLangSub) && subRe.match(text).hasMatch())
        flags |= kLangSub;
    if ((candidates & kLangDual) && dualRe.match(text).hasMatch())
        flags |= kLangDual;
    if ((candidates & kLangMulti) && multiRe.match(text).hasMatch())
        flags |= kLangMulti;
    if ((candidates & kLangNative) && nativeRe.match(text).hasMatch())
        flags |= kLangNative;
    return flags;
}

// Looks only at the two characters beside the joint, so true means a match is possible, not that
// there is one. "cift" and "dil" (t, d) give true, and so do "bar" and "film" (r, f), though no
// pattern fits them; "film" and "dil" (m, d) give false.
bool langHintsMayJoin(const QString &before, const QString &after) {
    // The patterns that hold a space, by what ends before it and what starts after it:
    // "tr ?dub", "tr ?sub", "sub ?tr", "cift dil", "2 ?dil", "multi ?-?subs?", "turk filmleri",
    // "turk dizileri".
    if (before.isEmpty() || after.isEmpty())
        return false;
    const char16_t last = before.back().unicode(), first = after.front().unicode();
    // In order: tr, sub, cift, 2, multi, turk. A new pattern with a space needs its last letter
    // before the space here and its first letter after it below.
    const bool ends = last == u'r' || last == u'b' || last == u't' || last == u'2' || last == u'i' || last == u'k';
    const bool starts = first == u'd' || first == u's' || first == u't' || first == u'f' || first == u'-';
    return ends && starts;
}

namespace {

std::optional<LangInfo> makeHint(unsigned flags) {
    const bool dub = flags & kLangDub;
    const bool sub = flags & kLangSub;
    // Dubbed and subtitled together mean that both sound versions are offered: flags 3 give audio
    // tr and orig with subtitles tr.
    const bool dual = (flags & kLangDual) || (dub && sub);
    const bool multi = flags & kLangMulti;
    const bool native = flags & kLangNative;
    if (!dub && !sub && !dual && !multi && !native)
        return std::nullopt;

    LangInfo info;
    // This has to come before the single cases, because dub and sub may be set as well and would
    // leave only one of the two audio entries.
    if (dual) {
        info.audio = {QStringLiteral("tr"), QStringLiteral("orig")};
    } else if (dub) {
        info.audio = {QStringLiteral("tr")};
    } else if (sub) {
        info.audio = {QStringLiteral("orig")};
        info.audioAbsent = {QStringLiteral("tr")};
    }
    if (sub)
        addOnce(info.subtitles, QStringLiteral("tr"));
    if (multi)
        addOnce(info.subtitles, QStringLiteral("multi"));
    if (native)
        addOnce(info.audio, QStringLiteral("tr"));
    // A domestic title that is also tagged as dubbed (flags 17) keeps audio tr but not the native
    // mark, so evaluateLang judges it by its audio instead of accepting it at once.
    info.native = native && !dub;
    return info;
}

}  // namespace

std::optional<LangInfo> langHintFromFlags(unsigned flags) {
    // Few combinations exist: hand out shared copies instead of fresh lists for every title.
    static const auto table = [] {
        std::array<std::optional<LangInfo>, kLangFlagCombinations> t;
        for (unsigned f = 0; f < kLangFlagCombinations; ++f)
            t[f] = makeHint(f);
        return t;
    }();
    // The remainder keeps the index inside the table; bits above the five known ones are ignored,
    // so 33 reads entry 1. Entry 0 holds no hint.
    return table[flags % kLangFlagCombinations];
}

LangHint langHintOfFlags(unsigned flags) {
    // The entries hold their record by pointer, so each caller gets another reference to the same
    // LangInfo rather than a copy.
    static const auto table = [] {
        std::array<LangHint, kLangFlagCombinations> t;
        for (unsigned f = 0; f < kLangFlagCombinations; ++f)
            t[f] = LangHint(makeHint(f));
        return t;
    }();
    return table[flags % kLangFlagCombinations];
}

std::optional<LangInfo> langHintFrom(const QString &searchName, const QString &categoryText) {
    // No pattern can match across " | ", so the flags of the two parts add up.
    return langHintFromFlags(langHintFlags(searchName) | langHintFlags(categoryText));
}

std::optional<QString> normalizeLangCode(const QString &text) {
    // Languages with two three-letter codes are listed under both, such as "ger" and "deu". A code
    // missing here counts as unreadable in langFromTracks.
    static const QHash<QString, QString> threeLetter = {
        {"tur", "tr"}, {"eng", "en"}, {"ger", "de"}, {"deu", "de"}, {"fre", "fr"}, {"fra", "fr"},
        {"spa", "es"}, {"ita", "it"}, {"por", "pt"}, {"rus", "ru"}, {"ara", "ar"}, {"dut", "nl"},
        {"nld", "nl"}, {"pol", "pl"}, {"jpn", "ja"}, {"kor", "ko"}, {"chi", "zh"}, {"zho", "zh"},
        {"hin", "hi"}, {"per", "fa"}, {"fas", "fa"}, {"kur", "ku"}, {"aze", "az"}, {"gre", "el"},
        {"ell", "el"}, {"swe", "sv"}};
    static const QHash<QString, QString> names = {
        {"turkish", "tr"}, {"turkce", "tr"},   {QString::fromUtf8("türkçe"), "tr"},
        {"english", "en"}, {"german", "de"},   {"french", "fr"},
        {"spanish", "es"}, {"italian", "it"},  {"russian", "ru"},
        {"arabic", "ar"},  {"japanese", "ja"}, {"korean", "ko"}};
    const QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("und") || t == QLatin1String("unknown"))
        return std::nullopt;
    // Cuts off a region or script at the first separator: "PT_br" is lowered to "pt_br", cut at 2
    // and gives "pt".
    qsizetype cut = t.size();
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == u'-' || t.at(i) == u'_') {
            cut = i;
            break;
        }
    }
    const QString part = t.left(cut);
    // Two characters pass without a lookup, so "xx" comes back as "xx".
    if (part.size() == 2)
        return part;
    if (const auto it = threeLetter.constFind(part); it != threeLetter.constEnd())
        return *it;
    if (const auto it = names.constFind(part); it != names.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<QString> normalizeLangCode(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    return normalizeLangCode(*text);
}

// Track codes outrank the hint, which fills in only where the tracks say too little. With audio
// "tur" and "und", subtitle "eng" and a hint of audio orig, subtitles tr, the result is audio tr,
// subtitles en and tr, and fromTracks false because of "und".
LangInfo langFromTracks(const QStringList &audioTracks, const QStringList &subtitleTracks,
                        const std::optional<LangInfo> &hint) {
    QStringList a, s;
    bool incomplete = false;
    for (const QString &t : audioTracks) {
        if (const auto code = normalizeLangCode(t))
            addOnce(a, *code);
        else
            incomplete = true;
    }
    for (const QString &t : subtitleTracks) {
        if (const auto code = normalizeLangCode(t))
            addOnce(s, *code);
        else
            incomplete = true;
    }
    LangInfo info;
    info.audio = !a.isEmpty() ? a : (hint ? hint->audio : QStringList());
    // Once a real audio language is known the hint's absences go too; otherwise tr could be listed
    // as both present and absent.
    info.audioAbsent = !a.isEmpty() ? QStringList() : (hint ? hint->audioAbsent : QStringList());
    info.subtitles = s;
    // An unreadable track may be the very one the hint promised, so the hint's subtitles are added
    // after the known codes.
    if (incomplete && hint) {
        for (const QString &c : hint->subtitles)
            addOnce(info.subtitles, c);
    }
    info.native = hint ? hint->native : false;
    // evaluateLang takes a subtitle missing from such a record as proof that there is none, so one
    // unreadable track in either list, or no known audio, must leave this false.
    info.fromTracks = !a.isEmpty() && !incomplete;
    return info;
}

// Audio and subtitles are judged apart and then combined. Unknown is kept distinct from mismatch:
// it means that the hint cannot settle the question.
LangMatch evaluateLang(const std::optional<LangInfo> &hint, const LangPrefs &prefs) {
    if (!hint)
        return LangMatch::unknown;
    // Goes before the audio and subtitle rules and overrides both: a native title with audio tr
    // matches even when tr is blocked. With nativeOk off, the same title is a mismatch.
    if (hint->native && prefs.nativeOk)
        return LangMatch::match;

    LangMatch audio;
    if (prefs.audioWanted.isEmpty() && prefs.audioBlocked.isEmpty()) {
        audio = LangMatch::match;
    } else if (!hint->audio.isEmpty()) {
        // One acceptable track is enough. "orig" names no language, so it passes when nothing
        // special is wanted but leaves a wish open: with en wanted, audio orig gives unknown,
        // while audio tr alone gives mismatch.
        bool acceptable = false, sawOrig = false;
        for (const QString &code : hint->audio) {
            if (code == QLatin1String("orig")) {
                if (prefs.audioWanted.isEmpty())
                    acceptable = true;
                else
                    sawOrig = true;
            } else if (!prefs.audioBlocked.contains(code) &&
                       (prefs.audioWanted.isEmpty() || prefs.audioWanted.contains(code))) {
                acceptable = true;
            }
        }
        audio = acceptable ? LangMatch::match : (sawOrig ? LangMatch::unknown : LangMatch::mismatch);
    } else if (prefs.audioWanted.isEmpty()) {
        // At least one language is blocked here, so the true start value never decides by itself.
        // With tr blocked and tr known to be absent the audio matches; with de blocked too it is
        // unknown.
        bool allAbsent = true;
        for (const QString &code : prefs.audioBlocked)
            allAbsent = allAbsent && hint->audioAbsent.contains(code);
        audio = allAbsent ? LangMatch::match : LangMatch::unknown;
    } else {
        audio = LangMatch::unknown;
    }

    LangMatch subs;
    if (prefs.subsRequired.isEmpty()) {
        subs = LangMatch::match;
    } else {
        bool found = false;
        for (const QString &code : hint->subtitles)
            found = found || prefs.subsRequired.contains(code);
        // A text hint that names no fitting subtitle proves nothing; only a complete track list
        // turns the lack into a mismatch.
        subs = found ? LangMatch::match : (hint->fromTracks ? LangMatch::mismatch : LangMatch::unknown);
    }

    // A certain failure on either side outweighs an open question on the other, so this test comes
    // first.
    if (audio == LangMatch::mismatch || subs == LangMatch::mismatch)
        return LangMatch::mismatch;
    if (audio == LangMatch::match && subs == LangMatch::match)
        return LangMatch::match;
    return LangMatch::unknown;
}

}  // namespace vexo
