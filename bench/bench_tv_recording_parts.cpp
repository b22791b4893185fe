// vexo-bench tv-recording-parts [--runs N]: a recording of three 1280×720 parts, played from the
// TV downloads page's queue in the TV player (needs a display). Each run opens part 0, plays it,
// presses the next key and takes the time to part 1's first frame shown (its address asked of
// the recorder when reached); next to it, a fresh page opening part 1 alone to its first frame.
// Prints the runs, best and median of both, and the median of the difference (under 300 ms).
#include "bench_frames.h"
#include "bench_registry.h"

#include "features/media/tv_media_resume.h"
#include "features/recording/tv_recorder.h"
#include "features/recording/tv_recordings_file.h"
#include "features/storage/tv_storage.h"
#include "player/engine_player.h"
#include "player/media_fixture.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/theme/app_style.h"
#include "tv/downloads/tv_downloads_screen.h"
#include "tv/player/tv_player_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vexo;
using bench::frameAfter;
using bench::runsOf;
using bench::spin;

// Takes its own copy so the caller's order survives the sort. With an even count it picks the
// upper middle: four values give index 2, the third smallest. An empty list gives -1, which a list
// of differences can also hold as a real value, so callers check for emptiness separately.
qint64 median(std::vector<qint64> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The list is built before the sort, so it prints the times in run order, while best, median and
// worst come from the sorted copy.
void report(const char *what, std::vector<qint64> ms) {
    if (ms.empty()) {
        std::printf("%s: no run reached its frame\n", what);
        return;
    }
    std::string list;
    for (qint64 v : ms)
        list += std::to_string(v) + " ";
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %sms, best %lld, median %lld, worst %lld\n", what, list.c_str(), static_cast<long long>(ms.front()),
                static_cast<long long>(ms[ms.size() / 2]), static_cast<long long>(ms.back()));
}

// One TV player page inside the shared window, from its creation to the release of its engine. The
// factory given to the controller captures this object's address, so a Page must stay where it was
// built for as long as its controller lives.
struct Page {
    QQuickWindow &window;
    QQmlComponent &component;
    TvPlayerController *controller = nullptr;
    QQuickItem *item = nullptr;
    // Filled when the controller calls the factory set in open(), so it can still be null after
    // open() returns; waits test it first.
    std::shared_ptr<MediaKitVideo> video;

    Page(QQuickWindow &w, QQmlComponent &c) : window(w), component(c) {}
    // The controller is disposed while its item still exists, because deleting the item also
    // deletes the controller, its child. The wait of up to 10 s then lets the engine go, so that
    // the next page is not timed beside a player still shutting down.
    ~Page() {
        if (controller)
            controller->dispose();
        delete item;
        spin([] { return MpvEngine::liveInstances() == 0; }, 10000);
    }
    bool open(TvPlayerScreen screen, QElapsedTimer &clock) {
        TvPlayerServices services = TvPlayerServices::standard();
        services.source = [] { return std::shared_ptr<IptvSource>(); };
        services.settings = [] { return nullptr; };
        services.user = [] { return nullptr; };
        services.account = [] { return std::nullopt; };
        services.makeVideo = [this] {
            video = std::make_shared<MediaKitVideo>();
            return video;
        };
        services.platformTag = QStringLiteral("android-tv");
        // Started before the controller and the QML item are built, so a fresh open counts their
        // construction as well as the loading of the stream.
        clock.start();
        controller = new TvPlayerController(std::move(screen), services);
        item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller)}}));
        if (!item) {
            std::fprintf(stderr, "tv-recording-parts: %s\n", qPrintable(component.errorString()));
            return false;
        }
        // From here the item owns the controller, and the destructor deletes only the item.
        controller->setParent(item);
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        controller->create();
        item->forceActiveFocus();
        return true;
    }
    // Null until open() has made a controller, and also when its output is of another type;
    // callers test it before use.
    VideoOutput *output() const { return controller ? qobject_cast<VideoOutput *>(controller->output()) : nullptr; }
};

// sendEvent delivers synchronously, so the window has handled the key by the time this returns.
// The window hands keys to its focused item, which is why open() forces the focus onto the page.
void send(QQuickWindow &window, int k, QEvent::Type type) {
    QKeyEvent e(type, k, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &e);
}

