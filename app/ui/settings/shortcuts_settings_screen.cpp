/*
 * Turns the stored PlayerShortcuts record into a list of QVariantMap rows and turns actions on
 * those rows back into new records. Data runs in a loop: rowsNow() reads current(), redraw()
 * publishes the list when it differs, an action builds a changed copy, and update() stores it and
 * redraws. Before writing, the actions look up their row in the last published list, so the
 * enabled, canDecrease, canIncrease and tappable flags set in rowsNow() are also the guards for
 * writing. Store and language changes lead to redraw() too, so edits made elsewhere reach the
 * page.
 */
#include "ui/settings/shortcuts_settings_screen.h"

#include "core/log.h"
#include "data/stores/settings_store.h"
#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/settings/settings_dialogs.h"

namespace vexo {

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }
const AppLocalizations &texts() { return UiLanguage::instance()->l10n(); }

QVariantMap header(const QString &id, const QString &title) {
    return {{QStringLiteral("kind"), QStringLiteral("header")},
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), UpperL10n::upper(texts(), title)},
            {QStringLiteral("enabled"), true}};
}

// The id is what toggle() matches on, while the key is a separate name for the view. Without an
// explicit key it is derived from the id: "hold" gives "shortcuts.hold", but "tapSeek" passes its
// own "shortcutsTapSeek".
QVariantMap switchRow(const QString &id, const QString &title, const QString &hint, bool checked, bool enabled,
                      const QString &key = {}) {
    return {{QStringLiteral("kind"), QStringLiteral("switch")}, {QStringLiteral("id"), id},
            {QStringLiteral("title"), title},                  {QStringLiteral("hint"), hint},
            {QStringLiteral("checked"), checked},              {QStringLiteral("enabled"), enabled},
            {QStringLiteral("key"), key.isEmpty() ? QStringLiteral("shortcuts.") + id : key}};
}

// Values for one stepper row, filled field by field in rowsNow() and flattened by map(). The value
// is finished display text; step() and typeSeconds() take the number they change from the record,
// not from here.
struct Stepper {
    QString id, key, icon, title, hint, value;
    int seconds = 0;
    bool enabled = true, canDecrease = false, canIncrease = false, tappable = false;
    // Each button flag is combined with enabled here, so step() and typeSeconds() can test a
    // single flag and still refuse a disabled row.
    QVariantMap map() const {
        return {{QStringLiteral("kind"), QStringLiteral("stepper")},
                {QStringLiteral("id"), id},
                {QStringLiteral("key"), key},
                {QStringLiteral("icon"), icon},
                {QStringLiteral("seconds"), seconds},
                {QStringLiteral("title"), title},
                {QStringLiteral("hint"), hint},
                {QStringLiteral("value"), value},
                {QStringLiteral("accessibleValue"), title + u8(": ") + value},
                {QStringLiteral("enabled"), enabled},
                // A button is offered only on an enabled row.
                {QStringLiteral("canDecrease"), enabled && canDecrease},
                {QStringLiteral("canIncrease"), enabled && canIncrease},
                {QStringLiteral("tappable"), enabled && tappable},
                {QStringLiteral("decreaseTip"), texts().stepperDecrease(title)},
                {QStringLiteral("increaseTip"), texts().stepperIncrease(title)}};
    }
};

// One decimal is enough because the speed moves in halves: 2 becomes "2.0×" and 2.5 becomes
// "2.5×".
QString speedText(double speed) { return QString::number(speed, 'f', 1) + u8("×"); }

}  // namespace

ShortcutsSettingsScreen::ShortcutsSettingsScreen(QObject *parent) : QObject(parent) {
    connect(UiLanguage::instance(), &UiLanguage::changed, this, &ShortcutsSettingsScreen::redraw);
    // With no context app() falls back to AppState::instance(), so this call links the store and
    // fills the rows before a real context is set.
    setContext(nullptr);
}

// Moves the screen to another context and its store. m_ctx has to be assigned first because app()
// reads it to find the store to listen to.
void ShortcutsSettingsScreen::setContext(ShellCtx ctx) {
    m_ctx = std::move(ctx);
    // The old link must go before a new one is made, or the screen would keep redrawing for the
    // former store. On the first call the handle is empty and disconnecting it does nothing.
    disconnect(m_storeLink);
    if (AppState *state = app(); state && state->hasSettings())
        m_storeLink = connect(&state->settings(), &SettingsStore::changed, this, &ShortcutsSettingsScreen::redraw);
    redraw();
}

