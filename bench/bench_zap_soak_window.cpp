// vexo-bench zap-soak-window [--minutes M] [--every MS] [--size WxH] [--software]: the resident
// memory of the real program while a user zaps for M minutes (10 by default) in its window,
// beside a single play of the same length in the same run. A provider stand-in on 127.0.0.1
// serves three live channels (ffmpeg clips, WxH, 1280x720 by default) at their playing pace
// without end. Two copies of the desktop program start at once, each on a display, a keyring
// and a data folder of its own; each saves the stand-in's account in its editor, opens Live and
// picks the first channel:
// - "zap": presses Down in the window, waits until the next channel plays, and presses again
//   MS after the last press (2000 by default), for M minutes;
// - "single": lets the first channel play for the same M minutes.
// Then each leaves the player (Escape) as a user does. Each prints its resident memory (VmRSS,
// and the anonymous part) on the home before playing, 5 s into the first channel, every minute,
// after the last minute and 3 s after the player closed; every minute also says whether the
// picture is drawn by OpenGL. --software starts both with the software picture (VEXO_VIDEO). The
// last line holds the figures side by side and the machine's load at the start and the end.
// Needs Xvfb and ffmpeg.
// vexo-bench zap-soak-window --child zap|single URL USER PASS MINUTES EVERY: one such program.
#include "bench_registry.h"

#include "host_app.h"
#include "main_window.h"
#include "data/catalog/catalog.h"
#include "fixtures/provider_fixture.h"
#include "player/live_road.h"
#include "player/mpv_engine.h"
#include "state/app_state.h"
#include "state/nav/navigator.h"
#include "support/private_keyring.h"
#include "ui/desktop_root_model.h"
#include "ui/player/player_screen_model.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Reads one field of /proc/self/status, which the kernel gives in kB, and returns MiB: "VmRSS:
// 204800 kB" gives 200.0. The field must carry its colon, because atof starts right after the
// matched text and skips only the blanks before the number. It returns 0 when the file does not
// open or no line matches.
double statusMb(const char *field) {
    double mb = 0;
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0)
                mb = std::atof(line + n) / 1024.0;
        std::fclose(f);
    }
    return mb;
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Runs the event loop on this thread until done() holds; false means the time ran out. done() is
// tested before the deadline, so a condition that already holds succeeds even with ms at 0. It is
// called again after each pass, so it has to be cheap and fit to be repeated.
bool spinUntil(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets ms go by with events handled. A plain sleep would freeze the window, which lives on this
// same thread. ms must not be negative: a QDeadlineTimer made from a negative number never
// expires.
void spin(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Depth-first search by objectName; the first match in child order wins. A hidden item cuts off
// its whole subtree, so a page that is still in the scene but not shown is not found. The pointer
// is borrowed and can die when the page changes, so look it up again after the event loop has run.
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

// sendEvent delivers at once and takes no ownership, so the events can live on the stack and their
// handlers have run when this returns. What those handlers start may still need the event loop.
void sendKey(QWindow *w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &release);
}

// Goes to the window, not to the item, so Qt Quick does its own hit test: whatever lies on top at
// the item's centre gets the click.
void click(QQuickWindow *w, QQuickItem *item) {
    const QPointF local(item->width() / 2, item->height() / 2);
    const QPointF at = item->mapToScene(local);
    const QPointF global = item->mapToGlobal(local);
    QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &press);
    // The buttons argument tells what is still held after the event: the left button on the press,
    // nothing on the release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &release);
}

// Ends the child at once with exit code 1, which the parent counts as a failed run. quick_exit
// destroys no objects and flushes no C streams, hence the fflush before it.
[[noreturn]] void childFails(const char *role, const QString &why) {
    std::fprintf(stderr, "zap-soak-window %s: %s\n", role, qPrintable(why));
    std::fflush(stderr);
    std::quick_exit(1);
}

