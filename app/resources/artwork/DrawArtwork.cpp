// Draws the program's artwork (logo, window icon, glyphs, category pictures) and the demo
// folder's button pictures as PNG files. Run by hand when a picture changes; the PNG files
// are committed and built into the program as resources.
//   hz_draw_artwork <artwork folder> [<demo picture folder>]
//   hz_draw_artwork --icons <icon theme folder> <name>
// The second form draws the program's icon in the sizes desktops ask for, as
// <folder>/<N>x<N>/apps/<name>.png; the packages build it so it is never stale.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

// The shared colours of the logo, glyphs and category pictures.
const QColor kBlue(0x1F, 0x5F, 0xA8);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kDark(0x33, 0x33, 0x33);
const QColor kOrange(0xE8, 0x7A, 0x1E);

// Paints into a transparent, antialiased image of the given size and saves it to path; a file that
// cannot be written stops the run through qFatal.
void draw(const QString& path, QSize size, const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
}

// Round caps and joins give every stroke rounded ends and corners.
QPen pen(const QColor& c, qreal w) {
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Drawn on a 64-unit grid scaled by s/64, so one drawing serves every size: s 128 gives scale 2, s
// 16 gives 0.25.
void logo(QPainter& p, int s) {
    const qreal k = s / 64.0;
    p.scale(k, k);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(2, 2, 60, 60));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, 8, 48, 48));
    // The Z: top bar, diagonal, bottom bar, stroked as one open path.
    QPainterPath z;
    z.moveTo(19, 19);
    z.lineTo(45, 19);
    z.lineTo(23, 41);
    z.lineTo(45, 41);
    p.setPen(pen(kGreen, 7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawEllipse(QRectF(43, 43, 10, 10));
}

// A rounded screen in r and a stand: a stem 6 units below the bottom centre and a base 16 units
// wide just under it.
void monitor(QPainter& p, QRectF r, const QColor& c) {
    p.setPen(pen(c, 3));
    p.setBrush(QColor(0xDD, 0xEE, 0xFF));
    p.drawRoundedRect(r, 3, 3);
    p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.bottom() + 6));
    p.drawLine(QPointF(r.center().x() - 8, r.bottom() + 7),
               QPointF(r.center().x() + 8, r.bottom() + 7));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The icon form is chosen only when exactly three arguments follow the program name.
    if (argc == 4 && QLatin1String(argv[1]) == QLatin1String("--icons")) {
        const QDir theme(QString::fromLocal8Bit(argv[2]));
        const QString name = QString::fromLocal8Bit(argv[3]) + QLatin1String(".png");
        // Size 48, for example, writes <folder>/48x48/apps/<name>.png; mkpath creates any missing
        // intermediate folders.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString folder = QStringLiteral("%1x%1/apps").arg(size);
            if (!theme.mkpath(folder))
                qFatal("cannot create %s", qPrintable(theme.filePath(folder)));
            draw(theme.filePath(folder + QLatin1Char('/') + name), {size, size},
                 [size](QPainter& p) { logo(p, size); });
        }
        return 0;
    }
    if (argc < 2)
        qFatal("usage: hz_draw_artwork <artwork folder> [<demo picture folder>] | --icons "
               "<folder> <name>");
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The full path of a file name inside the artwork folder.
    auto at = [&](const char* name) { return out.filePath(QLatin1String(name)); };

    // The logo and the window icon are the same drawing, at 128 and 64 pixels.
    draw(at("logo.png"), {128, 128}, [](QPainter& p) { logo(p, 128); });
    draw(at("icon.png"), {64, 64}, [](QPainter& p) { logo(p, 64); });

    // Glyphs of the top bar, 32 by 32, light on the grey bar.
    const QColor g(Qt::white);
    draw(at("isl.png"), {32, 32}, [&](QPainter& p) { // headset: remote assistance
        p.setPen(pen(g, 3));
        // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock:
        // 180*16 is the upper half, the headband.
        p.drawArc(QRectF(5, 4, 22, 22), 0, 180 * 16);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(4, 15, 6, 10), 2, 2);
        p.drawRoundedRect(QRectF(22, 15, 6, 10), 2, 2);
        p.setBrush(Qt::NoBrush);
        // Starts at nine o'clock and sweeps a quarter turn down to six o'clock: the microphone
        // arm.
        p.drawArc(QRectF(10, 18, 16, 10), 180 * 16, 90 * 16);
    });
    draw(at("gdpr.png"), {32, 32}, [&](QPainter& p) { // shield with a lock
        QPainterPath shield;
        shield.moveTo(16, 3);
        shield.lineTo(27, 7);
        shield.cubicTo(27, 19, 22, 26, 16, 29);
        shield.cubicTo(10, 26, 5, 19, 5, 7);
        shield.closeSubpath();
        p.setPen(pen(g, 2.5));
        p.drawPath(shield);
        p.setBrush(g);
        p.drawRect(QRectF(12, 15, 8, 7));
        p.setBrush(Qt::NoBrush);
        // The upper half of a small ellipse forms the lock's shackle above its body.
        p.drawArc(QRectF(13, 10, 6, 8), 0, 180 * 16);
    });
    draw(at("news.png"), {32, 32}, [&](QPainter& p) { // newspaper
        p.setPen(pen(g, 2.5));
        p.drawRoundedRect(QRectF(4, 6, 24, 20), 2, 2);
        p.setBrush(g);
        p.drawRect(QRectF(8, 10, 7, 6));
        // Lines at y 11 and 15 start at x 18, beside the picture block; those at 19 and 22 start
        // at x 8 and run the full width.
        for (int y : {11, 15, 19, 22})
            p.drawLine(QPointF(y < 18 ? 18 : 8, y), QPointF(24, y));
    });
    draw(at("config.png"), {32, 32}, [&](QPainter& p) { // gear
        // Moving the origin to the centre lets each tooth be drawn in the same place and rotated;
        // eight turns of 45 degrees go once round.
        p.translate(16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-2.5, -14, 5, 7));
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 9, 9);
        // The grey hole is painted over the white disc to match the grey bar behind it.
        p.setBrush(QColor(0x80, 0x80, 0x80));
        p.drawEllipse(QPointF(0, 0), 4, 4);
    });
    draw(at("exit.png"), {32, 32}, [&](QPainter& p) { // door and arrow
        p.setPen(pen(g, 2.5));
        p.drawRect(QRectF(5, 4, 13, 24));
        // A shaft and two heads meeting at x 28 make the arrow point out of the door.
        p.drawLine(QPointF(14, 16), QPointF(28, 16));
        p.drawLine(QPointF(23, 11), QPointF(28, 16));
        p.drawLine(QPointF(23, 21), QPointF(28, 16));
    });
    draw(at("search.png"), {32, 32}, [&](QPainter& p) { // magnifier
        p.setPen(pen(g, 3));
        p.drawEllipse(QRectF(4, 4, 16, 16));
        p.setPen(pen(g, 5));
        p.drawLine(QPointF(18, 18), QPointF(27, 27));
    });
    // Wider than the other glyphs to make room for the caption to the right of the clipboard.
    draw(at("interventions.png"), {163, 53}, [&](QPainter& p) { // clipboard and caption
        p.setPen(pen(g, 2.5));
        p.drawRoundedRect(QRectF(6, 6, 30, 40), 3, 3);
        p.setBrush(g);
        p.drawRect(QRectF(14, 3, 14, 6));
        p.setPen(pen(kGreen.lighter(180), 3.5));
        p.drawLine(QPointF(12, 27), QPointF(19, 34));
        p.drawLine(QPointF(19, 34), QPointF(31, 18));
        // A pixel size keeps the caption the same size whatever the screen's resolution; the line
        // break in the text gives two lines.
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(g);
        p.drawText(QRectF(42, 4, 120, 45), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("INTERVENTI\nATTIVI"));
    });

    // Category pictures, 48 by 48, drawn on the light column.
    const QSize cat(48, 48);
    const QColor c = kDark;
    draw(at("pc.png"), cat, [&](QPainter& p) { monitor(p, QRectF(6, 6, 36, 26), c); });
    draw(at("printer.png"), cat, [&](QPainter& p) {
        p.setPen(pen(c, 2.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(14, 6, 20, 12));
        p.setBrush(QColor(0xCC, 0xCC, 0xCC));
        p.drawRoundedRect(QRectF(5, 17, 38, 17), 3, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(14, 29, 20, 13));
    });
    draw(at("backup.png"), cat, [&](QPainter& p) { // disk stack with a circular arrow
        p.setPen(pen(c, 2.5));
        p.setBrush(QColor(0xDD, 0xEE, 0xFF));
        // Drawn from the bottom up, so each upper disc covers the one below it.
        for (int y : {30, 20, 10})
            p.drawEllipse(QRectF(6, y, 26, 9));
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(kOrange, 3));
        // Starts at 30 degrees and sweeps 280, leaving an 80-degree gap in the circle.
        p.drawArc(QRectF(24, 18, 18, 18), 30 * 16, 280 * 16);
    });
    draw(at("security.png"), cat, [&](QPainter& p) {
        QPainterPath shield;
        shield.moveTo(24, 4);
        shield.lineTo(40, 10);
        shield.cubicTo(40, 28, 33, 38, 24, 44);
        shield.cubicTo(15, 38, 8, 28, 8, 10);
        shield.closeSubpath();
        p.setPen(pen(c, 2.5));
        p.setBrush(QColor(0xDD, 0xEE, 0xFF));
        p.drawPath(shield);
        p.setPen(pen(kGreen, 3.5));
        p.drawLine(QPointF(16, 24), QPointF(22, 30));
        p.drawLine(QPointF(22, 30), QPointF(33, 17));
    });
    draw(at("network.png"), cat, [&](QPainter& p) { // three linked nodes
        p.setPen(pen(c, 2.5));
        p.drawLine(QPointF(24, 12), QPointF(10, 36));
        p.drawLine(QPointF(24, 12), QPointF(38, 36));
        p.drawLine(QPointF(10, 36), QPointF(38, 36));
        p.setBrush(kBlue);
        for (QPointF n : {QPointF(24, 12), QPointF(10, 36), QPointF(38, 36)})
            p.drawEllipse(n, 6, 6);
    });
    draw(at("server.png"), cat, [&](QPainter& p) {
        p.setPen(pen(c, 2.5));
        // Three units 13 units apart, each with a green light near its right end.
        for (int y : {6, 19, 32}) {
            p.setBrush(QColor(0xDD, 0xDD, 0xDD));
            p.drawRoundedRect(QRectF(8, y, 32, 11), 2, 2);
            p.setBrush(kGreen);
            p.drawEllipse(QPointF(34, y + 5.5), 2, 2);
        }
    });
    draw(at("terminal.png"), cat, [&](QPainter& p) { // hand terminal with a barcode
        p.setPen(pen(c, 2.5));
        p.setBrush(QColor(0xDD, 0xDD, 0xDD));
        p.drawRoundedRect(QRectF(14, 4, 20, 40), 4, 4);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(17, 9, 14, 12));
        p.setPen(pen(c, 1.5));
        // Bars at x 18, 21, 24, 27 and 30: five in all.
        for (int x = 18; x <= 30; x += 3)
            p.drawLine(QPointF(x, 27), QPointF(x, 38));
    });
    draw(at("register.png"), cat, [&](QPainter& p) { // cash register
        p.setPen(pen(c, 2.5));
        p.setBrush(QColor(0xDD, 0xEE, 0xFF));
        p.drawRect(QRectF(10, 6, 28, 10));
        p.setBrush(QColor(0xDD, 0xDD, 0xDD));
        p.drawRoundedRect(QRectF(5, 18, 38, 24), 3, 3);
        p.setBrush(c);
        // Two rows of three keys.
        for (int y : {23, 30})
            for (int x : {11, 19, 27})
                p.drawRect(QRectF(x, y, 5, 4));
    });

    // With no second folder, only the program's artwork is drawn.
    if (argc < 3)
        return 0;
    // The demo program folder's pictures for its software buttons.
    const QDir demo(QString::fromLocal8Bit(argv[2]));
    struct Demo {
        const char* file;
        QColor colour;
        const char* letters;
    };
    // Each demo picture is a coloured rounded square with white letters.
    const Demo demos[] = {{"gestionale.png", kGreen, "G"},
                          {"posta.png", kBlue, "@"},
                          {"office.png", kOrange, "W"},
                          {"web.png", QColor(0x88, 0x33, 0xAA), "www"},
                          {"erp.png", QColor(0x00, 0x88, 0x88), "ERP"},
                          {"altro.png", QColor(0x55, 0x55, 0x55), "..."}};
    for (const Demo& d : demos) {
        draw(demo.filePath(QLatin1String(d.file)), cat, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(d.colour);
            p.drawRoundedRect(QRectF(4, 4, 40, 40), 8, 8);
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setBold(true);
            // Labels longer than one character are drawn at 13 pixels so they fit: "www" at 13,
            // "G" at 24.
            f.setPixelSize(qstrlen(d.letters) > 1 ? 13 : 24);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(4, 4, 40, 40), Qt::AlignCenter, QLatin1String(d.letters));
        });
    }
    return 0;
}