void ShortcutsSettingsScreen::setView(QQuickItem *view) {
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// A context that was set wins; otherwise it is looked up from the view on each call, so a view
// assigned later is picked up without further wiring.
ShellCtx ShortcutsSettingsScreen::ctx() { return m_ctx ? m_ctx : shellContextFor(m_view); }

AppState *ShortcutsSettingsScreen::app() const { return m_ctx ? m_ctx->app() : AppState::instance(); }

// False when there is no context or its page is no longer mounted. typeSeconds() asks this after
// its dialog, when the user may have left the page.
bool ShortcutsSettingsScreen::shown() {
    const ShellCtx c = ctx();
    return c && c->mounted();
}

QString ShortcutsSettingsScreen::title() const { return texts().shortcutsTitle(); }

// Without settings this gives a default record, so the page can still be drawn; update() then
// drops the writes.
PlayerShortcuts ShortcutsSettingsScreen::current() const {
    AppState *state = app();
    return state && state->hasSettings() ? state->settings().playerShortcuts() : PlayerShortcuts();
}

// Publishes the rows only when they differ. update() calls this directly and the store's signal
// calls it as well, so one edit may arrive twice; the second pass finds an equal list and emits
// nothing.
void ShortcutsSettingsScreen::redraw() {
    QVariantList next = rowsNow();
    if (next == m_rows)
        return;
    m_rows = std::move(next);
    Q_EMIT rowsChanged();
}

// Searches the published rows, not freshly built ones, so an action is judged by what the page
// last offered. An unknown id gives an empty map. The first match wins, so ids must stay unique
// across all kinds: the header is "seekPreviewHeader" because "seekPreview" is the switch below
// it.
QVariantMap ShortcutsSettingsScreen::row(const QString &id) const {
    for (const QVariant &v : m_rows)
        if (v.toMap().value(QStringLiteral("id")).toString() == id)
            return v.toMap();
    return {};
}

// Builds the whole page in display order from one copy of the record, so the rows agree with each
// other. The ids used here must match those tested in toggle(), step(), choose() and
// typeSeconds(); a renamed id would leave its row without effect.
QVariantList ShortcutsSettingsScreen::rowsNow() const {
    const PlayerShortcuts p = current();
    // The master switch disables the other switches of this section, and the double-tap amount and
    // hold speed also need their own switch on. The single skip stepper keeps its default of
    // enabled.
    const bool skip = p.skipEnabled();
    QVariantList rows;
    rows.append(header(QStringLiteral("skipping"), tr2(u8("Skipping"), u8("Atlama"))));
    rows.append(switchRow(QStringLiteral("skipEnabled"), texts().shortcutsSkipMaster(),
                          tr2(u8("Double-tap or hold a side of the picture, or use the arrow keys, to jump."),
                              u8("Atlamak için görüntünün bir kenarına çift dokunun ya da basılı tutun veya ok tuşlarını kullanın.")),
                          skip, true));
    rows.append(switchRow(QStringLiteral("tapSeek"), tr2(u8("Single Tap on the Sides Skips"), u8("Kenarlara Tek Dokunuş Atlatır")),
                          tr2(u8("Off: a single tap only shows or hides the controls; double-tap to skip."),
                              u8("Kapalıyken tek dokunuş yalnızca kontrolleri gösterir veya gizler; atlamak için çift dokunun.")),
                          p.tapSideSeekEnabled(), skip, QStringLiteral("shortcutsTapSeek")));
    Stepper single;
    single.id = QStringLiteral("single");
    single.key = QStringLiteral("skipStep");
    single.icon = QStringLiteral("skipBack");
    single.seconds = p.singleSkipSeconds();
    single.title = texts().shortcutsSingleSkip();
    single.hint = tr2(u8("How far the back / forward buttons, the arrow keys, the remote and the lock screen jump per press."),
                      u8("Geri / ileri düğmeleri, ok tuşları, kumanda ve kilit ekranı bir basışta bu kadar atlar."));
    single.value = texts().secondsValue(QString::number(p.singleSkipSeconds()));
    // The single skip moves by 1 between 1 and 300: at 2 a step down still reaches 1, at 299 a
    // step up reaches 300, and at either end that button is off.
    single.canDecrease = p.singleSkipSeconds() >= 2;
    single.canIncrease = p.singleSkipSeconds() <= 299;
    single.tappable = true;
    rows.append(single.map());
    rows.append(switchRow(QStringLiteral("doubleEnabled"), tr2(u8("Double-Tap to Jump Further"), u8("Daha Uzun Atlamak İçin Çift Dokunun")),
                          tr2(u8("A quick second tap jumps the longer amount."), u8("Hızlı ikinci dokunuş daha uzun süre atlar.")),
                          p.doubleSkipEnabled(), skip));
    Stepper dbl;
    dbl.id = QStringLiteral("double");
    dbl.key = QStringLiteral("doubleSkip");
    dbl.icon = QStringLiteral("forward30");
    // This number belongs to the glyph and stays 30 whatever amount is stored; the real amount is
    // in the value text.
    dbl.seconds = 30;
    dbl.title = tr2(u8("Double-Tap Amount"), u8("Çift Dokunma Süresi"));
    dbl.value = texts().secondsValue(QString::number(p.doubleSkipSeconds()));
    dbl.enabled = skip && p.doubleSkipEnabled();
    // Steps are 5 seconds, so a press near an end can ask for more than the range holds: from 6
    // down asks for 1, from 299 up asks for 304. Bounding the result is left to the record.
    dbl.canDecrease = p.doubleSkipSeconds() >= 6;
    dbl.canIncrease = p.doubleSkipSeconds() <= 299;
    dbl.tappable = true;
    rows.append(dbl.map());
    rows.append(switchRow(QStringLiteral("hold"), texts().shortcutsHoldEnabled(),
                          tr2(u8("Press and hold a side to seek continuously."), u8("Sürekli sarmak için bir kenarı basılı tutun.")),
                          p.holdToSeekEnabled(), skip));
    Stepper speed;
    speed.id = QStringLiteral("holdSpeed");
    speed.key = QStringLiteral("holdSpeed");
    speed.icon = QStringLiteral("speed");
    speed.title = tr2(u8("Fast-Forward Speed"), u8("Sarma Hızı"));
    speed.value = speedText(p.holdSpeed());
    speed.enabled = skip && p.holdToSeekEnabled();
    // Steps are 0.5, so the strict comparisons stop at 1.5 and 8.0: from 7.5 a press gives 8.0 and
    // the increase button goes off. Halves are exact in binary, so repeated steps do not drift
    // past these limits. The row is not tappable, which keeps typeSeconds() away from it.
    speed.canDecrease = p.holdSpeed() > 1.5;
    speed.canIncrease = p.holdSpeed() < 8.0;
    rows.append(speed.map());

    rows.append(header(QStringLiteral("gestures"), tr2(u8("Gestures"), u8("Hareketler"))));
    rows.append(switchRow(QStringLiteral("brightness"), tr2(u8("Brightness on the Left Edge"), u8("Sol Kenarda Parlaklık")),
                          tr2(u8("Drag up or down on the left edge to set the screen brightness (phones and tablets)."),
                              u8("Ekran parlaklığını ayarlamak için sol kenarda yukarı veya aşağı sürükleyin (telefon ve tabletler).")),
                          p.brightnessDragEnabled(), true));
    rows.append(switchRow(QStringLiteral("volume"), tr2(u8("Volume on the Right Edge"), u8("Sağ Kenarda Ses")),
                          tr2(u8("Drag up or down on the right edge to set the volume."),
                              u8("Sesi ayarlamak için sağ kenarda yukarı veya aşağı sürükleyin.")),
                          p.volumeDragEnabled(), true));
    rows.append(switchRow(QStringLiteral("swipeVolume"), tr2(u8("Swipe to Change the Volume"), u8("Kaydırarak Sesi Değiştirin")),
                          tr2(u8("A vertical swipe over the picture changes the volume."),
                              u8("Görüntü üzerinde dikey kaydırma sesi değiştirir.")),
                          p.swipeVolumeEnabled(), true));
    rows.append(switchRow(QStringLiteral("subDelayGesture"), tr2(u8("Drag to Adjust Subtitle Timing"), u8("Sürükleyerek Altyazı Zamanlaması")),
                          tr2(u8("Only while a subtitle is on: a horizontal drag nudges its delay in 0.1 s steps."),
                              u8("Yalnızca altyazı açıkken: yatay sürükleme gecikmeyi 0,1 sn adımlarla ayarlar.")),
                          p.subtitleDelayGestureEnabled(), true));

    rows.append(header(QStringLiteral("seekPreviewHeader"), tr2(u8("Seek Preview"), u8("Atlama Önizlemesi"))));
    rows.append(switchRow(QStringLiteral("seekPreview"), tr2(u8("Show a Preview While Seeking"), u8("Atlarken Önizleme Gösterin")),
                          tr2(u8("A small frame shows where you will land (recordings only)."),
                              u8("Küçük bir kare nereye geleceğinizi gösterir (yalnızca kayıtlar).")),
                          p.seekPreviewEnabled(), true));
    QVariantList sizes;
    const std::pair<SkipPreviewSize, QString> names[] = {{SkipPreviewSize::small, tr2(u8("Small"), u8("Küçük"))},
                                                        {SkipPreviewSize::medium, tr2(u8("Medium"), u8("Orta"))},
                                                        {SkipPreviewSize::large, tr2(u8("Large"), u8("Büyük"))}};
    // Each option carries the enum's number, which choose() casts back to SkipPreviewSize.
    for (const auto &[size, label] : names)
        sizes.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), int(size)}});
    rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("choice")},
                            {QStringLiteral("id"), QStringLiteral("preview")},
                            {QStringLiteral("key"), QStringLiteral("shortcuts.preview")},
                            {QStringLiteral("icon"), QStringLiteral("image")},
                            {QStringLiteral("title"), tr2(u8("Preview Size"), u8("Önizleme Boyutu"))},
                            {QStringLiteral("options"), sizes},
                            {QStringLiteral("selected"), int(p.previewSize())},
                            {QStringLiteral("enabled"), p.seekPreviewEnabled()}});
    return rows;
}