// One figure line of a child, read by the parent. VEXO_BENCH_SHOT=PREFIX also keeps a picture of
// the window at each figure up to the first minute (PREFIX-zap-playing.png, ...), to look at.
void figure(const char *role, const char *at, int minute, int zaps, bool gpu, QQuickWindow *w) {
    // Minute 0 adds no number to the name: PREFIX-zap-home.png, but PREFIX-zap-minute1.png. The
    // picture is taken before the memory is read, so the grab itself can weigh on the figure.
    if (minute <= 1 && qEnvironmentVariableIsSet("VEXO_BENCH_SHOT"))
        w->grabWindow().save(QStringLiteral("%1-%2-%3%4.png").arg(qEnvironmentVariable("VEXO_BENCH_SHOT"), QLatin1String(role),
                                                                 QLatin1String(at), minute ? QString::number(minute) : QString()));
    std::printf("{\"role\":\"%s\",\"at\":\"%s\",\"minute\":%d,\"zaps\":%d,\"rss_mb\":%.1f,\"anon_mb\":%.1f,\"gpu\":%s}\n",
                role, at, minute, zaps, statusMb("VmRSS:"), statusMb("RssAnon:"), gpu ? "true" : "false");
    // stdout is a pipe to the parent, so it is buffered in blocks. Without the flush the figures
    // would come late, and the last ones would be lost in quick_exit.
    std::fflush(stdout);
}

