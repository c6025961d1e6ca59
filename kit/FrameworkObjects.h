// The process-wide objects that the framework creates at start-up. Most serve framework
// functions this program never calls; they exist with their start values.
#pragma once

#include "TXNavigation.h"
#include "XFolders.h"

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QLibrary>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;

namespace Kit {

// The new look: flags, style and resource sets read from files on first use.
class TXNewLook {
public:
    static constexpr const char* kSets[] = {"MainMenu", "Tile", "Buttons", "Navigator", "Loghi"};

    TXNewLook(const QString& programFolder, int scalePercentage);

    bool UseNewLook() const { return m_useNewLook; }
    // Sets both the new look and the tile dashboard.
    void setUseNewLook(bool value);
    bool UseTileDashboard() const { return m_useTileDashboard; }
    // Refused while the new look is off.
    void setUseTileDashboard(bool value);
    const QString& LookStyle() const { return m_lookStyle; }
    // Drops the resource sets loaded so far.
    void setLookStyle(const QString& value);
    const QString& ResourceFolder() const { return m_resourceFolder; }

    // The file of a resource set, and its content (read once; empty when missing).
    QString resourceFile(const QString& set) const;
    const QByteArray& Risorsa(const QString& set);
    int loadedSets() const { return static_cast<int>(m_loaded.size()); }

private:
    bool m_useNewLook = false;
    bool m_useTileDashboard = false;
    QString m_lookStyle = QStringLiteral("Default");
    QString m_resourceFolder;
    int m_scale;
    QMap<QString, QByteArray> m_loaded;
};

enum class TFormatoNumero {
    fnNessuno,
    fnIntero,
    fnValoreIT,
    fnPrezzoIT,
    fnValoreES,
    fnPrezzoES,
    fnCambio,
    fnQuantita,
    fnQuantitaSec,
    fnQuantitaDB
};

// Display and edit formats of every kind of number.
class TKFormati : public QObject {
public:
    static constexpr int kKinds = 10;

    explicit TKFormati(QObject* owner = nullptr);

    QString DisplayFormat(TFormatoNumero kind) const { return m_display[index(kind)]; }
    void setDisplayFormat(TFormatoNumero kind, const QString& f) { m_display[index(kind)] = f; }
    QString EditFormat(TFormatoNumero kind) const { return m_edit[index(kind)]; }
    void setEditFormat(TFormatoNumero kind, const QString& f) { m_edit[index(kind)] = f; }
    // Characters after the first "." of the display format.
    int Decimali(TFormatoNumero kind) const;
    void setDecimali(TFormatoNumero kind, int decimals);
    void Assegna(const TKFormati& other);

    // The value in the display format of its kind, with the regional separators; raises the
    // floating-point errors that the process mask leaves unmasked.
    QString Formatta(TFormatoNumero kind, double value) const;

private:
    static size_t index(TFormatoNumero kind) { return static_cast<size_t>(kind); }
    std::array<QString, kKinds> m_display;
    std::array<QString, kKinds> m_edit;
};

// What a web host of the framework would replace; on the desktop every operation does nothing.
class TXWebAppInstance {
public:
    virtual ~TXWebAppInstance() = default;
    virtual bool IsWeb() const { return false; }
    virtual bool IsMobile() const { return false; }
    virtual bool UseStandardDialogs() const { return false; }
    virtual void setUseStandardDialogs(bool) {}
    virtual void Start() {}
    virtual void DownloadFile(const QString& localFile, const QString& remoteFile = {},
                              const QString& contentType = {}) {
        Q_UNUSED(localFile);
        Q_UNUSED(remoteFile);
        Q_UNUSED(contentType);
    }
    virtual void UploadFile() {}
    virtual void UploadFile(const QString& serverFolder) { Q_UNUSED(serverFolder); }
    virtual void PrintPdf(const QString& file) { Q_UNUSED(file); }
    virtual void PreviewPdf(const QString& file) { Q_UNUSED(file); }
    virtual void AllowExecute(const QString& file) { Q_UNUSED(file); }
};

// The web-application hooks: a class reference, the instance made from it on first request
// (inside the lock) and the lock.
class WebAppHooks {
public:
    using ClassRef = std::function<std::unique_ptr<TXWebAppInstance>()>;

