// Palettes, theme cache, theme looks and the pure helpers of backdrops, logo and feedback.
#include "data/stores/settings_store.h"
#include "support/test_support.h"
#include "state/theme/app_look.h"
#include "state/theme/app_palette.h"
#include "state/theme/app_theme.h"
#include "state/theme/theme_attached.h"
#include "state/theme/theme_steps.h"
#include "ui/widgets/feedback.h"
#include "ui/backdrop/glow_backdrop.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqml.h>
#include <QtTest>

using namespace vexo;

// Meta-type registration lets QTest keep a role in its data tables: addColumn<PaletteRole>() and
// QFETCH both pass the value through Qt's meta-type system. The macro has to stand at global
// scope, after the enum is known, so it names the type in full.
Q_DECLARE_METATYPE(vexo::PaletteRole)

class TestTheme : public QObject {
    Q_OBJECT

    static QString hex(QRgb c) { return QString::number(c, 16).rightJustified(8, QLatin1Char('0')).toUpper(); }

private Q_SLOTS:
    // QTest forgets this setting after each test function, so it is set here, before every test
    // and every data row, and not once for the class. The pattern "." matches any message with at
    // least one character, which turns even a QML binding warning into a failed test.
    void init() { QTest::failOnWarning(QRegularExpression(".")); }