// Runs the desktop program inside this process and drives its window step by step, each step
// waiting for the state the next one needs. It does not return: it ends in quick_exit(0), or in
// childFails at the first required step that does not come true.
int child(bool zap, const QString &url, const QString &user, const QString &pass, int minutes, int everyMs) {
    const char *role = zap ? "zap" : "single";
    vexo::host::HostApp host;
    host.setUp();
    QString error;
    if (!host.startApp(vexo::host::HostApp::Interface::Desktop, &error,
                       QCoreApplication::applicationDirPath() + QStringLiteral("/libApp.so")))
        childFails(role, error);
    QQuickWindow *w = host.window();
    w->resize(1280, 720);
    w->show();
    w->requestActivate();
    // Waits up to 10 s for the window to be exposed and active, and goes on either way.
    spinUntil([&] { return w->isExposed() && w->isActive(); }, 10000);
    const auto find = [&](const char *name) { return findShown(w->contentItem(), QString::fromLatin1(name)); };
    // Waits for the item and for its place to hold still a moment (a page still sliding in), then
    // clicks its centre.
    const auto clickWhenStill = [&](const char *name) {
        if (!spinUntil([&] { return find(name) != nullptr; }, 60000))
            childFails(role, QStringLiteral("no %1").arg(QLatin1String(name)));
        QPointF last(-1, -1);
        int still = 0;
        // Counts samples in a row at the same place and wants three repeats: x of 300, 200, 200,
        // 200, 200 counts 0, 0, 1, 2, 3 and ends on the fifth. If the item never settles, the wait
        // ends after 10 s and the click is made all the same.
        spinUntil([&] {
            QQuickItem *item = find(name);
            if (!item)
                return false;
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            still = now == last ? still + 1 : 0;
            last = now;
            // About one frame at 60 Hz between two samples. Taken closer together, they could fall
            // within one frame and make a sliding page look still.
            spin(16);
            return still >= 3;
        }, 10000);
        click(w, find(name));
    };
    vexo::Navigator *nav = vexo::DesktopRootModel::instance()->navigator();
    vexo::AppState *state = vexo::AppState::instance();

    // The first run's usage question, then the account in the editor from the empty home.
    clickWhenStill("analyticsConsentDeny");
    if (!spinUntil([&] { return find("homeWelcome") != nullptr; }, 60000))
        childFails(role, QStringLiteral("no home"));
    clickWhenStill("emptyStatePrimary");
    QObject *form = nullptr;
    // Waits for the editor's model and for the route to be completed. The test also leaves the
    // model in form, which the lines below write to.
    if (!spinUntil([&] {
            QQuickItem *page = find("profileEditScreen");
            form = page ? page->property("formModel").value<QObject *>() : nullptr;
            return form && nav->currentRoute()->status() == vexo::NavRoute::Status::completed;
        }, 30000))
        childFails(role, QStringLiteral("the editor did not open"));
    // The fields are set on the model by name, not typed. setProperty on a name the model does not
    // declare only adds a dynamic property and reports no error here, so these names must follow
    // the model's.
    form->setProperty("url", url);
    form->setProperty("user", user);
    form->setProperty("pass", pass);
    form->setProperty("name", QStringLiteral("Living room"));
    spin(300);
    clickWhenStill("accountSave");
    // The account counts as loaded when the editor is gone (depth 1), an account is active, the
    // catalog is idle and the dashboard shows without its loading mark. The 3 is the number of
    // channels the parent puts in its list; change both together.
    if (!spinUntil([&] {
            return nav->depth() == 1 && state->active() && state->catalog() && state->catalog()->channels().size() == 3 &&
                   state->phase() == vexo::LoadPhase::idle && find("homeDashboard") && !find("catalogLoading");
        }, 120000))
        childFails(role, QStringLiteral("the account's catalog never showed: %1").arg(form->property("error").toString()));
    spin(3000);
    // There is no player on the home, so this figure's gpu tells whether Qt Quick itself draws
    // with OpenGL. The figures taken while playing ask the player's engine through onGpu.
    const bool openGl = w->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    figure(role, "home", 0, 0, openGl, w);

    // Live, its first tile.
    clickWhenStill("shellRailTab1");
    // A shown grid is not enough for the click on its first tile: it must hold items, and the move
    // to the page must be over.
    if (!spinUntil([&] {
            QQuickItem *screen = find("browseScreen0");
            QQuickItem *grid = screen ? findShown(screen, QStringLiteral("browseGrid")) : nullptr;
            return grid && grid->property("count").toInt() > 0 && nav->currentRoute()->status() == vexo::NavRoute::Status::completed;
        }, 60000))
        childFails(role, QStringLiteral("Live shows no channels"));
    clickWhenStill("browseTile0");
    // Looked up anew at each call, as the screen comes and goes; null while no player screen is
    // shown.
    const auto player = [&]() -> vexo::PlayerScreenModel * {
        QQuickItem *screen = find("playerScreen");
        return screen ? screen->property("model").value<vexo::PlayerScreenModel *>() : nullptr;
    };
    // False without a player, and also for an engine that is not an MpvEngine, where the cast
    // gives null.
    const auto onGpu = [&] {
        vexo::PlayerScreenModel *m = player();
        const auto *engine = m ? dynamic_cast<const vexo::MpvEngine *>(m->enginePlayer()) : nullptr;
        return engine && engine->drawsOnGpu();
    };
    if (!spinUntil([&] { return player() && player()->started(); }, 60000))
        childFails(role, QStringLiteral("the first channel never played"));
    spin(5000);
    figure(role, "playing", 0, 0, onGpu(), w);

    QElapsedTimer soak;
    soak.start();
    QElapsedTimer sincePress;
    int zaps = 0;
    int minute = 0;
    // The title is how a zap is told from the channel before it, so neighbouring channels need
    // different names.
    QString shown = player()->title();
    const qint64 total = qint64(minutes) * 60000;
    while (soak.elapsed() < total) {
        // Checked once a pass against the next whole minute: with minute at 2 it waits for 180000
        // ms. A zap that runs over the mark makes the figure late but does not skip it.
        if (soak.elapsed() >= qint64(minute + 1) * 60000) {
            ++minute;
            figure(role, "minute", minute, zaps, onGpu(), w);
        }
        if (!zap) {
            spin(100);
            continue;
        }
        // The clock starts at the press, not at the picture, so the time a switch takes is part of
        // the interval between presses.
        sincePress.start();
        sendKey(w, Qt::Key_Down);
        // Three things make an arrival: a title other than the one before the press, no channel
        // still pending, and a started player. Without the title test, the old channel, still
        // playing just after the press, would pass for the new one.
        if (!spinUntil([&] {
                vexo::PlayerScreenModel *m = player();
                return m && m->title() != shown && !m->road()->pendingChannel() && m->started();
            }, 30000))
            childFails(role, QStringLiteral("zap %1 (from %2) never reached its channel").arg(zaps + 1).arg(shown));
        shown = player()->title();
        ++zaps;
        // Waits out the rest of the interval: with 2000 ms and a switch of 700 ms, 1300 ms are
        // left. After a switch of 2600 ms the clamp gives 0 and the next press follows at once; a
        // negative rest would make spin wait for ever.
        spin(int(std::max<qint64>(0, everyMs - sincePress.elapsed())));
    }
    // The loop ends at the very moment the last minute falls due, so that figure is as a rule
    // still missing: after 10 minutes, minute stands at 9. The parent looks up this last minute
    // for the growth, so it must be printed.
    if (minute < minutes)
        figure(role, "minute", minutes, zaps, onGpu(), w);
    figure(role, "after", minutes, zaps, onGpu(), w);
    sendKey(w, Qt::Key_Escape);
    // The closed figure is meant to hold no player at all, so the wait is for the last engine to
    // be gone as well as for the screen.
    if (!spinUntil([&] { return !find("playerScreen") && vexo::MpvEngine::liveInstances() == 0; }, 60000))
        childFails(role, QStringLiteral("the player did not close"));
    spin(3000);
    figure(role, "closed", minutes, zaps, false, w);
    // The measurement is over: no teardown.
    std::quick_exit(0);
}

