/*
 * Builds the rows of a channel's guide sheet and flips reminders from it. Rows are made afresh on
 * each read from the stored programmes, the clock and the user's reminders, so a change shows once
 * rowsChanged makes QML read them again. A tap goes through toggle(), which checks the index, to
 * the coroutine run(), which awaits the reminder call, signals the rows and then toasts. The
 * reminder call and the store are replaceable functions that the constructor fills with defaults,
 * while mounted stays empty unless the owner sets it.
 */
#include "ui/player/player_guide_model.h"

#include "core/clock.h"
#include "core/log.h"
#include "features/follow_service.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "ui/widgets/feedback.h"

#include <QGuiApplication>

namespace vexo {

namespace {

const AppLocalizations &l10n() { return UiLanguage::instance()->l10n(); }
QString tx(const char *en, const char *tr) { return isTurkish(l10n()) ? QString::fromUtf8(tr) : QString::fromUtf8(en); }

}  // namespace

PlayerGuideModel::PlayerGuideModel(ChannelPtr channel, std::vector<EpgProgram> programs, QObject *parent)
    : QObject(parent), m_channel(std::move(channel)), m_programs(std::move(programs)) {
    toggleReminder = [](ChannelPtr c, EpgProgram p) -> QCoro::Task<bool> {
        FollowService *f = FollowService::instance();
        // Thrown inside the coroutine, this surfaces at the co_await in run() and ends as the
        // error toast.
        if (!f)
            throw std::logic_error("no follow service");
        co_return co_await f->toggleReminder(std::move(c), std::move(p));
    };
    store = [] { return AppState::instance() ? AppState::instance()->user() : nullptr; };
}

// run() keeps its own reference to the flag, so it can still read it after the model is gone.
PlayerGuideModel::~PlayerGuideModel() { *m_alive = false; }

QString PlayerGuideModel::title() const { return guideTitle(m_channel ? m_channel->name : QString(), isTurkish(l10n())); }

QString PlayerGuideModel::emptyText() const {
    return tx("No upcoming program info for this channel.", "Bu kanal için ileriye dönük program bilgisi yok.");
}

QString PlayerGuideModel::bellTip() const { return tx("Notify me when it starts", "Başlayınca haber ver"); }
QString PlayerGuideModel::nowText() const { return tx("Now", "Şimdi"); }

QVariantList PlayerGuideModel::rows() const {
    const QSet<qint64> reminded = reminderStarts(store ? store() : nullptr, m_channel ? m_channel->key : QString());
    QVariantList out;
    for (const GuideRow &r : guideRows(m_programs, Clock::now(), reminded, l10n()))
        out << QVariantMap{{QStringLiteral("time"), r.time},
                           {QStringLiteral("title"), r.title},
                           {QStringLiteral("subtitle"), r.subtitle},
                           {QStringLiteral("started"), r.started},
                           {QStringLiteral("reminded"), r.reminded}};
    return out;
}

int PlayerGuideModel::timeWidth() const {
    QStringList times;
    // Only the time text is measured, so an empty reminder set will do.
    for (const GuideRow &r : guideRows(m_programs, Clock::now(), {}, l10n()))
        times << r.time;
    return guideTimeColumnWidth(times, guideTimeFont(QGuiApplication::font()));
}

void PlayerGuideModel::toggle(int row) {
    if (row >= 0 && row < int(m_programs.size()))
        run(row);
}

QCoro::Task<> PlayerGuideModel::run(int row) {
    // The model may be destroyed while the reminder call is suspended, so what is needed
    // afterwards is copied to locals first; past the co_await the model is touched only if alive
    // still holds true.
    std::shared_ptr<bool> alive = m_alive;
    const std::function<bool()> isMounted = mounted;
    const EpgProgram program = m_programs[size_t(row)];
    bool set = false;
    bool failed = false;
    try {
        set = co_await toggleReminder(m_channel, program);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("player"), QStringLiteral("reminder: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (*alive)
        Q_EMIT rowsChanged();
    // With no mounted function set, the screen counts as still there.
    if (isMounted && !isMounted())
        co_return;
    if (failed)
        toast(tx("Something went wrong. Please try again.", "Bir şeyler ters gitti. Lütfen yeniden deneyin."), true);
    else if (set)
        toast(tx("We'll let you know when the program starts", "Program başlarken haber vereceğiz"));
    else
        toast(tx("Reminder removed", "Hatırlatma kaldırıldı"));
}

}  // namespace vexo
