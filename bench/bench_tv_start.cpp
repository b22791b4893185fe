// vexo-bench tv-start [--runs N] [--data DIR] [--provider LISTS [--cold]]: milliseconds from starting the
// program to the first frame the root view draws, for the TV interface and, measured the same
// way, the desktop one. Each run is a new process over a fresh data folder (or a copy of DIR);
// with --provider, the big provider's list folder LISTS (vexo-gen) is saved first as an account
// whose saved list is the catalog, its secrets in a private keyring the runs share, and a run
// ends at the first frame whose home shows items of that account (a title of the catalog drawn),
// not at the empty home before the catalog is there; the runs are starts after the first, with
// the catalog's snapshot the first one left (--cold: without it, each run builds the catalog from
// the lists). Prints the best and the median. Needs a display.
// vexo-bench tv-start --child tv|desktop [--items]: one such start (what the runs spawn).
// vexo-bench tv-setup-save LISTS [--runs N]: the big provider's lists (vexo-gen) served by the
// provider stand-in on 127.0.0.1; a new account of it typed into the TV's account form and into the
// desktop editor, each in a new process over a fresh data folder and a private keyring:
// milliseconds from Save ("Connect and save" on the desktop) to the first frame swapped with the
// home back on top showing the new account (its welcome gone); best and median of each.
#include "bench_registry.h"

#include "data/stores/profile.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "main_window.h"
#include "platform/host_link.h"
#include "plugins/secure_storage_plugin.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/private_keyring.h"
#include "tv/setup/tv_setup_screen.h"
#include "tv/shell/tv_root_model.h"
#include "ui/accounts/profile_edit_model.h"
#include "ui/desktop_root_model.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QQuickItem *rootView(QQuickWindow *w) {
    for (QQuickItem *i : w->contentItem()->childItems())
        if (i->property("title").isValid())
            return i;
    return nullptr;
}

qint64 epochMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The texts of the visible items below `item`.
void shownTexts(QQuickItem *item, QStringList &out) {
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && text.typeId() == QMetaType::QString && !text.toString().isEmpty())
        out << text.toString();
    for (QQuickItem *c : item->childItems())
        shownTexts(c, out);
}

// Names and titles of the catalog's items, the texts a home's rows show.
QSet<QString> itemTexts(const vexo::Catalog &c) {
    QSet<QString> out;
    for (const auto &ch : c.channels())
        out.insert(ch->name);
    for (const auto &m : c.movies()) {
        out.insert(m->name);
        out.insert(m->title);
    }
    for (const auto &s : c.series()) {
        out.insert(s->name);
        out.insert(s->title);
    }
    out.remove(QString());
    return out;
}

