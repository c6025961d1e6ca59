/*
 * Tests the start-up sequence and the objects it leaves in the Framework singleton. Startup runs
 * its named steps once each, and finalise undoes them once in reverse. Start-up sets fixed values
 * for the date window and format, the key table, the control settings and the floating-point mask.
 * The file also covers new-look resources, number formats, a web app instance requested from
 * several threads, driver lookup through the machine settings file, and temporary names.
 * machineSettings writes the file that Startup and TCartelleSpeciali read, and MaskGuard puts back
 * the exception mask that start-up changes.
 */
#include "DateSettings.h"
#include "FloatingPoint.h"
#include "FrameworkObjects.h"
#include "KitSettings.h"
#include "KitTestSupport.h"
#include "Startup.h"
#include "XVKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace Kit;

namespace {

// A machine-settings file with the given "DllPath" line (none when `dllPath` is null).
QString machineSettings(const QTemporaryDir& dir, const QString* dllPath) {
    const QString path = dir.filePath(QStringLiteral("LocalMachine.ini"));
    QFile file(path);
    // EXPECT is used because gtest's ASSERT can only appear in functions returning void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The other section also has a DllPath, and the case without a line expects bare names. So the
    // lookup must be limited to the common section. The key here is written with spaces around
    // '='.
    file.write("[Software\\Other]\nDllPath=/nowhere\n\n[software\\kestova\\common]\n");
    if (dllPath)
        file.write("dllpath = " + dllPath->toUtf8() + "\n");
    return path;
}

StartupOptions options(const QString& machine) {
    StartupOptions o;
    // leavesTheProcessWithItsFinalSettings expects the help file beside this path with a .chm
    // extension, and the help folder under Help/ named after the base name.
    o.programPath = QStringLiteral("/opt/hz/Help_Zelvanni.exe");
    o.machineSettings = machine;
    return o;
}

// Keeps the process mask of the other tests.
struct MaskGuard {
    // The mask is saved on construction and restored on destruction, even when an ASSERT leaves
    // the test early.
    FpExceptions saved = FloatingPoint::mask();
    ~MaskGuard() { FloatingPoint::setMask(saved); }
};

} // namespace

TEST(KitStartup, runsEveryStepOnceInOrderAndFinalisesInReverse) {
    MaskGuard mask;
    QTemporaryDir dir;
    Startup startup(options(machineSettings(dir, nullptr)));
    QStringList names;
    for (const auto& step : startup.steps())
        names << step.name;
    // The steps are listed before running, so the log can be compared with their exact order.
    ASSERT_EQ(names.size(), 22);
    EXPECT_EQ(names.first(), QStringLiteral("XVKey"));
    EXPECT_EQ(names.last(), QStringLiteral("kCtrls"));

    startup.run();
    // The second run adds nothing to the log, and the same holds for the second finalise.
    startup.run();
    EXPECT_EQ(startup.log(), names);
    Framework& fw = framework();
    ASSERT_NE(fw.Navigation, nullptr);
    EXPECT_EQ(navigation(), fw.Navigation.get());
    EXPECT_FALSE(navigation()->IsActiveNavigation(QStringLiteral("CLIENTI")));
    EXPECT_EQ(navigation()->navigationActive().FLastUserId, -99999);
    ASSERT_NE(fw.CartelleSpeciali, nullptr);
    ASSERT_NE(fw.Table, nullptr);
    EXPECT_EQ(fw.Table->MemoDisplayLength, 50);

    startup.finalise();
    startup.finalise();
    QStringList reversed;
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        reversed << QLatin1Char('-') + *it;
    // The log holds each name once, followed by each name once more with a '-' in reverse order.
    // Every framework pointer is null afterwards.
    EXPECT_EQ(startup.log(), names + reversed);
    EXPECT_EQ(navigation(), nullptr);
    EXPECT_EQ(fw.Navigation, nullptr);
    EXPECT_EQ(fw.CartelleSpeciali, nullptr);
    EXPECT_EQ(fw.Table, nullptr);
    EXPECT_EQ(fw.WebApp, nullptr);
}

