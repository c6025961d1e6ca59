/*
 * Provides the base line edit of the kit: it turns key codes from the key table into search,
 * maintenance, navigation and help actions, and tells the host through the settings' hooks, on
 * focus in and out, which hint to show and which keys apply. Focus highlighting uses
 * FocusHighlightMode, 1 for a base colour and 2 for an outline frame made as a sibling widget,
 * while m_saveColor and m_saveReadOnly keep the look to restore. Focus changes caused by switching
 * windows or popups pass straight to QLineEdit, so enterEdit and exitEdit run only on real entries
 * and exits, which m_entered tracks.
 */
#include "TKCustomEdit.h"

#include "FrameworkForms.h"
#include "KitError.h"
#include "KitSettings.h"
#include "TXNavigation.h"
#include "XVKey.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace Kit {

namespace {
// The highlight frame around a focused edit: an outline only, so the edit shows through and
// keeps the mouse.
class FocusFrame : public QWidget {
public:
    // Mouse events pass through to the edit underneath, and with no system background only the
    // outline is painted.
    explicit FocusFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("KFocusRect"));
    }

protected:
    // FocusColor is read at each paint, so a changed setting shows on the next repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(settings().FocusColor);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Key and modifier state as the key table compares them (keypad origin is not a modifier).
Qt::KeyboardModifiers modifiersOf(const QKeyEvent* e) {
    // Dropping the keypad flag makes a key pressed on the numeric keypad compare equal to the same
    // key elsewhere.
    return e->modifiers() & ~Qt::KeypadModifier;
}
} // namespace

// Throws Kit::Error when the host has set no handler; otherwise the handler gets the first four
// characters as the code and the whole string as the item, so "ABCD01" gives "ABCD" and "ABCD01".
void eseguiSceltaMenu(const QString& manutenzioneS, const QVariant& valore) {
    auto& s = settings();
    if (!s.OnSceltaMenu)
        throw Error(QStringLiteral("Evento 'OnSceltaMenu' non assegnato!"));
    s.RecordCTRLK.Id = valore;
    s.RecordCTRLK.Flag = true;
    // The record is cleared also when the host's handler fails, so no maintenance stays "busy".
    struct Clear {
        ~Clear() { settings().RecordCTRLK = {}; }
    } clear;
    s.OnSceltaMenu(manutenzioneS.left(4), manutenzioneS);
}

TKCustomEdit::TKCustomEdit(QWidget* parent) : QLineEdit(parent) {
    setTabStop(true);
    // Loaded takes this colour again once the edit has its stored properties.
    m_saveColor = Color();
}

TKCustomEdit::~TKCustomEdit() {
    // The host is told that no keys apply when the edit goes away.
    if (settings().OnKeysAvailable)
        settings().OnKeysAvailable(false, false, false, false);
    // The frame is a child of the parent, not of the edit, so it would outlive it; during shutdown
    // Qt's own teardown is left to delete it.
    if (m_focusRect && !QCoreApplication::closingDown())
        delete m_focusRect.data();
}

QColor TKCustomEdit::Color() const {
    return palette().color(QPalette::Active, QPalette::Base);
}

// All three colour groups are set so the colour holds when the window is inactive or the edit is
// disabled.
void TKCustomEdit::setColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Active, QPalette::Base, color);
    pal.setColor(QPalette::Inactive, QPalette::Base, color);
    pal.setColor(QPalette::Disabled, QPalette::Base, color);
    setPalette(pal);
}