int child(bool tv, bool items) {
    vexo::host::HostApp host;
    host.setUp();
    QString error;
    if (!host.startApp(tv ? vexo::host::HostApp::Interface::Tv : vexo::host::HostApp::Interface::Desktop, &error,
                       QCoreApplication::applicationDirPath() + QStringLiteral("/libApp.so"))) {
        std::fprintf(stderr, "tv-start: %s\n", qPrintable(error));
        return 1;
    }
    QQuickWindow *w = host.window();
    w->resize(1280, 720);
    w->show();
    bool drawn = false;
    qint64 drawnAt = 0;
    // With an account, frames count once the catalog is there. A frame's texts are taken when the
    // scene is synchronised into it (the UI thread waits then) and its time when it swaps, both on
    // the render thread: the swaps the UI thread hears of come queued, so a frame rendered while it
    // was busy would be heard of only after the rows changed, and be taken for a frame that shows
    // them. Animators draw frames of their own without a sync; they show what the last sync gave.
    // The catalog's names are gathered on a thread of their own and the kept frames looked at once
    // they are there, in order, so that neither the look nor the gathering (a set of every name of
    // a big catalog) holds up the window's next frames.
    struct Seen {
        qint64 at;
        QStringList texts;
        vexo::CatalogPtr catalog;
    };
    std::mutex seenLock;
    std::vector<Seen> seen;  // under seenLock
    std::optional<Seen> synced;  // render thread only: the last sync's, until its frame swaps
    std::atomic<bool> measured{false};
    QObject::connect(w, &QQuickWindow::beforeSynchronizing, w, [&] {
        if (measured || !rootView(w))
            return;
        Seen f{0, {}, nullptr};
        if (items) {
            f.catalog = vexo::AppState::instance()->catalog();
            if (!f.catalog)
                return;
            shownTexts(w->contentItem(), f.texts);
        }
        synced = std::move(f);
    }, Qt::DirectConnection);
    QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] {
        if (!synced)
            return;
        synced->at = epochMs();
        const std::lock_guard<std::mutex> hold(seenLock);
        seen.push_back(std::move(*synced));
        synced.reset();
    }, Qt::DirectConnection);
    size_t looked = 0;  // frames of `seen` looked at
    vexo::CatalogPtr namesOf;
    std::future<QSet<QString>> gathering;
    std::optional<QSet<QString>> names;
    // Looks at the kept frames whose catalog's names are gathered; starts the next gathering.
    auto lookAtFrames = [&] {
        const std::lock_guard<std::mutex> hold(seenLock);
        while (!drawn && looked < seen.size()) {
            const Seen &f = seen[looked];
            if (!items) {
                drawn = true;
                drawnAt = f.at;
                measured = true;
                break;
            }
            if (namesOf != f.catalog) {
                if (!gathering.valid()) {
                    namesOf = f.catalog;
                    names.reset();
                    gathering = std::async(std::launch::async, [c = f.catalog] { return itemTexts(*c); });
                }
                return;
            }
            if (!names) {
                if (gathering.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                    return;
                names = gathering.get();
            }
            if (std::any_of(f.texts.begin(), f.texts.end(), [&](const QString &t) { return names->contains(t); })) {
                drawn = true;
                drawnAt = f.at;
            }
            ++looked;
        }
        measured = drawn;
    };
    QDeadlineTimer deadline(90000);
    while (!drawn && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        lookAtFrames();
    }
    if (drawn)
        std::printf("FRAME %lld\n", static_cast<long long>(drawnAt));
    else {
        // What the window showed instead, to tell a slow start from one that never shows items.
        QStringList texts;
        shownTexts(w->contentItem(), texts);
        std::fprintf(stderr, "tv-start: no frame with the account's items; catalog %s; shown: %s\n",
                     vexo::AppState::instance()->catalog() ? "loaded" : "not loaded",
                     qPrintable(texts.mid(0, 60).join(QStringLiteral(" | "))));
        std::printf("NOFRAME\n");
    }
    std::fflush(stdout);
    // VEXO_BENCH_SHOT=PREFIX keeps a picture of the window as it was measured, to look at
    // (PREFIX-tv.png, PREFIX-desktop.png).
    if (drawn && qEnvironmentVariableIsSet("VEXO_BENCH_SHOT"))
        w->grabWindow().save(qEnvironmentVariable("VEXO_BENCH_SHOT") + (tv ? QStringLiteral("-tv.png") : QStringLiteral("-desktop.png")));
    std::fflush(stdout);
    // A start that prepares the others waits for what the program keeps for the next start.
    if (const QString keep = qEnvironmentVariable("VEXO_BENCH_KEEP_UNTIL"); drawn && !keep.isEmpty()) {
        QDeadlineTimer wait(180000);
        while (!QFileInfo::exists(keep) && !wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The measurement is over: no teardown.
    std::quick_exit(drawn ? 0 : 1);
}

bool copyTree(const QString &from, const QString &to) {
    QDir src(from);
    if (!src.exists())
        return false;
    QDir().mkpath(to);
    for (const QFileInfo &fi : src.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        // Links to the big lists stay links: a copy per run would measure the disk.
        const bool ok = fi.isSymLink()  ? QFile::link(fi.symLinkTarget(), target)
                        : fi.isDir()    ? copyTree(fi.filePath(), target)
                                        : QFile::copy(fi.filePath(), target);
        if (!ok)
            return false;
    }
    return true;
}

bool spinUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Saves the list folder `lists` as the one account of a data folder `to`: the profile in the
// keyring this process uses, its saved list linked into its catalog folder, no refresh on open
// (nothing leaves for the stand-in address). False with the reason on stderr.
bool seedProvider(const QString &lists, const QString &to, QString *catalogFolder) {
    if (!QFileInfo::exists(lists + QStringLiteral("/get_vod_streams.json"))) {
        std::fprintf(stderr, "tv-start: %s holds no provider lists\n", qPrintable(lists));
        return false;
    }
    qputenv("VEXO_DATA_DIR", to.toLocal8Bit());
    // The secure store as the program serves it (its own keyring service name), on this process.
    static vexo::abi::Messenger messenger;
    static vexo::host::SecureStoragePlugin plugin;
    plugin.serve(&messenger);
    vexo::HostLink::attachMessenger(&messenger);
    vexo::AppState *state = vexo::AppState::instance();
    bool done = false;
    bool saved = false;
    [](vexo::AppState *state, bool *done, bool *saved) -> QCoro::Task<> {
        co_await state->init();
        const vexo::Profile profile(QStringLiteral("pbench"), QStringLiteral("Bench"),
                                    QStringLiteral("http://127.0.0.1:9"), QStringLiteral("user"),
                                    QStringLiteral("pass"), vexo::ProfileKind::xtream);
        const vexo::SecureStoreWrite written = co_await state->profiles().upsert(profile);
        if (!written) {
            state->settings().setAutoRefreshOnOpen(false);
            state->settings().setLastProfileId(profile.id());
            co_await state->settings().flush();
            *saved = true;
        }
        *done = true;
    }(state, &done, &saved);
    if (!spinUntil([&] { return done; }, 60000) || !saved) {
        std::fprintf(stderr, "tv-start: the account was not saved\n");
        return false;
    }
    const QString folder = state->catalogDir(QStringLiteral("pbench"));
    *catalogFolder = folder;
    QDir().mkpath(folder);
    for (const QString &name : QDir(lists).entryList(QDir::Files))
        if (!QFile::link(QDir(lists).absoluteFilePath(name), folder + QLatin1Char('/') + name))
            return false;
    return true;
}

// `keepUntil`: the run goes on in `seed` itself, not a copy, until that file exists.
qint64 oneRun(bool tv, const QString &seed, bool items, const QString &keepUntil = QString()) {
    QTemporaryDir data;
    if (keepUntil.isEmpty() && !seed.isEmpty() && !copyTree(seed, data.path()))
        return -1;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEXO_DATA_DIR"), keepUntil.isEmpty() ? data.path() : seed);
    if (!keepUntil.isEmpty())
        env.insert(QStringLiteral("VEXO_BENCH_KEEP_UNTIL"), keepUntil);
    if (tv)
        env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("tv-start"), QStringLiteral("--child"), tv ? QStringLiteral("tv") : QStringLiteral("desktop")};
    if (items)
        args << QStringLiteral("--items");
    const qint64 started = epochMs();
    p.start(QCoreApplication::applicationFilePath(), args);
    qint64 ms = -1;
    QByteArray out;
    QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired() && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(5);
        out += p.readAllStandardOutput();
        if (out.contains("NOFRAME"))
            break;
        // "FRAME <ms since the epoch>" when the frame swapped.
        if (const qsizetype at = out.indexOf("FRAME "); keepUntil.isEmpty() && at >= 0 && out.indexOf('\n', at) > at) {
            const QByteArray stamp = out.mid(at + 6, out.indexOf('\n', at) - at - 6);
            ms = stamp.toLongLong() - started;
            break;
        }
    }
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(10000))
        p.kill();
    p.waitForFinished(5000);
    return ms;
}

