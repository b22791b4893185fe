// Draws the pictures the app ships: the app icon and the six grain textures of the backdrops.
// Run at build time: make_assets <output folder>. The output is the same on every run.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A small fixed-seed generator, so every build draws the same grain.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 11);
    }
    double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }
};

// Smooth value noise on a lattice of `cell` px.
class ValueNoise {
public:
    ValueNoise(int w, int h, int cell, Rng &rng) : m_cell(cell), m_cols(w / cell + 2), m_rows(h / cell + 2) {
        m_v.resize(size_t(m_cols) * m_rows);
        for (double &v : m_v)
            v = rng.unit() * 2 - 1;
    }
    double at(int x, int y) const {
        const double fx = double(x) / m_cell, fy = double(y) / m_cell;
        const int ix = int(fx), iy = int(fy);
        const double tx = smooth(fx - ix), ty = smooth(fy - iy);
        const double a = v(ix, iy), b = v(ix + 1, iy), c = v(ix, iy + 1), d = v(ix + 1, iy + 1);
        return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    double v(int x, int y) const { return m_v[size_t(std::min(y, m_rows - 1)) * m_cols + std::min(x, m_cols - 1)]; }
    int m_cell, m_cols, m_rows;
    std::vector<double> m_v;
};

// Fine grain over a gently mottled tone, a little darker towards the corners.
QImage grain(int w, int h, QRgb tone, double fine, double coarse, double vignette, uint64_t seed) {
    Rng rng{seed};
    ValueNoise big(w, h, 220, rng), mid(w, h, 48, rng);
    QImage img(w, h, QImage::Format_RGB32);
    const double cx = w / 2.0, cy = h / 2.0, rmax = std::hypot(cx, cy);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double g = (rng.unit() + rng.unit() + rng.unit() - 1.5) * fine;
            const double m = (big.at(x, y) * 0.7 + mid.at(x, y) * 0.3) * coarse;
            const double r = std::hypot(x - cx, y - cy) / rmax;
            const double shade = g + m - vignette * r * r;
            auto ch = [&](int c) { return std::clamp(int(std::lround(c + shade)), 0, 255); };
            line[x] = qRgb(ch(qRed(tone)), ch(qGreen(tone)), ch(qBlue(tone)));
        }
    }
    return img;
}

// The app icon: a play mark folded into a V on the brand rose, as a full square (the app rounds it).
QImage icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QLinearGradient bg(0, 0, s, s);
    bg.setColorAt(0, QColor(0xFB, 0x71, 0x85));
    bg.setColorAt(0.45, QColor(0xE1, 0x1D, 0x48));
    bg.setColorAt(1, QColor(0x88, 0x13, 0x37));
    p.fillRect(QRectF(0, 0, s, s), bg);
    QRadialGradient shine(QPointF(s * 0.28, s * 0.2), s * 0.7);
    shine.setColorAt(0, QColor(255, 255, 255, 70));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(0, 0, s, s), shine);

    // The V: two strokes meeting low in the middle.
    QPainterPath v;
    v.moveTo(s * 0.22, s * 0.26);
    v.lineTo(s * 0.50, s * 0.76);
    v.lineTo(s * 0.78, s * 0.26);
    QPen pen(QColor(255, 255, 255, 235), s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(QPen(QColor(60, 0, 20, 70), s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(v.translated(0, s * 0.018));
    p.setPen(pen);
    p.drawPath(v);

    // The play mark inside the V's opening.
    QPainterPath play;
    play.moveTo(s * 0.44, s * 0.27);
    play.lineTo(s * 0.44, s * 0.47);
    play.lineTo(s * 0.60, s * 0.37);
    play.closeSubpath();
    p.setPen(QPen(QColor(255, 255, 255), s * 0.03, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(play);
    p.end();
    return img;
}

bool save(const QImage &img, const QString &path, const char *format, int quality) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, format, quality)) {
        std::fprintf(stderr, "make_assets: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_assets <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = save(icon(1024), out + "/assets/icon/icon.png", "png", -1);

    struct Tone {
        const char *name;
        QRgb base;
        double fine, coarse, vignette;
    };
    // The tones are the page colours of the black, dark and light palettes.
    const Tone tones[] = {{"siyah", qRgb(0x00, 0x00, 0x00), 9, 7, -4},
                          {"grafit", qRgb(0x18, 0x18, 0x1B), 9, 8, 10},
                          {"acik", qRgb(0xFB, 0xFB, 0xFC), 7, 6, 12}};
    uint64_t seed = 0x5EED1234ABCDull;
    for (const Tone &t : tones) {
        // The black tone cannot go darker than black: its mottling rises from it instead.
        const QRgb base = t.vignette < 0 ? qRgb(8, 8, 10) : t.base;
        const double vig = std::abs(t.vignette);
        ok = save(grain(1920, 1200, base, t.fine, t.coarse, vig, seed++),
                  out + QString("/assets/backdrop/doku-%1-yatay.jpg").arg(t.name), "jpg", 80) && ok;
        ok = save(grain(1200, 1920, base, t.fine, t.coarse, vig, seed++),
                  out + QString("/assets/backdrop/doku-%1-dikey.jpg").arg(t.name), "jpg", 80) && ok;
    }
    return ok ? 0 : 1;
}
