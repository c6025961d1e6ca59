/*
 * Resolves the system's special folders, the shared-library folder and temporary names. Folder
 * paths come back with one trailing separator, or empty when unknown. LocalMachineRegistry reads
 * named values from the native machine hive on Windows when it has no file path, and otherwise
 * scans an INI-style file section by section. TCartelleSpeciali builds its folders from
 * environment variables, QStandardPaths and that registry; the Windows-only folders are empty
 * elsewhere. Temporary files are made by QTemporaryFile and left on disk, and temporary folders
 * reuse such a file's name.
 */
#include "XFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryFile>

namespace Kit {

namespace {
constexpr auto kEnvFile = "HZ_LOCAL_MACHINE_SETTINGS";

QString firstLocation(QStandardPaths::StandardLocation location) {
    return withTrailingSeparator(QStandardPaths::writableLocation(location));
}

QString fromEnv(const char* name) {
    return qEnvironmentVariable(name);
}
} // namespace

QString withTrailingSeparator(const QString& folder) {
    // Either slash counts as a separator: "C:\Temp\" stays as it is, while "C:\Temp" gains the
    // platform separator.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QDir::separator();
}

LocalMachineRegistry::LocalMachineRegistry(QString path) : m_path(std::move(path)) {}

QString LocalMachineRegistry::defaultPath() {
    const QString fromEnvironment = qEnvironmentVariable(kEnvFile);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef Q_OS_WIN
    // An empty path on Windows makes readString read the native hive.
    return {};
#else
    return QStringLiteral("/etc/xdg/Kestova/LocalMachine.ini");
#endif
}

QString LocalMachineRegistry::readString(const QString& key, const QString& name) const {
#ifdef Q_OS_WIN
    if (m_path.isEmpty()) {
        QSettings hive(QStringLiteral("HKEY_LOCAL_MACHINE\\") + key, QSettings::NativeFormat);
        return hive.value(name).toString();
    }
#endif
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    bool inSection = false;
    // The scan trims each line, skips ';' comments, compares section and value names without
    // regard to case, and stops at the first match. Values before any section never match, and eq
    // > 0 skips lines that start with '='. In section "[Software\X]", the line "DllPath = D:\Libs
    // " yields "D:\Libs".
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection =
                line.mid(1, line.size() - 2).trimmed().compare(key, Qt::CaseInsensitive) == 0;
            continue;
        }
        const auto eq = line.indexOf(QLatin1Char('='));
        if (inSection && eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

TCartelleSpeciali::TCartelleSpeciali(LocalMachineRegistry registry)
    : m_registry(std::move(registry)) {}

QString TCartelleSpeciali::ZRKCommonDll() const {
    return withTrailingSeparator(m_registry.readString(QStringLiteral("Software\\Kestova\\Common"),
                                                       QStringLiteral("DllPath")));
}

QString TCartelleSpeciali::System() const {
#ifdef Q_OS_WIN
    const QString root = fromEnv("SystemRoot");
    return root.isEmpty() ? QString() : root + QStringLiteral("\\System32\\");
#else
    return {};
#endif
}

QString TCartelleSpeciali::Windows() const {
#ifdef Q_OS_WIN
    return withTrailingSeparator(fromEnv("SystemRoot"));
#else
    return {};
#endif
}

QString TCartelleSpeciali::Temp() const {
    return withTrailingSeparator(QDir::toNativeSeparators(QDir::tempPath()));
}

QString TCartelleSpeciali::Docs() {
    // A value the caller stored is kept while it names an existing folder; otherwise the documents
    // location is looked up and cached.
    if (CartellaDocumentiUtente.isEmpty() || !QFileInfo(CartellaDocumentiUtente).isDir())
        CartellaDocumentiUtente = firstLocation(QStandardPaths::DocumentsLocation);
    return CartellaDocumentiUtente;
}

QString TCartelleSpeciali::DocsComuni() const {
#ifdef Q_OS_WIN
    const QString pub = fromEnv("PUBLIC");
    return pub.isEmpty() ? QString() : pub + QStringLiteral("\\Documents\\");
#else
    return {};
#endif
}

QString TCartelleSpeciali::Programmi() const {
#ifdef Q_OS_WIN
    return withTrailingSeparator(fromEnv("ProgramFiles"));
#else
    return {};
#endif
}

QString TCartelleSpeciali::ProgrammiComuni() const {
#ifdef Q_OS_WIN
    return withTrailingSeparator(fromEnv("CommonProgramFiles"));
#else
    return {};
#endif
}

QString TCartelleSpeciali::ApplData() const {
    return firstLocation(QStandardPaths::GenericConfigLocation);
}

QString TCartelleSpeciali::ApplDataComune() const {
    const QStringList all =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The last config location is taken as the shared one only when there is more than one; a
    // single location gives empty.
    return all.size() > 1 ? withTrailingSeparator(all.last()) : QString();
}

QString TCartelleSpeciali::ApplDataLocale() const {
    return firstLocation(QStandardPaths::GenericDataLocation);
}

QString TCartelleSpeciali::NomeComputer() const {
    return QSysInfo::machineHostName();
}

QString TCartelleSpeciali::NomeUtente() const {
    const QString user = fromEnv("USER");
    return user.isEmpty() ? fromEnv("USERNAME") : user;
}

QString TCartelleSpeciali::GetCommonDllName(const QString& dllName) const {
    const QString folder = ZRKCommonDll();
    // With folder "D:\Libs\" holding "drv.dll", the result is "D:\Libs\drv.dll"; a missing file or
    // an unset folder returns "drv.dll" unchanged.
    if (!folder.isEmpty() && QFileInfo::exists(folder + dllName))
        return folder + dllName;
    return dllName;
}

QString TCartelleSpeciali::NomeFileTemporaneo(const QString& prefisso,
                                              const QString& subPath) const {
    QString base = Temp();
    if (!subPath.isEmpty()) {
        // Absolute means a leading slash, or a drive letter followed by more: "D:\out" replaces
        // the temporary folder, "out" is appended to it, and "D:" alone counts as relative.
        const bool absolute = subPath.startsWith(QLatin1Char('\\')) ||
                              subPath.startsWith(QLatin1Char('/')) ||
                              (subPath.size() > 2 && subPath[1] == QLatin1Char(':'));
        base = absolute ? subPath : base + subPath;
    }
    base = withTrailingSeparator(base);
    QTemporaryFile file(base + prefisso + QStringLiteral("XXXXXX.tmp"));
    // The file is kept after the object is destroyed, so the unique name stays reserved on disk;
    // QTemporaryFile replaces XXXXXX with unique characters.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

QString TCartelleSpeciali::NomeCartellaTemporanea(const QString& prefisso,
                                                  const QString& subPath) const {
    const QString name = NomeFileTemporaneo(prefisso, subPath);
    if (name.isEmpty())
        return {};
    // The reserved file is deleted and a folder is made under the same name, ending in ".tmp",
    // along with any missing parents.
    QFile::remove(name);
    if (!QDir().mkpath(name))
        return {};
    return name;
}

} // namespace Kit
