// Screenshots as attachments: a known picture from a test capture through "Anteprima
// schermata", checked pixel by pixel in the PNG that is attached (black-outs pure black, the rest
// unchanged, crops), undo and clear, cancel, the clipboard, and the files removed with the form.
#include "AttachmentsPanel.h"
#include "FindControl.h"
#include "ScreenCapture.h"
#include "ScreenshotAttacher.h"
#include "ScreenshotPreview.h"
#include "Seams.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

// Every pixel different, so a shifted or scaled copy cannot pass for the original.
QImage knownPicture(int w = 200, int h = 120) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 200 + 50));
    return img;
}

// Compares `got` with `original` cut at `crop`: black inside any of `black`, equal elsewhere.
::testing::AssertionResult redacted(const QImage& got, const QImage& original,
                                    const std::vector<QRect>& black, QRect crop = {}) {
    if (crop.isNull())
        crop = original.rect();
    if (got.size() != crop.size())
        return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height();
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QPoint at(x + crop.left(), y + crop.top());
            const bool blacked = std::any_of(black.begin(), black.end(),
                                             [&](const QRect& r) { return r.contains(at); });
            const QRgb want = blacked ? qRgb(0, 0, 0) : original.pixel(at);
            if ((got.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

TEST(RedactImage, blacksOutInThePixelsAndCrops) {
    const QImage picture = knownPicture();
    struct Case {
        std::vector<QRect> black;
        QRect crop;
        std::vector<QRect> expectBlack; // as clipped to the picture
        QRect expectCrop;
    };
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{QRect(10, 20, 30, 15)}, {}, {QRect(10, 20, 30, 15)}, {}},
        {{QRect(10, 20, 30, 15), QRect(25, 5, 50, 50)},
         {},
         {QRect(10, 20, 30, 15), QRect(25, 5, 50, 50)},
         {}},
        // A rectangle reaching out of the picture, and one given from its far corner.
        {{QRect(180, 100, 60, 60), QRect(QPoint(60, 60), QPoint(40, 40))},
         {},
         {QRect(180, 100, 20, 20), QRect(QPoint(60, 60), QPoint(40, 40)).normalized()},
         {}},
        {{QRect(10, 10, 20, 20)},
         QRect(5, 5, 100, 50),
         {QRect(10, 10, 20, 20)},
         QRect(5, 5, 100, 50)},
        {{}, QRect(150, 100, 100, 100), {}, QRect(150, 100, 50, 20)},
    };
    for (const Case& c : cases) {
        const QImage out = redactImage(picture, c.black, c.crop);
        EXPECT_TRUE(redacted(out, picture, c.expectBlack, c.expectCrop));
    }
}

class TestCapture : public IScreenCapture {
public:
    QImage grab(QWidget*) override {
        ++grabs;
        return picture;
    }
    QString folder() const override { return dir.path(); }
    QImage picture = knownPicture();
    QTemporaryDir dir;
    int grabs = 0;
};

class Screenshots : public ::testing::Test {
protected:
    Screenshots() {
        m_panel = std::make_unique<AttachmentsPanel>(m_files, m_shell);
        m_attacher = new ScreenshotAttacher(m_panel.get(), m_capture);
        m_attacher->clock = [] { return QDateTime(QDate(2026, 12, 13), QTime(9, 30, 15)); };
        m_panel->show();
    }
    // Runs `act` on the preview once it is open.
    static void onPreview(std::function<void(ScreenshotPreview&)> act) {
        QTimer::singleShot(0, [act] {
            for (int i = 0; i < 100; ++i) {
                if (auto* p = dynamic_cast<ScreenshotPreview*>(QApplication::activeModalWidget())) {
                    act(*p);
                    return;
                }
                QTest::qWait(20);
            }
        });
    }
    static QWidget* canvas(ScreenshotPreview& p) { return control<QWidget>(p, "Anteprima"); }
    // A drag on the canvas from one picture point to another, mapped as the canvas shows it.
    static void drag(ScreenshotPreview& p, QPointF from, QPointF to, QSizeF shown) {
        QWidget* c = canvas(p);
        const QSizeF fit = shown.scaled(QSizeF(c->size()), Qt::KeepAspectRatio);
        const double s = fit.width() / shown.width();
        const QPointF origin((c->width() - fit.width()) / 2, (c->height() - fit.height()) / 2);
        const auto at = [&](QPointF q) { return (origin + q * s).toPoint(); };
        QTest::mousePress(c, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(c, at(to));
        QTest::mouseRelease(c, Qt::LeftButton, {}, at(to));
    }

    RecordingShell m_shell;
    ScriptedFileDialog m_files;
    TestCapture m_capture;
    std::unique_ptr<AttachmentsPanel> m_panel;
    ScreenshotAttacher* m_attacher = nullptr;
};

TEST_F(Screenshots, aDraggedRectangleIsBlackInTheAttachedPngAndTheFileGoesWithTheForm) {
    QImage shown;
    onPreview([&](ScreenshotPreview& p) {
        EXPECT_EQ(p.windowTitle(), QStringLiteral("Anteprima schermata"));
        p.resize(600, 400); // the picture is scaled up to fit: drags map back to its pixels
        QApplication::processEvents();
        drag(p, {20, 20}, {80, 60}, {200, 120});
        drag(p, {100, 10}, {120, 30}, {200, 120});
        control<QPushButton>(p, "BAnnullaUltimo")->click(); // the second one goes
        shown = p.result();
        control<QPushButton>(p, "BAllega")->click();
    });
    control<QPushButton>(*m_panel, "BCatturaSchermata")->click();
    EXPECT_EQ(m_capture.grabs, 1);
    ASSERT_EQ(m_panel->entries().size(), 1);
    const QString file = m_panel->entries().front();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("schermata-20261213-093015.png"));
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(m_capture.dir.path()).absoluteFilePath());
    const QImage png(file, "PNG");
    // The drag covers pixels 20..80 x 20..60, give or take the scale's rounding at its edges.
    EXPECT_EQ(png.pixel(21, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(png.pixel(78, 58) & 0xFFFFFF, 0u);
    const QRect black = QRect(0, 0, 200, 120) & [&] {
        QRect r;
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                if ((png.pixel(x, y) & 0xFFFFFF) == 0)
                    r |= QRect(x, y, 1, 1);
        return r;
    }();
    EXPECT_NEAR(black.left(), 20, 1);
    EXPECT_NEAR(black.right(), 80, 1);
    EXPECT_TRUE(redacted(png, m_capture.picture, {black})); // the rest unchanged, and solid
    EXPECT_EQ(png, shown.convertToFormat(png.format()));

    m_panel.reset();
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(Screenshots, cropUndoClearAndCancel) {
    onPreview([](ScreenshotPreview& p) {
        p.addBlackOut(QRect(0, 0, 10, 10));
        control<QPushButton>(p, "BCancellaTutto")->click();
        p.addBlackOut(QRect(50, 50, 10, 10));
        control<QPushButton>(p, "BRitaglia")->click();
        p.resize(600, 400);
        QApplication::processEvents();
        drag(p, {40, 40}, {140, 100}, {200, 120}); // the crop
        // On the cropped picture a drag lands in the cropped pixels: 10,10 there is 50,50 here.
        p.dragged(QRect(60, 0, 5, 5), false);
        control<QPushButton>(p, "BAllega")->click();
    });
    ASSERT_FALSE(m_attacher->previewAndAttach(m_capture.picture).isEmpty());
    const QImage png(m_panel->entries().front(), "PNG");
    ASSERT_GE(png.width(), 99);
    const QRect crop(40, 40, png.width(), png.height());
    EXPECT_NEAR(png.width(), 100, 1);
    EXPECT_NEAR(png.height(), 60, 1);
    EXPECT_TRUE(
        redacted(png, m_capture.picture, {QRect(50, 50, 10, 10), QRect(100, 40, 5, 5)}, crop));

    onPreview([](ScreenshotPreview& p) {
        p.addBlackOut(QRect(0, 0, 10, 10));
        control<QPushButton>(p, "BAnnulla")->click();
    });
    EXPECT_TRUE(m_attacher->previewAndAttach(m_capture.picture).isEmpty());
    EXPECT_EQ(m_panel->entries().size(), 1);
    EXPECT_EQ(QDir(m_capture.dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(Screenshots, aPictureOnTheClipboardIsPastedThroughThePreview) {
    QApplication::clipboard()->setImage(knownPicture(40, 30));
    auto* list = control<QTreeWidget>(*m_panel, "TvAllegati");
    m_panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_panel.get()));
    list->setFocus();
    ASSERT_FALSE(QApplication::clipboard()->image().isNull());
    onPreview([](ScreenshotPreview& p) {
        p.addBlackOut(QRect(5, 5, 10, 10));
        control<QPushButton>(p, "BAllega")->click();
    });
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(m_panel->entries().size(), 1);
    EXPECT_TRUE(redacted(QImage(m_panel->entries().front(), "PNG"), knownPicture(40, 30),
                         {QRect(5, 5, 10, 10)}));
    EXPECT_EQ(m_capture.grabs, 0);

    // Text on the clipboard: nothing opens, nothing is attached.
    QApplication::clipboard()->setText(QStringLiteral("testo"));
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_panel->entries().size(), 1);
}

} // namespace