    // Each row pairs a palette index (0 black, 1 dark, 2 light) with a role and its colour as
    // 0xAARRGGBB. The "u" suffix matters: the operator that fills a row requires the exact type of
    // the column, here uint.
    void paletteValues_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<PaletteRole>("role");
        QTest::addColumn<uint>("argb");
        using R = PaletteRole;
        // A sample of every role across the three palettes, weighted to where they differ.
        QTest::newRow("black bg") << 0 << R::bg << 0xFF000000u;
        QTest::newRow("dark bg") << 1 << R::bg << 0xFF18181Bu;
        QTest::newRow("light bg") << 2 << R::bg << 0xFFFBFBFCu;
        QTest::newRow("black surface") << 0 << R::surface << 0xFF0C0C0Eu;
        QTest::newRow("dark surfaceHigh") << 1 << R::surfaceHigh << 0xFF27272Cu;
        QTest::newRow("light surfaceHigher") << 2 << R::surfaceHigher << 0xFFE0E0E6u;
        QTest::newRow("black divider") << 0 << R::divider << 0xFF2A2A33u;
        QTest::newRow("dark outline") << 1 << R::outline << 0xFF8B8B96u;
        QTest::newRow("light text") << 2 << R::text << 0xFF0F172Au;
        QTest::newRow("black textSecondary") << 0 << R::textSecondary << 0xFF94A3B8u;
        QTest::newRow("dark textMuted") << 1 << R::textMuted << 0xFF8C95A5u;
        QTest::newRow("black accent") << 0 << R::accent << 0xFFE11D48u;
        QTest::newRow("dark accent") << 1 << R::accent << 0xFFE11D48u;
        QTest::newRow("light accent") << 2 << R::accent << 0xFFE11D48u;
        // The soft accent keeps the red of the accent and differs in alpha alone: 4D is 77 of 255,
        // about 30 %, here, and 26 is 38 of 255, about 15 %, in the light palette on the next row.
        QTest::newRow("dark accentSoft") << 1 << R::accentSoft << 0x4DE11D48u;
        QTest::newRow("light accentSoft") << 2 << R::accentSoft << 0x26E11D48u;
        QTest::newRow("black accentText") << 0 << R::accentText << 0xFFFB7185u;
        QTest::newRow("light accentText") << 2 << R::accentText << 0xFFBE123Cu;
        QTest::newRow("light onAccent") << 2 << R::onAccent << 0xFFFFFFFFu;
        QTest::newRow("black success") << 0 << R::success << 0xFF22C55Eu;
        QTest::newRow("dark success") << 1 << R::success << 0xFF4ADE80u;
        QTest::newRow("light warning") << 2 << R::warning << 0xFF8A5A00u;
        QTest::newRow("dark danger") << 1 << R::danger << 0xFFF87171u;
        QTest::newRow("light danger") << 2 << R::danger << 0xFFB91C1Cu;
        QTest::newRow("light star") << 2 << R::star << 0xFFA34A08u;
        QTest::newRow("dark scrim") << 1 << R::scrim << 0xB3000000u;
        QTest::newRow("light onScrim") << 2 << R::onScrim << 0xFFFFFFFFu;
        QTest::newRow("black focus") << 0 << R::focus << 0xFFFFFFFFu;
        QTest::newRow("light focus") << 2 << R::focus << 0xFF0F172Au;
        QTest::newRow("black selectedFill") << 0 << R::selectedFill << 0xFF4C1120u;
        QTest::newRow("dark selectedFill") << 1 << R::selectedFill << 0xFF5A1E2Eu;
        QTest::newRow("light selectedFill") << 2 << R::selectedFill << 0xFFFAD1DBu;
        QTest::newRow("light shadow") << 2 << R::shadow << 0xFF000000u;
        QTest::newRow("black logoPlate") << 0 << R::logoPlate << 0xFF16161Au;
        QTest::newRow("light logoPlate") << 2 << R::logoPlate << 0xFF16161Au;
    }
    // Both sides go through hex(), so a mismatch prints two readable colours of eight digits
    // instead of two large decimal numbers.
    void paletteValues() {
        QFETCH(int, variant);
        QFETCH(PaletteRole, role);
        QFETCH(uint, argb);
        QCOMPARE(hex(AppPalette::forVariant(variant).rgba(role)), hex(argb));
    }

    // Addresses are compared, not values: forVariant() has to hand out the one shared object of
    // each palette. Indexes outside 0 to 2 are clamped to the nearer end, so 7 gives the light
    // palette and -1 the black one.
    void variantsPickPalettesByIndex() {
        QCOMPARE(&AppPalette::forVariant(AppThemeVariant::black), &AppPalette::black());
        QCOMPARE(&AppPalette::forVariant(1), &AppPalette::dark());
        QCOMPARE(&AppPalette::forVariant(2), &AppPalette::light());
        QCOMPARE(&AppPalette::forVariant(7), &AppPalette::light());
        QCOMPARE(&AppPalette::forVariant(-1), &AppPalette::black());
        QVERIFY(AppPalette::black().isDark());
        QVERIFY(AppPalette::dark().isDark());
        QVERIFY(!AppPalette::light().isDark());
        // A default palette is the black one, which stands in where no theme says otherwise.
        QVERIFY(AppPalette() == AppPalette::black());
        // isBlack() is narrower than isDark(): the dark palette counts as dark but not as black.
        QVERIFY(AppPalette().isBlack());
        QVERIFY(!AppPalette::dark().isBlack());
        QCOMPARE(hex(AppColorScheme::forVariant(1).rgba(SchemeRole::errorContainer)), hex(0xFF4A1414));
        QCOMPARE(hex(AppColorScheme::forVariant(2).rgba(SchemeRole::inverseSurface)), hex(0xFF27272A));
        // The tint is fully transparent. hex() pads on the left, so the value 0 is compared as
        // "00000000" and not as a single digit.
        QCOMPARE(hex(AppColorScheme::forVariant(0).rgba(SchemeRole::surfaceTint)), hex(0x00000000));
    }

    // The rows sit on both sides of the middle because colours and brightness behave differently
    // there: channels move steadily with t, while isDark() flips in one jump at exactly 0.5.
    void lerpBlendsChannelsAndSwitchesBrightnessAtHalf_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<uint>("bg");
        QTest::addColumn<uint>("accentSoft");
        // Black to light: bg 00 -> FB/FB/FC; accentSoft alpha 4D -> 26.
        QTest::newRow("0") << 0.0 << true << 0xFF000000u << 0x4DE11D48u;
        // Channels are rounded to the nearest whole number: FB is 251, and 251 x 0.49 = 122.99
        // gives 123, or 7B, where cutting off would give 7A. The alpha goes from 77 to 38: 77 - 39
        // x 0.49 = 57.89 gives 58, or 3A.
        QTest::newRow("0.49") << 0.49 << true << 0xFF7B7B7Bu << 0x3AE11D48u;
        // Halves round up: 251 x 0.5 = 125.5 becomes 126, or 7E, and the alpha 57.5 becomes 58, or
        // 3A. The background is still a middle grey, yet the palette already counts as light.
        QTest::newRow("0.5") << 0.5 << false << 0xFF7E7E7Eu << 0x3AE11D48u;
        QTest::newRow("1") << 1.0 << false << 0xFFFBFBFCu << 0x26E11D48u;
    }
    // The accent is the same colour in both palettes, so it has to come out unchanged at every t.
    // A rounding slip in the blend would show there even when the other channels look right.
    void lerpBlendsChannelsAndSwitchesBrightnessAtHalf() {
        QFETCH(double, t);
        QFETCH(bool, dark);
        QFETCH(uint, bg);
        QFETCH(uint, accentSoft);
        const AppPalette p = AppPalette::black().lerp(AppPalette::light(), t);
        QCOMPARE(p.isDark(), dark);
        QCOMPARE(hex(p.rgba(PaletteRole::bg)), hex(bg));
        QCOMPARE(hex(p.rgba(PaletteRole::accentSoft)), hex(accentSoft));
        QCOMPARE(hex(p.rgba(PaletteRole::accent)), hex(0xFFE11D48));
    }

    // lerp() also takes a QVariant, which may hold anything. A value that is no palette, or an
    // empty variant, returns the receiver unchanged whatever t is; a real palette at t = 1 gives
    // exactly the target.
    void lerpWithSomethingElseKeepsThePalette() {
        const AppPalette dark = AppPalette::dark();
        QVERIFY(dark.lerp(QVariant(QStringLiteral("not a palette")), 0.8) == dark);
        QVERIFY(dark.lerp(QVariant(), 0.3) == dark);
        QVERIFY(dark.lerp(QVariant::fromValue(AppPalette::light()), 1.0) == AppPalette::light());
    }

    // The arguments come in the order text, muted, secondary. The two alphas differ on purpose of
    // the check: 189 is BD and must land in textMuted, 219 is DB and must land in textSecondary,
    // so swapped arguments cannot pass.
    void copyWithReplacesOnlyTheThreeTexts() {
        const AppPalette art = AppPalette::black().copyWith(QColor(255, 255, 255), QColor(255, 255, 255, 189),
                                                            QColor(255, 255, 255, 219));
        QCOMPARE(hex(art.rgba(PaletteRole::text)), hex(0xFFFFFFFF));
        QCOMPARE(hex(art.rgba(PaletteRole::textMuted)), hex(0xBDFFFFFF));
        QCOMPARE(hex(art.rgba(PaletteRole::textSecondary)), hex(0xDBFFFFFF));
        // Walking the enum up to its count entry covers a newly added role without touching this
        // test, as long as count stays the last entry.
        for (int r = 0; r < int(PaletteRole::count); ++r) {
            const auto role = PaletteRole(r);
            if (role != PaletteRole::text && role != PaletteRole::textMuted && role != PaletteRole::textSecondary)
                QCOMPARE(hex(art.rgba(role)), hex(AppPalette::black().rgba(role)));
        }
        // A copy that differs from the black palette in its texts alone no longer passes for the
        // black one.
        QVERIFY(!art.isBlack());
    }

    // Callers get raw pointers and compare them, so one key must lead to one object for as long as
    // the cache lives. The key is made of the variant, the density flag and whether a backdrop is
    // shown.
    void themeCacheGivesTheSameObjectPerKeyAndStaysBounded() {
        const AppTheme *a = buildTheme(AppThemeVariant::dark, true, false);
        QCOMPARE(buildTheme(AppThemeVariant::dark, true, false), a);
        // The backdrop flag defaults to false, so the short call has to reach the same cache entry
        // as the full one.
        QCOMPARE(buildTheme(AppThemeVariant::dark, true), a);
        const AppTheme *b = buildTheme(AppThemeVariant::dark, true, true);
        QVERIFY(b != a);
        QCOMPARE(b->palette(), AppPalette::dark());
        // Over a backdrop: transparent page, app bar and rail; bottom bar surface at 55 %.
        QCOMPARE(a->pageColor(), QColor(0xFF18181B));
        QCOMPARE(b->pageColor().alpha(), 0);
        QCOMPARE(b->appBarColor().alpha(), 0);
        QCOMPARE(b->navigationRailColor().alpha(), 0);
        QCOMPARE(a->bottomBarColor(), QColor(0xFF1F1F23));
        QCOMPARE(b->bottomBarColor().rgb(), QColor(0xFF1F1F23).rgb());
        // 55 % of 255 is 140.25, stored as 140. The line before compares rgb(), which leaves the
        // alpha out, so colour and opacity are checked apart.
        QCOMPARE(b->bottomBarColor().alpha(), 140);
        // The density flag sets the button height: 40 with it, 48 without.
        QCOMPARE(a->buttonHeight(), 40);
        QCOMPARE(buildTheme(AppThemeVariant::light, false)->buttonHeight(), 48);
        // Every key there is, asked twice, and odd variant indexes: never more than twelve.
        for (int round = 0; round < 2; ++round)
            for (int v = -2; v < 6; ++v)
                for (bool dense : {false, true})
                    for (bool backdrop : {false, true})
                        buildTheme(AppThemeVariant(v), dense, backdrop);
        // Three variants times two densities times two backdrop states make twelve entries. The
        // loops make 64 calls with indexes from -2 to 5; the odd ones are clamped before the
        // lookup, so they share existing entries instead of adding their own.
        QCOMPARE(themeCacheSize(), kThemeCacheBound);
        QCOMPARE(buildTheme(AppThemeVariant(9), false, false), buildTheme(AppThemeVariant::light, false, false));
        // The very first pointer still comes back after all those calls: filling the cache neither
        // dropped nor rebuilt the entry, so a pointer taken earlier still names the theme in use.
        QCOMPARE(buildTheme(AppThemeVariant::dark, true, false), a);
    }

    // Fractions of a second are cut off, never rounded up, so 59:59.999 stays 59:59. The hour
    // field appears from 3600000 ms on, without a leading zero, and may grow past two digits. The
    // qint64 casts are needed because a plain int would not match the column type.
    void formatDuration_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("1.9 s truncates") << qint64(1900) << "00:01";
        QTest::newRow("65 s") << qint64(65000) << "01:05";
        QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000) << "59:59";
        QTest::newRow("59:59.999") << qint64((59 * 60 + 59) * 1000 + 999) << "59:59";
        QTest::newRow("one hour") << qint64(3600000) << "1:00:00";
        // 37230000 ms are 37230 s: 36000 for ten hours, 1200 for twenty minutes and 30 left over.
        QTest::newRow("10:20:30") << qint64(37230000) << "10:20:30";
        QTest::newRow("100 h") << qint64(360000000) << "100:00:00";
    }
    // The free function needs its vexo:: prefix here, since this slot has the same name and would
    // hide it. The second check goes through the Feedback object, which takes a double, the number
    // type of QML's JavaScript, and must give the same text.
    void formatDuration() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(vexo::formatDuration(ms), text);
        QCOMPARE(Feedback::instance()->formatDuration(double(ms)), text);
    }

    void textureAssets_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("asset");
        QTest::newRow("black landscape") << 0 << true << "assets/backdrop/doku-siyah-yatay.jpg";
        QTest::newRow("dark landscape") << 1 << true << "assets/backdrop/doku-grafit-yatay.jpg";
        QTest::newRow("dark portrait") << 1 << false << "assets/backdrop/doku-grafit-dikey.jpg";
        QTest::newRow("light portrait") << 2 << false << "assets/backdrop/doku-acik-dikey.jpg";
    }
    // textureAssetFor() returns a path without a scheme; ":/" in front makes it a Qt resource
    // path. Finding the file shows that it was built in, and loading it shows that its contents
    // decode as an image.
    void textureAssets() {
        QFETCH(int, variant);
        QFETCH(bool, landscape);
        QFETCH(QString, asset);
        const QString got = AppLook::textureAssetFor(AppPalette::forVariant(variant), landscape);
        QCOMPARE(got, asset);
        // The pictures ship with the app, drawn at build time.
        QVERIFY2(QFile::exists(QStringLiteral(":/") + got), qPrintable(got));
        QVERIFY(!QImage(QStringLiteral(":/") + got).isNull());
    }

    // One table serves three functions. The column b is the height and only the image rows use it;
    // zoom likewise has an effect on the image rows alone. The logo and texture rows fill both
    // with neutral values.
    void decodeWidths_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("width");
        // Logos decode at size times pixel ratio, 48 x 3 = 144, held between 16 and 1024: 4 x 1 is
        // raised to 16 and 600 x 2 = 1200 is cut to 1024.
        QTest::newRow("logo 48 @3") << "logo" << 48.0 << 0.0 << 3.0 << 1.0 << 144;
        QTest::newRow("logo 4 @1") << "logo" << 4.0 << 0.0 << 1.0 << 1.0 << 16;
        QTest::newRow("logo 600 @2") << "logo" << 600.0 << 0.0 << 2.0 << 1.0 << 1024;
        // A pixel ratio of 0 is treated as 2, so 40 becomes 80 and not the lower limit of 16.
        QTest::newRow("logo no ratio") << "logo" << 40.0 << 0.0 << 0.0 << 1.0 << 80;
        QTest::newRow("texture 1280 @1") << "texture" << 1280.0 << 0.0 << 1.0 << 1.0 << 1280;
        // Textures are held between 320 and 3840: 100 x 2 = 200 is raised to 320, and 2560 x 2 =
        // 5120 is cut to 3840.
        QTest::newRow("texture small") << "texture" << 100.0 << 0.0 << 2.0 << 1.0 << 320;
        QTest::newRow("texture huge") << "texture" << 2560.0 << 0.0 << 2.0 << 1.0 << 3840;
        QTest::newRow("texture rounds") << "texture" << 1000.3 << 0.0 << 1.5 << 1.0 << 1500;
        // The longer side counts, times ratio and zoom: 1000 x 2 x 1.5 = 3000. With zoom 4 the
        // 8000 is cut to 4096, the portrait row takes its 700 from the height, and 100 is raised
        // to the lower limit of 480.
        QTest::newRow("image 1000x600 @2 x1.5") << "image" << 1000.0 << 600.0 << 2.0 << 1.5 << 3000;
        QTest::newRow("image zoom 4 caps") << "image" << 1000.0 << 600.0 << 2.0 << 4.0 << 4096;
        QTest::newRow("image portrait") << "image" << 300.0 << 700.0 << 1.0 << 1.0 << 700;
        QTest::newRow("image tiny") << "image" << 100.0 << 80.0 << 1.0 << 1.0 << 480;
    }
    void decodeWidths() {
        QFETCH(QString, what);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, ratio);
        QFETCH(double, zoom);
        QFETCH(int, width);
        const int got = what == "logo"      ? AppLook::logoDecodeWidth(a, ratio)
                        : what == "texture" ? AppLook::textureDecodeWidth(a, ratio)
                                            : AppLook::imageDecodeWidth(a, b, ratio, zoom);
        QCOMPARE(got, width);
    }

    // A dim of -1 means that no own value is set, and the palette then decides: 0.68 for the two
    // dark ones, 0.74 for the light one. A value from the user, such as 0.3, is taken as it is.
    void dimAndPlacementOfTheOwnPicture() {
        QCOMPARE(AppLook::dimFor(-1, AppPalette::black()), 0.68);
        QCOMPARE(AppLook::dimFor(-1, AppPalette::dark()), 0.68);
        QCOMPARE(AppLook::dimFor(-1, AppPalette::light()), 0.74);
        QCOMPARE(AppLook::dimFor(0.3, AppPalette::light()), 0.3);
        // A 2:1 picture in a 1000 x 1000 area covers it 2000 x 1000; centred, it starts at -500.
        QCOMPARE(AppLook::coverRect(1000, 1000, 200, 100, 0, 0, 1), QRectF(-500, 0, 2000, 1000));
        // The alignment runs from -1 to 1 and shares out the overhang of 1000 - 2000 = -1000: at
        // -1 the picture starts at 0, at 1 it starts at -1000. The height fits exactly, so y stays
        // 0.
        QCOMPARE(AppLook::coverRect(1000, 1000, 200, 100, -1, 0, 1), QRectF(0, 0, 2000, 1000));
        QCOMPARE(AppLook::coverRect(1000, 1000, 200, 100, 1, 0, 1), QRectF(-1000, 0, 2000, 1000));
        // Zoom 2 about the centre: the leading edge at (v + 1) / 2 x (E - z x D).
        QCOMPARE(AppLook::coverRect(1000, 1000, 200, 100, 0, 0, 2), QRectF(-1500, -500, 4000, 2000));
        // With both alignments at 1 the whole overhang goes to the leading edges: 1000 - 2 x 2000
        // = -3000 across and 1000 - 2 x 1000 = -1000 down.
        QCOMPARE(AppLook::coverRect(1000, 1000, 200, 100, 1, 1, 2), QRectF(-3000, -1000, 4000, 2000));
        // Not decoded yet: the area itself.
        QCOMPARE(AppLook::coverRect(800, 600, 0, 0, 0, 0, 1), QRectF(0, 0, 800, 600));
    }

    // The image starts out bright green, a colour found in neither the background nor the accent,
    // so any pixel the painter leaves out stands out by its green channel of 255.
    void glowPaintsTwoAccentGlowsOverTheBackground() {
        QImage img(400, 300, QImage::Format_ARGB32);
        img.fill(Qt::green);
        QPainter p(&img);
        GlowBackdrop::paintGlow(&p, img.size(), QColor(0xFF000000), QColor(0xFFE11D48));
        // Painting has to be finished before the pixels are read back.
        p.end();
        const QColor tl = img.pixelColor(0, 0), mid = img.pixelColor(200, 150), br = img.pixelColor(399, 299);
        // Red rises towards the top-left glow, a little at the bottom right; all of it painted.
        QVERIFY2(tl.red() > 25 && tl.red() < 40, qPrintable(QString::number(tl.red())));
        // The accent has a green part of only 29, and at the strength the red channel shows here
        // little of it is left. A high value would mean that the green fill shines through.
        QVERIFY(tl.green() < 10);
        QVERIFY(mid.red() < tl.red());
        QVERIFY(br.red() > 0 && br.red() < tl.red());
        QCOMPARE(img.pixelColor(200, 150).alpha(), 255);
        for (int x = 0; x < 400; x += 50)
            QVERIFY(img.pixelColor(x, 299).green() < 20);
    }

    // AppLook is one object shared by all tests of this process and outlives the store made here.
    // The test therefore returns it to black and detaches it at the end, before the local store is
    // destroyed.
    void theLooksFollowTheSettingsStore() {
        test::DataDir data;
        SettingsStore settings(data.file("settings.json"));
        QVERIFY(test::await(settings.load()));
        AppLook *look = AppLook::instance();
        look->attach(&settings);
        QVERIFY(look->settingsLoaded());
        QCOMPARE(look->variant(), AppThemeVariant::black);
        QCOMPARE(look->backdrop(), AppBackdrop::plain);
        settings.setThemeVariant(AppThemeVariant::light);
        QCOMPARE(look->variant(), AppThemeVariant::light);
        // The palette blends towards the new variant over 200 ms, then is the light one.
        QVERIFY(look->animating());
        // The wait ends as soon as the change is over; the limit only matters when it hangs.
        QVERIFY(test::waitFor([&] { return !look->animating(); }, vexo::test::kHangMs));
        QVERIFY(look->palette() == AppPalette::light());
        QCOMPARE(look->theme(), buildTheme(AppThemeVariant::light, true, false));
        // Setters write through to the store.
        look->setBackdrop(AppBackdrop::glow);
        QCOMPARE(settings.backdrop(), AppBackdrop::glow);
        QCOMPARE(look->theme(), buildTheme(AppThemeVariant::light, true, true));
        look->setVariant(AppThemeVariant::black);
        // Jumps to the end of the running blend, so the palette can be checked without waiting for
        // it.
        look->finishAnimation();
        QVERIFY(look->palette() == AppPalette::black());
        look->attach(nullptr);
    }

    // A change announces the new palette once and its running state on both ends, so the
    // window's colour bindings do not run again on the frame that ends the change.
    void aThemeChangeAnnouncesTheNewPaletteOnce() {
        test::DataDir data;
        SettingsStore settings(data.file("settings.json"));
        QVERIFY(test::await(settings.load()));
        AppLook *look = AppLook::instance();
        look->attach(&settings);
        // The palettes are stored by value at the moment of each signal, since the look's own
        // palette moves on with the next step.
        QList<AppPalette> shown;
        QList<bool> running;
        const auto p = connect(look, &AppLook::paletteChanged, this, [&] { shown << look->palette(); });
        const auto r = connect(look, &AppLook::animatingChanged, this, [&] { running << look->animating(); });
        settings.setThemeVariant(AppThemeVariant::light);
        QVERIFY(test::waitFor([&] { return !look->animating(); }, vexo::test::kHangMs));
        QCOMPARE(running, (QList<bool>{true, false}));
        QVERIFY(!shown.isEmpty());
        QVERIFY(shown.last() == AppPalette::light());
        // How many blended steps come before depends on the frame times, so only the exact light
        // palette is counted. A second one would mean that the end was announced again.
        QCOMPARE(shown.count(AppPalette::light()), 1);
        // Jumping to the end of a change shows the end once too.
        shown.clear();
        settings.setThemeVariant(AppThemeVariant::dark);
        look->finishAnimation();
        QVERIFY(!look->animating());
        QCOMPARE(shown.count(AppPalette::dark()), 1);
        QVERIFY(shown.last() == AppPalette::dark());
        // The lambdas refer to local lists, while the look lives on. Both connections have to go
        // before this function returns, and before the reset to black adds further entries.
        disconnect(p);
        disconnect(r);
        settings.setThemeVariant(AppThemeVariant::black);
        look->finishAnimation();
        look->attach(nullptr);
    }

    // The rule looks one frame ahead, guessing that the next takes as long as the last: when at +
    // sinceLast reaches the duration, this step already shows the end. The rows count on a
    // duration of 200 ms: 184 + 16 = 200 qualifies, 183 + 16 = 199 does not.
    void aStepWhoseNextWouldPassTheEndShowsTheEnd_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<qint64>("sinceLast");
        QTest::addColumn<bool>("end");
        QTest::newRow("first step, no time before it") << 0 << qint64(0) << false;
        QTest::newRow("fast frames, middle") << 100 << qint64(16) << false;
        QTest::newRow("fast frames, next lands past the end") << 190 << qint64(16) << true;
        QTest::newRow("fast frames, next lands on the end") << 184 << qint64(16) << true;
        QTest::newRow("fast frames, next lands before the end") << 183 << qint64(16) << false;
        QTest::newRow("slow frames end two steps in") << 110 << qint64(110) << true;
        QTest::newRow("slow frames, first step still blends") << 60 << qint64(60) << false;
        // At 200 the change is over anyway, so there is no step left to look ahead to and the
        // answer is false, although 200 + 16 lies past the end.
        QTest::newRow("the end itself is an ordinary step") << 200 << qint64(16) << false;
    }

    void aStepWhoseNextWouldPassTheEndShowsTheEnd() {
        QFETCH(int, at);
        QFETCH(qint64, sinceLast);
        QFETCH(bool, end);
        QCOMPARE(paletteStepShowsTheEnd(at, sinceLast, AppLook::kThemeChangeMs), end);
    }

    // Without a store attached the look keeps the values itself, so the loaded flag and the
    // picture path can be set by hand. The saved path is only a hint: what counts is whether a
    // file can be found, first there and then by name in the data folder.
    void thePictureFileFallsBackToTheDataFolder() {
        test::DataDir data;
        AppLook *look = AppLook::instance();
        look->attach(nullptr);
        look->setSettingsLoaded(true);
        QImage(8, 8, QImage::Format_RGB32).save(data.file("backdrop_1700000000000.png"));
        // Present: that path.
        look->setBackdropImage(data.file("backdrop_1700000000000.png"));
        QCOMPARE(look->backdropImageFile(), std::optional<QString>(data.file("backdrop_1700000000000.png")));
        // From a former data folder: the same name in today's.
        look->setBackdropImage(QStringLiteral("/gone/away/backdrop_1700000000000.png"));
        QCOMPARE(look->backdropImageFile(), std::optional<QString>(data.file("backdrop_1700000000000.png")));
        QCOMPARE(look->backdropImageUrl(), QUrl::fromLocalFile(data.file("backdrop_1700000000000.png")));
        // Nowhere, empty, absent, a folder path: none.
        look->setBackdropImage(QStringLiteral("/gone/away/backdrop_1.png"));
        // Here the name exists in neither place. The URL follows the file and is empty too, so
        // nothing tries to load a missing picture.
        QCOMPARE(look->backdropImageFile(), std::nullopt);
        QCOMPARE(look->backdropImageUrl(), QUrl());
        look->setBackdropImage(QString());
        QCOMPARE(look->backdropImageFile(), std::nullopt);
        look->setBackdropImage(std::nullopt);
        QCOMPARE(look->backdropImageFile(), std::nullopt);
        // The part after the last slash is empty. Joined to the data folder it would name the
        // folder itself, which does exist, so an empty name must not count as found.
        look->setBackdropImage(QStringLiteral("/gone/away/"));
        QCOMPARE(look->backdropImageFile(), std::nullopt);
        // Not loaded: none.
        look->setBackdropImage(data.file("backdrop_1700000000000.png"));
        // The path was valid one line earlier; the flag alone makes the result empty.
        look->setSettingsLoaded(false);
        QCOMPARE(look->backdropImageFile(), std::nullopt);
    }

    // Covers how an item finds its palette: the nearest one set on itself or an ancestor, else the
    // app's. "inner" sits two levels below "own" and sets nothing itself, while "plain" is a
    // sibling outside it.
    void thePaletteOfTheContext() {
        AppLook *look = AppLook::instance();
        look->attach(nullptr);
        look->setVariant(AppThemeVariant::black);
        look->finishAnimation();
        QQmlEngine engine;
        // The Vexo module is compiled into the resources, where the engine finds it only through
        // this import path.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent c(&engine);
        c.setData(R"(
import QtQuick
import Vexo
Item {
    property color plainBg: plain.Theme.c.bg
    property color ownBg: own.Theme.c.bg
    property color innerBg: inner.Theme.c.bg
    property alias own: own
    Item { id: plain }
    Item {
        id: own
        Theme.palette: AppLook.paletteFor(2)
        Item { Item { id: inner } }
    }
}
)", QUrl("qrc:/test/Context.qml"));
        // create() hands the object over to the caller. Declared after the engine, the pointer is
        // destroyed before it.
        std::unique_ptr<QObject> root(c.create());
        QVERIFY2(root, qPrintable(c.errorString()));
        // No palette anywhere: the app's, black until told otherwise.
        QCOMPARE(root->property("plainBg").value<QColor>(), QColor(0xFF000000));
        // A palette set on an item holds for everything inside it.
        QCOMPARE(root->property("ownBg").value<QColor>(), QColor(0xFFFBFBFC));
        QCOMPARE(root->property("innerBg").value<QColor>(), QColor(0xFFFBFBFC));
        // The app's palette changes reach items without their own.
        look->setVariant(AppThemeVariant::dark);
        look->finishAnimation();
        QCOMPARE(root->property("plainBg").value<QColor>(), QColor(0xFF18181B));
        QCOMPARE(root->property("innerBg").value<QColor>(), QColor(0xFFFBFBFC));
        // Dropping the own palette hands the inside back to the app's.
        auto *own = root->property("own").value<QObject *>();
        // Passing false asks only for an attached object that already exists and creates none.
        // "own" has one because its palette was set in QML, so a null result would mean that the
        // wrong item was reached.
        auto *attached = qobject_cast<ThemeAttached *>(qmlAttachedPropertiesObject<Theme>(own, false));
        QVERIFY(attached);
        attached->resetPalette();
        QCOMPARE(root->property("innerBg").value<QColor>(), QColor(0xFF18181B));
        look->setVariant(AppThemeVariant::black);
        look->finishAnimation();
    }
};

// Creates a GUI application object, which Qt Quick items need.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