int tvRecordingParts(int argc, char **argv) {
    const int runs = runsOf(argc, argv);
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    // mpv's null audio output needs no sound device but still plays in real time, so positions
    // advance as they would with sound.
    MpvEngine::setGlobalOptions({{"ao", "null"}});
    installAppStyle();

    // The recording as the recorder keeps it: three part files on this TV.
    TvRecording r;
    r.id = QStringLiteral("1767225600000");
    r.channel = QStringLiteral("News");
    // Started 120 s ago and ended 90 s later, so the recording is already 30 s over; the 90 s
    // match three parts of 30 s.
    r.started = QDateTime::currentDateTime().addSecs(-120);
    r.ended = r.started.addSecs(90);
    r.folder = QStringLiteral("Vexo Player Kayıtlar/News");
    const QString folder = data.path() + QStringLiteral("/") + r.folder;
    QDir().mkpath(folder);
    const char *colors[] = {"", "red", "blue"};
    for (int i = 0; i < 3; ++i) {
        const QString path = folder + QStringLiteral("/News %1.ts").arg(i);
        if (!test::makeMedia(path, 30, QString::fromLatin1(colors[i]), QStringLiteral("1280x720"))) {
            std::fprintf(stderr, "tv-recording-parts: ffmpeg could not make the parts\n");
            return 1;
        }
        r.parts.append({QFileInfo(path).fileName(), path, true});
    }
    QDir().mkpath(data.path() + QStringLiteral("/recordings"));
    QFile list(data.path() + QStringLiteral("/recordings/recordings.json"));
    if (!list.open(QIODevice::WriteOnly) || list.write(TvRecordingsFile::encode({r})) < 0)
        return 1;
    // Closing flushes the buffered bytes; without it the recorder's load below could read an empty
    // or cut-off file.
    list.close();
    TvStorage storage;
    TvRecorder::Services rs;
    rs.supportDir = data.path();
    rs.storage = &storage;
    TvRecorder recorder(rs);
    bool loaded = false;
    // The pointers go in as parameters, not captures: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement,
    // before a suspended load resumes.
    [](TvRecorder *rec, bool *done) -> QCoro::Task<> {
        co_await rec->load();
        *done = true;
    }(&recorder, &loaded);
    if (!spin([&] { return loaded; }, 10000) || recorder.recordings().size() != 1)
        return 1;
    const TvRecording kept = recorder.recordings().first();
    TvMediaResume resume;
    resume.bindToFolder(data.path());
    TvDownloadsScreenModel downloads;
    TvDownloadsScreenServices ds;
    ds.recorder = &recorder;
    ds.resume = &resume;
    downloads.setServices(ds);

    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    if (!spin([&] { return window.isExposed(); }, 10000)) {
        std::fprintf(stderr, "tv-recording-parts: no window (needs a display)\n");
        return 1;
    }
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Made once and shared by all pages, so loading the QML file is in neither figure.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/player/TvPlayerScreen.qml")));
    const QString partOneKey = TvMediaResume::recordingKey(kept.id, 1);

    std::vector<qint64> moves, fresh, extra;
    for (int i = 0; i < runs; ++i) {
        qint64 move = -1, alone = -1;
        {
            QElapsedTimer clock;
            Page page(window, component);
            if (!page.open(downloads.recordingScreen(kept, *kept.parts[0].local), clock))
                return 1;
            // A part 0 that shows no frame drops the whole run, the fresh open included.
            if (frameAfter(window, clock, [&] { return page.output() && page.output()->hasFirstFrame(); }) < 0)
                continue;
            // Part 0 must be well past its start, or the fall in position that marks the change of
            // file could not be told.
            spin([&] { return page.video && page.video->position() > 2000; }, 10000);
            // The same engine opens part 1: count a frame once its position went back to the start.
            const qint64 oldPosition = page.video->position();
            bool restarted = false;
            int framesSince = 0;
            // The output stays the same across the move and already has its first frame, so
            // hasFirstFrame() cannot tell part 1's picture. Frames are counted instead, and only
            // after the restart is seen.
            QMetaObject::Connection frames = QObject::connect(page.output(), &VideoOutput::frameChanged, page.output(), [&] {
                if (restarted)
                    ++framesSince;
            });
            clock.start();
            send(window, Qt::Key_MediaNext, QEvent::KeyPress);
            send(window, Qt::Key_MediaNext, QEvent::KeyRelease);
            // Three things in order: the state names part 1 and is no longer loading, the position
            // has dropped by over 500 ms, and a frame came after that. From 2100 ms, a position of
            // 1599 or less counts as restarted.
            move = frameAfter(window, clock, [&] {
                if (page.controller->state().resumeKey != partOneKey || page.controller->state().nextFileLoading)
                    return false;
                if (page.video && page.video->position() + 500 < oldPosition)
                    restarted = true;
                return restarted && framesSince > 0;
            });
            // The handler refers to locals of this block, so it is cut before they go out of
            // scope.
            QObject::disconnect(frames);
        }
        {
            QElapsedTimer clock;
            Page page(window, component);
            TvPlayerScreen screen;
            screen.fileUrl = *kept.parts[1].local;
            screen.fileTitle = kept.channel;
            if (!page.open(std::move(screen), clock))
                return 1;
            alone = frameAfter(window, clock, [&] { return page.output() && page.output()->hasFirstFrame(); });
        }
        if (move >= 0)
            moves.push_back(move);
        if (alone >= 0)
            fresh.push_back(alone);
        // Paired within one run, so a slow moment of the machine weighs on both sides: a move of
        // 420 ms and a fresh open of 250 ms give 170. It is negative when the move was faster.
        if (move >= 0 && alone >= 0)
            extra.push_back(move - alone);
    }
    report("tv-recording-parts, next key on part 0 to part 1's first frame shown (queue, recorder's address)", moves);
    report("tv-recording-parts, a fresh page opening part 1 alone to its first frame shown", fresh);
    report("tv-recording-parts, the move less the fresh open (same run)", extra);
    // With no complete pair this is -1, which would pass as under 300, hence the separate test for
    // an empty list below.
    const qint64 more = median(extra);
    std::printf("{\"kind\":\"tv-recording-parts\",\"moveMedian\":%lld,\"freshMedian\":%lld,\"moreMedian\":%lld,"
                "\"under300\":%s}\n",
                static_cast<long long>(median(moves)), static_cast<long long>(median(fresh)),
                static_cast<long long>(more), !extra.empty() && more < 300 ? "true" : "false");
    // Only the moves decide the exit code; missing the 300 ms mark shows in the printed line
    // alone.
    return moves.empty() ? 1 : 0;
}

}  // namespace

VEXO_BENCH("tv-recording-parts", tvRecordingParts);