// The only place that writes to the store. Without settings the change is dropped silently. The
// direct redraw keeps the page right whether or not the store signals the change.
void ShortcutsSettingsScreen::update(const PlayerShortcuts &record) {
    AppState *state = app();
    if (!state || !state->hasSettings())
        return;
    state->settings().setPlayerShortcuts(record);
    redraw();
}

// Maps a switch id to one field of Changes and applies it to the stored record, so the other
// settings keep their values. An id that is not a switch returns before anything is written.
void ShortcutsSettingsScreen::toggle(const QString &id, bool on) {
    const PlayerShortcuts p = current();
    PlayerShortcuts::Changes c;
    if (id == QLatin1String("skipEnabled"))
        c.skipEnabled = on;
    else if (id == QLatin1String("tapSeek"))
        c.tapSideSeekEnabled = on;
    else if (id == QLatin1String("doubleEnabled"))
        c.doubleSkipEnabled = on;
    else if (id == QLatin1String("hold"))
        c.holdToSeekEnabled = on;
    else if (id == QLatin1String("brightness"))
        c.brightnessDragEnabled = on;
    else if (id == QLatin1String("volume"))
        c.volumeDragEnabled = on;
    else if (id == QLatin1String("swipeVolume"))
        c.swipeVolumeEnabled = on;
    else if (id == QLatin1String("subDelayGesture"))
        c.subtitleDelayGestureEnabled = on;
    else if (id == QLatin1String("seekPreview"))
        c.seekPreviewEnabled = on;
    else
        return;
    // A disabled row cannot change.
    if (!row(id).value(QStringLiteral("enabled"), true).toBool()) {
        // The published rows may lag behind the store at this point, so they are refreshed instead
        // of written to.
        redraw();
        return;
    }
    update(p.copyWith(c));
}

