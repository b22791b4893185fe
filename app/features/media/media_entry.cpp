/*
 * Classifies listing entries as video, image or playable media, orders them for display, and names
 * or words the failures of file actions. Classification rests on hints and file extensions alone,
 * without opening the file: the entry's name is tried first, then the path of its URL. Directories
 * belong to none of the kinds.
 */
#include "features/media/media_entry.h"

#include "core/text_helpers.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QUrl>

namespace vexo {

namespace {

const QRegularExpression &videoPattern() {
    // Built once on first use and then shared. The match is tied to the end of the text, so
    // "film.mkv.part" is not a video.
    static const QRegularExpression re(
        QStringLiteral("\\.(mkv|mp4|m4v|avi|mov|webm|ts|m2ts|mts|mpg|mpeg|flv|wmv|3gp|vob|ogv|divx|asf)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &imagePattern() {
    static const QRegularExpression re(QStringLiteral("\\.(jpg|jpeg|png|gif|webp|bmp|heic|heif)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &audioPattern() {
    static const QRegularExpression re(QStringLiteral("\\.(mp3|flac|aac|m4a|ogg|oga|wav|wma|opus|ape)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The path of a URL, or the whole text when it does not parse as one.
QString urlPath(const QString &url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().isEmpty())
        return url;
    return u.path();
}

}  // namespace

bool MediaEntry::hasVideoExtension(const QString &text) { return videoPattern().match(text).hasMatch(); }
bool MediaEntry::hasImageExtension(const QString &text) { return imagePattern().match(text).hasMatch(); }
bool MediaEntry::hasAudioExtension(const QString &text) { return audioPattern().match(text).hasMatch(); }

QString MediaEntry::withoutVideoExtension(const QString &name) {
    const QRegularExpressionMatch m = videoPattern().match(name);
    // The match starts at the last dot, so "a.b.mkv" is cut at 3 and gives "a.b".
    return m.hasMatch() ? name.left(m.capturedStart()) : name;
}

bool MediaEntry::isVideo() const {
    if (isDir)
        return false;
    // A present hint decides either way: a false one overrules even a video extension.
    if (videoHint)
        return *videoHint;
    if (hasVideoExtension(name))
        return true;
    return url && hasVideoExtension(urlPath(*url));
}

bool MediaEntry::isImage() const {
    if (isDir)
        return false;
    // Here the hint can only add: without it the extensions still decide.
    if (imageHint || hasImageExtension(name))
        return true;
    return url && hasImageExtension(urlPath(*url));
}

bool MediaEntry::isMedia() const {
    if (isDir)
        return false;
    // Sound is recognised by the name alone, not by the URL, and images do not count.
    return isVideo() || hasAudioExtension(name);
}

int compareMediaEntries(const MediaEntry &a, const MediaEntry &b) {
    if (a.isDir != b.isDir)
        return a.isDir ? -1 : 1;
    if (const int byName = naturalCompare(a.name, b.name))
        return byName;
    // Equal names fall back to the id, so the order does not depend on how the entries arrived.
    return a.id.compare(b.id);
}

QString fileActionFailureName(FileActionFailure failure) {
    switch (failure) {
    case FileActionFailure::forbidden: return QStringLiteral("forbidden");
    case FileActionFailure::exists: return QStringLiteral("exists");
    case FileActionFailure::locked: return QStringLiteral("locked");
    case FileActionFailure::auth: return QStringLiteral("auth");
    case FileActionFailure::unreachable: return QStringLiteral("unreachable");
    case FileActionFailure::invalidTarget: return QStringLiteral("invalidTarget");
    case FileActionFailure::readOnly: return QStringLiteral("readOnly");
    case FileActionFailure::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

// text() reads m_failure, so that member has to be initialised before m_what.
FileActionException::FileActionException(FileActionFailure failure) : m_failure(failure), m_what(text().toUtf8()) {}

QString FileActionException::text() const {
    return QStringLiteral("FileActionException(") + fileActionFailureName(m_failure) + QStringLiteral(")");
}

QString insecureSignInText(const AppLocalizations &l10n) {
    return tr2(l10n, QStringLiteral("The password is not sent over plain http to an address outside your home network. "
                                    "Use the server's https address."),
               QString::fromUtf8("Şifre, ev ağınızın dışındaki bir adrese düz http üzerinden gönderilmez. "
                                 "Sunucunun https adresini kullanın."));
}

std::optional<QString> mediaFailureText(const std::exception_ptr &error, const AppLocalizations &l10n) {
    if (!error)
        return std::nullopt;
    try {
        // Rethrowing is how the type behind the pointer is found. Other codes and other exceptions
        // end in none, leaving the wording to the caller.
        std::rethrow_exception(error);
    } catch (const CodedException &e) {
        if (e.code() == QLatin1String("insecure"))
            return insecureSignInText(l10n);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace vexo
