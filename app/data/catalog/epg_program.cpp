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

namespace {

// Whether decoded bytes read as a title rather than as the noise a plain word decodes to: no
// control characters, no unassigned or private code points, no mark of another script than the
// letter it sits on, and letters or digits for at least half of what is not a space.
bool readsAsTitle(const QString &text) {
    int shown = 0;
    int wordy = 0;
    QChar::Script base = QChar::Script_Unknown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : char32_t(text.at(i).unicode());
        if (c > 0xffff)
            ++i;
        const QChar::Category cat = QChar::category(c);
        if (QChar::isSpace(c))
            continue;
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Other_Surrogate ||
            cat == QChar::Other_PrivateUse || cat == QChar::Other_NotAssigned || c == 0xfffd)
            return false;
        const QChar::Script script = QChar::script(c);
        if (QChar::isMark(c)) {
            if (script != QChar::Script_Inherited && script != QChar::Script_Common && script != base)
                return false;
            continue;
        }
        ++shown;
        if (QChar::isLetterOrNumber(c)) {
            ++wordy;
            base = script;
        }
    }
    return shown > 0 && wordy * 2 >= shown;
}

}  // namespace

QString decodeEpgText(const Json &value) {
    const QString text = textOf(&value);
    const QByteArray latin = text.toLatin1();
    // Providers send padded standard Base64: anything else is the title as it is.
    if (latin.isEmpty() || text.size() != latin.size() || latin.size() % 4 != 0)
        return text.trimmed();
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
    // A plain word can happen to be valid Base64 ("Film", "Kids"): it stays as sent unless what
    // it decodes to reads as text.
    if (utf8.hasError() || !readsAsTitle(out))
        return text.trimmed();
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