// Only the sign of direction counts: step("double", -3) at 30 seconds gives 25, the same as -1.
void ShortcutsSettingsScreen::step(const QString &id, int direction) {
    const QVariantMap r = row(id);
    if (r.isEmpty() || direction == 0)
        return;
    // Rows of other kinds have no such flag; the missing value reads as false, so headers and
    // switches stop here.
    if (!r.value(direction < 0 ? QStringLiteral("canDecrease") : QStringLiteral("canIncrease")).toBool())
        return;
    const PlayerShortcuts p = current();
    const int sign = direction < 0 ? -1 : 1;
    PlayerShortcuts::Changes c;
    if (id == QLatin1String("single"))
        c.singleSkipSeconds = p.singleSkipSeconds() + sign;
    else if (id == QLatin1String("double"))
        c.doubleSkipSeconds = p.doubleSkipSeconds() + 5 * sign;
    else if (id == QLatin1String("holdSpeed"))
        c.holdSpeed = p.holdSpeed() + 0.5 * sign;
    else
        return;
    update(p.copyWith(c));
}

// The range is checked before the cast, so an arbitrary number from the view never becomes a
// SkipPreviewSize. The row's flag blocks a choice while the seek preview is off.
void ShortcutsSettingsScreen::choose(const QString &id, int value) {
    if (id != QLatin1String("preview") || value < 0 || value > 2)
        return;
    if (!row(id).value(QStringLiteral("enabled")).toBool())
        return;
    PlayerShortcuts::Changes c;
    c.previewSize = SkipPreviewSize(value);
    update(current().copyWith(c));
}

