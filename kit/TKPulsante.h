// A push button that draws itself: a face in its parent's colour with a rounded outline, black
// on a silver parent and silver elsewhere. It clicks on the release of any mouse button inside
// its client area, on Enter and Space, and on its accelerator.
#pragma once

#include <QWidget>
#include <functional>

namespace Kit {

class TKPulsante : public QWidget {
public:
    using TNotifyEvent = std::function<void(TKPulsante* sender)>;

    explicit TKPulsante(QWidget* parent = nullptr);
    ~TKPulsante() override;

    const QString& Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    bool TabStop() const { return focusPolicy() == Qt::StrongFocus; }
    void setTabStop(bool value) { setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus); }

    void setOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }
    // Clicks the button as the user's click does.
    void Click();

    bool mouseInControl() const { return m_mouseInControl; }
    bool mouseGiu() const { return m_mouseGiu; }

    // The colour of the outline for a parent of the given colour.
    static QColor outlineColor(const QColor& parentColor);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor faceColor() const;

    QString m_caption;
    bool m_mouseInControl = false;
    bool m_mouseGiu = false;
    int m_shortcutId = 0;
    TNotifyEvent m_onClick;
};

} // namespace Kit
