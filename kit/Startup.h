// The framework's start-up: one ordered list of steps run once before the main window is
// created, and their finalisation in reverse order at the end of the run.
//
//     Kit::Application app(argc, argv);
//     Kit::Startup startup;          // after the application object
//     startup.run();
//     ... create and show the main window, app.exec() ...
//     startup.finalise();            // also done by the destructor
#pragma once

#include "XFolders.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <thread>
#include <vector>

namespace Kit {

struct StartupOptions {
    // The program's executable path (help file names, new-look resource folder).
    QString programPath;
    // The machine-wide settings that hold "DllPath".
    QString machineSettings = LocalMachineRegistry::defaultPath();

    // The running program with the default machine-wide settings.
    static StartupOptions forApplication();
};

// Work the first window would otherwise wait for, done on a thread of its own from the first
// line of main on, while the application object connects to the display: the system's font
// configuration (Qt's font database finds it loaded, or loads it itself if asked first), then
// `more` (pictures, say). The thread takes only a core nothing else wants: at normal priority it
// slowed the connection to the display by about as much as it saved. Joined when destroyed.
class WarmUp {
public:
    explicit WarmUp(std::function<void()> more = {});
    ~WarmUp();
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;

private:
    std::thread m_thread;
};

class Startup {
public:
    struct Step {
        QString name;
        std::function<void()> init;
        std::function<void()> fini;
    };

    explicit Startup(StartupOptions options = StartupOptions::forApplication());
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // Runs every step once, in order; a second call does nothing.
    void run();
    // Finalises the steps that ran, in reverse order; a second call does nothing.
    void finalise();

    const std::vector<Step>& steps() const { return m_steps; }
    // What ran so far: step names, then "-" and the name for each finalisation.
    const QStringList& log() const { return m_log; }

    static constexpr const char* kDriverLibraries[] = {"dbexpsda40.dll", "dbexpida40.dll"};

private:
    StartupOptions m_options;
    std::vector<Step> m_steps;
    size_t m_done = 0;
    bool m_finalised = false;
    QStringList m_log;
};

} // namespace Kit
