/*
 * A modal preview in which the user drags rectangles over a picture, either to black parts out or
 * to crop it, before it is attached. The dialog keeps the untouched original and an ordered list
 * of steps. Every change calls refresh(), which rebuilds the output with redactImage and hands it
 * to the canvas, so the canvas always shows the current result. The canvas maps a drag from its
 * scaled widget coordinates to the shown picture's pixels and reports it through dragged().
 * dragged() shifts the area by the current crop's corner into original-picture pixels. Undo drops
 * the last step, whichever kind it is.
 */
#include "ScreenshotPreview.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace HelpZelvanni {

// Each rectangle is normalized and clipped to the picture: one hanging off an edge blacks out only
// its inside part, and one wholly outside does nothing. An empty crop, or one wholly outside,
// returns the whole picture.
QImage redactImage(const QImage& picture, const std::vector<QRect>& blackOut, const QRect& crop) {
    // Written into the pixels, so nothing under a rectangle survives in the file.
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    const QRect whole = out.rect();
    for (const QRect& r : blackOut) {
        const QRect area = r.normalized() & whole;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            // Format_RGB32 stores one 32-bit QRgb per pixel, which is what makes this cast and the
            // fill by column index valid.
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            // QRect's right() is inclusive, hence the +1: an area 3 pixels wide starting at x=10
            // has right()=12 and fills columns 10 to 12.
            std::fill(line + area.left(), line + area.right() + 1, qRgb(0, 0, 0));
        }
    }
    const QRect cut = crop.normalized() & whole;
    return cut.isEmpty() ? out : out.copy(cut);
}

// Shows the picture scaled to fit and turns a drag into a rectangle in the picture's pixels.
class ScreenshotCanvas : public QWidget {
public:
    // m_owner receives each finished drag; the preview creates the canvas and outlives it.
    ScreenshotCanvas(ScreenshotPreview* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
        setObjectName(QStringLiteral("Anteprima"));
        setCursor(Qt::CrossCursor);
        setMinimumSize(320, 200);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Anteprima della schermata"));
    }
    void setPicture(const QImage& shown) {
        m_shown = shown;
        update();
    }
    void setCropping(bool on) { m_cropping = on; }
    bool cropping() const { return m_cropping; }
    QSize sizeHint() const override {
        // Example: a 1920x1080 picture asks for 960x540. A smaller picture is scaled up to that
        // box as well, since scaled() grows as well as shrinks.
        return m_shown.size().scaled(QSize(960, 600), Qt::KeepAspectRatio);
    }
    // Where the picture sits, and the scale from picture pixels to the screen.
    QRectF target() const {
        if (m_shown.isNull())
            return {};
        // Centred with letterboxing. Example: 1920x1080 in an 800x600 canvas fits as 800x450 with
        // its top at y=75.
        const QSizeF fit = QSizeF(m_shown.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    }
    QRect toPicture(const QPoint& a, const QPoint& b) const {
        const QRectF t = target();
        if (t.isEmpty())
            return {};
        // With the example above, sx = sy = 1920/800 = 2.4 picture pixels per widget pixel.
        const double sx = m_shown.width() / t.width();
        const double sy = m_shown.height() / t.height();
        const auto map = [&](QPointF p) {
            return QPointF((p.x() - t.left()) * sx, (p.y() - t.top()) * sy);
        };
        // toAlignedRect rounds outward, so a pixel the drag only partly covers is included. The
        // intersection keeps a drag that ends outside the picture inside it.
        return QRectF(map(a), map(b)).normalized().toAlignedRect() & m_shown.rect();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // This fills the bars beside a picture whose aspect differs from the canvas.
        p.fillRect(rect(), palette().dark());
        p.drawImage(target(), m_shown);
        if (m_dragging) {
            p.setPen(QPen(m_cropping ? Qt::blue : Qt::red, 2, Qt::DashLine));
            // The dragged rectangle is drawn in widget coordinates; only the release maps it to
            // picture pixels.
            p.drawRect(QRect(m_from, m_to).normalized());
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        m_dragging = true;
        m_from = m_to = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_dragging)
            return;
        m_to = e->position().toPoint();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    ScreenshotPreview* m_owner;
    QImage m_shown;
    bool m_dragging = false;
    bool m_cropping = false;
    QPoint m_from;
    QPoint m_to;
};

void ScreenshotCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_dragging || e->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_to = e->position().toPoint();
    const QRect area = toPicture(m_from, m_to);
    update();
    // The size is measured in picture pixels after mapping, so on a scaled-down picture a short
    // drag can still count.
    if (area.width() < 2 || area.height() < 2)
        return; // a click, not a drag
    // m_cropping is passed as it stands at release, so toggling Ritaglia mid-drag decides the
    // kind.
    m_owner->dragged(area, m_cropping);
}

ScreenshotPreview::ScreenshotPreview(const QImage& picture, QWidget* parent)
    : QDialog(parent), m_picture(picture.convertToFormat(QImage::Format_RGB32)) {
    setObjectName(QStringLiteral("ScreenshotPreview"));
    setWindowTitle(QStringLiteral("Anteprima schermata"));
    auto* hint =
        new QLabel(QStringLiteral("Trascinare un rettangolo sulle parti da oscurare."), this);
    m_canvas = new ScreenshotCanvas(this, this);
    m_undo = new QPushButton(QStringLiteral("A&nnulla ultimo"), this);
    m_undo->setObjectName(QStringLiteral("BAnnullaUltimo"));
    m_clear = new QPushButton(QStringLiteral("&Cancella tutto"), this);
    m_clear->setObjectName(QStringLiteral("BCancellaTutto"));
    m_crop = new QPushButton(QStringLiteral("&Ritaglia"), this);
    m_crop->setObjectName(QStringLiteral("BRitaglia"));
    m_crop->setCheckable(true);
    m_crop->setToolTip(QStringLiteral("Il prossimo rettangolo ritaglia la schermata"));
    auto* attach = new QPushButton(QStringLiteral("A&llega"), this);
    attach->setObjectName(QStringLiteral("BAllega"));
    // As the default button, Allega is pressed by Return.
    attach->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Annulla"), this);
    cancel->setObjectName(QStringLiteral("BAnnulla"));

    auto* tools = new QHBoxLayout;
    for (QPushButton* b : {m_undo, m_clear, m_crop})
        tools->addWidget(b);
    tools->addStretch(1);
    tools->addWidget(attach);
    tools->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_canvas, 1);
    layout->addLayout(tools);