    WebAppHooks();
    ~WebAppHooks();

    ClassRef ClassReference;
    TXWebAppInstance* Instance();
    bool hasInstance() const { return m_instance.load() != nullptr; }

private:
    std::atomic<TXWebAppInstance*> m_instance{nullptr};
    std::mutex m_lock;
};

struct TXDBGridColors {
    QColor FSelezionato;
    QColor FParzialmenteSelezionato;
    QColor FNonSelezionabile;
};

struct TXDBColoriGriglie {
    TXDBGridColors FSfondo{QColor(255, 255, 0), QColor(255, 255, 180), QColor(215, 215, 215)};
    TXDBGridColors FTesto{Qt::black, Qt::black, Qt::black};
};

struct TXRegistryTSConfig {
    bool FIsTerminalServer = false;
};

struct TXAutoLoginInfo {
    bool AutoLogin = false;
    QString CurrentConfigName;
    int IdUtente = 0;
    QString IdDitta;
    QDate DataCorrente;
};

struct TUtenteCorrente {
    QString Codice, Nome, Password;
    bool Admin = false;
    bool MultiDitte = false;
    QStringList Menu, AliasMenu, AliasMenu_Manutenzioni, MenuP, ScelteABL, Moduli, Opzioni, Ditta,
        Data, TipoMaiuscole, Cartelle, ShrinkMenu;
};

// The data-dictionary tables' process state and the two driver libraries.
struct XTableState {
    bool WarnPostInTransaction = false;
    bool SecondSwitch = false;
    int MemoDisplayLength = 50;
    QList<QObject*> TZRKSession;
    QStringList TXLockTmpTable;
    std::unique_ptr<QObject> TXAfterOpenObj = std::make_unique<QObject>();
    std::array<std::unique_ptr<QLibrary>, 2> Drivers;
};

struct RicercaDlgSettings {
    QChar Wildcard = QLatin1Char('%');
    bool Switch = false;
    bool ShowOpen = true;
    bool ShowModify = true;
    int ListLimit = 1000;
};

struct HelpFiles {
    QString HelpFile;
    QString HelpFolder;
    std::unique_ptr<QLibrary> HelpLibrary;
    std::function<void()> HelpFunction;
};

// Every start-up object, null or at rest before its step and after its finalisation.
struct Framework {
    int ScalePercentage = 100;
    std::unique_ptr<TCartelleSpeciali> CartelleSpeciali;
    std::unique_ptr<TXNewLook> NewLook;
    bool FrameworkSwitch = false;
    bool GridKeyCommands = false;
    std::unique_ptr<WebAppHooks> WebApp;
    int SpreadsheetVersion = 0;
    std::unique_ptr<TXDBColoriGriglie> ColoriGriglie;
    QObject* ZoomConfig = nullptr;
    std::unique_ptr<TXRegistryTSConfig> RegistryTSConfig;
    TXAutoLoginInfo AutoLogin;
    std::unique_ptr<TUtenteCorrente> UtenteCorrente;
    std::unique_ptr<XTableState> Table;
    std::unique_ptr<QMap<QString, QString>> ZoomClasses;
    RicercaDlgSettings Ricerca;
    std::unique_ptr<QStringList> HelpBrowserList;
    HelpFiles Help;
    std::unique_ptr<std::array<QStringList, 2>> FormsLists;
    std::unique_ptr<QList<QObject*>> DatamoduleCache;
    std::unique_ptr<QList<QObject*>> PinList;
    std::unique_ptr<TXNavigation> Navigation;
    QPointer<TKFormati> Formati;
    std::unique_ptr<QWidget> HintWindow;
};

Framework& framework();

} // namespace Kit
