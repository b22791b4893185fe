/*
 * Runs a server action behind a progress dialog and puts its failure into words for the user.
 * runFileAction hands back whatever the action threw as a value in the outcome, and the caller can
 * pass that to fileActionErrorText, which has the media service classify it and then picks the
 * English and Turkish texts.
 */
#include "ui/media/file_actions.h"

#include "features/media/media_source_service.h"
#include "l10n/app_localizations.h"
#include "state/nav/navigator.h"

namespace vexo {

QString fileActionErrorText(FileActionFailure failure, const AppLocalizations &l10n)
{
    switch (failure) {
    case FileActionFailure::forbidden:
        return tr2(l10n,
                   QStringLiteral("This server lets you watch but not change files. Give this user read & write access on the server."),
                   QString::fromUtf8("Bu sunucu dosyaları izlemenize izin veriyor ama değiştirmenize izin vermiyor. "
                                     "Sunucuda bu kullanıcıya okuma-yazma izni verin."));
    case FileActionFailure::exists:
        return tr2(l10n, QStringLiteral("There's already something with this name there."),
                   QString::fromUtf8("Orada bu adda bir öğe zaten var."));
    case FileActionFailure::locked:
        return tr2(l10n, QStringLiteral("The file is in use right now. Try again later."),
                   QString::fromUtf8("Dosya şu an kullanımda. Biraz sonra yeniden deneyin."));
    case FileActionFailure::auth:
        return tr2(l10n, QStringLiteral("The server refused the sign-in. Check the user name and password."),
                   QString::fromUtf8("Sunucu girişi reddetti. Kullanıcı adını ve şifreyi kontrol edin."));
    case FileActionFailure::unreachable:
        return tr2(l10n, QStringLiteral("The server didn't answer. Try again."),
                   QString::fromUtf8("Sunucu yanıt vermedi. Yeniden deneyin."));
    case FileActionFailure::invalidTarget:
        return tr2(l10n, QStringLiteral("It's already in this folder."), QString::fromUtf8("Zaten bu klasörde."));
    case FileActionFailure::readOnly:
        return tr2(l10n, QStringLiteral("This server only shares files for playing."),
                   QString::fromUtf8("Bu sunucu dosyaları yalnız oynatmak için paylaşıyor."));
    case FileActionFailure::failed:
        // Leaves the switch instead of returning, so the general text below also covers a value
        // that matches no case.
        break;
    }
    return tr2(l10n, QStringLiteral("The server couldn't do it."), QString::fromUtf8("Sunucu bu işlemi yapamadı."));
}

QString fileActionErrorText(std::exception_ptr error, const AppLocalizations &l10n)
{
    return fileActionErrorText(MediaSourceService::fileActionFailureOf(error), l10n);
}

QCoro::Task<FileActionOutcome> runFileAction(QPointer<QQuickItem> context, QString label,
                                              std::function<QCoro::Task<>()> action)
{
    // The dialog can be destroyed while the action runs, so it is held weakly. It stays null when
    // there is no context or no navigator, and the action then runs without a dialog.
    QPointer<NavRoute> dialog;
    if (Navigator *nav = context ? Navigator::of(context) : nullptr)
        dialog = nav->pushUrl(QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/media/FileActionDialog.qml")),
                              {{QStringLiteral("label"), label}}, int(NavRoute::Kind::dialog), false);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        // The exception is kept until the dialog has been closed, so success and failure share the
        // same clean-up.
        failure = std::current_exception();
    }
    // A dialog that is already gone or done needs no closing.
    if (dialog && !dialog->isDone()) {
        if (Navigator *nav = dialog->navigator()) {
            // If another route was opened above the dialog, popping would close that one instead,
            // so the dialog is removed from beneath it.
            if (nav->currentRoute() == dialog)
                nav->popWith(QVariant(), false);
            else
                nav->remove(dialog);
        }
    }
    co_return FileActionOutcome{failure};
}

}  // namespace vexo
