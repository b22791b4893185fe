#include "features/media/webdav/webdav_multistatus.h"

#include "core/percent_decode.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>
#include <vector>

namespace vexo {

namespace {

// The name without its prefix, compared without letter case.
template <typename View>
bool named(View qualified, QLatin1StringView local) {
    const qsizetype colon = qualified.lastIndexOf(QLatin1Char(':'));
    return qualified.sliced(colon + 1).compare(local, Qt::CaseInsensitive) == 0;
}

// The same for the plain reader's names, which are ASCII (and so are the local names asked
// for): no Latin-1 letter folds onto an ASCII one, so comparing ASCII letters is the whole test.
bool named(QLatin1StringView qualified, QLatin1StringView local) {
    qsizetype from = qualified.size();
    while (from > 0 && qualified[from - 1] != QLatin1Char(':'))
        --from;
    if (qualified.size() - from != local.size())
        return false;
    for (qsizetype i = 0; i < local.size(); ++i) {
        char a = qualified[from + i].toLatin1(), b = local[i].toLatin1();
        if (a >= 'A' && a <= 'Z')
            a = char(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = char(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

QString lastSegment(const QString &path) {
    const QString p = path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
    const QString last = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return last.isEmpty() ? QStringLiteral("/") : last;
}

std::optional<qint64> parseDecimal(const QString &text) {
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toLongLong();
}

// What one response block has said so far: the first href and getcontentlength that hold
// text (an empty or self-closing one has none), and whether a resourcetype holds a collection.
struct Block {
    QString href;
    std::optional<QString> length;
    bool collection = false;
};

}  // namespace

namespace {

// Whether the text starts with a URL scheme and its colon.
bool startsWithScheme(const QString &text) {
    auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (text.isEmpty() || !letter(text[0]))
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u':')
            return true;
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
            return false;
    }
    return false;
}

}  // namespace

QString webdavHrefPath(const QString &href) {
    QString path = href.trimmed();
    if (startsWithScheme(path)) {
        const QUrl url = QUrl::fromEncoded(path.toUtf8(), QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            path = url.path(QUrl::FullyEncoded);
    }
    const std::optional<QString> decoded = percentDecodeUtf8(path, false);
    return decoded ? *decoded : path;
}

namespace {

// The entries made of a stream of elements and text, from whichever reader.
class Builder {
public:
    template <typename View>
    void start(View name) {
        ++m_depth;
        if (named(name, QLatin1StringView("response"))) {
            if (m_responseDepth++ == 0)
                m_block = Block{};
            return;
        }
        if (m_responseDepth == 0)
            return;
        if (m_typeDepth > 0) {
            if (named(name, QLatin1StringView("collection")))
                m_block.collection = true;
            return;
        }
        if (m_gathering)
            return;  // markup inside a gathered element adds only its text
        if ((m_block.href.isEmpty() && named(name, QLatin1StringView("href"))) ||
            (!m_block.length && named(name, QLatin1StringView("getcontentlength")))) {
            m_gathered.clear();
            m_gathering = named(name, QLatin1StringView("href")) ? &m_block.href : &m_gathered;
            m_gatherDepth = m_depth;
        } else if (named(name, QLatin1StringView("resourcetype"))) {
            m_typeDepth = m_depth;
        }
    }

    bool gathering() const { return m_gathering != nullptr; }
    void text(QStringView text) {
        if (m_gathering)
            m_gathering->append(text);
    }

    template <typename View>
    void end(View name) {
        if (m_gathering && m_depth == m_gatherDepth) {
            if (m_gathering == &m_gathered && !m_gathered.isEmpty())
                m_block.length = m_gathered;
            m_gathering = nullptr;
        }
        if (m_typeDepth > 0 && m_depth == m_typeDepth)
            m_typeDepth = 0;
        --m_depth;
        if (m_responseDepth > 0 && named(name, QLatin1StringView("response")) && --m_responseDepth == 0) {
            if (!m_block.href.isEmpty()) {
                WebdavEntry e;
                e.href = webdavHrefPath(m_block.href);
                e.isDir = m_block.collection || e.href.endsWith(QLatin1Char('/'));
                if (!e.isDir && m_block.length)
                    e.size = parseDecimal(m_block.length->trimmed());
                e.name = lastSegment(e.href);
                m_out.entries.append(std::move(e));
            }
            m_gathering = nullptr;
            m_typeDepth = 0;
        }
    }

    MultiStatus take(bool broken) {
        m_out.broken = broken;
        return std::move(m_out);
    }

private:
    MultiStatus m_out;
    int m_responseDepth = 0;  // response elements open, nested ones counted
    Block m_block;
    // The text of the href or getcontentlength element open now, and the depth of
    // resourcetype while inside it.
    QString m_gathered;
    QString *m_gathering = nullptr;
    int m_gatherDepth = 0;
    int m_typeDepth = 0;
    int m_depth = 0;
};

MultiStatus readFrom(QXmlStreamReader &xml) {
    Builder b;
    // Prefixes are matched by name only: a server that forgets to declare one still lists.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: b.start(xml.qualifiedName()); break;
        case QXmlStreamReader::Characters: b.text(xml.text()); break;
        case QXmlStreamReader::EndElement: b.end(xml.qualifiedName()); break;
        default: break;
        }
    }
    return b.take(xml.hasError());
}

// A reader for the plain XML listings servers send: elements, attributes, text and the five
// entities and character references, nothing else. The general reader takes ten times as long
// on a big folder; anything this one does not know (a comment, CDATA, a DOCTYPE, a carriage
// return, a name outside ASCII, a mistake) is left to the general reader by giving up.
class PlainScanner {
public:
    explicit PlainScanner(QByteArrayView in) : m_in(in) {}

    std::optional<MultiStatus> run() {
        if (m_in.startsWith("<?xml") && !skipDeclaration())
            return std::nullopt;
        bool rootSeen = false;
        while (m_at < m_in.size()) {
            if (m_in[m_at] != '<') {
                if (!textRun())
                    return std::nullopt;
                continue;
            }
            if (m_at + 1 >= m_in.size())
                return std::nullopt;
            const char next = m_in[m_at + 1];
            if (next == '/') {
                if (!endTag())
                    return std::nullopt;
            } else if (next == '!' || next == '?') {
                return std::nullopt;
            } else {
                if (m_open.empty() && rootSeen)
                    return std::nullopt;  // a second root
                rootSeen = true;
                if (!startTag())
                    return std::nullopt;
            }
        }
        if (!rootSeen || !m_open.empty())
            return std::nullopt;
        return m_builder.take(false);
    }

private:
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
    static bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    void skipSpace() {
        while (m_at < m_in.size() && space(m_in[m_at]))
            ++m_at;
    }

    // Only the declaration a listing has: version 1.0, perhaps UTF-8 and standalone, in that
    // order. The names and "yes" or "no" are case-sensitive; the encoding's name is not.
    bool skipDeclaration() {
        static const char *const keys[] = {"version", "encoding", "standalone"};
        m_at = 5;
        int next = 0;
        for (;;) {
            const qsizetype before = m_at;
            skipSpace();
            if (m_in.sliced(m_at).startsWith("?>")) {
                m_at += 2;
                return next > 0;
            }
            QByteArrayView key;
            if (m_at == before || !name(&key))
                return false;
            int which = next;
            while (which < 3 && key != keys[which])
                ++which;
            if (which == 3 || (next == 0 && which != 0))
                return false;
            next = which + 1;
            QByteArrayView value;
            if (!quotedValue(&value))
                return false;
            const bool known = which == 0   ? value == "1.0"
                               : which == 1 ? value.compare("utf-8", Qt::CaseInsensitive) == 0
                                            : value == "yes" || value == "no";
            if (!known)
                return false;
        }
    }

    // "= 'value'" after an attribute's name, blanks allowed around the "=".
    bool quotedValue(QByteArrayView *value) {
        skipSpace();
        if (m_at >= m_in.size() || m_in[m_at] != '=')
            return false;
        ++m_at;
        skipSpace();
        if (m_at >= m_in.size() || (m_in[m_at] != '"' && m_in[m_at] != '\''))
            return false;
        const char quote = m_in[m_at++];
        const qsizetype close = m_in.indexOf(quote, m_at);
        if (close < 0)
            return false;
        *value = m_in.sliced(m_at, close - m_at);
        m_at = close + 1;
        return true;
    }

    // A name of ASCII letters, digits, "_", "-", "." and one ":" inside it.
    bool name(QByteArrayView *out) {
        const qsizetype from = m_at;
        if (m_at >= m_in.size() || !nameStart(m_in[m_at]))
            return false;
        int colons = 0;
        while (m_at < m_in.size() && (nameChar(m_in[m_at]) || m_in[m_at] == ':')) {
            if (m_in[m_at] == ':' && (++colons > 1 || m_at + 1 >= m_in.size() || !nameStart(m_in[m_at + 1])))
                return false;
            ++m_at;
        }
        *out = m_in.sliced(from, m_at - from);
        return true;
    }

    bool startTag() {
        ++m_at;
        QByteArrayView tag;
        if (!name(&tag))
            return false;
        std::vector<QByteArrayView> attributes;
        for (;;) {
            const qsizetype before = m_at;
            skipSpace();
            if (m_at >= m_in.size())
                return false;
            if (m_in[m_at] == '>' || m_in[m_at] == '/')
                break;
            QByteArrayView attribute;
            if (m_at == before || !name(&attribute))
                return false;
            if (std::find(attributes.begin(), attributes.end(), attribute) != attributes.end())
                return false;
            attributes.push_back(attribute);
            QByteArrayView value;
            if (!quotedValue(&value) || !plainText(value, nullptr))
                return false;
        }
        const QLatin1StringView qualified(tag.data(), tag.size());
        m_builder.start(qualified);
        if (m_in[m_at] == '/') {
            if (m_at + 1 >= m_in.size() || m_in[m_at + 1] != '>')
                return false;
            m_at += 2;
            m_builder.end(qualified);
            return true;
        }
        ++m_at;
        m_open.push_back(tag);
        return true;
    }

    bool endTag() {
        m_at += 2;
        QByteArrayView tag;
        if (!name(&tag) || m_open.empty() || m_open.back() != tag)
            return false;
        skipSpace();
        if (m_at >= m_in.size() || m_in[m_at] != '>')
            return false;
        ++m_at;
        m_open.pop_back();
        m_builder.end(QLatin1StringView(tag.data(), tag.size()));
        return true;
    }

    bool textRun() {
        qsizetype end = m_in.indexOf('<', m_at);
        if (end < 0)
            end = m_in.size();
        const QByteArrayView run = m_in.sliced(m_at, end - m_at);
        m_at = end;
        if (m_open.empty()) {
            // Outside the root only blanks.
            return std::all_of(run.begin(), run.end(), space);
        }
        if (!m_builder.gathering())
            return plainText(run, nullptr);
        QByteArray decoded;
        if (!plainText(run, &decoded))
            return false;
        m_builder.text(QString::fromUtf8(decoded));
        return true;
    }

    // Checks text (or an attribute's value) and, when asked, decodes its references.
    static bool plainText(QByteArrayView run, QByteArray *decoded) {
        if (run.contains("]]>"))
            return false;
        qsizetype from = 0;
        for (qsizetype i = 0; i < run.size(); ++i) {
            const auto c = static_cast<unsigned char>(run[i]);
            if (c == '<' || c == '\r' || (c < 0x20 && c != '\t' && c != '\n'))
                return false;
            // U+FFFE and U+FFFF are no XML characters.
            if (c == 0xEF && i + 2 < run.size() && static_cast<unsigned char>(run[i + 1]) == 0xBF &&
                static_cast<unsigned char>(run[i + 2]) >= 0xBE)
                return false;
            if (c != '&')
                continue;
            const qsizetype semi = run.indexOf(';', i);
            if (semi < 0 || semi - i > 12)
                return false;
            const QByteArrayView ref = run.sliced(i + 1, semi - i - 1);
            char32_t code = 0;
            if (ref == "amp")
                code = '&';
            else if (ref == "lt")
                code = '<';
            else if (ref == "gt")
                code = '>';
            else if (ref == "quot")
                code = '"';
            else if (ref == "apos")
                code = '\'';
            else if (!numericReference(ref, &code))
                return false;
            if (decoded) {
                decoded->append(run.sliced(from, i - from));
                decoded->append(QString::fromUcs4(&code, 1).toUtf8());
            }
            i = semi;
            from = semi + 1;
        }
        if (decoded)
            decoded->append(run.sliced(from));
        return true;
    }

    static bool numericReference(QByteArrayView ref, char32_t *code) {
        if (ref.size() < 2 || ref[0] != '#')
            return false;
        const bool hex = ref[1] == 'x';
        const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        quint32 v = 0;
        for (char d : digits) {
            int n = -1;
            if (d >= '0' && d <= '9')
                n = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                n = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                n = d - 'A' + 10;
            if (n < 0)
                return false;
            v = v * (hex ? 16 : 10) + quint32(n);
        }
        // Carriage returns are left to the general reader with the rest of its line ends.
        const bool allowed = v == 0x9 || v == 0xA || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
                             (v >= 0x10000 && v <= 0x10FFFF);
        if (!allowed)
            return false;
        *code = v;
        return true;
    }

    QByteArrayView m_in;
    qsizetype m_at = 0;
    std::vector<QByteArrayView> m_open;
    Builder m_builder;
};

}  // namespace

MultiStatus readMultiStatus(const QString &text) {
    QXmlStreamReader xml(text);
    return readFrom(xml);
}

MultiStatus readMultiStatus(const QByteArray &body) {
    // The plain scanner takes only UTF-8 and a declaration that says so, or none.
    if (QByteArrayView(body).isValidUtf8())
        if (std::optional<MultiStatus> plain = PlainScanner(body).run())
            return std::move(*plain);
    // The rest as text, which is what a listing always meant: the body taken as UTF-8 whatever
    // it says. Given the bytes, the general reader would take a NUL among the first four for
    // UTF-16 or UTF-32.
    return readMultiStatus(QString::fromUtf8(body));
}

}  // namespace vexo
