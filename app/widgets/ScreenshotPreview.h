// "Anteprima schermata": a screenshot scaled to fit, where the user drags rectangles that are
// blacked out in the picture's own pixels, undoes or clears them, and crops, before "Allega".
#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <optional>
#include <vector>

class QPushButton;

namespace HelpZelvanni {

// The picture with every rectangle filled pure black, then cut to `crop` (all of it when empty).
QImage redactImage(const QImage& picture, const std::vector<QRect>& blackOut, const QRect& crop);

class ScreenshotCanvas;

class ScreenshotPreview : public QDialog {
public:
    explicit ScreenshotPreview(const QImage& picture, QWidget* parent = nullptr);
    ~ScreenshotPreview() override;

    // Rectangles and the crop are in the picture's pixels; a drag on the canvas adds one.
    void addBlackOut(const QRect& area);
    void setCrop(const QRect& area);
    void undo();
    void clearAll();
    // The picture as "Allega" hands it over.
    QImage result() const;
    // A drag on the canvas, in the pixels of the picture as shown (cropped so far).
    void dragged(const QRect& shownArea, bool crop);

private:
    QRect currentCrop() const;
    void refresh();

    ScreenshotCanvas* m_canvas = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_crop = nullptr;
    QImage m_picture;
    // Black-outs and crops in the order made, so undo takes back the last of either.
    struct Step {
        QRect area;
        bool crop = false;
    };
    std::vector<Step> m_steps;
};

} // namespace HelpZelvanni
