// Windows stay usable on small screens and at large display scales: a window shown larger than
// the screen's free area keeps its controls where they are, inside a scroll area, and is cut to
// the screen. Every window gets it, without a change of its own.
#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace HelpZelvanni {

class ScreenFit : public QObject {
public:
    // Fits each window to its screen's free area.
    explicit ScreenFit(QObject* parent = nullptr);
    // Fits each window to `available`, in the windows' own (scaled) pixels.
    explicit ScreenFit(QSize available, QObject* parent = nullptr);
    ~ScreenFit() override;

    // The window's controls move into a scroll area when it is larger than `available`.
    static void fit(QWidget& window, QSize available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize availableFor(const QWidget& window) const;

    QSize m_available; // empty: the window's screen
};

} // namespace HelpZelvanni
