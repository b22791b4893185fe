/*
 * Maps an aspect mode number, 0 to 5, to a fixed name, a short label or an explaining sentence,
 * with the language chosen through the given localizations. Nothing is stored, and each function
 * has an answer for numbers outside that range.
 */
#include "player/picture_shape_texts.h"

#include "l10n/app_localizations.h"

#include <algorithm>

namespace vexo {

QString aspectModeName(int aspect)
{
    static const char *const names[] = {"fit", "fill", "stretch", "ratio16x9", "ratio4x3", "ratio21x9"};
    // The nearest end stands in for a number out of range: -1 gives "fit" and 9 gives "ratio21x9".
    // The array must keep kAspectModeCount names, or the clamp would let an index run past it.
    return QString::fromLatin1(names[std::clamp(aspect, 0, kAspectModeCount - 1)]);
}

QString aspectChipLabel(const AppLocalizations &l, int aspect)
{
    switch (aspect) {
    case 1: return tr2(l, QStringLiteral("Fill"), QStringLiteral("Doldur"));
    case 2: return tr2(l, QStringLiteral("Stretch to screen"), QStringLiteral("Ekrana uzat"));
    case 3: return QStringLiteral("16:9");
    case 4: return QStringLiteral("4:3");
    case 5: return QStringLiteral("21:9");
    default: break;
    }
    // Mode 0 and numbers outside 0 to 5 end up here.
    return tr2(l, QStringLiteral("Fit"), QString::fromUtf8("Sığdır"));
}

std::optional<QString> aspectNote(const AppLocalizations &l, int aspect)
{
    switch (aspect) {
    case 0:
        return tr2(l, QStringLiteral("Fit: the whole picture, with bars at the edges"),
                   QString::fromUtf8("Sığdır: görüntünün tamamı, kenarlarda boşlukla"));
    case 1:
        return tr2(l, QStringLiteral("Fill: the screen is filled, the edges are cut off"),
                   QStringLiteral("Doldur: ekran dolar, kenarlar kesilir"));
    case 2:
        return tr2(l, QStringLiteral("Stretch to screen: the whole picture fills the screen, nothing is cut off"),
                   QString::fromUtf8("Ekrana uzat: görüntünün tamamı ekranı kaplar, hiçbir yeri kesilmez"));
    default: break;
    }
    return std::nullopt;
}

// Dereferencing is valid because aspectNote has a text for mode 0; value_or evaluates it even when
// the mode has its own note.
QString aspectNow(const AppLocalizations &l, int aspect) { return aspectNote(l, aspect).value_or(*aspectNote(l, 0)); }

}  // namespace vexo
