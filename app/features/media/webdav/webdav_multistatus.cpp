#include "features/media/webdav/webdav_multistatus.h"

#include "core/percent_decode.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

namespace vexo {

namespace {

// The name without its prefix, compared without letter case.
bool named(QStringView qualified, QLatin1StringView local) {
    const qsizetype colon = qualified.lastIndexOf(QLatin1Char(':'));
    return qualified.sliced(colon + 1).compare(local, Qt::CaseInsensitive) == 0;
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

QString webdavHrefPath(const QString &href) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    QString path = href.trimmed();
    if (scheme.match(path).hasMatch()) {
        const QUrl url = QUrl::fromEncoded(path.toUtf8(), QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            path = url.path(QUrl::FullyEncoded);
    }
    const std::optional<QString> decoded = percentDecodeUtf8(path, false);
    return decoded ? *decoded : path;
}

MultiStatus readMultiStatus(const QString &text) {
    MultiStatus out;
    QXmlStreamReader xml(text);
    // Prefixes are matched by name only: a server that forgets to declare one still lists.
    xml.setNamespaceProcessing(false);
    int responseDepth = 0;  // response elements open, nested ones counted
    Block block;
    // The text of the href or getcontentlength element open now, and the depth of
    // resourcetype while inside it.
    QString gathered;
    QString *gathering = nullptr;
    int gatherDepth = 0;
    int typeDepth = 0;
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringView name = xml.qualifiedName();
            if (named(name, QLatin1StringView("response"))) {
                if (responseDepth++ == 0)
                    block = Block{};
                break;
            }
            if (responseDepth == 0)
                break;
            if (typeDepth > 0) {
                if (named(name, QLatin1StringView("collection")))
                    block.collection = true;
                break;
            }
            if (gathering)
                break;  // markup inside a gathered element adds only its text
            if ((block.href.isEmpty() && named(name, QLatin1StringView("href"))) ||
                (!block.length && named(name, QLatin1StringView("getcontentlength")))) {
                gathered.clear();
                gathering = named(name, QLatin1StringView("href")) ? &block.href : &gathered;
                gatherDepth = depth;
            } else if (named(name, QLatin1StringView("resourcetype"))) {
                typeDepth = depth;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (gathering)
                gathering->append(xml.text());
            break;
        case QXmlStreamReader::EndElement: {
            if (gathering && depth == gatherDepth) {
                if (gathering == &gathered && !gathered.isEmpty())
                    block.length = gathered;
                gathering = nullptr;
            }
            if (typeDepth > 0 && depth == typeDepth)
                typeDepth = 0;
            --depth;
            if (responseDepth > 0 && named(xml.qualifiedName(), QLatin1StringView("response")) && --responseDepth == 0) {
                if (!block.href.isEmpty()) {
                    WebdavEntry e;
                    e.href = webdavHrefPath(block.href);
                    e.isDir = block.collection || e.href.endsWith(QLatin1Char('/'));
                    if (!e.isDir && block.length)
                        e.size = parseDecimal(block.length->trimmed());
                    e.name = lastSegment(e.href);
                    out.entries.append(std::move(e));
                }
                gathering = nullptr;
                typeDepth = 0;
            }
            break;
        }
        default:
            break;
        }
    }
    out.broken = xml.hasError();
    return out;
}

}  // namespace vexo
