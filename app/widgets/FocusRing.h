// A ring drawn around the control that has the keyboard focus, once the user moves the focus from
// the keyboard: flat buttons, lists, grids, memos and the default button draw no focus of their
// own in the program's style, or draw it the same as without focus.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace HelpZelvanni {

class FocusRingWidget;

class FocusRing : public QObject {
public:
    // Watches the focus of every window of the application for as long as it lives.
    explicit FocusRing(QObject* parent = nullptr);
    ~FocusRing() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* control);
    void place();

    QPointer<QWidget> m_control;
    QPointer<FocusRingWidget> m_ring;
};

} // namespace HelpZelvanni
