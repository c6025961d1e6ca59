// The kit's label: transparent on its parent while XColoreAutomatico is on, and a link to the
// maintenance of its focus control's archive (or to its own click handler) when it has one.
#pragma once

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <functional>

namespace Kit {

class TKLabel : public QLabel {
public:
    using TNotifyEvent = std::function<void(TKLabel* sender)>;

    static const QString kHintManutenzione;

    explicit TKLabel(QWidget* parent = nullptr);
    TKLabel(const QString& caption, QWidget* parent = nullptr);

    // The form has set this label's properties: applies the automatic colour and the link look.
    virtual void Loaded();
    void EseguiLoaded() { Loaded(); }

    bool XColoreAutomatico() const { return m_xColoreAutomatico; }
    void setXColoreAutomatico(bool value);
    // Opaque: the label fills its own background instead of showing its parent's.
    bool isOpaque() const { return autoFillBackground(); }

    QWidget* FocusControl() const { return m_focusControl; }
    void setFocusControl(QWidget* control);

    // The hint in "short|long" form; the tooltip shows the short part while ShowHint is on.
    const QString& Hint() const { return m_hint; }
    void setHint(const QString& hint);
    bool ShowHint() const { return m_showHint; }
    void setShowHint(bool value);

    void setOnClick(TNotifyEvent handler) { m_onClick = std::move(handler); }
    bool hasOnClick() const { return static_cast<bool>(m_onClick); }

    // The maintenance link copied from the focus control.
    QAction* Manutenzione() const { return m_manutenzione; }
    const QString& ManutenzioneS() const { return m_manutenzioneS; }

    bool isLink() const;
    bool mouseInControl() const { return m_mouseInControl; }

protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void copiaLink();
    void coloreAutomatico();
    void applyStyle(int styles);

    bool m_xColoreAutomatico = true;
    bool m_mouseInControl = false;
    bool m_pressed = false;
    bool m_showHint = false;
    QString m_hint;
    QPointer<QWidget> m_focusControl;
    QPointer<QAction> m_manutenzione;
    QString m_manutenzioneS;
    TNotifyEvent m_onClick;
};

} // namespace Kit