    connect(m_undo, &QPushButton::clicked, this, [this] { undo(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { clearAll(); });
    // The crop mode lasts only until the next rectangle, because setCrop unchecks the button, and
    // that toggles the canvas back.
    connect(m_crop, &QPushButton::toggled, this, [this](bool on) { m_canvas->setCropping(on); });
    connect(attach, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Runs before the size is set, so the canvas already holds the picture and its sizeHint feeds
    // the dialog's.
    refresh();
    // Fits the screen it opens on, whatever the picture's size.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        resize(sizeHint().boundedTo(s->availableSize() * 0.9));
}

ScreenshotPreview::~ScreenshotPreview() = default;

void ScreenshotPreview::addBlackOut(const QRect& area) {
    m_steps.push_back({area, false});
    refresh();
}

void ScreenshotPreview::setCrop(const QRect& area) {
    m_steps.push_back({area, true});
    // Unchecking emits toggled, which turns the canvas's crop mode off.
    m_crop->setChecked(false);
    refresh();
}

void ScreenshotPreview::dragged(const QRect& shownArea, bool crop) {
    // The canvas shows the picture as cropped so far: its pixels start at the crop's corner.
    const QRect area = shownArea.translated(currentCrop().topLeft());
    if (crop)
        setCrop(area);
    else
        addBlackOut(area);
}

// Only the latest crop step counts; undoing it brings back the one before. A null rectangle when
// there is none, which redactImage takes as no crop.
QRect ScreenshotPreview::currentCrop() const {
    for (auto s = m_steps.rbegin(); s != m_steps.rend(); ++s)
        if (s->crop)
            return s->area.normalized() & m_picture.rect();
    return {};
}

void ScreenshotPreview::undo() {
    // Undo on an empty list changes nothing; the refresh that follows is harmless.
    if (!m_steps.empty())
        m_steps.pop_back();
    refresh();
}

void ScreenshotPreview::clearAll() {
    m_steps.clear();
    refresh();
}

// Every blackout is applied before the crop, so a blackout lying outside the final crop is simply
// cut away.
QImage ScreenshotPreview::result() const {
    std::vector<QRect> blackOut;
    for (const Step& s : m_steps)
        if (!s.crop)
            blackOut.push_back(s.area);
    return redactImage(m_picture, blackOut, currentCrop());
}

void ScreenshotPreview::refresh() {
    m_canvas->setPicture(result());
    // Undo and clear are enabled only while there is a step to remove.
    m_undo->setEnabled(!m_steps.empty());
    m_clear->setEnabled(!m_steps.empty());
}

} // namespace HelpZelvanni