TEST(KitStartup, leavesTheProcessWithItsFinalSettings) {
    MaskGuard mask;
    QTemporaryDir dir;
    Startup startup(options(machineSettings(dir, nullptr)));
    // Values a previous host may have changed.
    dateSettings().TwoDigitYearCenturyWindow = 10;
    settings().FocusHighlightMode = 2;
    settings().LinkStyleEnabled = false;
    keyTable().setVoce(8, {Qt::Key_F1, Qt::NoModifier});
    startup.run();

    const DateSettings& ds = dateSettings();
    const QChar sep = DateSettings::regionalSeparator();
    EXPECT_EQ(ds.TwoDigitYearCenturyWindow, 60);
    EXPECT_EQ(ds.ShortDateFormat, QStringLiteral("DD") + sep + "MM" + sep + "YYYY");
    EXPECT_EQ(ds.toString(QDate(2024, 3, 5)), QStringLiteral("05") + sep + "03" + sep + "2024");
    // The entry for code 8 moved to F1 is back on F9.
    EXPECT_EQ(keyTable().Codice(Qt::Key_F9, Qt::NoModifier), 8);
    EXPECT_EQ(settings().FocusHighlightMode, 0);
    EXPECT_TRUE(settings().LinkStyleEnabled);
    EXPECT_EQ(settings().ReadOnlyColor, QColor(192, 192, 192));
    EXPECT_EQ(settings().LinkHoverStyle, FontStyles(FontStyle::fsUnderline));

    // After start-up, division by zero raises while underflow stays quiet.
    EXPECT_THROW(FloatingPoint::divide(1.0, 0.0), FloatingPointError);
    EXPECT_NO_THROW(FloatingPoint::divide(1e-308, 1e10));

    Framework& fw = framework();
    EXPECT_EQ(fw.SpreadsheetVersion, 5);
    EXPECT_EQ(fw.ColoriGriglie->FSfondo.FParzialmenteSelezionato, QColor(255, 255, 180));
    EXPECT_EQ(fw.Ricerca.ListLimit, 1000);
    EXPECT_EQ(fw.Help.HelpFile, QStringLiteral("/opt/hz/Help_Zelvanni.chm"));
    EXPECT_EQ(fw.Help.HelpFolder, QStringLiteral("/opt/hz/Help/Help_Zelvanni"));
    // The web app object exists, but it has made no instance yet.
    EXPECT_FALSE(fw.WebApp->hasInstance());
}

TEST(KitStartup, newLookRefusesTilesWithoutItAndDropsSetsOnStyleChange) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("XResources/Scuro")));
    QFile tile(dir.filePath(QStringLiteral("XResources/Tile_100.xres")));
    ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
    tile.write("tile");
    tile.close();

    // Resource files are named with the size, so Tile_100.xres answers "Tile".
    TXNewLook look(dir.path(), 100);
    try {
        look.setUseTileDashboard(true);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("La gestione delle tile richiede il newlook attivo."));
    }
    // After the refusal the getter reads false, yet turning the new look on makes it true.
    EXPECT_FALSE(look.UseTileDashboard());
    look.setUseNewLook(true);
    EXPECT_TRUE(look.UseTileDashboard());
    EXPECT_EQ(look.Risorsa(QStringLiteral("Tile")), QByteArray("tile"));
    // A missing set reads as empty, while resourceFile still points under the Default style.
    EXPECT_EQ(look.Risorsa(QStringLiteral("Buttons")), QByteArray());
    EXPECT_EQ(look.resourceFile(QStringLiteral("Buttons")),
              dir.path() + QStringLiteral("/XResources/Default/Buttons_100.xres"));
    EXPECT_EQ(look.loadedSets(), 2);
    look.setLookStyle(QStringLiteral("Scuro"));
    // Changing the style drops both loaded sets.
    EXPECT_EQ(look.loadedSets(), 0);
}

TEST(KitStartup, formatsAndDecimalRules) {
    TKFormati f;
    const struct {
        TFormatoNumero kind;
        const char* display;
        const char* edit;
        int decimals;
    } start[] = {
        {TFormatoNumero::fnNessuno, "", "", 0},
        {TFormatoNumero::fnIntero, "#,##0", "0", 0},
        {TFormatoNumero::fnPrezzoIT, "#,##0", "0", 0},
        {TFormatoNumero::fnCambio, "#,##0.000", "0.000", 3},
        {TFormatoNumero::fnQuantitaDB, "#,##0.00", "0.00", 2},
    };
    for (const auto& s : start) {
        EXPECT_EQ(f.DisplayFormat(s.kind), QString::fromLatin1(s.display));
        EXPECT_EQ(f.EditFormat(s.kind), QString::fromLatin1(s.edit));
        EXPECT_EQ(f.Decimali(s.kind), s.decimals);
    }
    // Setting decimals rebuilds both formats. Four decimals give ".0000", and zero removes the
    // decimal part, except that fnNessuno keeps a trailing point.
    f.setDecimali(TFormatoNumero::fnIntero, 4);
    EXPECT_EQ(f.DisplayFormat(TFormatoNumero::fnIntero), QStringLiteral("#,##0.0000"));
    EXPECT_EQ(f.EditFormat(TFormatoNumero::fnIntero), QStringLiteral("0.0000"));
    f.setDecimali(TFormatoNumero::fnCambio, 0);
    EXPECT_EQ(f.DisplayFormat(TFormatoNumero::fnCambio), QStringLiteral("#,##0"));
    EXPECT_EQ(f.EditFormat(TFormatoNumero::fnCambio), QStringLiteral("0"));
    f.setDecimali(TFormatoNumero::fnNessuno, 0);
    EXPECT_EQ(f.DisplayFormat(TFormatoNumero::fnNessuno), QStringLiteral("#,##0."));

    TKFormati copy;
    copy.Assegna(f);
    EXPECT_EQ(copy.DisplayFormat(TFormatoNumero::fnIntero), QStringLiteral("#,##0.0000"));
    EXPECT_EQ(copy.EditFormat(TFormatoNumero::fnCambio), QStringLiteral("0"));

    QLocale locale = QLocale::system();
    // Clearing the number options gives the locale text with group separators, as Formatta
    // produces for two decimals.
    locale.setNumberOptions({});
    EXPECT_EQ(copy.Formatta(TFormatoNumero::fnQuantita, 1234.5), locale.toString(1234.5, 'f', 2));

    MaskGuard mask;
    FloatingPoint::setMask(FpException::Denormal | FpException::Underflow | FpException::Precision);
    // With Invalid and Overflow unmasked, formatting infinity raises FloatingPointError.
    EXPECT_THROW(copy.Formatta(TFormatoNumero::fnQuantita, std::numeric_limits<double>::infinity()),
                 FloatingPointError);
}

