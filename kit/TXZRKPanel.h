// The kit's panel: shows its parent's background while XColoreAutomatico is on, whatever colour
// the form gave it.
#pragma once

#include <QColor>
#include <QFrame>

namespace Kit {

class TXZRKPanel : public QFrame {
public:
    explicit TXZRKPanel(QWidget* parent = nullptr);

    // The form has set this panel's properties: applies the automatic colour.
    virtual void Loaded();

    bool XColoreAutomatico() const { return m_xColoreAutomatico; }
    void setXColoreAutomatico(bool value);

    // True: the parent's background shows through; false: the panel fills with Color.
    bool ParentBackground() const { return !autoFillBackground(); }
    void setParentBackground(bool value) { setAutoFillBackground(!value); }

    QColor Color() const { return palette().color(QPalette::Window); }
    void setColor(const QColor& color);

    const QString& Caption() const { return m_caption; }
    void setCaption(const QString& caption);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void coloreAutomatico();

    bool m_xColoreAutomatico = true;
    QString m_caption;
};

} // namespace Kit
