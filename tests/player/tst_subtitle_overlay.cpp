/*
 * Checks how subtitle text reaches the screen: stored settings become drawing values, misread
 * lines are re-decoded, and the overlay model follows the player it is given. The style, scale and
 * repair tests call their code directly, while the model and track tests run on a FakeEngine,
 * whose showSubtitle and setTracks calls take the place of playback. Repair remembers the code
 * page it settled on, so the order of calls inside a block is part of what is tested. A track
 * change, a new encoding or another player must each clear what came before.
 */
#include "player/fake_engine.h"
#include "player/subtitle_drawing.h"
#include "player/subtitle_repair.h"
#include "support/test_support.h"
#include "data/stores/subtitle_style.h"
#include "ui/player/subtitle_overlay.h"

#include <QSignalSpy>
#include <QTest>

using namespace vexo;

namespace {

// A cp1254 line as an engine that read it as Latin-1 delivers it.
QString asLatin1(const QByteArray &cp1254) { return QString::fromLatin1(cp1254); }

}  // namespace

class TestSubtitleOverlay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textStyle()
    {
        const SubtitleTextStyle plain = SubtitleStyle::defaults().textStyle();
        QCOMPARE(plain.fontSize, 32.0);
        QCOMPARE(plain.weight, 600);
        // The line height is an absolute size, not a factor: 1.4 times the 32 default gives 44.8.
        QCOMPARE(plain.lineHeight, 1.4 * 32);
        QCOMPARE(plain.color, QColor(Qt::white));
        QCOMPARE(plain.background->rgba(), 0xAA000000u);
        QCOMPARE(plain.shadows.size(), 8);
        QCOMPARE(plain.shadows.first(), (TextShadow{{-1.4, -1.4}, 1.0, QColor(Qt::black)}));
        QCOMPARE(plain.shadows.last().offset, QPointF(1.4, 0));

        SubtitleStyle::Changes changes;
        changes.scale = 1.5;
        changes.bold = true;
        changes.outline = false;
        // The top byte is the alpha, so this is a fully transparent red.
        changes.backgroundColor = 0x00FF0000u;
        const SubtitleTextStyle styled = SubtitleStyle::defaults().copyWith(changes).textStyle(22);
        // The scale multiplies the size passed in, here 22 × 1.5 = 33, not the default of 32.
        QCOMPARE(styled.fontSize, 33.0);
        QCOMPARE(styled.weight, 800);
        QVERIFY(styled.shadows.isEmpty());
        QVERIFY(!styled.background);  // alpha 0 draws no box, whatever the colour
    }

    void areaScale()
    {
        QCOMPARE(subtitleAreaScale(1920, 1080), 1.0);
        // Scale follows the side length and stops at 1.0: half of 1920×1080 gives 0.5, while
        // 3840×2160 does not grow past the full size. An empty area gives 0 rather than failing.
        QCOMPARE(subtitleAreaScale(3840, 2160), 1.0);
        QCOMPARE(subtitleAreaScale(960, 540), 0.5);
        QCOMPARE(subtitleAreaScale(480, 270), 0.25);
        QCOMPARE(subtitleAreaScale(0, 0), 0.0);
    }

    void repair()
    {
        // The literal is split because a hex escape takes in all the hex digits that follow, and
        // the "e" would become part of it. Byte 0xFE is þ in Latin-1 and ş in cp1254.
        const QString misread = asLatin1("Ay\xfe" "e nerede?");
        const QString correct = QStringLiteral("Ayşe nerede?");
        {
            SubtitleLineRepair r;
            // Empty lines are dropped and the rest trimmed before joining, so a cue of blanks
            // gives an empty text.
            QCOMPARE(r.text({"", "  word  "}, "auto", std::nullopt), QStringLiteral("word"));
            QCOMPARE(r.text({"", " "}, "auto", std::nullopt), QString());
        }
        {
            // utf-8 never re-decodes.
            SubtitleLineRepair r;
            QCOMPARE(r.text({misread}, "utf-8", QString("tr")), misread);
            QVERIFY(!r.codepage());
        }
        {
            // Automatic: correct-looking lines pass and nothing is remembered.
            SubtitleLineRepair r;
            QCOMPARE(r.text({"Hello", "Çok güzel"}, "auto", QString("tr")), QStringLiteral("Hello\nÇok güzel"));
            QVERIFY(!r.codepage());
            QCOMPARE(r.text({misread}, "auto", QString("tr")), correct);
            QCOMPARE(r.codepage(), QString("cp1254"));
            // Remembered: a later line that looks fine on its own is re-decoded too.
            QCOMPARE(r.text({asLatin1("g\xfc" "zel")}, "auto", QString("tr")), QStringLiteral("güzel"));
            r.forget();
            QCOMPARE(r.text({asLatin1("g\xfc" "zel")}, "auto", QString("tr")), QStringLiteral("güzel"));
            // The letter ü is 0xFC in both Latin-1 and cp1254, so the text above is the same
            // either way. The empty code page is what shows that the memory is gone and that this
            // line started no new guess.
            QVERIFY(!r.codepage());
        }
        {
            // A chosen code page is taken as it is once a line looks misdecoded.
            SubtitleLineRepair r;
            // Ý is byte 0xDD in Latin-1, and the same byte is İ in iso-8859-9.
            QCOMPARE(r.text({QStringLiteral("Ýyi")}, "iso-8859-9", std::nullopt), QStringLiteral("İyi"));
            QCOMPARE(r.codepage(), QString("iso-8859-9"));
            // A line with characters above 255 comes back unchanged.
            QCOMPARE(r.text({QStringLiteral("şu an")}, "iso-8859-9", std::nullopt), QStringLiteral("şu an"));
        }
    }

    void followsTheEngine()
    {
        FakeEngine engine{EngineConfig{}};
        SubtitleOverlayModel model;
        model.setLanguage("tr");
        QSignalSpy changed(&model, &SubtitleOverlayModel::textChanged);
        // Shown before the model gets its player, so the model has to read the current line when
        // it attaches and not wait for the next change.
        engine.showSubtitle(asLatin1("Ay\xfe" "e"));
        model.setPlayer(&engine);
        QCOMPARE(model.text(), QStringLiteral("Ayşe"));
        engine.showSubtitle(QStringLiteral("\nsecond  "));
        QCOMPARE(model.text(), QStringLiteral("second"));
        // A track change decides afresh: the next, fine-looking line stays as it is.
        engine.setTracks({});
        engine.showSubtitle(asLatin1("g\xfc" "zel"));
        QCOMPARE(model.text(), asLatin1("g\xfc" "zel"));
        // So does a new encoding.
        engine.showSubtitle(asLatin1("\xdeimdi"));
        QCOMPARE(model.text(), QStringLiteral("Şimdi"));
        // The line on screen is worked out again from the engine's raw text, without the engine
        // showing anything new.
        model.setEncoding("utf-8");
        QCOMPARE(model.text(), asLatin1("\xdeimdi"));
        QVERIFY(changed.count() >= 4);

        // Another player: its lines, not the old one's.
        FakeEngine other{EngineConfig{}};
        model.setPlayer(&other);
        QCOMPARE(model.text(), QString());
        // The first engine is still alive and still emits, so this fails if the model kept its old
        // connection.
        engine.showSubtitle("old player");
        QCOMPARE(model.text(), QString());
    }

    // Text tracks are ours to draw; picture tracks the engine draws, or they would stay blank.
    void pictureTracksAreDrawnByTheEngine()
    {
        FakeEngine engine{EngineConfig{}};
        const auto track = [](int id, const char *codec, bool selected) {
            return QVariantMap{{"type", "sub"}, {"id", id}, {"codec", codec}, {"selected", selected}};
        };
        SubtitleDrawing drawing(&engine);
        // With no tracks yet the answer is already "not the engine", and that is told to the
        // engine as the first "no".
        QCOMPARE(drawing.engineDraws(), std::optional<bool>(false));
        engine.setTracks({track(1, "subrip", true), track(2, "hdmv_pgs_subtitle", false)});
        engine.setTracks({track(1, "subrip", false), track(2, "hdmv_pgs_subtitle", true)});
        QCOMPARE(drawing.engineDraws(), std::optional<bool>(true));
        engine.setTracks({track(1, "ass", true), track(3, "dvb_subtitle", false)});
        engine.setTracks({track(3, "dvb_subtitle", true)});
        QVERIFY(test::waitFor([&] { return engine.propertySets.size() == 4; }));
        QStringList told;
        for (const auto &[name, value] : engine.propertySets) {
            QCOMPARE(name, QString("sub-visibility"));
            told << value;
        }
        // Five states give four commands: the start and the selected subrip track both mean "no",
        // so only the first is sent. Then come the PGS track, the ass track and the DVB track.
        QCOMPARE(told, QStringList({"no", "yes", "no", "yes"}));
        QVERIFY(isBitmapSubtitleCodec("dvd_subtitle"));
        QVERIFY(!isBitmapSubtitleCodec("webvtt"));
    }

    void styleFromStoredMap()
    {
        SubtitleOverlayModel model;
        QCOMPARE(model.baseFontSize(), 32.0);
        QCOMPARE(model.shadows().size(), 8);
        // Out of range or unreadable values do not reject the map: scale 5 is held to 2, giving
        // 64, and a colour that is not a number leaves the default white.
        model.setStyle(QVariantMap{{"scale", 5}, {"fg", "red"}, {"bg", 0}, {"outline", false}, {"bold", true}});
        QCOMPARE(model.baseFontSize(), 64.0);
        QCOMPARE(model.textColor(), QColor(Qt::white));
        QCOMPARE(model.boxColor().alpha(), 0);
        QCOMPARE(model.fontWeight(), 800);
        QVERIFY(model.shadows().isEmpty());
        // The number is 0xFFFF0000, opaque red, held as a double. It is above the signed 32-bit
        // range, so reading it as an int would lose it.
        model.setStyle(QVariantMap{{"fg", 4294901760.0}});
        QCOMPARE(model.textColor(), QColor(255, 0, 0));
    }
};

QTEST_MAIN(TestSubtitleOverlay)
#include "tst_subtitle_overlay.moc"
