// The special folders of the system, the machine-wide "DllPath" setting that tells where the
// shared database-driver libraries live, and the program's temporary files and folders.
#pragma once

#include <QString>

namespace Kit {

// The machine-wide settings: the local-machine hive of the registry on Windows; elsewhere an
// INI file whose sections are the key paths ("[Software\Kestova\Common]", "DllPath=..."),
// by default /etc/xdg/Kestova/LocalMachine.ini, or the file named by HZ_LOCAL_MACHINE_SETTINGS.
class LocalMachineRegistry {
public:
    // The stand-in file at `path` (not used on Windows unless given explicitly).
    explicit LocalMachineRegistry(QString path = defaultPath());

    static QString defaultPath();

    // The value as text; empty when the key or the value is missing or unreadable.
    QString readString(const QString& key, const QString& name) const;

private:
    QString m_path;
};

class TCartelleSpeciali {
public:
    explicit TCartelleSpeciali(LocalMachineRegistry registry = LocalMachineRegistry());

    // The folder of the shared driver libraries ("DllPath"), with a trailing separator;
    // empty when not set.
    QString ZRKCommonDll() const;
    QString System() const;
    QString Windows() const;
    QString Temp() const;
    // The user's documents folder, cached once found.
    QString Docs();
    QString DocsComuni() const;
    QString Programmi() const;
    QString ProgrammiComuni() const;
    QString ApplData() const;
    QString ApplDataComune() const;
    QString ApplDataLocale() const;
    QString NomeComputer() const;
    QString NomeUtente() const;

    QString CartellaDocumentiUtente;

    // The full path of the library in the "DllPath" folder when it is there, else the bare name
    // (the system's standard library search).
    QString GetCommonDllName(const QString& dllName) const;
    // A new empty file with a unique name in the temporary folder (or in SubPath: absolute,
    // or relative to the temporary folder); empty when it cannot be made.
    QString NomeFileTemporaneo(const QString& prefisso, const QString& subPath = {}) const;
    // A new folder with such a name, parent folders included; empty when it cannot be made.
    QString NomeCartellaTemporanea(const QString& prefisso, const QString& subPath = {}) const;

private:
    LocalMachineRegistry m_registry;
};

// A folder path with one trailing separator ("" stays "").
QString withTrailingSeparator(const QString& folder);

} // namespace Kit
