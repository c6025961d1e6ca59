/*
 * Runs the framework's start-up as one ordered list of named steps, each with an init and an
 * optional fini, and keeps an optional warm-up thread for font configuration and host work. The
 * constructor only builds the list; run calls the inits from m_done onward and logs each name, and
 * finalise walks back from m_done, calling each fini and logging "-name". m_done counts only inits
 * that returned, so if an init throws, finalise undoes just the steps that completed, and a later
 * run starts again at the failed step.
 */
#include "Startup.h"

#include "DateSettings.h"
#include "FloatingPoint.h"
#include "FrameworkObjects.h"
#include "KitLog.h"
#include "KitSettings.h"
#include "XVKey.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QThread>

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <system_error>

// At QtWarningMsg only warnings and above show by default, so the qCDebug lines of the driver step
// stay silent unless logging rules enable "hz.kit".
Q_LOGGING_CATEGORY(lcKit, "hz.kit", QtWarningMsg)

namespace Kit {

// With no application object yet, programPath stays empty.
StartupOptions StartupOptions::forApplication() {
    StartupOptions o;
    if (QCoreApplication::instance())
        o.programPath = QCoreApplication::applicationFilePath();
    return o;
}

// If the thread cannot be created, std::system_error leaves m_thread non-joinable, and the
// destructor then has nothing to wait for.
WarmUp::WarmUp(std::function<void()> more) {
    // Qt takes the first thread it meets as the program's main thread, and `more` may make Qt
    // objects (a file to read a picture from) before the application object exists: this
    // thread must be met first.
    (void)QThread::currentThread();
    try {
        m_thread = std::thread([more = std::move(more)] {
#ifdef SCHED_IDLE
            // SCHED_IDLE takes priority 0, which the value-initialised sched_param gives; the
            // result is ignored, so on failure the thread keeps its normal priority.
            const sched_param idle{};
            (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
#endif
            FcInit();
            if (more)
                more();
        });
    } catch (const std::system_error&) {
        // No thread to spare: each piece is done where it is first needed.
    }
}

// Blocks until the font configuration and `more` have finished.
WarmUp::~WarmUp() {
    if (m_thread.joinable())
        m_thread.join();
}

namespace {
// The separator is read from the region before the start values are set with the given
// two-digit-year window; the "kCtrls" step later sets TwoDigitYearCenturyWindow to 60.
void resetDates(int window) {
    DateSettings& ds = dateSettings();
    ds.DateSeparator = DateSettings::regionalSeparator();
    ds.setStartValues(window);
}
} // namespace

// The lambdas capture the framework singleton by reference and `this` for m_options, so the object
// must not be copied; program and programFolder are locals of this constructor and are captured by
// value so that they outlive it.
Startup::Startup(StartupOptions options) : m_options(std::move(options)) {
    Framework& fw = framework();
    const QFileInfo program(m_options.programPath);
    const QString programFolder = program.absolutePath();

    // The order carries dependencies: "scala" sets ScalePercentage before "newlook" reads it,
    // "XFolders" makes CartelleSpeciali before "XTable" resolves library names through it, and
    // "kCtrls" comes after both date steps so that its century window of 60 stays in force.
    m_steps = {
        {QStringLiteral("XVKey"), [] { keyTable().Riempi(); }, {}},
        {QStringLiteral("scala"), [&fw] { fw.ScalePercentage = 100; }, {}},
        {QStringLiteral("XFolders"),
         [this, &fw] {
             // The special folders read the machine-wide settings at the path in the options.
             fw.CartelleSpeciali = std::make_unique<TCartelleSpeciali>(
                 LocalMachineRegistry(m_options.machineSettings));
         },
         [&fw] { fw.CartelleSpeciali.reset(); }},
        {QStringLiteral("date"), [] { resetDates(50); }, {}},
        {QStringLiteral("newlook"),
         [&fw, programFolder] {
             fw.NewLook = std::make_unique<TXNewLook>(programFolder, fw.ScalePercentage);
         },
         [&fw] { fw.NewLook.reset(); }},
        {QStringLiteral("framework"),
         [&fw] {
             fw.FrameworkSwitch = true;
             fw.GridKeyCommands = true;
         },
         {}},
        {QStringLiteral("Kestova.WebApp"), [&fw] { fw.WebApp = std::make_unique<WebAppHooks>(); },
         [&fw] { fw.WebApp.reset(); }},
        {QStringLiteral("KDBGrid"),
         [&fw] {
             fw.SpreadsheetVersion = 5;
             fw.ColoriGriglie = std::make_unique<TXDBColoriGriglie>();
         },
         [&fw] { fw.ColoriGriglie.reset(); }},
        {QStringLiteral("XZoomConfig"), [&fw] { fw.ZoomConfig = nullptr; },
         [&fw] {
             // Init leaves the pointer null, and deleting null does nothing.
             delete fw.ZoomConfig;
             fw.ZoomConfig = nullptr;
         }},
        {QStringLiteral("date2"), [] { resetDates(50); }, {}},
        {QStringLiteral("XCfgRegistry"),
         [&fw] {
             fw.RegistryTSConfig = std::make_unique<TXRegistryTSConfig>();
             fw.AutoLogin = {};
         },
         [&fw] {
             fw.RegistryTSConfig.reset();
             fw.AutoLogin = {};
         }},
        {QStringLiteral("UtenteCorrente"),
         [&fw] { fw.UtenteCorrente = std::make_unique<TUtenteCorrente>(); },
         [&fw] { fw.UtenteCorrente.reset(); }},
        {QStringLiteral("XTable"),
         [&fw] {
             // Each of the two names is resolved through CartelleSpeciali when "XFolders" made it,
             // or used bare otherwise; a loaded library is kept in Drivers[i] so it stays loaded
             // until the fini, and a failure is only logged.
             fw.Table = std::make_unique<XTableState>();
             // Looked for, loaded when found, never called: nothing here depends on them.
             for (size_t i = 0; i < 2; ++i) {
                 const QString name = QString::fromLatin1(kDriverLibraries[i]);
                 const QString resolved =
                     fw.CartelleSpeciali ? fw.CartelleSpeciali->GetCommonDllName(name) : name;
                 auto library = std::make_unique<QLibrary>(resolved);
                 if (library->load()) {
                     fw.Table->Drivers[i] = std::move(library);
                     qCDebug(lcKit) << "loaded" << resolved;
                 } else {
                     qCDebug(lcKit) << "not loaded" << resolved;
                 }
             }
         },
         [&fw] {
             // The fini also runs when the framework's Table was cleared.
             if (!fw.Table)
                 return;
             // Libraries are unloaded before the table that owns them is destroyed.
             for (auto& library : fw.Table->Drivers) {
                 if (library)
                     library->unload();
             }
             fw.Table.reset();
         }},
        {QStringLiteral("XCustomZoom"),
         [&fw] { fw.ZoomClasses = std::make_unique<QMap<QString, QString>>(); },
         [&fw] { fw.ZoomClasses.reset(); }},
        {QStringLiteral("KRicercaDLG"), [&fw] { fw.Ricerca = {}; }, {}},
        {QStringLiteral("HelpBrowser"),
         [&fw] {
             // Invalid operation, division by zero and overflow raise errors; the rest does not.
             FloatingPoint::setMask(FpException::Denormal | FpException::Underflow |
                                    FpException::Precision);
             fw.HelpBrowserList.reset();
         },
         [&fw] { fw.HelpBrowserList.reset(); }},
        {QStringLiteral("HelpFiles"),
         [&fw, program, programFolder] {
             // For a programPath of "/opt/app/gest.bin", HelpFile becomes "/opt/app/gest.chm" and
             // HelpFolder "/opt/app/Help/gest"; completeBaseName drops only the last suffix, so
             // "a.b.bin" gives "a.b".
             fw.Help.HelpFile = programFolder + QLatin1Char('/') + program.completeBaseName() +
                                QStringLiteral(".chm");
             fw.Help.HelpFolder =
                 QStringLiteral("%1/Help/%2").arg(programFolder, program.completeBaseName());
         },
         [&fw] {
             // A loaded help library is unloaded before the whole help record is cleared.
             if (fw.Help.HelpLibrary)
                 fw.Help.HelpLibrary->unload();
             fw.Help = {};
         }},
        {QStringLiteral("XForms"),
         [&fw] {
             fw.FormsLists = std::make_unique<std::array<QStringList, 2>>();
             fw.DatamoduleCache = std::make_unique<QList<QObject*>>();
         },
         [&fw] {
             fw.FormsLists.reset();
             fw.DatamoduleCache.reset();
         }},
        {QStringLiteral("XPINMain"), [&fw] { fw.PinList = std::make_unique<QList<QObject*>>(); },
         [&fw] { fw.PinList.reset(); }},
        {QStringLiteral("XNavigation"),
         [&fw] {
             // The navigation global is set after the object exists and cleared in the fini before
             // the object is destroyed, so navigation() never returns a pointer to a destroyed
             // object.
             fw.Navigation = std::make_unique<TXNavigation>();
             setNavigation(fw.Navigation.get());
         },
         [&fw] {
             setNavigation(nullptr);
             fw.Navigation.reset();
         }},
        {QStringLiteral("KDBCtrls"),
         [&fw] {
             // The application object is the QObject parent of Formati and deletes it, which is
             // why this step's fini does not.
             fw.Formati = new TKFormati(QCoreApplication::instance());
             settings().resetControlSettings();
             // Used only to measure text widths; never shown.
             fw.HintWindow = std::make_unique<QLabel>();
             fw.HintWindow->setWindowFlags(Qt::ToolTip);
         },
         [&fw] {
             // The fini clears only the maintenance record; the other control settings keep their
             // values.
             settings().RecordCTRLK = {};
             fw.HintWindow.reset();
         }},
        {QStringLiteral("kCtrls"),
         [] {
             // Runs after the application object exists, so LinkColor takes the palette's
             // highlight colour and not the fallback.
             settings().resetLinkSettings();
             dateSettings().TwoDigitYearCenturyWindow = 60;
         },
         {}},
    };
}

Startup::~Startup() {
    finalise();
}

// After finalise this does nothing; otherwise it resumes at m_done, so a second call after a
// complete run finds nothing left.
void Startup::run() {
    if (m_finalised)
        return;
    for (; m_done < m_steps.size(); ++m_done) {
        m_steps[m_done].init();
        m_log << m_steps[m_done].name;
    }
}

void Startup::finalise() {
    if (m_finalised)
        return;
    m_finalised = true;
    // `i-- > 0` tests before it decrements, so with m_done at 0 the loop never runs and the
    // unsigned index cannot wrap; steps without a fini are still logged.
    for (size_t i = m_done; i-- > 0;) {
        if (m_steps[i].fini)
            m_steps[i].fini();
        m_log << QLatin1Char('-') + m_steps[i].name;
    }
}

} // namespace Kit
