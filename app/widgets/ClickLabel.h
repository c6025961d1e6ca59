// A label that reacts to a click like a button, and can be clicked in code like one.
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace HelpZelvanni {

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked();
        QLabel::mouseReleaseEvent(event);
    }
};

} // namespace HelpZelvanni
