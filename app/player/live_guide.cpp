/*
 * Turns guide answers and stored reminders into text the live player can show as it is. A short
 * answer goes through nowNextTitles() and then nowNextText(); a schedule goes through guideRows(),
 * which takes the set built by reminderStarts() to mark its rows. The functions keep no state
 * between calls, and JSON of an unexpected shape yields blanks or skipped entries.
 */
#include "player/live_guide.h"

#include "data/stores/progress.h"
#include "data/stores/user_store.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_format.h"

#include <QFontMetricsF>

#include <cmath>

namespace vexo {

NowNext nowNextTitles(const Json &answer) {
    const Json *list = &answer;
    if (answer.is_object()) {
        const auto it = answer.find("epg_listings");
        if (it == answer.end())
            return {};
        list = &*it;
    }
    NowNext out;
    if (!list->is_array() || list->empty())
        return out;
    const auto titleOf = [](const Json &entry) {
        if (!entry.is_object())
            return QString();
        const auto t = entry.find("title");
        return t == entry.end() ? QString() : decodeEpgText(*t);
    };
    // Set as soon as the list has an entry, even one without a readable title, so an answer with
    // no titles can be told from an empty one.
    out.any = true;
    out.now = titleOf((*list)[0]);
    if (list->size() >= 2)
        out.next = titleOf((*list)[1]);
    return out;
}

// Without a current title the next one is dropped too, so the line never starts with "Next".
QString nowNextText(const QString &now, const QString &next, bool turkish) {
    if (now.isEmpty())
        return {};
    QString out = (turkish ? QStringLiteral("Şimdi: ") : QStringLiteral("Now: ")) + now;
    if (!next.isEmpty())
        out += (turkish ? QStringLiteral("  •  Sonra: ") : QStringLiteral("  •  Next: ")) + next;
    return out;
}

QSet<qint64> reminderStarts(const UserStore *store, const QString &channelKey) {
    QSet<qint64> out;
    if (!store)
        return out;
    for (const Json &r : store->reminders()) {
        if (!r.is_object())
            continue;
        // An entry counts only with both its channel key and its start; one whose start does not
        // convert to an integer is skipped.
        const auto ch = r.find("ch");
        const auto s = r.find("s");
        if (ch == r.end() || s == r.end() || !ch->is_string() || ch->get<std::string>() != channelKey.toStdString())
            continue;
        if (const std::optional<qint64> start = jsonInt(*s))
            out.insert(*start);
    }
    return out;
}

std::vector<GuideRow> guideRows(const std::vector<EpgProgram> &programs, const QDateTime &now,
                                const QSet<qint64> &reminded, const AppLocalizations &l10n) {
    const bool tr = isTurkish(l10n);
    std::vector<GuideRow> out;
    for (const EpgProgram &p : programs) {
        GuideRow row;
        row.time = formatTime(l10n, p.start);
        row.title = p.title;
        QString ends = (tr ? QStringLiteral("Bitiş: ") : QStringLiteral("Ends ")) + formatTime(l10n, p.end);
        // A length is shown only for a positive span: 20:00 to 21:30 passes 90 minutes to
        // formatRuntime(), while an end at or before the start leaves just the end time.
        if (p.end > p.start)
            ends = formatRuntime(l10n, std::chrono::milliseconds(p.start.msecsTo(p.end))) + QStringLiteral(" · ") + ends;
        row.subtitle = ends;
        // A programme starting exactly now counts as started, and a started row loses its reminder
        // mark even if the store still holds one.
        row.started = !(now < p.start);
        row.startMs = p.start.toMSecsSinceEpoch();
        row.reminded = !row.started && reminded.contains(row.startMs);
        out.push_back(std::move(row));
    }
    return out;
}

QString guideTitle(const QString &channelName, bool turkish) {
    return channelName + (turkish ? QStringLiteral(" · Program") : QStringLiteral(" · Schedule"));
}

// Written as a negation so that NaN falls back to 1 along with zero and negative scales. At scale
// 1.5 a 13 px font becomes 20 px (19.5 rounded), and a widest text of 41.2 gives 41.2 + 3 = 44.2,
// so 45.
int guideTimeColumnWidth(const QStringList &texts, const QFont &font, double scale) {
    if (!(scale > 0))
        scale = 1;
    QFont scaled = font;
    // pixelSize() is -1 for a font set in points, which is then scaled by its point size. The
    // floor of 1 keeps a small scale from asking for 0 px, which Qt rejects.
    if (font.pixelSize() > 0)
        scaled.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
    else
        scaled.setPointSizeF(font.pointSizeF() * scale);
    const QFontMetricsF metrics(scaled);
    qreal widest = 0;
    for (const QString &t : texts)
        widest = std::max(widest, metrics.horizontalAdvance(t));
    return int(std::ceil(widest + 2 * scale));
}

QFont guideTimeFont(QFont base) {
    base.setPixelSize(13);
    base.setWeight(QFont::DemiBold);
    return base;
}

}  // namespace vexo
