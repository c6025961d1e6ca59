/*
 * Implements the start-up objects: the new-look resource cache, the number formats, the
 * web-application hooks and the framework() singleton. TXNewLook reads each resource file on first
 * request and keeps it until the style changes. TKFormati keeps a display and an edit format per
 * kind; Decimali derives the decimals from the display format, and Formatta uses them with the
 * system separators. WebAppHooks builds its instance once with double-checked locking.
 */
#include "FrameworkObjects.h"

#include "FloatingPoint.h"
#include "KitError.h"

#include <QFile>
#include <QLocale>
#include <QWidget>

namespace Kit {

TXNewLook::TXNewLook(const QString& programFolder, int scalePercentage)
    : m_resourceFolder(programFolder + QStringLiteral("/XResources")), m_scale(scalePercentage) {}

void TXNewLook::setUseNewLook(bool value) {
    // Turning the new look off also turns the tile dashboard off, which keeps tiles only with the
    // new look.
    m_useNewLook = value;
    m_useTileDashboard = value;
}

void TXNewLook::setUseTileDashboard(bool value) {
    if (value && !m_useNewLook)
        throw Error(QStringLiteral("La gestione delle tile richiede il newlook attivo."));
    m_useTileDashboard = value;
}

void TXNewLook::setLookStyle(const QString& value) {
    if (value == m_lookStyle)
        return;
    m_lookStyle = value;
    // Sets other than MainMenu and Tile live under a style folder, so cached content would belong
    // to the old style.
    m_loaded.clear();
}

QString TXNewLook::resourceFile(const QString& set) const {
    // Example with scale 100 and style "Default": MainMenu reads "XResources/MainMenu_100.xres"
    // and Buttons reads "XResources/Default/Buttons_100.xres", both under the program folder.
    if (set == QLatin1String("MainMenu") || set == QLatin1String("Tile"))
        return QStringLiteral("%1/%2_%3.xres").arg(m_resourceFolder, set).arg(m_scale);
    return QStringLiteral("%1/%2/%3_%4.xres").arg(m_resourceFolder, m_lookStyle, set).arg(m_scale);
}

const QByteArray& TXNewLook::Risorsa(const QString& set) {
    auto it = m_loaded.find(set);
    if (it == m_loaded.end()) {
        QFile file(resourceFile(set));
        // A missing or unreadable file is cached as empty and not retried until the style changes.
        it = m_loaded.insert(set, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return it.value();
}

TKFormati::TKFormati(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("KFormati"));
    const struct {
        TFormatoNumero kind;
        const char* display;
        const char* edit;
    } start[] = {
        {TFormatoNumero::fnNessuno, "", ""},
        {TFormatoNumero::fnIntero, "#,##0", "0"},
        {TFormatoNumero::fnValoreIT, "#,##0", "0"},
        {TFormatoNumero::fnPrezzoIT, "#,##0", "0"},
        {TFormatoNumero::fnValoreES, "#,##0.000", "0.000"},
        {TFormatoNumero::fnPrezzoES, "#,##0.000", "0.000"},
        {TFormatoNumero::fnCambio, "#,##0.000", "0.000"},
        {TFormatoNumero::fnQuantita, "#,##0.00", "0.00"},
        {TFormatoNumero::fnQuantitaSec, "#,##0.00", "0.00"},
        {TFormatoNumero::fnQuantitaDB, "#,##0.00", "0.00"},
    };
    for (const auto& s : start) {
        m_display[index(s.kind)] = QString::fromLatin1(s.display);
        m_edit[index(s.kind)] = QString::fromLatin1(s.edit);
    }
}

int TKFormati::Decimali(TFormatoNumero kind) const {
    const QString& f = m_display[index(kind)];
    const auto dot = f.indexOf(QLatin1Char('.'));
    // "#,##0.000" has size 9 and its dot at 5, giving 3; no dot gives 0.
    return dot < 0 ? 0 : static_cast<int>(f.size() - dot - 1);
}

void TKFormati::setDecimali(TFormatoNumero kind, int decimals) {
    // fnNessuno always gets a dot ("#,##0." with zero decimals), so it stops being empty; a
    // negative count gives no zeros.
    if (decimals != 0 || kind == TFormatoNumero::fnNessuno) {
        const QString zeros(qMax(0, decimals), QLatin1Char('0'));
        m_display[index(kind)] = QStringLiteral("#,##0.") + zeros;
        m_edit[index(kind)] = QStringLiteral("0.") + zeros;
    } else {
        m_display[index(kind)] = QStringLiteral("#,##0");
        m_edit[index(kind)] = QStringLiteral("0");
    }
}

void TKFormati::Assegna(const TKFormati& other) {
    m_display = other.m_display;
    m_edit = other.m_edit;
}

QString TKFormati::Formatta(TFormatoNumero kind, double value) const {
    // Throws for NaN or infinity only when the process mask leaves invalid or overflow unmasked.
    FloatingPoint::checkValue(value);
    const QString& f = m_display[index(kind)];
    QLocale locale = QLocale::system();
    // An empty format, as fnNessuno starts with, prints up to 15 significant digits.
    if (f.isEmpty())
        return locale.toString(value, 'g', 15);
    // Only two things in the format matter: whether it has a comma, which turns grouping on, and
    // the decimals counted after its dot.
    if (!f.contains(QLatin1Char(',')))
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
    else
        locale.setNumberOptions({});
    return locale.toString(value, 'f', Decimali(kind));
}

WebAppHooks::WebAppHooks() {
    // The default makes the desktop instance that does nothing; a replacement must be set before
    // the first Instance call.
    ClassReference = [] { return std::make_unique<TXWebAppInstance>(); };
}

WebAppHooks::~WebAppHooks() {
    // The hooks own the instance and delete it with themselves.
    delete m_instance.load();
}

TXWebAppInstance* WebAppHooks::Instance() {
    // The acquire load pairs with the release store, so a thread that sees the pointer also sees
    // the built object; the lock makes ClassReference run once.
    TXWebAppInstance* instance = m_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> guard(m_lock);
    instance = m_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = ClassReference().release();
        m_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

Framework& framework() {
    // Built on first call; its members start null or at their start values.
    static Framework fw;
    return fw;
}

} // namespace Kit