int tvStart(int argc, char **argv) {
    int runs = 5;
    bool cold = false;
    QString seed, lists;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child") == 0 && i + 1 < argc) {
            bool items = false;
            for (int k = i + 2; k < argc; ++k)
                items = items || std::strcmp(argv[k], "--items") == 0;
            return child(std::strcmp(argv[i + 1], "tv") == 0, items);
        }
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            seed = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--provider") == 0 && i + 1 < argc)
            lists = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--cold") == 0)
            cold = true;
    }
    // The runs inherit this process's session bus, so they read the account from the same keyring.
    vexo::test::PrivateKeyring keyring;
    QTemporaryDir seeded;
    if (!lists.isEmpty()) {
        QString error;
        if (!keyring.start(&error)) {
            std::fprintf(stderr, "tv-start: no keyring: %s\n", qPrintable(error));
            return 1;
        }
        keyring.useInThisProcess();
        if (!seed.isEmpty() && !copyTree(seed, seeded.path()))
            return 1;
        QString folder;
        if (!seedProvider(QFileInfo(lists).absoluteFilePath(), seeded.path(), &folder))
            return 1;
        seed = seeded.path();
        // Unless --cold, one start beforehand leaves what a start keeps for the next one (the
        // built catalog's snapshot), so that the runs are the starts after the first.
        // That start runs on a copy, and only the snapshot is taken from it: the runs see nothing
        // else of a start before theirs.
        if (!cold) {
            QTemporaryDir warm;
            const QString made = warm.path() + QLatin1Char('/') + QDir(seed).relativeFilePath(folder) +
                                 QStringLiteral("/catalog.snapshot");
            if (!copyTree(seed, warm.path()))
                return 1;
            oneRun(false, warm.path(), true, made);
            if (!QFile::copy(made, folder + QStringLiteral("/catalog.snapshot"))) {
                std::fprintf(stderr, "tv-start: the first start left no snapshot of the catalog\n");
                return 1;
            }
        }
    }
    for (const bool tv : {true, false}) {
        std::vector<qint64> times;
        for (int r = 0; r < runs; ++r) {
            const qint64 ms = oneRun(tv, seed, !lists.isEmpty());
            if (ms < 0) {
                std::fprintf(stderr, "tv-start: the %s root drew no frame\n", tv ? "TV" : "desktop");
                return 1;
            }
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        std::printf("{\"kind\":\"%s-start\",\"runs\":%d,\"best_ms\":%lld,\"median_ms\":%lld,\"seeded\":%s%s}\n",
                    tv ? "tv" : "desktop", runs, static_cast<long long>(times.front()),
                    static_cast<long long>(times[times.size() / 2]), seed.isEmpty() ? "false" : "true",
                    lists.isEmpty() ? "" : cold ? ",\"snapshot\":false" : ",\"snapshot\":true");
        std::fflush(stdout);
    }
    return 0;
}

