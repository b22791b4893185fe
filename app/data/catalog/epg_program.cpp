#include "data/catalog/epg_program.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace vexo {

namespace {

// The text form of a JSON value; missing and null give "".
QString textOf(const Json *v) {
    if (!v || v->is_null())
        return QString();
    if (v->is_string())
        return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

const Json *field(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<QDateTime> fromSeconds(const QString &text) {
    bool ok = false;
    const qint64 secs = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(secs);  // local time
}

// ISO 8601: the date, "T" or a space, the time; "Z" or an offset make it absolute, else local.
std::optional<QDateTime> fromIsoText(const QString &text) {
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == u' ')
        t[10] = u'T';
    if (t.isEmpty())
        return std::nullopt;
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

}  // namespace

QString decodeEpgText(const Json &value) {
    const QString text = textOf(&value);
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || text.size() != latin.size())
        return text.trimmed();
    // Standard alphabet only; any other character means the title came as plain text.
    for (char c : latin) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return text.trimmed();
    }
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return text.trimmed();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = utf8.decode(*decoded);
    if (utf8.hasError())
        return text.trimmed();
    // A short plain word can happen to be valid Base64 of control bytes: keep the word then.
    for (QChar c : out) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return text.trimmed();
    }
    return out.trimmed();
}

std::vector<EpgProgram> parseUpcomingEpg(const Json &listings, const QDateTime &now) {
    std::vector<EpgProgram> out;
    if (!listings.is_array())
        return out;
    for (const Json &l : listings) {
        if (!l.is_object())
            continue;
        std::optional<QDateTime> start = fromSeconds(textOf(field(l, "start_timestamp")));
        if (!start)
            start = fromIsoText(textOf(field(l, "start")));
        std::optional<QDateTime> end = fromSeconds(textOf(field(l, "stop_timestamp")));
        if (!end) {
            const Json *e = field(l, "end");
            if (!e || e->is_null())
                e = field(l, "stop");
            end = fromIsoText(textOf(e));
        }
        if (!start || !end || *end < now)
            continue;
        const Json *title = field(l, "title");
        out.push_back({title ? decodeEpgText(*title) : QString(), *start, *end});
    }
    std::stable_sort(out.begin(), out.end(), [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
    return out;
}

bool rewatchingAt(qint64 p, qint64 d) {
    if (d <= 0 || p <= 15000 || p >= d - 90000)
        return false;
    if (double(p) / double(d) >= 0.95)
        return false;
    const qint64 tail = d >= 300000 ? 300000 : d / 10;
    return d - p > tail;
}

}  // namespace vexo
