// The live player's guide: the titles on now and next from a short guide answer, the rows of a
// channel's schedule with their times, lengths, "Now" and reminder bells, and the width of the
// time column. Plain functions; the screen fetches and shows.
#pragma once

#include "core/json_file.h"
#include "data/catalog/epg_program.h"

#include <QDateTime>
#include <QFont>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vexo {

class AppLocalizations;
class UserStore;

struct NowNext {
    QString now;
    std::optional<QString> next;
    bool any = false;  // the answer held at least one entry
};

// The first two entries of a short guide answer (the "epg_listings" list, or the list itself), in
// the order given, their titles decoded; their times are not read.
NowNext nowNextTitles(const Json &answer);
// "Now: A  •  Next: B" as the controls show it; empty without a title.
QString nowNextText(const QString &now, const QString &next, bool turkish);

struct GuideRow {
    QString time;       // start, in the language's hour-and-minute form
    QString title;
    QString subtitle;   // the length and the end
    bool started = false;
    bool reminded = false;
    qint64 startMs = 0;
};

// The starts (ms) the user store holds reminders for on the channel.
QSet<qint64> reminderStarts(const UserStore *store, const QString &channelKey);
std::vector<GuideRow> guideRows(const std::vector<EpgProgram> &programs, const QDateTime &now,
                                const QSet<qint64> &reminded, const AppLocalizations &l10n);
QString guideTitle(const QString &channelName, bool turkish);
// The widest of the texts on one line in the font, plus the scaling of 2, rounded up.
int guideTimeColumnWidth(const QStringList &texts, const QFont &font, double scale = 1);
// The time column's font: the given one at 13 px, semibold.
QFont guideTimeFont(QFont base);

}  // namespace vexo