// Makes a clip of 60 s with a tone and a box in the channel's colour. A keyframe at least every 25
// frames, one second here, lets a player that joins midway show a picture soon. False when ffmpeg
// is not found, fails or needs more than 3 minutes.
bool makeChannel(const QString &path, const char *colour, const QString &size) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QProcess p;
    p.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc=size=%1:rate=25,drawbox=c=%2:t=fill:w=iw/3:h=ih/3").arg(size, QLatin1String(colour)),
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "60", "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-b:a", "96k",
                     "-f", "mpegts", path});
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An X server of its own (so each program's window is the active one); its display name.
QString startDisplay(QProcess &x) {
    // With -displayfd, Xvfb picks a free display number itself and writes it to the given
    // descriptor, here stdout, once it is ready. No number has to be guessed.
    x.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    QByteArray out;
    QDeadlineTimer deadline(20000);
    // The number is complete only with its newline, as it may come in pieces. The loop also ends
    // when Xvfb stops, so a failed start does not cost the whole 20 s.
    while (!out.contains('\n') && !deadline.hasExpired() && x.state() != QProcess::NotRunning) {
        x.waitForReadyRead(100);
        out += x.readAllStandardOutput();
    }
    // "99" and a newline become ":99"; an empty name tells the caller that no display came up.
    return out.contains('\n') ? QStringLiteral(":") + QString::fromLatin1(out.trimmed()) : QString();
}

// What one of the two programs owns. Members are destroyed in reverse order, so on an early return
// app goes before the data folder, the keyring and the X server it uses; keep app declared after
// them.
struct Run {
    const char *role;
    QProcess x;
    QString display;
    vexo::test::PrivateKeyring keyring;
    QTemporaryDir data;
    QProcess app;
    // Output of the program whose closing newline has not come yet.
    QByteArray pending;
    QList<QJsonObject> figures;
};

// Parent and child share this entry: the parent starts its own executable again with --child. The
// parent makes the clips, serves them, passes on the children's figures and compares them at the
// end. It returns 0 on success, 1 when a step or a program fails and 2 for a wrong option.
int zapSoakWindow(int argc, char **argv) {
    // The order is fixed by the start call further down: role, URL, user, password, minutes,
    // interval. With --child itself that makes seven arguments.
    if (argc >= 7 && std::strcmp(argv[0], "--child") == 0)
        return child(std::strcmp(argv[1], "zap") == 0, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    int minutes = 10;
    int everyMs = 2000;
    QString size = QStringLiteral("1280x720");
    bool software = false;
    for (int i = 0; i < argc; ++i) {
        // An option that lacks its value matches no branch and ends in the usage line. atoi gives
        // 0 for a word that is no number, so "--minutes x" runs for 1 minute.
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--every") == 0 && i + 1 < argc)
            everyMs = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            size = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--software") == 0)
            software = true;
        else {
            std::fprintf(stderr, "usage: vexo-bench zap-soak-window [--minutes M] [--every MS] [--size WxH] [--software]\n");
            return 2;
        }
    }
    // Read before ffmpeg starts, so that the load of making the clips is not counted in it.
    const QString loadAtStart = loadAverage();

    QTemporaryDir media;
    vexo::test::ProviderFixture provider;
    const struct {
        int id;
        const char *name, *colour;
    } channels[] = {{101, "Red", "red"}, {102, "Blue", "blue"}, {103, "Green", "green"}};
    QByteArray live = "[";
    for (const auto &c : channels) {
        const QString file = QString::number(c.id) + QStringLiteral(".ts");
        if (!makeChannel(media.filePath(file), c.colour, size)) {
            std::fprintf(stderr, "zap-soak-window: ffmpeg made no channel\n");
            return 1;
        }
        QFile f(media.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        // The 60000 ms is the length of the clip, -t 60 in makeChannel; the two must change
        // together.
        provider.setLiveStream(file, f.readAll(), 60000);
        // A size of 1 is the opening bracket alone, so the comma goes before each entry but the
        // first.
        if (live.size() > 1)
            live += ',';
        // The stream_id is also the name of the clip handed to setLiveStream, so both come from
        // c.id: 101 is listed as number 1 and served as 101.ts.
        live += QStringLiteral("{\"num\":%1,\"name\":\"%2\",\"stream_type\":\"live\",\"stream_id\":%3,\"stream_icon\":\"\","
                               "\"epg_channel_id\":\"\",\"added\":\"1767225600\",\"category_id\":\"1\",\"tv_archive\":0}")
                    .arg(c.id - 100).arg(QLatin1String(c.name)).arg(c.id).toUtf8();
    }
    live += ']';
    provider.setAction(QStringLiteral("get_live_categories"), R"([{"category_id":"1","category_name":"News","parent_id":0}])");
    provider.setAction(QStringLiteral("get_live_streams"), live);
    for (const char *empty : {"get_vod_categories", "get_vod_streams", "get_series_categories", "get_series"})
        provider.setAction(QString::fromLatin1(empty), "[]");

    Run runs[2];
    runs[0].role = "zap";
    runs[1].role = "single";
    for (Run &r : runs) {
        r.display = startDisplay(r.x);
        QString error;
        if (r.display.isEmpty() || !r.keyring.start(&error)) {
            std::fprintf(stderr, "zap-soak-window: no display or keyring: %s\n", qPrintable(error));
            return 1;
        }
        // Starts from the parent's own environment and replaces what the two programs would
        // otherwise share: the display, the session bus with its keyring, and the data folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), r.display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(r.keyring.address()));
        env.insert(QStringLiteral("VEXO_DATA_DIR"), r.data.path());
        // Without --software the variable is taken out, or a value set in the parent's shell would
        // reach both programs and the path printed as "gpu" would be wrong.
        if (software)
            env.insert(QStringLiteral("VEXO_VIDEO"), QStringLiteral("software"));
        else
            env.remove(QStringLiteral("VEXO_VIDEO"));
        r.app.setProcessEnvironment(env);
        // Messages go straight to the parent's stderr, which leaves stdout to the figures.
        r.app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    // Both are started only after both are set up, so they run over the same stretch of time and
    // under the same load.
    for (Run &r : runs)
        r.app.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("zap-soak-window"), QStringLiteral("--child"), QString::fromLatin1(r.role), provider.baseUrl(),
                     provider.username(), provider.password(), QString::number(minutes), QString::number(everyMs)});

    // The stand-in answers on this thread: the loop runs while the programs work. Each figure is
    // printed as it comes.
    const auto readFigures = [&](Run &r) {
        r.pending += r.app.readAllStandardOutput();
        qsizetype nl;
        // Takes whole lines only: a read that ends in the middle of a figure leaves that part in
        // pending until the next read completes it.
        while ((nl = r.pending.indexOf('\n')) >= 0) {
            const QByteArray line = r.pending.left(nl).trimmed();
            r.pending.remove(0, nl + 1);
            // A line that is not a JSON object parses to an empty one and is skipped, so other
            // output on stdout does no harm.
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            r.figures << o;
            // mid(1) drops the child's opening brace, so its fields follow the two new ones within
            // a single object.
            std::printf("{\"kind\":\"zap-soak-window-figure\",\"path\":\"%s\",%s\n", software ? "software" : "gpu",
                        line.mid(1).constData());
            std::fflush(stdout);
        }
    };
    // Ten minutes on top of the measured time, for starting, setting up and closing: a run of 10
    // minutes may take 20.
    QDeadlineTimer deadline(qint64(minutes) * 60000 + 600000);
    while (!deadline.hasExpired() &&
           (runs[0].app.state() != QProcess::NotRunning || runs[1].app.state() != QProcess::NotRunning)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (Run &r : runs)
            readFigures(r);
    }
    bool ok = true;
    for (Run &r : runs) {
        // A program still running here is out of time. Killing it gives an exit status other than
        // NormalExit, so the run counts as failed below.
        if (r.app.state() != QProcess::NotRunning) {
            r.app.kill();
            r.app.waitForFinished(5000);
        }
        // Picks up what came between the last pass of the loop and the program's end, which is
        // where the closed figure can fall.
        readFigures(r);
        ok = ok && r.app.exitStatus() == QProcess::NormalExit && r.app.exitCode() == 0;
        r.x.terminate();
        r.x.waitForFinished(5000);
    }
    if (!ok) {
        std::fprintf(stderr, "zap-soak-window: a program failed or ran out of time\n");
        return 1;
    }
    // The first figure of that name, for one minute or, with -1, for whichever comes first. A
    // missing figure gives an empty object, which reads as 0 in the sums below.
    const auto at = [](const Run &r, const char *where, int minute = -1) {
        for (const QJsonObject &o : r.figures)
            if (o.value("at").toString() == QLatin1String(where) && (minute < 0 || o.value("minute").toInt() == minute))
                return o;
        return QJsonObject();
    };
    const Run &z = runs[0];
    const Run &s = runs[1];
    const double zapClosed = at(z, "closed").value("rss_mb").toDouble();
    const double singleClosed = at(s, "closed").value("rss_mb").toDouble();
    const int zaps = at(z, "after").value("zaps").toInt();
    // Growth while the player stays open, past the first minutes.
    const int from = std::min(2, minutes);
    // For 10 minutes this is minute 10 less minute 2, which leaves the first rise out. With
    // --minutes 1, from is 1 too, both look up the same figure and the growth is 0.
    const double zapGrowth = at(z, "minute", minutes).value("rss_mb").toDouble() - at(z, "minute", from).value("rss_mb").toDouble();
    const double singleGrowth = at(s, "minute", minutes).value("rss_mb").toDouble() - at(s, "minute", from).value("rss_mb").toDouble();
    // kept_per_zap_mb spreads the gap between the two closed figures over the zaps: 330 against
    // 300 MiB after 300 zaps gives 0.100. It is 0 when there was no zap.
    std::printf("{\"kind\":\"zap-soak-window\",\"path\":\"%s\",\"minutes\":%d,\"zaps\":%d,\"size\":\"%s\","
                "\"zap_playing_mb\":%.1f,\"zap_after_mb\":%.1f,\"zap_closed_mb\":%.1f,"
                "\"single_playing_mb\":%.1f,\"single_after_mb\":%.1f,\"single_closed_mb\":%.1f,"
                "\"closed_over_single_mb\":%.1f,\"zap_growth_from_minute_%d_mb\":%.1f,\"single_growth_from_minute_%d_mb\":%.1f,"
                "\"kept_per_zap_mb\":%.3f,\"load_start\":\"%s\",\"load_end\":\"%s\"}\n",
                software ? "software" : "gpu", minutes, zaps, qPrintable(size),
                at(z, "playing").value("rss_mb").toDouble(), at(z, "after").value("rss_mb").toDouble(), zapClosed,
                at(s, "playing").value("rss_mb").toDouble(), at(s, "after").value("rss_mb").toDouble(), singleClosed,
                zapClosed - singleClosed, from, zapGrowth, from, singleGrowth,
                zaps > 0 ? (zapClosed - singleClosed) / zaps : 0.0, qPrintable(loadAtStart), qPrintable(loadAverage()));
    std::fflush(stdout);
    return 0;
}

}  // namespace

VEXO_BENCH("zap-soak-window", zapSoakWindow);