TEST(KitStartup, webAppInstanceIsMadeOnceUnderConcurrentRequests) {
    WebAppHooks hooks;
    std::atomic<int> made{0};
    hooks.ClassReference = [&] {
        ++made;
        return std::make_unique<TXWebAppInstance>();
    };
    std::vector<TXWebAppInstance*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = hooks.Instance(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 1);
    for (auto* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_FALSE(seen.front()->IsWeb());
}

TEST(KitStartup, dllPathResolvesTheDriverLibraries) {
    QTemporaryDir dir;
    const QString libs = dir.filePath(QStringLiteral("dll"));
    const QString empty = dir.filePath(QStringLiteral("vuota"));
    ASSERT_TRUE(QDir().mkpath(libs));
    ASSERT_TRUE(QDir().mkpath(empty));
    // HZ_FAKE_DRIVER is a path given at build time. It is copied under the first name only, so the
    // second library is never found.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(HZ_FAKE_DRIVER), libs + QStringLiteral("/dbexpsda40.dll")));

    const QString withSep = libs + QLatin1Char('/');
    const struct {
        const QString* dllPath;
        QString sda;
        QString ida;
    } cases[] = {
        {nullptr, QStringLiteral("dbexpsda40.dll"), QStringLiteral("dbexpida40.dll")},
        {&libs, withSep + "dbexpsda40.dll", QStringLiteral("dbexpida40.dll")},
        {&withSep, withSep + "dbexpsda40.dll", QStringLiteral("dbexpida40.dll")},
        {&empty, QStringLiteral("dbexpsda40.dll"), QStringLiteral("dbexpida40.dll")},
    };
    for (const auto& c : cases) {
        QTemporaryDir settingsDir;
        const TCartelleSpeciali folders{
            LocalMachineRegistry(machineSettings(settingsDir, c.dllPath))};
        EXPECT_EQ(folders.GetCommonDllName(QStringLiteral("dbexpsda40.dll")), c.sda);
        EXPECT_EQ(folders.GetCommonDllName(QStringLiteral("dbexpida40.dll")), c.ida);
    }
    // A settings file that does not exist gives an empty common folder.
    EXPECT_EQ(TCartelleSpeciali(LocalMachineRegistry(dir.filePath(QStringLiteral("manca.ini"))))
                  .ZRKCommonDll(),
              QString());

    // The start-up loads the library it finds and unloads it at the end; the other stays empty.
    MaskGuard mask;
    QTemporaryDir settingsDir;
    Startup startup(options(machineSettings(settingsDir, &libs)));
    startup.run();
    ASSERT_NE(framework().Table, nullptr);
    // Only the library that was found is loaded. The second driver slot stays null, and finalise
    // clears the whole table.
    ASSERT_NE(framework().Table->Drivers[0], nullptr);
    EXPECT_TRUE(framework().Table->Drivers[0]->isLoaded());
    EXPECT_EQ(framework().Table->Drivers[1], nullptr);
    startup.finalise();
    EXPECT_EQ(framework().Table, nullptr);
}

TEST(KitStartup, temporaryFilesAndFolders) {
    QTemporaryDir dir;
    TCartelleSpeciali folders{LocalMachineRegistry(QString())};
    // Temp() ends with a separator, so a prefix can be appended to it directly.
    EXPECT_TRUE(folders.Temp().endsWith(QDir::separator()));

    const QString inTemp = folders.NomeFileTemporaneo(QStringLiteral("HZ"));
    ASSERT_FALSE(inTemp.isEmpty());
    EXPECT_TRUE(QFileInfo(inTemp).isFile());
    // The temporary file is really created, named with Temp() and the prefix, and then removed by
    // the test.
    EXPECT_TRUE(inTemp.startsWith(folders.Temp() + QStringLiteral("HZ")));
    QFile::remove(inTemp);

    const QString absolute = folders.NomeFileTemporaneo(QStringLiteral("HZ"), dir.path());
    EXPECT_EQ(QFileInfo(absolute).absolutePath(), dir.path());
    // A folder that does not exist gives an empty name instead of a file.
    EXPECT_EQ(
        folders.NomeFileTemporaneo(QStringLiteral("HZ"), dir.filePath(QStringLiteral("manca"))),
        QString());

    // The temporary folder is created on disk inside the given folder.
    const QString folder = folders.NomeCartellaTemporanea(QStringLiteral("HZ"), dir.path());
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