QQuickItem *findShown(QQuickItem *item, const QString &name) {
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *hit = findShown(child, name))
            return hit;
    return nullptr;
}

void sendKey(QWindow *w, int key) {
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QGuiApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QGuiApplication::sendEvent(w, &release);
}

void click(QQuickWindow *w, QQuickItem *item) {
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &release);
}

// One save in a new process: the form filled with the account of the stand-in, then Save; prints
// "SAVED <ms>" and removes the account from the keyring again for the next run.
int saveChild(bool tv, const QString &url, const QString &user, const QString &pass) {
    vexo::host::HostApp host;
    host.setUp();
    QString error;
    if (!host.startApp(tv ? vexo::host::HostApp::Interface::Tv : vexo::host::HostApp::Interface::Desktop, &error,
                       QCoreApplication::applicationDirPath() + QStringLiteral("/libApp.so"))) {
        std::fprintf(stderr, "tv-setup-save: %s\n", qPrintable(error));
        return 1;
    }
    QQuickWindow *w = host.window();
    w->resize(1280, 720);
    w->show();
    int swaps = 0;
    QObject::connect(w, &QQuickWindow::frameSwapped, w, [&] { ++swaps; }, Qt::DirectConnection);
    const auto find = [&](const char *name) { return findShown(w->contentItem(), QString::fromLatin1(name)); };
    const auto fail = [](const char *why) {
        std::fprintf(stderr, "tv-setup-save: %s\n", why);
        std::fflush(stderr);
        std::quick_exit(1);
        return 1;
    };
    // The first run's question about usage data: "Don't Allow".
    if (!spinUntil([&] { return find(tv ? "tvAnalyticsWelcome" : "analyticsConsentDeny") || find(tv ? "tvHomeScreen" : "homeWelcome"); }, 60000))
        return fail("no first page");
    if (tv && find("tvAnalyticsWelcome")) {
        sendKey(w, Qt::Key_Right);
        sendKey(w, Qt::Key_Return);
    } else if (!tv && find("analyticsConsentDeny")) {
        spinUntil([&] { return swaps > 2; }, 5000);
        click(w, find("analyticsConsentDeny"));
    }
    vexo::Navigator *nav = tv ? vexo::TvRootModel::instance()->navigator() : vexo::DesktopRootModel::instance()->navigator();
    const char *home = tv ? "tvHomeScreen" : "homeWelcome";
    if (!spinUntil([&] { return find(home) != nullptr; }, 60000))
        return fail("no home");
    const int depth = nav->depth();
    QObject *form = nullptr;
    if (tv) {
        [](QQuickItem *context) -> QCoro::Task<> { co_await vexo::tvOpenSetup(context); }(find("tvHomeScreen"));
        if (!spinUntil([&] {
                QQuickItem *page = find("tvSetupScreen");
                form = page ? page->property("model").value<QObject *>() : nullptr;
                return form && nav->currentRoute()->status() == vexo::NavRoute::Status::completed;
            }, 30000))
            return fail("the TV form did not open");
    } else {
        spinUntil([&] { return find("emptyStatePrimary") != nullptr; }, 10000);
        const QDeadlineTimer still(500);
        while (!still.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        click(w, find("emptyStatePrimary"));
        if (!spinUntil([&] {
                QQuickItem *page = find("profileEditScreen");
                form = page ? page->property("formModel").value<QObject *>() : nullptr;
                return form && nav->currentRoute()->status() == vexo::NavRoute::Status::completed;
            }, 30000))
            return fail("the desktop editor did not open");
    }
    form->setProperty("url", url);
    form->setProperty("user", user);
    form->setProperty("pass", pass);
    const QDeadlineTimer still(300);
    while (!still.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(form, "save");
    int poppedAt = -1;
    if (!spinUntil([&] {
            // The home of the new account: its welcome (no account) gone.
            if (poppedAt < 0 && nav->depth() == depth && !find(tv ? "tvSetupScreen" : "profileEditScreen") &&
                (tv ? find("tvHomeScreen") && !find("tvHomeAddAccount") : !find("homeWelcome") && find("catalogLoading"))) {
                poppedAt = swaps;
                w->update();
            }
            return poppedAt >= 0 && swaps > poppedAt;
        }, 120000))
        return fail("the form never gave way to the home");
    const qint64 ms = clock.elapsed();
    vexo::AppState *state = vexo::AppState::instance();
    const QList<vexo::Profile> saved = state->profiles().profiles();
    if (saved.isEmpty())
        return fail("nothing saved");
    int left = saved.size();
    for (const vexo::Profile &p : saved)
        [](vexo::AppState *s, QString id, int *left) -> QCoro::Task<> {
            co_await s->profiles().remove(id);
            --*left;
        }(state, p.id(), &left);
    spinUntil([&] { return left == 0; }, 20000);
    std::printf("SAVED %lld\n", static_cast<long long>(ms));
    std::fflush(stdout);
    std::quick_exit(0);
}

int tvSetupSave(int argc, char **argv) {
    if (argc >= 5 && std::strcmp(argv[0], "--child") == 0)
        return saveChild(std::strcmp(argv[1], "tv") == 0, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]));
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-bench tv-setup-save LISTS [--runs N]\n");
        return 2;
    }
    const QString lists = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    vexo::test::PrivateKeyring keyring;
    QString error;
    if (!keyring.start(&error)) {
        std::fprintf(stderr, "tv-setup-save: no keyring: %s\n", qPrintable(error));
        return 1;
    }
    keyring.useInThisProcess();
    vexo::test::ProviderFixture provider;
    for (const char *action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                               "get_series_categories", "get_series"}) {
        QFile f(lists + QLatin1Char('/') + QString::fromLatin1(action) + QStringLiteral(".json"));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "tv-setup-save: %s holds no %s.json\n", qPrintable(lists), action);
            return 1;
        }
        provider.setAction(QString::fromLatin1(action), f.readAll());
    }
    for (const bool tv : {true, false}) {
        std::vector<qint64> times;
        for (int r = 0; r < runs; ++r) {
            QTemporaryDir data;
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VEXO_DATA_DIR"), data.path());
            if (tv)
                env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("tv-setup-save"), QStringLiteral("--child"), tv ? QStringLiteral("tv") : QStringLiteral("desktop"),
                     provider.baseUrl(), provider.username(), provider.password()});
            // The stand-in answers on this thread: the loop runs while the child works.
            QByteArray out;
            QDeadlineTimer deadline(180000);
            while (!deadline.hasExpired() && p.state() != QProcess::NotRunning && !out.contains('\n')) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                out += p.readAllStandardOutput();
            }
            if (p.state() != QProcess::NotRunning && !p.waitForFinished(20000))
                p.kill();
            p.waitForFinished(5000);
            out += p.readAllStandardOutput();
            if (!out.startsWith("SAVED ")) {
                std::fprintf(stderr, "tv-setup-save: the %s run gave no figure\n", tv ? "TV" : "desktop");
                return 1;
            }
            times.push_back(out.mid(6).trimmed().toLongLong());
        }
        std::sort(times.begin(), times.end());
        std::printf("{\"kind\":\"%s-save\",\"runs\":%d,\"best_ms\":%lld,\"median_ms\":%lld}\n", tv ? "tv" : "desktop", runs,
                    static_cast<long long>(times.front()), static_cast<long long>(times[times.size() / 2]));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

VEXO_BENCH("tv-setup-save", tvSetupSave);
VEXO_BENCH("tv-start", tvStart);
