/*
 * Reduces a title to plain search words by a fixed chain of replacements, each working on the
 * result of the one before. Release words go before dots turn into blanks because "H.264" is
 * matched with its dot; blanks are squeezed last because the earlier steps leave gaps.
 */
#include "features/subtitles/clean_title.h"

#include <QRegularExpression>

namespace vexo {

QString cleanTitle(const QString &title) {
    static const QRegularExpression leadingTag(
        QStringLiteral("^\\s*(\\|[^|]{1,6}\\||\\[[^\\]]{1,6}\\]|[A-Za-z]{2,3}\\s*[:|-])\\s*"));
    static const QRegularExpression bracketYear(QStringLiteral("[\\(\\[]\\s*(19|20)\\d{2}\\s*[\\)\\]]"));
    static const QRegularExpression releaseWords(
        QString::fromUtf8("\\b(4K|UHD|FHD|HD|SD|HEVC|H\\.?26[45]|x26[45]|1080p|720p|2160p|480p|WEB-?DL|BluRay|"
                          "HDR|DUAL|TR\\s*DUB|Dublaj|Altyaz[ıi]l[ıi])\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression dots(QStringLiteral("[._]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));

    // "TR: Film_Name (1999) 1080p" loses "TR: ", then "(1999)", then "1080p", and ends as "Film
    // Name".
    QString t = title;
    t.remove(leadingTag);
    t.replace(bracketYear, QStringLiteral(" "));
    t.replace(releaseWords, QStringLiteral(" "));
    t.replace(dots, QStringLiteral(" "));
    t.replace(blanks, QStringLiteral(" "));
    return t.trimmed();
}

}  // namespace vexo