void TKCustomEdit::setTabStop(bool value) {
    // A tab stop means Tab and clicks give focus; otherwise only a click does.
    setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

// The look at load time becomes the one to restore when read-only is turned off; an edit loaded as
// read-only gets the read-only look at once.
void TKCustomEdit::Loaded() {
    m_saveColor = Color();
    m_saveReadOnly = {true, Color(), TabStop()};
    if (isReadOnly())
        kSetReadOnly(true);
}

void TKCustomEdit::kSetReadOnly(bool value) {
    if (value) {
        // An edit made in code and never loaded keeps the look it had before, to restore later.
        if (!m_saveReadOnly.Salvato)
            m_saveReadOnly = {true, Color(), TabStop()};
        setColor(settings().ReadOnlyColor);
        setTabStop(false);
    } else if (m_saveReadOnly.Salvato) {
        setColor(m_saveReadOnly.Color);
        setTabStop(m_saveReadOnly.TabStop);
    }
    setReadOnly(value);
}

QString TKCustomEdit::KHintEspanso() const {
    QString hint = m_kHint;
    // Placeholders %SF1% to %SF4% are replaced by the text of the four special function keys in
    // order, so "%SF2%" takes the text of kFunzioneSpeciale1 + 1.
    for (int n = 1; n <= 4; ++n)
        hint.replace(QStringLiteral("%SF%1%").arg(n),
                     keyTable().Testo(XVKey::kFunzioneSpeciale1 + n - 1));
    return hint;
}

// Codes 1 to 4 mean help, search, maintenance and navigation; any other code is ignored, and a
// date edit answers code 2 with the date dialog.
void TKCustomEdit::EventiInterni(int evento) {
    switch (evento) {
    case 1:
        helpRequest();
        break;
    case 2:
        if (isDateEdit())
            EseguiRicercaData();
        else
            EseguiRicerca(settings().DefaultSearchType);
        break;
    case 3:
        EseguiManutenzione();
        break;
    case 4:
        EseguiNavigazione();
        break;
    default:
        break;
    }
}

// The OnRicerca handler may fill the filter; the search type reaches the form only when
// PassSearchType is on, otherwise -1. On confirmation the text is replaced and OnEndRicerca is
// called.
void TKCustomEdit::EseguiRicerca(int tipo) {
    QString where;
    if (m_onRicerca)
        m_onRicerca(this, where);
    const QString start = text();
    QString value;
    const int tipoForm = settings().PassSearchType ? tipo : -1;
    if (TFRicerca::Esegui(this, m_ricerca, m_campoRicerca, tipoForm, m_retRicerca, where, start,
                          value)) {
        setText(value);
        if (m_onEndRicerca)
            m_onEndRicerca(this);
    }
}

void TKCustomEdit::EseguiManutenzione() {
    // An assigned action takes precedence over the maintenance string.
    if (m_maschera) {
        m_maschera->trigger();
        return;
    }
    if (!m_manutenzione.isEmpty())
        eseguiSceltaMenu(m_manutenzione, text());
}

void TKCustomEdit::EseguiNavigazione() {
    TXNavigation* nav = navigation();
    // Navigation needs an active search, a registered navigator and a descriptor the navigator
    // accepts.
    if (m_ricerca.attiva() && nav && nav->IsActiveNavigation(m_ricerca.Descrittore))
        nav->Navigate(m_ricerca.Descrittore, text());
}

// Returns false without help text, so F1 falls through to normal key handling; an earlier mini
// help is closed before a new one opens.
bool TKCustomEdit::helpRequest() {
    if (m_aiuto.isEmpty())
        return false;
    if (m_miniHelp)
        m_miniHelp->close();
    m_miniHelp = TFKMiniHelp::Mostra(this, m_aiuto, effectiveHelpContext());
    return true;
}

// The edit's own context wins; otherwise the nearest ancestor with a non-zero "HelpContext"
// property, and 0 when none has one.
int TKCustomEdit::effectiveHelpContext() const {
    if (m_helpContext != 0)
        return m_helpContext;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        const int context = w->property("HelpContext").toInt();
        if (context != 0)
            return context;
    }
    return 0;
}

void TKCustomEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = modifiersOf(event);
    const XVKey& table = keyTable();
    const int code = table.Codice(key, mods);
    // When both search entries use the same key, DefaultSearchType decides the type: with a
    // default of 1, kRicerca searches with type 1 and the alternative with 0; with different keys,
    // kRicerca is always 0 and the alternative 1.
    const bool sameKey =
        table.Voce(XVKey::kRicerca).key == table.Voce(XVKey::kRicercaAlternativa).key;
    const int defaultType = settings().DefaultSearchType;

    if (code == XVKey::kRicerca && m_ricerca.attiva()) {
        event->accept();
        EseguiRicerca(sameKey ? defaultType : 0);
        return;
    }
    if (code == XVKey::kRicercaAlternativa && m_ricerca.attiva()) {
        event->accept();
        EseguiRicerca(sameKey ? (defaultType == 0 ? 1 : 0) : 1);
        return;
    }
    // A date edit with no active search answers the search key with the date dialog.
    if (code == XVKey::kRicerca && isDateEdit()) {
        event->accept();
        EseguiRicercaData();
        return;
    }
    // Ctrl+W is taken only when the edit has something to maintain; Ctrl+D is always taken.
    if (key == Qt::Key_W && mods == Qt::ControlModifier &&
        (m_maschera || !m_manutenzione.isEmpty())) {
        event->accept();
        EseguiManutenzione();
        return;
    }
    if (key == Qt::Key_D && mods == Qt::ControlModifier) {
        event->accept();
        EseguiNavigazione();
        return;
    }
    // OnKeyDown sees only the keys not consumed above and cannot stop further handling.
    if (m_onKeyDown)
        m_onKeyDown(this, key, mods);
    if (key == Qt::Key_F1 && mods == Qt::NoModifier && helpRequest()) {
        event->accept();
        return;
    }
    // keyPress is the hook where subclasses filter characters, as the date edit does.
    keyPress(event);
}

