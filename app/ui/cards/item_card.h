// What a card shows of one catalogue item, worked out once when the screen builds the card: the
// card does not listen to the stores itself. QML: `Cards.info(item, subtitle)` and the rules of
// the card layouts through the singleton `Cards`.
#pragma once

#include "data/catalog/catalog.h"
#include "state/theme/app_palette.h"
#include "ui/widgets/watch_mark.h"

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexo {

class AppState;
class AppLocalizations;

// A catalogue item as QML passes it around (screens' models hand these to the cards).
struct CardItem {
    Q_GADGET
    Q_PROPERTY(QString key READ key CONSTANT)
public:
    ItemPtr item;
    QString key() const { return item ? item->key : QString(); }
};

struct ItemCardInfo {
    Q_GADGET
    Q_PROPERTY(bool valid MEMBER valid CONSTANT)
    Q_PROPERTY(bool channel MEMBER channel CONSTANT)
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(int year MEMBER year CONSTANT)  // 0: none
    Q_PROPERTY(QString pictureUrl MEMBER pictureUrl CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString initials MEMBER initials CONSTANT)
    Q_PROPERTY(int qualityCount MEMBER qualityCount CONSTANT)
    Q_PROPERTY(QString qualityText MEMBER qualityText CONSTANT)
    Q_PROPERTY(bool favourite MEMBER favourite CONSTANT)
    Q_PROPERTY(bool showTitles MEMBER showTitles CONSTANT)
    Q_PROPERTY(vexo::WatchMark mark MEMBER mark CONSTANT)
    Q_PROPERTY(bool markShown READ markShown CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(bool hasLang MEMBER hasLang CONSTANT)
    Q_PROPERTY(QColor langFill MEMBER langFill CONSTANT)
    Q_PROPERTY(QString langGlyph MEMBER langGlyph CONSTANT)
    Q_PROPERTY(QString langLabel MEMBER langLabel CONSTANT)
    Q_PROPERTY(QString langTitle MEMBER langTitle CONSTANT)
    Q_PROPERTY(QString langText MEMBER langText CONSTANT)
public:
    bool valid = false;
    bool channel = false;
    QString key;
    QString title;
    int year = 0;
    QString pictureUrl;
    QString displayName;
    QString initials;
    int qualityCount = 0;
    QString qualityText;
    bool favourite = false;
    bool showTitles = false;
    WatchMark mark;
    QString label;
    bool hasLang = false;
    QColor langFill;
    QString langGlyph, langLabel, langTitle, langText;

    bool markShown() const { return mark.watched || mark.count.has_value(); }
};

// Everything the card needs of the app, so tests can hand in their own.
struct CardEnv {
    const UserStore *user = nullptr;
    WatchMarkEnv watch;
    bool showTitles = false;
    std::function<std::optional<LangMatch>(const CatalogItem &)> langMatch;
    std::function<std::optional<LangInfo>(const CatalogItem &)> langFor;

    static CardEnv current();
};

ItemCardInfo itemCardInfo(const ItemPtr &item, const QString &subtitle, const CardEnv &env, const AppLocalizations &l10n);

const AppPalette &artworkPalette();

// The several lines that explain a language verdict.
QString explainLang(const AppLocalizations &l10n, const std::optional<LangInfo> &info, LangMatch match);

class CardRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Cards)
    QML_SINGLETON
public:
    static CardRules *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE vexo::ItemCardInfo info(const QVariant &item, const QString &subtitle = {}) const;
    Q_INVOKABLE QRectF logoBox(qreal width, qreal height, bool badge) const;
    Q_INVOKABLE QRectF badgeRect(qreal width, qreal height) const;
    Q_INVOKABLE qreal nameHeight(qreal textScale) const;
    Q_INVOKABLE QVariantList starShapes(qreal rating) const;
    Q_INVOKABLE QString starLabel(qreal rating) const;
    Q_INVOKABLE bool showsProgress(const QVariant &progress, const vexo::WatchMark &mark) const;
    Q_INVOKABLE QVariantMap watchBadgeMargins(bool favourite) const;
    // "+10s", "−30s", or empty for none and 0.
    Q_INVOKABLE QString seekBadge(const QVariant &seconds) const;
    // The palette of page content over artwork: the black one with white text.
    Q_INVOKABLE vexo::AppPalette artworkPalette() const;

private:
    CardRules() = default;
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::CardItem)
Q_DECLARE_METATYPE(vexo::ItemCardInfo)
