/*
 * Runs the sending side of a hand-over between two devices. The receiver is found in a mailbox by
 * a QR link (useNow) or a typed code (submitCodeNow); both lead to the form, where the user ticks
 * what to send. sendNow then seals the choice for the receiver's key and posts it, and a timer
 * polls the mailbox until the receiver took it or refused. m_step holds the stage, and changed()
 * tells the page to read everything again. Lookups, sending and polling carry a number from
 * m_generation and stop on resuming when alive() no longer accepts it.
 */
#include "ui/transfer/send_to_tv_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "data/stores/profile_store.h"
#include "features/adult_lock.h"
#include "features/device_watch_service.h"
#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_crypto.h"
#include "features/handoff/handoff_receiver.h"
#include "features/handoff/handoff_text.h"
#include "features/media/media_source_service.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/pin/adult_pin.h"
#include "ui/shell/page_routes.h"
#include "ui/widgets/feedback.h"

#include <QUrl>

namespace vexo {

namespace {

// stepName() indexes this with the number of the Step, so the order must follow that of the enum.
const char *const kSteps[] = {"connect", "loading", "form", "sending", "sent", "received", "failed"};

// The error decides: info can be set beside it, as when the receiver was found but is no longer
// waiting. Without an error info is set, which lets the callers dereference it.
struct Lookup {
    std::optional<HandoffInfo> info;
    std::optional<HandoffError> error;
};

// What the mailbox says of a receiver, and whether it can be sent to: found by its code, a session
// id and a key that decodes to one; in the state "waiting".
QCoro::Task<Lookup> lookUp(HandoffClient *client, std::optional<QString> code, std::optional<QString> sid) {
    Lookup out;
    const bool byCode = code.has_value();
    try {
        out.info = co_await client->info(std::move(code), std::move(sid));
    } catch (const HandoffException &e) {
        out.error = e.error();
    } catch (const std::exception &) {
        out.error = HandoffError::server;
    }
    // Only a lookup by code depends on the mailbox for the session id and the key. With a link
    // both are already known, so an answer without them passes here and useNow compares the key if
    // there is one.
    if (out.info && byCode && (!validHandoffSid(out.info->sid) || !validHandoffPub(out.info->pub)))
        out.error = HandoffError::server;
    else if (out.info && out.info->state != QLatin1String("waiting"))
        out.error = HandoffError::alreadySent;
    co_return out;
}

// Empty for an invalid URL and also for text without a scheme: "server/list" parses as a path and
// has no host.
QString hostOf(const QString &url) {
    const QUrl u(url);
    return u.isValid() ? u.host() : QString();
}

}  // namespace

QCoro::Task<> openSendToTv(ShellCtx ctx, std::optional<HandoffTarget> target) {
    if (!ctx)
        co_return;
    PageRoute route;
    route.name = QString::fromLatin1(kSendToTvRoute);
    // The order is session id, then key, as openWith() takes the list apart.
    if (target)
        route.payload = QVariant::fromValue(QStringList{target->sid, target->pub});
    co_await ctx->push(std::move(route));
}

// The alphabet has 32 characters and leaves out I, O, 0 and 1. ABCD2345 passes, ABCD1234 fails on
// the 1, and lower case fails too, so the text has to be normalised first.
bool HandoffCode::isValid(const QString &text) {
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    if (text.size() != 8)
        return false;
    for (const QChar c : text)
        if (!alphabet.contains(c))
            return false;
    return true;
}

// Answers a reference to the one stored function, so assigning to it changes the services of the
// screens constructed afterwards; existing screens keep the set they got.
std::function<SendToTvScreen::Services(SendToTvScreen *)> &SendToTvScreen::servicesFactory() {
    static std::function<Services(SendToTvScreen *)> factory = [](SendToTvScreen *screen) {
        Services s;
        AppState *app = AppState::instance();
        s.profiles = app ? &app->profiles() : nullptr;
        s.settings = app && app->hasSettings() ? &app->settings() : nullptr;
        QPointer<AppState> state(app);
        s.active = [state] { return state ? state->active() : std::nullopt; };
        s.adult = AdultLock::instance();
        s.media = MediaSourceService::instance()->store();
        s.api = handoffAddresses().api;
        QPointer<SendToTvScreen> page(screen);
        // The captured page belongs to the function object that the screen holds. It is read
        // before the wait only, since the screen may be gone when the dialog answers.
        s.askPin = [page](QString prompt) -> QCoro::Task<bool> {
            if (!page || !page->view())
                co_return false;
            co_return co_await askAdultPin(page->view(), prompt, false);
        };
        s.askSameCode = [](QString title, QString message, QString yes, QString no) -> QCoro::Task<bool> {
            co_return co_await confirm(std::move(title), std::move(message), std::move(yes), std::move(no));
        };
        return s;
    };
    return factory;
}

// The factory gets this object while it is still being built: it may keep the pointer but must not
// use the screen's members yet. The connections in m_links end with close(); the one to the
// language lasts until the screen is destroyed.
SendToTvScreen::SendToTvScreen(QObject *parent) : QObject(parent), m_s(servicesFactory()(this)), m_poll(Clock::timer()) {
    connect(UiLanguage::instance(), &UiLanguage::changed, this, &SendToTvScreen::changed);
    if (m_s.profiles)
        m_links << connect(m_s.profiles, &ProfileStore::changed, this, &SendToTvScreen::changed);
    if (m_s.adult)
        m_links << connect(m_s.adult, &AdultLock::changed, this, &SendToTvScreen::changed);
    if (m_s.media)
        m_links << connect(m_s.media, &MediaSourceStore::changed, this, &SendToTvScreen::changed);
}

// Covers a screen destroyed without close(); after an earlier close() the call returns at once.
SendToTvScreen::~SendToTvScreen() { close(); }

void SendToTvScreen::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

// Made on first use and then kept, so the lookup, the sending and the polling share one client.
HandoffClient &SendToTvScreen::client() {
    if (!m_client)
        m_client = handoffClientFactory()(m_s.api, nullptr);
    return *m_client;
}

// Works once in the life of the screen and not after close(). With a target the lookup starts
// right away and the code entry is skipped.
void SendToTvScreen::open(std::optional<HandoffTarget> target) {
    if (m_opened || m_closed)
        return;
    m_opened = true;
    if (target)
        useNow(*target);
    // The servers switch appears once the saved servers are known.
    if (m_s.media && !m_s.media->loaded()) {
        QPointer<SendToTvScreen> self(this);
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // kept in the coroutine's frame, while captures would vanish with this temporary lambda at
        // the first wait. A failed load is swallowed, and changed() is still sent.
        [](QPointer<SendToTvScreen> self, MediaSourceStore *store) -> QCoro::Task<> {
            try {
                co_await store->load();
            } catch (...) {
            }
            if (self && !self->m_closed)
                Q_EMIT self->changed();
        }(self, m_s.media);
    }
}

void SendToTvScreen::openWith(const QVariant &target) {
    const QStringList parts = target.toStringList();
    // Anything but a list of two strings, an empty QVariant included, opens the page at the code
    // entry.
    if (parts.size() == 2)
        open(HandoffTarget{parts[0], parts[1]});
    else
        open();
}

QString SendToTvScreen::stepName() const { return QString::fromLatin1(kSteps[int(m_step)]); }

void SendToTvScreen::setStep(Step step) {
    m_step = step;
    Q_EMIT changed();
}

QList<Profile> SendToTvScreen::profiles() const { return m_s.profiles ? m_s.profiles->profiles() : QList<Profile>(); }

QVariantList SendToTvScreen::accounts() const {
    QVariantList out;
    const QList<Profile> list = profiles();
    for (const Profile &p : list)
        out << QVariantMap{{QStringLiteral("id"), p.id()},
                           {QStringLiteral("title"), p.name()},
                           {QStringLiteral("subtitle"), accountSubtitle(p)},
                           {QStringLiteral("ticked"), !m_accounts || m_accounts->contains(p.id())}};
    return out;
}

// An unset m_accounts means that all accounts are ticked, also ones added later. The first toggle
// turns this into a fixed set: with A, B and C, toggling B leaves A and C, and an account added
// after that starts unticked.
void SendToTvScreen::toggleAccount(const QString &id) {
    if (!m_accounts) {
        QSet<QString> all;
        for (const Profile &p : profiles())
            all.insert(p.id());
        m_accounts = all;
    }
    if (m_accounts->contains(id))
        m_accounts->remove(id);
    else
        m_accounts->insert(id);
    Q_EMIT changed();
}

void SendToTvScreen::setSendSettings(bool on) {
    if (on == m_sendSettings)
        return;
    m_sendSettings = on;
    Q_EMIT changed();
}

void SendToTvScreen::setSendServers(bool on) {
    if (on == m_sendServers)
        return;
    m_sendServers = on;
    Q_EMIT changed();
}

bool SendToTvScreen::pinSet() const { return m_s.adult && m_s.adult->hasPin(); }
bool SendToTvScreen::hasExportablePin() const { return m_s.adult && m_s.adult->pinRecord().has_value(); }
bool SendToTvScreen::hasServers() const { return m_s.media && !m_s.media->servers().isEmpty(); }

bool SendToTvScreen::somethingChosen() const {
    // Goes through the current profiles instead of asking whether m_accounts is empty, since the
    // set can still hold the id of a profile that was removed. An unset m_accounts without any
    // profile counts as nothing chosen.
    bool anyAccount = false;
    for (const Profile &p : profiles())
        anyAccount = anyAccount || !m_accounts || m_accounts->contains(p.id());
    return anyAccount || m_sendSettings || (m_sendPin && hasExportablePin()) || (m_sendServers && hasServers());
}

// What may not leave without the PIN: the account passwords, the server passwords, and the PIN
// record itself (a short PIN is quickly found from it).
bool SendToTvScreen::secretsChosen() const {
    // One ticked account is enough. Settings alone do not count, so they can be sent without the
    // PIN question.
    for (const Profile &p : profiles())
        if (!m_accounts || m_accounts->contains(p.id()))
            return true;
    return (m_sendServers && hasServers()) || (m_sendPin && hasExportablePin());
}

bool SendToTvScreen::toTv() const {
    // Before the receiver is known the platform is empty, and the texts fall back to "the other
    // device".
    const QString platform = m_info ? m_info->platform : QString();
    return platform == QLatin1String("android-tv") || platform == QLatin1String("tizen") || platform == QLatin1String("tv-preview");
}

QString SendToTvScreen::targetLine() const {
    if (!m_info)
        return {};
    return tr2(QStringLiteral("Sending to: "), QStringLiteral("Gönderilecek cihaz: ")) +
           DeviceWatchService::platformLabel(UiLanguage::instance()->l10n(), m_info->platform);
}

QString SendToTvScreen::targetIcon() const { return m_info ? DeviceWatchService::platformIcon(m_info->platform) : QString(); }

QString SendToTvScreen::securityTitle() const { return tr2(QStringLiteral("Security code"), QStringLiteral("Güvenlik kodu")); }

QString SendToTvScreen::keyCodeHint() const {
    return toTv() ? tr2(QStringLiteral("Check that the TV shows this security code. Send only if it is the same."),
                        QStringLiteral("TV'nin bu güvenlik kodunu gösterdiğinden emin olun. Yalnızca aynıysa gönderin."))
                  : tr2(QStringLiteral("Check that the other device shows this security code. Send only if it is the same."),
                        QStringLiteral("Diğer cihazın bu güvenlik kodunu gösterdiğinden emin olun. Yalnızca aynıysa gönderin."));
}

QString SendToTvScreen::keyFromLinkNote() const {
    return toTv() ? tr2(QStringLiteral("The TV's key came with its QR code, not from the server: there is no code to compare."),
                        QStringLiteral("TV'nin anahtarı sunucudan değil, QR koduyla geldi: karşılaştırılacak kod yok."))
                  : tr2(QStringLiteral("The other device's key came with its QR code, not from the server: there is no code to compare."),
                        QStringLiteral("Diğer cihazın anahtarı sunucudan değil, QR koduyla geldi: karşılaştırılacak kod yok."));
}

QString SendToTvScreen::deliveryCodeHint() const {
    return toTv() ? tr2(QStringLiteral("The TV shows the same code beside what arrived. Accept it there only if the codes are the same."),
                        QStringLiteral("TV, gelenlerin yanında aynı kodu gösterir. Orada yalnızca kodlar aynıysa kabul edin."))
                  : tr2(QStringLiteral("The other device shows the same code beside what arrived. Accept it there only if the codes are the same."),
                        QStringLiteral("Diğer cihaz, gelenlerin yanında aynı kodu gösterir. Orada yalnızca kodlar aynıysa kabul edin."));
}

// Cuts to eight characters after normalising and before formatting, so separators that format()
// puts in do not count towards the length.
QString SendToTvScreen::formatCode(const QString &text) { return DeviceCode::format(DeviceCode::normalize(text).left(8)); }

void SendToTvScreen::editCode(const QString &text) {
    // Any edit takes away an error shown at the code entry, even if the formatted text stays the
    // same, so the shortcut below also needs this flag to be false.
    const bool cleared = m_error.has_value() && m_step == Step::connect;
    // A whole QR link stands as it is: it names the receiver and the key to send to.
    m_typedLink = parseHandoffLink(text);
    const QString formatted = m_typedLink ? text.trimmed() : formatCode(text);
    if (formatted == m_code && !cleared) {
        Q_EMIT changed();  // the field shows the formatted text again
        return;
    }
    m_code = formatted;
    if (cleared)
        m_error.reset();
    Q_EMIT changed();
}

QString SendToTvScreen::errorTextOf(HandoffError error) {
    switch (error) {
    case HandoffError::expired:
        return tr2(QStringLiteral("The code on the screen has expired. Show a new one and scan it again."),
                   QStringLiteral("Ekrandaki kodun süresi doldu. Yeni kod gösterip yeniden okutun."));
    case HandoffError::alreadySent:
        return tr2(QStringLiteral("Something was already sent to this code. Show a new code on the screen."),
                   QStringLiteral("Bu koda zaten gönderim yapıldı. Ekranda yeni kod gösterin."));
    case HandoffError::tooBig:
        return tr2(QStringLiteral("What you ticked is too big to send at once. Untick some accounts or the Home Media servers."),
                   QStringLiteral("Seçilenler bir seferde gönderilemeyecek kadar büyük. Bazı hesapların ya da Ev Ağı sunucularının işaretini kaldırın."));
    case HandoffError::network:
        return tr2(QStringLiteral("Couldn't reach Vexo Player's server. Check the internet connection and try again."),
                   QStringLiteral("Vexo Player sunucusuna ulaşılamadı. İnternet bağlantısını kontrol edip yeniden deneyin."));
    case HandoffError::rateLimited:
        return tr2(QStringLiteral("Too many tries. Wait a few minutes and try again."),
                   QStringLiteral("Çok fazla deneme yapıldı. Birkaç dakika bekleyip yeniden deneyin."));
    // Takes in the server error and whatever has no text of its own, so a new HandoffError still
    // shows a message.
    default:
        return tr2(QStringLiteral("Something went wrong on the server. Try again."), QStringLiteral("Sunucuda bir sorun oluştu. Yeniden deneyin."));
    }
}

// A playlist account shows its host only. The others show the user name with the host, or the name
// alone when the address yields no host.
QString SendToTvScreen::accountSubtitle(const Profile &profile) {
    if (profile.kind() == ProfileKind::m3u)
        return QStringLiteral("M3U • ") + hostOf(profile.playlistUrl());
    const QString host = hostOf(profile.base());
    return host.isEmpty() ? profile.username() : profile.username() + QStringLiteral(" • ") + host;
}

// A missing error reads as a server error. The text and both flags are set before setStep(),
// because that sends changed() and the page reads them then.
void SendToTvScreen::fail(std::optional<HandoffError> error, bool canRetry, bool canEdit) {
    m_error = errorTextOf(error.value_or(HandoffError::server));
    m_canRetry = canRetry;
    m_canEdit = canEdit;
    setStep(Step::failed);
}

// Without a way to ask, the answer is false, which sendNow treats like differing codes: nothing is
// sent.
QCoro::Task<bool> SendToTvScreen::askSameCode() {
    if (!m_s.askSameCode)
        co_return false;
    const bool tv = toTv();
    const QString title = tv ? tr2(QStringLiteral("Does the TV show the same security code?"),
                                   QStringLiteral("TV aynı güvenlik kodunu gösteriyor mu?"))
                             : tr2(QStringLiteral("Does the other device show the same security code?"),
                                   QStringLiteral("Diğer cihaz aynı güvenlik kodunu gösteriyor mu?"));
    const QString message =
        m_keyCode + QStringLiteral("\n\n") +
        tr2(QStringLiteral("Nothing is sent until you say so. A different code means that someone between the two devices could read what you send."),
            QStringLiteral("Siz onaylayana kadar hiçbir şey gönderilmez. Farklı bir kod, iki cihaz arasındaki birinin gönderdiklerinizi okuyabileceği anlamına gelir."));
    co_return co_await m_s.askSameCode(title, message, tr2(QStringLiteral("Same code, send"), QStringLiteral("Kod aynı, gönder")),
                                       tr2(QStringLiteral("The codes differ"), QStringLiteral("Kodlar farklı")));
}

// Nothing goes to a receiver whose key the page cannot trust; only a new code helps.
void SendToTvScreen::refuse(const QString &text) {
    // The new number ends the work still waiting under the old one. With m_target gone, sendNow()
    // and tryAgain() return at once, so the way on is again() and a new code.
    ++m_generation;
    m_sealed.reset();
    m_target.reset();
    m_info.reset();
    m_keyCode.clear();
    m_codeConfirmed = false;
    m_error = text;
    m_canRetry = false;
    m_canEdit = false;
    setStep(Step::failed);
}

QCoro::Task<bool> SendToTvScreen::askPin(QString prompt) {
    // Without a PIN dialog the question counts as not passed.
    if (!m_s.askPin)
        co_return false;
    co_return co_await m_s.askPin(std::move(prompt));
}

// Plain calls for the page: the QCoro task starts at once and goes on after its handle is dropped.
void SendToTvScreen::submitCode() { submitCodeNow(); }
void SendToTvScreen::send() { sendNow(); }
void SendToTvScreen::setPin(bool on) { setPinNow(on); }

// Takes the target by value, as the caller's m_typedLink can be reset while the lookup runs. The
// key counts as coming from the link, so sendNow skips the comparison of security codes.
QCoro::Task<> SendToTvScreen::useNow(HandoffTarget target) {
    QPointer<SendToTvScreen> self(this);
    const int generation = ++m_generation;
    m_target = target;
    m_keyFromLink = true;
    m_keyCode.clear();
    m_codeConfirmed = false;
    m_error.reset();
    setStep(Step::loading);
    Lookup found = co_await lookUp(&client(), std::nullopt, target.sid);
    if (!self || !alive(generation))
        co_return;
    // The given key is the one sealed for; one that cannot be sealed for never leaves the page on
    // its spinner.
    if (!found.error && !validHandoffPub(target.pub))
        found.error = HandoffError::server;
    // Only a network error offers another try. An expired or used session stays that way, and the
    // user needs a new code.
    if (found.error) {
        fail(found.error, *found.error == HandoffError::network, false);
        co_return;
    }
    // The link commits to the receiver's key: a mailbox that names another one is swapping it.
    if (found.info->pub && *found.info->pub != target.pub) {
        // An answer without a key is accepted, since the link's key is the one used for sealing in
        // any case.
        logLine(QStringLiteral("handoff"), QStringLiteral("the mailbox named another key than the link"));
        refuse(tr2(QStringLiteral("The server gave a different key from the one in the QR code, so nothing was sent. Show a new code on the screen and scan it again."),
                   QStringLiteral("Sunucu, QR koddakinden farklı bir anahtar verdi; bu yüzden hiçbir şey gönderilmedi. Ekranda yeni kod gösterip yeniden okutun.")));
        co_return;
    }
    m_info = found.info;
    setStep(Step::form);
}

QCoro::Task<> SendToTvScreen::submitCodeNow() {
    if (m_typedLink) {
        Q_EMIT codeFocusDropped();
        co_await useNow(*m_typedLink);
        co_return;
    }
    const QString code = DeviceCode::normalize(m_code);
    // A malformed code is turned down without a request to the mailbox; the step stays at the code
    // entry and the field gets the focus back.
    if (!HandoffCode::isValid(code)) {
        m_error = tr2(QStringLiteral("Enter the 8-character code shown under the QR code."),
                      QStringLiteral("QR kodun altındaki 8 karakterlik kodu girin."));
        Q_EMIT changed();
        Q_EMIT codeFocusRequested();
        co_return;
    }
    Q_EMIT codeFocusDropped();
    QPointer<SendToTvScreen> self(this);
    const int generation = ++m_generation;
    m_error.reset();
    setStep(Step::loading);
    Lookup found = co_await lookUp(&client(), code, std::nullopt);
    // The screen may have been destroyed or the attempt replaced during the wait. self has to be
    // tested first, because alive() is a call on the screen.
    if (!self || !alive(generation))
        co_return;
    // The key code comes with the form: the user compares it before anything is sealed.
    QString keyCode;
    if (!found.error) {
        try {
            // A failure here leaves keyCode empty, which becomes a server error below. The form is
            // not reached without a code to compare.
            keyCode = co_await handoffKeyCodeOffThread(b64uDecode(*found.info->pub));
        } catch (...) {
        }
        if (!self || !alive(generation))
            co_return;
        if (keyCode.isEmpty())
            found.error = HandoffError::server;
    }
    if (found.error) {
        // A wrong code leads back to the entry with the typed text kept, not to the failed step.
        // The mailbox's "expired" gets its own wording here, since for a typed code it may just as
        // well be a typing error.
        m_error = *found.error == HandoffError::expired
                      ? tr2(QStringLiteral("No device is waiting with this code. Check it, or show a new code on the screen."),
                            QStringLiteral("Bu kodla bekleyen bir cihaz yok. Kodu kontrol edin ya da ekranda yeni kod gösterin."))
                      : errorTextOf(*found.error);
        setStep(Step::connect);
        co_return;
    }
    // lookUp() let the typed code through only with a valid session id and key, so both can be
    // dereferenced. As the key came from the mailbox, m_keyFromLink is false and sendNow asks for
    // the comparison.
    m_target = HandoffTarget{*found.info->sid, *found.info->pub};
    m_info = found.info;
    m_keyCode = keyCode;
    m_keyFromLink = false;
    m_codeConfirmed = false;
    setStep(Step::form);
}

// Asks the needed questions first, then builds, seals and posts. A retry for the same session
// posts the blob sealed before and skips both the questions and the build, so the delivery code
// stays the same.
QCoro::Task<> SendToTvScreen::sendNow() {
    if (!m_target || m_closed)
        co_return;
    QPointer<SendToTvScreen> self(this);
    const HandoffTarget target = *m_target;
    const bool reuse = m_sealed && m_sealed->sid == target.sid;
    if (!reuse) {
        if (!somethingChosen())
            co_return;
        // A key from the mailbox is sealed for only once the user saw the receiver show its code.
        if (!m_keyFromLink && !m_codeConfirmed) {
            if (m_keyCode.isEmpty())
                co_return;
            const bool same = co_await askSameCode();
            // No generation is taken until the questions are answered, so the target is compared
            // instead: if again() or a new code replaced it while the dialog was open, the answer
            // belongs to another receiver and is dropped.
            if (!self || m_closed || m_target != target)
                co_return;
            if (!same) {
                refuse(tr2(QStringLiteral("The security codes differ, so nothing was sent. Show a new code on the screen and try again."),
                           QStringLiteral("Güvenlik kodları farklı olduğu için hiçbir şey gönderilmedi. Ekranda yeni kod gösterip yeniden deneyin.")));
                co_return;
            }
            m_codeConfirmed = true;
        }
        // Asked once per receiver: the confirmation lasts until again(), so a second try after
        // editing the choice does not ask anew.
        if (secretsChosen() && pinSet() && !m_pinConfirmed) {
            const bool ok = co_await askPin(tr2(QStringLiteral("Enter the adult content PIN to send the accounts with their passwords."),
                                                QStringLiteral("Hesapları şifreleriyle göndermek için yetişkin içerik PIN'ini girin.")));
            if (!self || m_closed || !ok || m_target != target)
                co_return;
            m_pinConfirmed = true;
        }
    }
    // Taken only now, so cancelling a question leaves the form as it was.
    const int generation = ++m_generation;
    m_error.reset();
    setStep(Step::sending);
    std::optional<HandoffError> error;
    bool unexpected = false;
    QString blob;
    QString delivery;
    try {
        if (reuse) {
            blob = m_sealed->blob;
            delivery = m_sealed->deliveryCode;
        } else {
            QList<Profile> chosen;
            for (const Profile &p : profiles())
                if (!m_accounts || m_accounts->contains(p.id()))
                    chosen << p;
            HandoffSources sources;
            sources.settings = m_s.settings;
            sources.adult = m_s.adult;
            sources.media = m_s.media;
            const std::optional<Profile> active = m_s.active ? m_s.active() : std::nullopt;
            HandoffPayload payload = co_await buildHandoffPayload(chosen, active, m_sendPin, std::nullopt, m_sendServers,
                                                                  m_sendSettings, target.sid, sources);
            if (!self || !alive(generation))
                co_return;
            blob = sealHandoff(payload.encode(), b64uDecode(target.pub), &delivery);
            // Thrown inside the try so that the size limit ends in the same handling as an error
            // from the mailbox. m_sealed is not set yet, and no oversized blob is kept.
            if (blob.size() > kHandoffBlobMaxChars)
                throw HandoffException(HandoffError::tooBig);
            // Kept before posting: if the post fails, tryAgain() can send this very blob again.
            m_sealed = Sealed{blob, target.sid, delivery};
        }
        co_await client().send(blob, target.sid);
    } catch (const HandoffException &e) {
        error = e.error();
    } catch (const std::exception &) {
        unexpected = true;
    }
    if (!self || !alive(generation))
        co_return;
    if (unexpected) {
        // A key that does not decode, a build or a seal that failed: no spinner left behind.
        logLine(QStringLiteral("handoff"), QStringLiteral("sending failed before the mailbox answered"));
        fail(HandoffError::server, false, false);
        co_return;
    }
    // On a retry, alreadySent counts as success. If the first post arrived but its answer was
    // lost, the page showed a network error; the second post of the same blob then meets
    // alreadySent, and the delivery code still matches what arrived. On a first post the same
    // error means that something else was sent, and it fails.
    if (!error || (reuse && *error == HandoffError::alreadySent)) {
        m_sentCode = delivery;
        sent(generation, target);
        co_return;
    }
    // The mailbox can also find the blob too big. It must go then, or the next sendNow() would
    // reuse it and ignore the accounts the user has unticked since.
    if (*error == HandoffError::tooBig)
        m_sealed.reset();
    // Retry is offered for errors that may pass with time; editing only for a size that the user
    // can reduce.
    fail(error, *error == HandoffError::network || *error == HandoffError::rateLimited || *error == HandoffError::server,
         *error == HandoffError::tooBig);
}

void SendToTvScreen::sent(int generation, HandoffTarget target) {
    setStep(Step::sent);
    // Stops a timer left from an earlier sending before arming one for this generation.
    stopPoll();
    armPoll(generation, std::move(target));
}

// Every tick arms the next one first, then polls; a tick that finds a poll running skips it.
void SendToTvScreen::armPoll(int generation, HandoffTarget target) {
    QPointer<SendToTvScreen> self(this);
    m_poll->start(pollEvery, [self, generation, target] {
        // A tick of an older generation returns before arming the next one, which ends its chain.
        if (!self || !self->alive(generation))
            return;
        self->armPoll(generation, target);
        self->follow(generation, target);
    });
}

bool SendToTvScreen::pollRunning() const { return m_poll->isActive(); }

void SendToTvScreen::stopPoll() { m_poll->stop(); }

// One status request. m_polling keeps a slow request from overlapping with the next tick's.
QCoro::Task<> SendToTvScreen::follow(int generation, HandoffTarget target) {
    if (m_polling || !alive(generation))
        co_return;
    QPointer<SendToTvScreen> self(this);
    m_polling = true;
    std::optional<HandoffStatus> status;
    std::optional<HandoffError> error;
    try {
        status = co_await client().status(target.sid);
    } catch (const HandoffException &e) {
        error = e.error();
    } catch (const std::exception &) {
        error = HandoffError::server;
    }
    if (!self)
        co_return;
    // Cleared before the generation is tested: an outdated request must free the flag too, or a
    // later sending would never be polled.
    m_polling = false;
    if (!alive(generation))
        co_return;
    // Any other status, and errors other than expired, change nothing: the timer is already armed,
    // and the next tick asks again.
    if (status && (status->received() || status->failed())) {
        stopPoll();
        if (status->received()) {
            setStep(Step::received);
        } else {
            m_error = tr2(QStringLiteral("The device refused it, or couldn't read it."), QStringLiteral("Cihaz kabul etmedi ya da okuyamadı."));
            m_canRetry = false;
            m_canEdit = false;
            setStep(Step::failed);
        }
    } else if (error && *error == HandoffError::expired) {
        stopPoll();
        fail(HandoffError::expired, false, false);
    }
}

QCoro::Task<> SendToTvScreen::setPinNow(bool on) {
    // Adding the PIN needs no question at this point, as sendNow asks for it before secrets leave.
    // Leaving it out needs the PIN once, if one is set.
    if (on || !pinSet() || m_pinConfirmed) {
        m_sendPin = on;
        Q_EMIT changed();
        co_return;
    }
    QPointer<SendToTvScreen> self(this);
    const bool ok = co_await askPin(tr2(QStringLiteral("Enter the adult content PIN to send without it."),
                                        QStringLiteral("PIN olmadan göndermek için yetişkin içerik PIN'ini girin.")));
    if (!self || m_closed)
        co_return;
    if (ok) {
        m_pinConfirmed = true;
        m_sendPin = false;
    }
    // Sent after a wrong or cancelled PIN as well, so that the switch on the page goes back to the
    // unchanged m_sendPin.
    Q_EMIT changed();
}

void SendToTvScreen::tryAgain() {
    if (!m_target)
        return;
    // Without m_info the lookup itself had failed and is repeated. Otherwise the receiver is known
    // and only the sending is tried again.
    if (!m_info)
        useNow(*m_target);
    else
        sendNow();
}

// Offered after tooBig, where sendNow dropped the sealed blob, so the next send builds a new one
// from the changed ticks. The receiver and the confirmations given for it still stand.
void SendToTvScreen::changeWhatToSend() {
    m_canEdit = false;
    m_error.reset();
    setStep(Step::form);
}

// Forgets the receiver and all that was confirmed for it, so a new receiver needs its own code
// comparison and PIN. The ticked accounts and the switches stay as the user left them.
void SendToTvScreen::again() {
    ++m_generation;
    stopPoll();
    m_sealed.reset();
    m_pinConfirmed = false;
    m_codeConfirmed = false;
    m_keyCode.clear();
    m_keyFromLink = false;
    m_typedLink.reset();
    m_sentCode.clear();
    m_target.reset();
    m_info.reset();
    m_error.reset();
    m_code.clear();
    setStep(Step::connect);
}

void SendToTvScreen::close() {
    if (m_closed)
        return;
    // Final: open() and sendNow() do nothing afterwards. The new generation makes waiting lookups,
    // sends and polls stop when they resume, and the sealed blob is not kept past this point.
    m_closed = true;
    ++m_generation;
    stopPoll();
    m_sealed.reset();
    for (const QMetaObject::Connection &c : m_links)
        disconnect(c);
    m_links.clear();
}

}  // namespace vexo