bool TKCustomEdit::windowSwitch(const QFocusEvent* event) {
    // Focus moving because a window was activated or a popup opened or closed is not a real entry
    // or exit.
    return event->reason() == Qt::ActiveWindowFocusReason ||
           event->reason() == Qt::PopupFocusReason;
}

void TKCustomEdit::focusInEvent(QFocusEvent* event) {
    // Returning to a window while already entered only passes the event on; any other focus-in,
    // even a window switch before entry, goes through enterEdit.
    if (windowSwitch(event) && m_entered)
        QLineEdit::focusInEvent(event);
    else
        enterEdit(event);
}

void TKCustomEdit::focusOutEvent(QFocusEvent* event) {
    if (windowSwitch(event))
        QLineEdit::focusOutEvent(event);
    else
        exitEdit(event);
}

// Order: hint, highlight, base focus handling, then the available keys, which need the edit's
// current search and maintenance state.
void TKCustomEdit::enterEdit(QFocusEvent* event) {
    m_entered = true;
    auto& s = settings();
    if (s.OnShowKHint)
        s.OnShowKHint(this, KHintEspanso());
    if (s.FocusHighlightMode == 1)
        setColor(s.FocusColor);
    else if (s.FocusHighlightMode == 2)
        showFocusFrame();
    QLineEdit::focusInEvent(event);
    aggiornaTasti();
}

void TKCustomEdit::exitEdit(QFocusEvent* event) {
    m_entered = false;
    auto& s = settings();
    if (s.OnShowKHint)
        s.OnShowKHint(this, QString());
    if (s.FocusHighlightMode == 1)
        setColor(m_saveColor);
    else if (s.FocusHighlightMode == 2)
        hideFocusFrame();
    if (s.OnKeysAvailable)
        s.OnKeysAvailable(false, false, false, false);
    QLineEdit::focusOutEvent(event);
}

// With no OnKeysAvailable handler this does nothing; navigation is offered only together with
// search.
void TKCustomEdit::aggiornaTasti() {
    const auto& s = settings();
    if (!s.OnKeysAvailable)
        return;
    const bool ricerca = m_ricerca.attiva();
    const bool manutenzione = m_maschera || !m_manutenzione.isEmpty();
    const TXNavigation* nav = navigation();
    const bool navigazione = ricerca && nav && nav->IsActiveNavigation(m_ricerca.Descrittore);
    s.OnKeysAvailable(ricerca, manutenzione, !m_aiuto.isEmpty(), navigazione);
}

// The frame is one pixel larger on each side than the edit, a child of the same parent, moved to a
// new parent when the edit has changed parents and raised above its siblings.
void TKCustomEdit::showFocusFrame() {
    if (QCoreApplication::closingDown() || !parentWidget())
        return;
    if (!m_focusRect)
        m_focusRect = new FocusFrame(parentWidget());
    if (m_focusRect->parentWidget() != parentWidget())
        m_focusRect->setParent(parentWidget());
    m_focusRect->setGeometry(geometry().adjusted(-1, -1, 1, 1));
    m_focusRect->raise();
    m_focusRect->show();
    m_focusRect->update();
}

void TKCustomEdit::hideFocusFrame() {
    if (m_focusRect && !QCoreApplication::closingDown())
        m_focusRect->hide();
}

// A double click opens the date dialog on a date edit, otherwise a search when one is active; only
// then does it reach the base edit and OnDblClick.
void TKCustomEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isDateEdit()) {
        EseguiRicercaData();
        return;
    }
    if (m_ricerca.attiva()) {
        EseguiRicerca(settings().DefaultSearchType);
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
    if (m_onDblClick)
        m_onDblClick(this);
}

} // namespace Kit