// Starts typeSeconds() for callers that cannot await a task. The wrapper awaits it so that an
// exception from the dialog or the store ends in the log instead of being lost with the unobserved
// task.
void ShortcutsSettingsScreen::typeValue(const QString &id) {
    // The lambda captures nothing and takes the task as a parameter, which is moved into the
    // coroutine frame. A capture would live in the temporary lambda and be gone once the coroutine
    // resumes.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("settings"), QString::fromUtf8(e.what()));
        }
    }(typeSeconds(id));
}

void ShortcutsSettingsScreen::goBack() {
    if (const ShellCtx c = ctx())
        c->leaveRoute();
}

// The id is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> ShortcutsSettingsScreen::typeSeconds(QString id) {
    const QVariantMap r = row(id);
    // Only the two skip amounts are ever tappable, so below this test an id other than "single"
    // means "double".
    if (r.isEmpty() || !r.value(QStringLiteral("tappable")).toBool())
        co_return;
    const bool single = id == QLatin1String("single");
    const PlayerShortcuts before = current();
    const int value = single ? before.singleSkipSeconds() : before.doubleSkipSeconds();
    const int minimum = single ? 1 : 5;
    // The screen can be destroyed while the dialog is open, and a plain this would then dangle
    // after the await.
    QPointer<ShortcutsSettingsScreen> self(this);
    std::optional<int> typed;
    // A function set on the member replaces the built-in dialog. Its parameters come in another
    // order: title first, not last.
    if (askSeconds)
        typed = co_await askSeconds(r.value(QStringLiteral("title")).toString(), value, minimum);
    else
        typed = co_await vexo::askSeconds(ctx(), value, minimum, r.value(QStringLiteral("title")).toString());
    // self is tested first because shown() uses members. A cancelled dialog, or a page left in the
    // meantime, stores nothing.
    if (!self || !typed || !shown())
        co_return;
    // The record as stored now, not the one shown when the dialog opened.
    PlayerShortcuts::Changes c;
    if (single)
        c.singleSkipSeconds = *typed;
    else
        c.doubleSkipSeconds = *typed;
    update(current().copyWith(c));
}

QCoro::Task<std::optional<int>> askSeconds(ShellCtx ctx, int current, int minimum, QString title) {
    if (!ctx)
        co_return std::nullopt;
    // showDialog() gets a raw pointer, so the coroutine frame owns the dialog and keeps it alive
    // across the await.
    auto dialog = std::make_unique<SecondsDialog>(std::move(title), current, minimum);
    const QVariant answer = co_await ctx->showDialog(dialog.get());
    // An invalid answer means no value was given; converting it would yield 0, which looks like a
    // typed number.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toInt();
}

}  // namespace vexo
