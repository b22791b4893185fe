/*
 * Cuts tags, elements and attributes out of loose markup by text search, without building a tree.
 * findTag locates a name, and tagText, blocks and forEachRes build on it to take out text, whole
 * elements and resources; scanPairs does the same for attributes. Extracted text and attribute
 * values are decoded by unescape, which throws DlnaException, so one bad reference ends the whole
 * call. The item functions each rescan the markup they are given and keep no state between calls,
 * so their order does not matter.
 */
#include "features/media/dlna/dlna_markup.h"
#include "features/media/xml_text.h"

#include "core/percent_decode.h"
#include "features/media/dlna/dlna_client.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <array>
#include <cmath>

namespace vexo::dlna_markup {

namespace {

// ASCII only, so an accented letter directly after a tag name counts as a word boundary.
bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

bool isNameChar(QChar c) { return isWordChar(c) || c == u':' || c == u'.' || c == u'-'; }

bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'\v';
}

// The next "<name" (or "</name" when `closing` may be set) at or after `from` that is followed by
// a word boundary; -1 when there is none.
qsizetype findTag(QStringView text, QStringView name, qsizetype from, bool allowClosing, bool *closing) {
    while (from < text.size()) {
        const qsizetype at = text.indexOf(name, from, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        // Set before the checks, so each rejected hit moves the search on and the loop must end.
        from = at + 1;
        const qsizetype after = at + name.size();
        // Keeps "res" from matching "<resource", and "service" from matching "<serviceList".
        if (after < text.size() && isWordChar(text[after]))
            continue;
        // The name must directly follow "<", so "title" does not match inside "<dc:title>", where
        // a colon comes before it.
        if (at >= 1 && text[at - 1] == u'<') {
            if (closing)
                *closing = false;
            return at - 1;
        }
        // Without allowClosing a closing tag is passed over like any other text, and the search
        // goes on to the next opening.
        if (allowClosing && at >= 2 && text[at - 1] == u'/' && text[at - 2] == u'<') {
            if (closing)
                *closing = true;
            return at - 2;
        }
    }
    return -1;
}


// Every name=<quote>value<quote> pair, left to right and not overlapping, as the pattern
// [\w:.-]+\s*=\s*"[^"]*" would find them, in one forward pass.
template <typename Fn>
void scanPairs(QStringView m, QChar quote, Fn &&emit) {
    qsizetype pos = 0;
    const qsizetype n = m.size();
    while (pos < n) {
        // Starts from the equals sign and reads the name backwards. The backward steps stop at
        // pos, so text already consumed by an earlier pair is not read again.
        const qsizetype eq = m.indexOf(u'=', pos);
        if (eq < 0)
            return;
        qsizetype k = eq;
        while (k > pos && isBlank(m[k - 1]))
            --k;
        qsizetype i = k;
        while (i > pos && isNameChar(m[i - 1]))
            --i;
        if (i == k) {
            pos = eq + 1;
            continue;
        }
        qsizetype v = eq + 1;
        while (v < n && isBlank(m[v]))
            ++v;
        // A value in the other quote, or in none, is skipped here. Looking for double quotes in
        // a='x' b="y", the first equals sign is dropped and only b is emitted.
        if (v >= n || m[v] != quote) {
            pos = eq + 1;
            continue;
        }
        const qsizetype end = m.indexOf(quote, v + 1);
        if (end < 0)
            return;  // no later pair can close either
        emit(m.mid(i, k - i).toString(), m.mid(v + 1, end - v - 1).toString());
        // Continuing after the closing quote keeps an equals sign inside the value, as in "a?b=c",
        // from being taken for a new pair.
        pos = end + 1;
    }
}

// Gives none for empty text, for anything but a whole number, and for a number beyond 64 bits.
std::optional<qint64> parseInteger(const QString &text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// An element that is there but blank gives an empty string, a missing one gives none; callers must
// handle both.
std::optional<QString> trimmedTag(QStringView markup, const QString &tag) {
    std::optional<QString> t = tagText(markup, tag);
    if (t)
        *t = t->trimmed();
    return t;
}

// Each <res ...>text</res> of an item: its attribute text and its inner text.
template <typename Fn>
void forEachRes(QStringView block, Fn &&fn) {
    static const QString name = QStringLiteral("res");
    static const QString close = QStringLiteral("</res>");
    qsizetype pos = 0;
    while (pos < block.size()) {
        const qsizetype open = findTag(block, name, pos, false, nullptr);
        if (open < 0)
            return;
        // The 4 is the length of "<res", so the search for ">" starts just after the name.
        const qsizetype gt = block.indexOf(u'>', open + 4);
        if (gt < 0)
            return;
        const qsizetype end = block.indexOf(close, gt + 1, Qt::CaseInsensitive);
        if (end < 0)
            return;  // a later opening has no closing either
        // Both arguments are views into the item's markup and undecoded; the callback has to
        // unescape what it keeps.
        fn(block.mid(open + 4, gt - open - 4), block.mid(gt + 1, end - gt - 1));
        pos = end + close.size();
    }
}

QHash<QString, QString> resAttrs(QStringView attrText) {
    QString tag = QStringLiteral("<res ");
    tag += attrText;
    tag += QLatin1Char('>');
    return attrs(tag);
}

QString fileNameOf(const QString &url) {
    const QUrl u(url);
    if (!u.isValid())
        return {};
    // Splitting happens on the encoded path, so an escaped slash (%2F) within a file name is not
    // taken for a separator.
    const QString path = u.path(QUrl::FullyEncoded);
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    QString name = percentDecodeUtf8(last, false).value_or(QString());
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place is not an extension, so ".clip" keeps its whole name.
    if (dot > 0)
        name.truncate(dot);
    return name.trimmed();
}

std::optional<QDateTime> parseDate(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    QString t = text;
    // Position 10 follows "yyyy-MM-dd"; a space there becomes the "T" of the ISO form, so
    // "2024-05-01 12:30:00" is read too.
    if (t.size() > 10 && t[10] == u' ')
        t[10] = u'T';
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        return std::nullopt;
    // A time with a zone or offset is turned into UTC, so 12:00+02:00 becomes 10:00. One without a
    // zone keeps its clock time.
    if (d.timeSpec() == Qt::UTC || d.timeSpec() == Qt::OffsetFromUTC)
        d = d.toUTC();
    return d;
}

}  // namespace

QString esc(const QString &text) {
    QString s = text;
    // The ampersand has to go first: done last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    s.replace(QLatin1String("&"), QLatin1String("&amp;"));
    s.replace(QLatin1String("<"), QLatin1String("&lt;"));
    s.replace(QLatin1String(">"), QLatin1String("&gt;"));
    return s;
}

// Turns the empty result for a bad reference into an exception. tagText, attrs and the resource
// scans all pass it on to their callers.
QString unescape(const QString &text) {
    if (std::optional<QString> s = unescapeXmlText(text))
        return *s;
    throw DlnaException(QStringLiteral("format"));
}

std::optional<QString> tagText(QStringView markup, const QString &tag) {
    const qsizetype open = findTag(markup, tag, 0, false, nullptr);
    if (open < 0)
        return std::nullopt;
    const qsizetype gt = markup.indexOf(u'>', open + 1 + tag.size());
    if (gt < 0)
        return std::nullopt;
    // The closing tag must be exactly this text apart from letter case; "</title >" with a space
    // does not count.
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype end = markup.indexOf(close, gt + 1, Qt::CaseInsensitive);
    if (end < 0)
        return std::nullopt;
    // Ends at the first closing tag, so an inner element of the same name would cut the text
    // short. Other inner tags stay in the result as they are.
    return unescape(markup.mid(gt + 1, end - gt - 1).toString());
}

QStringList blocks(const QString &markup, const QString &tag) {
    QStringList out;
    int depth = 0;
    qsizetype start = -1;
    qsizetype pos = 0;
    while (pos < markup.size()) {
        bool closing = false;
        const qsizetype at = findTag(markup, tag, pos, true, &closing);
        if (at < 0)
            break;
        // Steps over "<", the slash of a closing tag and the name before looking for ">".
        const qsizetype gt = markup.indexOf(u'>', at + 1 + (closing ? 1 : 0) + tag.size());
        if (gt < 0)
            break;
        // The next match starts after this tag: matches inside it are skipped.
        pos = gt + 1;
        const bool selfClosing = markup[gt - 1] == u'/';
        if (closing) {
            // Only the closing that takes depth from 1 to 0 completes a block. In
            // <item><item></item></item> the inner closing just lowers depth from 2 to 1, and the
            // outer one adds a single block.
            if (depth == 1 && start >= 0) {
                out.append(markup.mid(start, gt + 1 - start));
                start = -1;
            }
            // A stray closing tag at depth 0 is ignored, so depth cannot go negative and upset the
            // blocks after it.
            if (depth > 0)
                --depth;
        } else if (selfClosing) {
            // A self-closing tag leaves depth alone. At the top it is a block of its own; deeper,
            // it is already part of the enclosing one.
            if (depth == 0)
                out.append(markup.mid(at, gt + 1 - at));
        } else {
            if (depth == 0)
                start = at;
            ++depth;
        }
    }
    // An outermost element that is never closed leaves start set and adds nothing.
    return out;
}

// Names are stored exactly as written, so a lookup such as "protocolInfo" depends on letter case.
QHash<QString, QString> attrs(QStringView markup) {
    QHash<QString, QString> out;
    scanPairs(markup, u'"', [&](const QString &name, const QString &value) { out.insert(name, unescape(value)); });
    scanPairs(markup, u'\'', [&](const QString &name, const QString &value) {
        if (!out.contains(name))
            out.insert(name, unescape(value));
    });
    return out;
}

QHash<QString, QString> openingAttrs(QStringView markup) {
    const qsizetype gt = markup.indexOf(u'>');
    // Without a ">" the whole text is read as the tag.
    return attrs(gt < 0 ? markup : markup.left(gt + 1));
}

std::optional<qint64> parseDuration(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    const QStringList parts = text->split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    // Parts past these bounds would overflow the sum; no real duration comes near them.
    constexpr qint64 kMaxHours = 1000000000;
    constexpr double kMaxSeconds = 1e12;
    bool ok = false;
    qint64 hours = parts[0].toLongLong(&ok);
    // A part that is not a number counts as zero and does not reject the duration: "x:01:00" gives
    // 60000.
    if (!ok)
        hours = 0;
    qint64 minutes = parts[1].toLongLong(&ok);
    if (!ok)
        minutes = 0;
    QString secText = parts[2];
    secText.replace(u',', u'.');
    double seconds = secText.toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        seconds = 0;
    // At these bounds hours and minutes add at most 3.6e15 ms each and seconds 1e15, far below the
    // 9.2e18 a qint64 holds.
    if (std::abs(hours) > kMaxHours || std::abs(minutes) > kMaxHours * 60 || std::abs(seconds) > kMaxSeconds)
        return std::nullopt;
    // "1:02:03.5" gives 3600000 + 120000 + 3500 = 3723500.
    return hours * 3600000 + minutes * 60000 + qint64(std::llround(seconds * 1000));
}

bool isCaptionRes(const QHash<QString, QString> &resAttrs) {
    // "ass" needs word boundaries because it occurs inside other words: "text/x-ass" matches,
    // "class" does not. The other names match anywhere in the part.
    static const QRegularExpression subtitle(QStringLiteral("srt|subrip|smi|sami|vtt|ssa|\\bass\\b|caption|subtitle"));
    const auto it = resAttrs.constFind(QStringLiteral("protocolInfo"));
    if (it == resAttrs.constEnd())
        return false;
    const QStringList parts = it->split(u':');
    // "http-get:*:text/srt:*" has "text/srt" as its third part, which matches. Fewer than three
    // parts means not a caption.
    return parts.size() >= 3 && subtitle.match(parts[2].toLower()).hasMatch();
}

std::optional<Resource> firstRes(const QString &itemMarkup) {
    std::optional<Resource> best;
    forEachRes(itemMarkup, [&](QStringView attrText, QStringView inner) {
        const QString url = unescape(inner.trimmed().toString());
        // The prefix test lets https through as well, and is case-sensitive.
        if (url.isEmpty() || !url.startsWith(QLatin1String("http")))
            return;
        const QHash<QString, QString> a = resAttrs(attrText);
        if (isCaptionRes(a))
            return;
        Resource r{url, std::nullopt, std::nullopt};
        if (const auto it = a.constFind(QStringLiteral("size")); it != a.constEnd())
            r.size = parseInteger(*it);
        if (const auto it = a.constFind(QStringLiteral("duration")); it != a.constEnd())
            r.durationMs = parseDuration(*it);
        // A missing or unreadable size counts as 0, and the strict comparison keeps the earlier
        // resource on a tie. With sizes none, 700 and 700 the second one wins.
        if (!best || r.size.value_or(0) > best->size.value_or(0))
            best = std::move(r);
    });
    return best;
}

std::optional<QString> thumbnailRes(const QString &itemMarkup) {
    std::optional<QString> picture;
    bool other = false;
    forEachRes(itemMarkup, [&](QStringView attrText, QStringView inner) {
        const QString url = unescape(inner.trimmed().toString());
        if (url.isEmpty() || !url.startsWith(QLatin1String("http")))
            return;
        const QHash<QString, QString> a = resAttrs(attrText);
        if (isCaptionRes(a))
            return;
        const QStringList parts = a.value(QStringLiteral("protocolInfo")).split(u':');
        const bool image = parts.size() >= 3 && parts[2].trimmed().toLower().startsWith(QLatin1String("image/"));
        // A resource without protocolInfo has no third part and so counts as something other than
        // a picture.
        if (!image)
            other = true;
        else if (!picture)
            picture = url;
    });
    // An item with nothing but pictures gives none, since there the picture is the content itself
    // and not its cover.
    return other ? picture : std::nullopt;
}

QStringList captionUrls(const QString &itemMarkup) {
    QStringList found;
    forEachRes(itemMarkup, [&](QStringView attrText, QStringView inner) {
        if (isCaptionRes(resAttrs(attrText)))
            found.append(unescape(inner.trimmed().toString()));
    });
    // <sec:CaptionInfoEx>, <sec:CaptionInfo> and <pv:subtitleFileUri>; at one place at most one
    // of the names fits. A name whose opening finds no closing is done: later ones find none either.
    static const std::array<QString, 3> names{QStringLiteral("sec:CaptionInfoEx"), QStringLiteral("sec:CaptionInfo"),
                                              QStringLiteral("pv:subtitleFileUri")};
    // -2 means not searched yet, -1 means no opening left, and any other value is the position of
    // the next opening.
    std::array<qsizetype, 3> next{-2, -2, -2};
    std::array<bool, 3> done{false, false, false};
    qsizetype pos = 0;
    while (pos < itemMarkup.size()) {
        int pick = -1;
        for (int i = 0; i < 3; ++i) {
            if (done[i])
                continue;
            // A position still ahead of pos is kept and only one left behind is searched again, so
            // each name's search moves forward through the text.
            if (next[i] != -1 && next[i] < pos)
                next[i] = findTag(itemMarkup, names[i], pos, false, nullptr);
            if (next[i] < 0) {
                done[i] = true;
                continue;
            }
            // Taking the earliest opening of the three keeps the captions in document order.
            if (pick < 0 || next[i] < next[pick])
                pick = i;
        }
        if (pick < 0)
            break;
        const qsizetype open = next[pick];
        const qsizetype gt = itemMarkup.indexOf(u'>', open + 1 + names[pick].size());
        // This is the earliest opening left, so with no ">" after it the later ones have none
        // either.
        if (gt < 0)
            break;
        const QString close = QStringLiteral("</") + names[pick] + QLatin1Char('>');
        const qsizetype end = itemMarkup.indexOf(close, gt + 1, Qt::CaseInsensitive);
        if (end < 0) {
            // pos stays where it is, so the next round tries the other two names from the same
            // place.
            done[pick] = true;
            continue;
        }
        found.append(unescape(QStringView(itemMarkup).mid(gt + 1, end - gt - 1).trimmed().toString()));
        pos = end + close.size();
    }
    QStringList out;
    QSet<QString> seen;
    // Filtering comes after both sources are gathered, so an address listed as a resource and
    // again in a caption element keeps its first place.
    for (const QString &u : found)
        if (u.startsWith(QLatin1String("http")) && !seen.contains(u)) {
            seen.insert(u);
            out.append(u);
        }
    return out;
}

QString itemTitle(const QString &itemMarkup, const std::optional<QString> &url) {
    QString title = trimmedTag(itemMarkup, QStringLiteral("dc:title")).value_or(QString());
    // A separate search is needed because the plain name does not match the prefixed element.
    if (title.isEmpty())
        title = trimmedTag(itemMarkup, QStringLiteral("title")).value_or(QString());
    if (!title.isEmpty())
        return title;
    const QString name = url ? fileNameOf(*url) : QString();
    // One character other than digits, spaces, "_", "-" and "." makes the name good enough:
    // "IMG_001" is returned, "2023_05-01" falls through to the date.
    for (QChar c : name)
        if (!(c >= u'0' && c <= u'9') && !c.isSpace() && c != u'_' && c != u'-' && c != u'.')
            return name;
    if (const auto date = parseDate(trimmedTag(itemMarkup, QStringLiteral("dc:date")).value_or(QString())))
        return QStringLiteral("Video · ") + date->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // A name of digits alone still tells items apart: "42.mkv" becomes "Video 42".
    return name.isEmpty() ? QStringLiteral("Video") : QStringLiteral("Video ") + name;
}

}  // namespace vexo::dlna_markup
