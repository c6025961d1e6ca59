// The kit's edit: a line edit with the kit's keyboard conventions (search on F9 and Ctrl+F9,
// field help on F1, maintenance on Ctrl+W, navigation on Ctrl+D), a read-only look in a fixed
// colour and an optional focus highlight. Forms set its properties and then call Loaded().
#pragma once

#include "FrameworkForms.h"
#include "TRicerca.h"

#include <QAction>
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace Kit {

struct TkSaveReadOnly {
    bool Salvato = false;
    QColor Color;
    bool TabStop = true;
};

class TKCustomEdit : public QLineEdit {
public:
    using TRicercaEvent = std::function<void(TKCustomEdit* sender, QString& where)>;
    using TNotifyEvent = std::function<void(TKCustomEdit* sender)>;
    using TKeyEvent = std::function<void(TKCustomEdit* sender, int key, Qt::KeyboardModifiers)>;

    explicit TKCustomEdit(QWidget* parent = nullptr);
    ~TKCustomEdit() override;

    // The form has set this edit's properties: saves colour and tab stop, applies read-only look.
    virtual void Loaded();
    void EseguiLoaded() { Loaded(); }

    // Read-only state together with its look (read-only colour, no tab stop).
    void kSetReadOnly(bool value);

    // 1 field help, 2 search (calendar on a date edit), 3 maintenance, 4 navigation.
    void EventiInterni(int evento);
    void EseguiRicerca(int tipo);
    virtual void EseguiRicercaData() {}
    void EseguiManutenzione();
    void EseguiNavigazione();

    // The background colour and tab stop as the platform keeps them.
    QColor Color() const;
    void setColor(const QColor& color);
    bool TabStop() const { return focusPolicy() != Qt::ClickFocus && focusPolicy() != Qt::NoFocus; }
    void setTabStop(bool value);

    const QString& KHint() const { return m_kHint; }
    void setKHint(const QString& value) { m_kHint = value; }
    // KHint with the special-function placeholders "%SF1%".."%SF4%" replaced by their keys.
    QString KHintEspanso() const;

    const TRicerca& Ricerca() const { return m_ricerca; }
    TRicerca& Ricerca() { return m_ricerca; }
    void setRicerca(const TRicerca& value) { m_ricerca.Assign(value); }
    const QString& RicercaCampo() const { return m_campoRicerca; }
    void setRicercaCampo(const QString& value) { m_campoRicerca = value; }
    const QString& Aiuto() const { return m_aiuto; }
    void setAiuto(const QString& value) { m_aiuto = value; }
    QAction* Manutenzione() const { return m_maschera; }
    void setManutenzione(QAction* value) { m_maschera = value; }
    const QString& ManutenzioneS() const { return m_manutenzione; }
    void setManutenzioneS(const QString& value) { m_manutenzione = value; }
    // The help context of the field help; 0 takes the nearest enclosing widget's
    // "HelpContext" property.
    int HelpContext() const { return m_helpContext; }
    void setHelpContext(int value) { m_helpContext = value; }

    void setOnRicerca(TRicercaEvent handler) { m_onRicerca = std::move(handler); }
    void setOnEndRicerca(TNotifyEvent handler) { m_onEndRicerca = std::move(handler); }
    // The key-down event of the form: keys the kit did not consume.
    void setOnKeyDown(TKeyEvent handler) { m_onKeyDown = std::move(handler); }
    void setOnDblClick(TNotifyEvent handler) { m_onDblClick = std::move(handler); }

    // The chosen row of the last search, as "field=value" lines.
    const QStringList& RetRicerca() const { return m_retRicerca; }
    const TkSaveReadOnly& SaveReadOnly() const { return m_saveReadOnly; }
    QWidget* focusFrame() const { return m_focusRect; }
    TFKMiniHelp* miniHelp() const { return m_miniHelp; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    // Typing after the key handling; a date edit filters characters here.
    virtual void keyPress(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }
    virtual bool isDateEdit() const { return false; }
    // Shows the mini-help when there is a help text; false hands the request on.
    bool helpRequest();
    void exitEdit(QFocusEvent* event);
    // Another window (a dialog, a popup) took or gave back the focus: the field is not left, so
    // its exit handling does not run, nor its enter handling when the focus comes back.
    static bool windowSwitch(const QFocusEvent* event);
    bool isEntered() const { return m_entered; }
    void enterEdit(QFocusEvent* event);

private:
    void showFocusFrame();
    void hideFocusFrame();
    void aggiornaTasti();
    int effectiveHelpContext() const;

    QString m_kHint;
    TkSaveReadOnly m_saveReadOnly;
    QColor m_saveColor;
    TRicercaEvent m_onRicerca;
    TNotifyEvent m_onEndRicerca;
    TKeyEvent m_onKeyDown;
    TNotifyEvent m_onDblClick;
    QString m_campoRicerca;
    QString m_aiuto;
    TRicerca m_ricerca;
    QPointer<QAction> m_maschera;
    QString m_manutenzione;
    int m_helpContext = 0;
    QPointer<QWidget> m_focusRect;
    QPointer<TFKMiniHelp> m_miniHelp;
    QStringList m_retRicerca;
    bool m_entered = false;
};

class TKEdit : public TKCustomEdit {
public:
    using TKCustomEdit::TKCustomEdit;
};

// Runs a maintenance entry through the host's menu event, with the field's value in the
// maintenance record for the time of the call.
void eseguiSceltaMenu(const QString& manutenzioneS, const QVariant& valore);

} // namespace Kit
