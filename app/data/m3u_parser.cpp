#include "data/m3u_parser.h"

#include "core/worker.h"

#include <QFile>
#include <QUnhandledException>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <cstring>
#include <stdexcept>

namespace vexo {

namespace {

bool isTrimSpace(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

// The white space of ECMAScript's \s.
bool isEcmaSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == ' ' || (u >= 0x09 && u <= 0x0D);
    return u != 0x0085 && (c.isSpace() || u == 0xFEFF);
}

bool isAsciiLetter(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
bool isAsciiDigit(char16_t u) { return u >= '0' && u <= '9'; }
bool isWordChar(char16_t u) { return isAsciiLetter(u) || isAsciiDigit(u) || u == '_'; }

QString asciiLower(QStringView s) {
    QString out(s.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        d[i] = (u >= 'A' && u <= 'Z') ? QChar(u + 32) : s[i];
    }
    return out;
}

// "^[A-Za-z][A-Za-z0-9+.\-]*://"
bool startsWithScheme(QStringView s, qsizetype *schemeLength = nullptr) {
    if (s.isEmpty() || !isAsciiLetter(s[0].unicode()))
        return false;
    qsizetype i = 1;
    while (i < s.size()) {
        const char16_t u = s[i].unicode();
        if (isAsciiLetter(u) || isAsciiDigit(u) || u == '+' || u == '.' || u == '-')
            ++i;
        else
            break;
    }
    if (s.mid(i).startsWith(u"://")) {
        if (schemeLength)
            *schemeLength = i;
        return true;
    }
    return false;
}

// Schemes a stream may use; anything else (file:, engine-internal protocols) could make the
// player open local files or run engine features a provider has no business asking for.
bool isStreamScheme(QStringView scheme) {
    static const char *const allowed[] = {"http", "https", "rtmp", "rtmps", "rtsp", "rtp", "udp", "mms", "mmsh", "srt"};
    for (const char *a : allowed) {
        if (scheme.compare(QLatin1String(a), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A header value must never split a request.
bool isSafeHeaderValue(QStringView v) {
    for (const QChar c : v) {
        const char16_t u = c.unicode();
        if (u == '\r' || u == '\n' || u == 0)
            return false;
    }
    return true;
}

struct Attribute {
    QStringView name;
    QStringView value;
};

// Global matching of ([A-Za-z][\w\-:]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"',]+)) over `text`,
// by hand: this runs on every entry of lists with hundreds of thousands of them.
template <typename F>
void forEachAttribute(QStringView text, F &&visit) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isAsciiLetter(text[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype nameStart = i;
        qsizetype j = i + 1;
        while (j < n) {
            const char16_t u = text[j].unicode();
            if (isWordChar(u) || u == '-' || u == ':')
                ++j;
            else
                break;
        }
        const qsizetype nameEnd = j;
        while (j < n && isEcmaSpace(text[j]))
            ++j;
        bool matched = false;
        if (j < n && text[j] == QLatin1Char('=')) {
            ++j;
            while (j < n && isEcmaSpace(text[j]))
                ++j;
            if (j < n) {
                const QChar q = text[j];
                if (q == QLatin1Char('"') || q == QLatin1Char('\'')) {
                    const qsizetype close = text.indexOf(q, j + 1);
                    if (close >= 0) {
                        visit(Attribute{text.mid(nameStart, nameEnd - nameStart), text.mid(j + 1, close - j - 1)});
                        i = close + 1;
                        matched = true;
                    }
                } else {
                    qsizetype k = j;
                    while (k < n) {
                        const QChar c = text[k];
                        if (isEcmaSpace(c) || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(','))
                            break;
                        ++k;
                    }
                    if (k > j) {
                        visit(Attribute{text.mid(nameStart, nameEnd - nameStart), text.mid(j, k - j)});
                        i = k;
                        matched = true;
                    }
                }
            }
        }
        // A start inside the same name fails the same way, so the scan resumes behind it.
        if (!matched)
            i = nameEnd;
    }
}

// "^\s*(-?\d+(?:\.\d+)?)"
double parseDuration(QStringView head) {
    qsizetype i = 0;
    const qsizetype n = head.size();
    while (i < n && isEcmaSpace(head[i]))
        ++i;
    const qsizetype start = i;
    if (i < n && head[i] == QLatin1Char('-'))
        ++i;
    const qsizetype digits = i;
    while (i < n && isAsciiDigit(head[i].unicode()))
        ++i;
    if (i == digits)
        return -1;
    if (i + 1 < n && head[i] == QLatin1Char('.') && isAsciiDigit(head[i + 1].unicode())) {
        i += 2;
        while (i < n && isAsciiDigit(head[i].unicode()))
            ++i;
    }
    bool ok = false;
    const double d = head.mid(start, i - start).toDouble(&ok);
    return ok ? d : -1;
}

QString nameFromUrl(const QString &link) {
    const QUrl url(link);
    QString candidate;
    if (url.isValid()) {
        const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
        for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
            if (!it->isEmpty()) {
                candidate = *it;
                break;
            }
        }
    }
    if (!candidate.isEmpty()) {
        const qsizetype dot = candidate.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? candidate.left(dot) : candidate;
    }
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return link;
}

}  // namespace

// Neighbouring entries mostly repeat their group, logo, guide id and type: they share one
// copy of the text, which keeps big lists to the memory their distinct texts need.
QString M3uParser::shared(QString &recent, QStringView value) {
    if (recent != value)
        recent = value.toString();
    return recent;
}

QStringView trimM3u(QStringView text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isTrimSpace(text[b]))
        ++b;
    while (e > b && isTrimSpace(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}


std::pair<QString, M3uHeaders> splitPipeHeaders(const QString &text) {
    M3uHeaders headers;
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {trimM3u(text).toString(), headers};
    const QString link = trimM3u(QStringView(text).left(bar)).toString();
    const QStringView rest = QStringView(text).mid(bar + 1);
    for (const QStringView part : rest.split(QLatin1Char('&'))) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = trimM3u(part.left(eq)).toString().toLower();
        const QStringView raw = trimM3u(part.mid(eq + 1));
        const QString value = percentDecodeUtf8(raw, false).value_or(raw.toString());
        QString header;
        if (name == QLatin1String("user-agent") || name == QLatin1String("useragent"))
            header = QStringLiteral("User-Agent");
        else if (name == QLatin1String("referer") || name == QLatin1String("referrer"))
            header = QStringLiteral("Referer");
        else if (name == QLatin1String("origin"))
            header = QStringLiteral("Origin");
        else if (name == QLatin1String("cookie"))
            header = QStringLiteral("Cookie");
        if (header.isEmpty() || value.isEmpty() || !isSafeHeaderValue(value))
            continue;
        headers.insert(header, value);
    }
    return {link, headers};
}

bool looksLikeM3u(const QString &text) {
    QStringView s(text);
    if (s.startsWith(QChar(0xFEFF)))
        s = s.mid(1);
    qsizetype b = 0;
    while (b < s.size() && s[b].isSpace())
        ++b;
    s = s.mid(b);
    if (s.startsWith(QLatin1Char('<')))
        return false;
    if (s.size() >= 7 && s.left(7).toString().toUpper() == QLatin1String("#EXTM3U"))
        return true;
    // Any line (ECMAScript line terminators) that starts with spaces or tabs and "#EXTINF".
    qsizetype lineStart = 0;
    const QStringView all(text);
    while (lineStart <= all.size()) {
        qsizetype i = lineStart;
        while (i < all.size() && (all[i] == QLatin1Char(' ') || all[i] == QLatin1Char('\t')))
            ++i;
        if (all.mid(i, 7).compare(QLatin1String("#EXTINF"), Qt::CaseInsensitive) == 0)
            return true;
        qsizetype next = -1;
        for (qsizetype k = i; k < all.size(); ++k) {
            const char16_t u = all[k].unicode();
            if (u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029) {
                next = k + 1;
                break;
            }
        }
        if (next < 0)
            break;
        lineStart = next;
    }
    return false;
}

M3uParser::M3uParser(M3uOrigin origin) : m_origin(origin) {}

void M3uParser::addLine(QStringView raw) {
    if (m_firstLine) {
        m_firstLine = false;
        if (raw.startsWith(QChar(0xFEFF)))
            raw = raw.mid(1);
    }
    const QStringView line = trimM3u(raw);
    if (line.isEmpty())
        return;
    if (line[0] != QLatin1Char('#')) {
        if (line[0] == QLatin1Char('<'))
            return;
        if (line[0] == QLatin1Char('/') || startsWithScheme(line))
            link(line);
        return;
    }
    // Only the start is upper-cased to recognise the tag.
    QChar headBuf[12];
    const qsizetype headLen = std::min<qsizetype>(line.size(), 12);
    bool ascii = true;
    for (qsizetype i = 0; i < headLen; ++i) {
        const char16_t u = line[i].unicode();
        ascii = ascii && u < 0x80;
        headBuf[i] = (u >= 'a' && u <= 'z') ? QChar(u - 32) : line[i];
    }
    QString upperHead;
    QStringView head(headBuf, headLen);
    if (!ascii) {
        upperHead = line.left(headLen).toString().toUpper();
        head = upperHead;
    }
    if (head.startsWith(u"#EXTM3U")) {
        header(line.mid(7));
    } else if (head.startsWith(u"#EXTINF:")) {
        m_pendingInf = line.mid(8).toString();
    } else if (head.startsWith(u"#EXTGRP:")) {
        const QStringView group = trimM3u(line.mid(8));
        if (!group.isEmpty())
            m_pendingGroup = group.toString();
    } else if (head.startsWith(u"#EXTVLCOPT:")) {
        option(line.mid(11));
    } else if (head.startsWith(u"#KODIPROP:")) {
        const QString prop = line.mid(10).toString().toLower();
        if (prop.contains(QLatin1String("license_type")) || prop.contains(QLatin1String("license_key")) ||
            prop.contains(QLatin1String("drm")))
            m_pendingDrm = true;
    }
}

void M3uParser::header(QStringView text) {
    forEachAttribute(text, [this](const Attribute &a) {
        const QString name = asciiLower(a.name);
        if (name != QLatin1String("url-tvg") && name != QLatin1String("x-tvg-url") && name != QLatin1String("tvg-url"))
            return;
        for (const QStringView piece : a.value.split(QLatin1Char(','))) {
            const QString url = trimM3u(piece).toString();
            if (!url.isEmpty() && !m_playlist.guideUrls.contains(url))
                m_playlist.guideUrls.append(url);
        }
    });
}

void M3uParser::option(QStringView text) {
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return;
    const QString name = trimM3u(text.left(eq)).toString().toLower();
    const QStringView value = trimM3u(text.mid(eq + 1));
    QString header;
    if (name == QLatin1String("http-user-agent"))
        header = QStringLiteral("User-Agent");
    else if (name == QLatin1String("http-referrer") || name == QLatin1String("http-referer"))
        header = QStringLiteral("Referer");
    else if (name == QLatin1String("http-origin"))
        header = QStringLiteral("Origin");
    else if (name == QLatin1String("http-cookie"))
        header = QStringLiteral("Cookie");
    if (header.isEmpty() || value.isEmpty() || !isSafeHeaderValue(value))
        return;
    if (!m_pendingOptions)
        m_pendingOptions.emplace();
    m_pendingOptions->insert(header, value.toString());
}

void M3uParser::link(QStringView line) {
    auto [url, pipeHeaders] = splitPipeHeaders(line.toString());
    const std::optional<QString> inf = std::move(m_pendingInf);
    const std::optional<QString> pendingGroup = std::move(m_pendingGroup);
    const bool drm = m_pendingDrm;
    M3uHeaders headers = m_pendingOptions ? std::move(*m_pendingOptions) : M3uHeaders();
    for (auto it = pipeHeaders.cbegin(); it != pipeHeaders.cend(); ++it)
        headers.insert(it.key(), it.value());
    m_pendingInf.reset();
    m_pendingGroup.reset();
    m_pendingOptions.reset();
    m_pendingDrm = false;

    if (url.isEmpty())
        return;
    if (drm) {
        ++m_playlist.drmSkipped;
        return;
    }
    qsizetype schemeLength = 0;
    if (startsWithScheme(url, &schemeLength)) {
        if (!isStreamScheme(QStringView(url).left(schemeLength)))
            return;
    } else if (m_origin != M3uOrigin::localFile) {
        return;
    }

    M3uEntry entry;
    QString title;
    if (inf) {
        const QStringView text(*inf);
        qsizetype comma = -1;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(',') && !quoted) {
                comma = i;
                break;
            }
        }
        const QStringView head = comma >= 0 ? text.left(comma) : text;
        if (comma >= 0)
            title = trimM3u(text.mid(comma + 1)).toString();
        entry.duration = parseDuration(head);
        forEachAttribute(head, [this, &entry](const Attribute &a) {
            const QStringView value = trimM3u(a.value);
            if (value.isEmpty())
                return;
            const QString name = asciiLower(a.name);
            if (name == QLatin1String("tvg-id"))
                entry.tvgId = shared(m_recent.tvgId, value);
            else if (name == QLatin1String("tvg-name"))
                entry.tvgName = value.toString();
            else if (name == QLatin1String("tvg-logo") || name == QLatin1String("logo"))
                entry.logo = shared(m_recent.logo, value);
            else if (name == QLatin1String("group-title"))
                entry.group = shared(m_recent.group, value);
            else if (name == QLatin1String("tvg-chno") || name == QLatin1String("channel-number") || name == QLatin1String("tvg-num"))
                entry.channelNumber = value.toString();
            else if (name == QLatin1String("tvg-type"))
                entry.type = shared(m_recent.type, value.toString().toLower());
            else if (name.startsWith(QLatin1String("catchup")) || name == QLatin1String("timeshift") || name == QLatin1String("tvg-rec")) {
                if (!entry.catchup)
                    entry.catchup.emplace();
                entry.catchup->insert(name, value.toString());
            }
        });
    }
    if (!title.isEmpty())
        entry.name = (entry.tvgName && *entry.tvgName == title) ? *entry.tvgName : std::move(title);
    else if (entry.tvgName)
        entry.name = *entry.tvgName;
    else
        entry.name = nameFromUrl(url);
    if (entry.name.isEmpty())
        entry.name = url;
    if (!entry.group)
        entry.group = pendingGroup;
    if (!headers.isEmpty())
        entry.headers = std::move(headers);
    entry.url = std::move(url);
    m_playlist.entries.append(std::move(entry));
}

M3uPlaylist M3uParser::finish() { return std::move(m_playlist); }

M3uPlaylist readM3uFile(const QString &path, const std::function<void(int)> &progress, M3uOrigin origin) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open playlist " + path.toStdString() + ": " + file.errorString().toStdString());
    M3uParser parser(origin);
    qsizetype threshold = 2000;
    auto feed = [&](const char *data, qsizetype length) {
        parser.addLine(QString::fromUtf8(data, length));
        if (progress && parser.entryCount() >= threshold) {
            progress(int(parser.entryCount()));
            threshold += 2000;
        }
    };

    constexpr qsizetype chunkSize = 1 << 20;
    QByteArray carry;             // the unfinished line of the previous chunk
    bool pendingCrEnded = false;  // the previous chunk ended on CR: a leading LF belongs to it
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunkSize);
        if (got < 0)
            throw std::runtime_error("Cannot read playlist " + path.toStdString() + ": " + file.errorString().toStdString());
        if (got == 0)
            break;
        const char *p = chunk.constData();
        const char *end = p + got;
        if (pendingCrEnded && p < end && *p == '\n')
            ++p;
        pendingCrEnded = false;
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *stop = nl ? nl : end;
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
            const char *lineEnd = cr ? cr : stop;
            if (lineEnd == end) {
                carry.append(p, lineEnd - p);  // unfinished: waits for the next chunk
                break;
            }
            if (carry.isEmpty()) {
                feed(p, lineEnd - p);
            } else {
                carry.append(p, lineEnd - p);
                feed(carry.constData(), carry.size());
                carry.clear();
            }
            if (cr) {
                p = cr + 1;
                if (p == end)
                    pendingCrEnded = true;
                else if (*p == '\n')
                    ++p;
            } else {
                p = nl + 1;
            }
        }
    }
    if (!carry.isEmpty())
        feed(carry.constData(), carry.size());
    return parser.finish();
}

QCoro::Task<M3uPlaylist> parseM3uFile(QString path, std::function<void(int)> progress, M3uOrigin origin) {
    try {
        co_return co_await runWorker([path, progress, origin] { return readM3uFile(path, progress, origin); });
    } catch (const QUnhandledException &e) {
        // The worker pool wraps what it cannot copy; the caller gets the file error itself.
        if (e.exception())
            std::rethrow_exception(e.exception());
        throw;
    }
}

}  // namespace vexo
