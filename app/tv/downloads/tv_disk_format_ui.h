// The TV's advice on a USB disk that is of little use as it is (FAT32, read-only, unreadable):
// the offer, the steps on the TV's own settings or on a computer, and the outcome once the user
// is back. The dialogs are built from plain descriptions, so their texts are tested without a
// window; every dialog answers true only for its leading button.
#pragma once

#include "features/storage/tv_disk_formatter.h"
#include "features/storage/tv_storage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vexo {

class AppLocalizations;

// One part of a dialog's body; `style` is "body", "heading" or "warning".
struct TvDiskDialogLine {
    QString key;
    QString text;
    QString style = QStringLiteral("body");
};
struct TvDiskDialogButton {
    QString key;
    QString label;
    QString icon;
    bool primary = false;
    bool focus = false;    // takes the first focus
    bool leading = false;  // answers true
};
struct TvDiskDialog {
    QString icon;
    bool warningIcon = false;  // the warning colour, else the accent
    QString title;
    QList<TvDiskDialogLine> body;
    QList<TvDiskDialogButton> buttons;

    const TvDiskDialogLine *line(const QString &key) const;
    const TvDiskDialogButton *button(const QString &key) const;
    QString focusKey() const;
    QVariantMap toMap() const;
};

// "FAT32" when the TV says it cannot mount exFAT, else "exFAT" (also when it does not say).
QString tvWantedFormat(const TvFormatCaps &caps);
QString tvWantedFormat();
QString tvDiskIssueName(TvDiskIssue issue);
// The key an offer is remembered by: "<disk id>:<problem>".
QString tvDiskWarnKey(const QString &diskId, TvDiskIssue issue);

TvDiskDialog tvDiskOfferDialog(const AppLocalizations &l10n, TvDiskIssue issue, const QString &label,
                               const TvFormatCaps &caps);
TvDiskDialog tvDiskStepsDialog(const AppLocalizations &l10n, TvDiskIssue issue, std::optional<qint64> size,
                               const TvStorage &storage);
// `free`: the new volume's free bytes, none when unknown (or for half).
TvDiskDialog tvDiskResultDialog(const AppLocalizations &l10n, const TvFormatResult &result, std::optional<qint64> free);
// "The TV's Settings couldn't be opened: …", shown for 8 s.
QString tvDiskSettingsFailedText(const AppLocalizations &l10n);
constexpr int kTvDiskSettingsFailedMs = 8000;

// What the dialogs reach; the process's storage, formatter and message line by default.
struct TvDiskFormatServices {
    TvStorage *storage = nullptr;
    TvDiskFormatter *formatter = nullptr;
    std::function<void(QQuickItem *, QString text, int ms)> snack;
    static TvDiskFormatServices standard();
};

// Completes when the offer (and the steps, when chosen) have closed; nothing for `none`.
QCoro::Task<> showTvDiskOffer(QQuickItem *context, QString diskId, TvDiskIssue issue, QString label,
                              std::optional<qint64> size, TvDiskFormatServices services = TvDiskFormatServices::standard());
// Completes when the steps have closed and, on "Open TV Settings", the settings were asked to open.
QCoro::Task<> showTvDiskSteps(QQuickItem *context, QString diskId, TvDiskIssue issue, QString label,
                              std::optional<qint64> size, TvDiskFormatServices services = TvDiskFormatServices::standard());
QCoro::Task<> showTvDiskResult(QQuickItem *context, TvFormatResult result,
                               TvDiskFormatServices services = TvDiskFormatServices::standard());

}  // namespace vexo
