// Time from process start to the window on screen: the program's main window on a copy of the
// demo program folder, beside a bare Qt window of the same size and beside the same window's
// controls in plain Qt (what Qt itself spends on them). All run in turn on an X display of the
// benchmark's own (Xvfb, no window manager); "on screen" is the X server's map notification of
// the process's top-level window. Prints the medians and their ratios at the end.
//
//     bench_startup [--benchmark_...]     HZ_STARTUP_RUNS (default 20) launches of each;
//                                         HZ_STARTUP_MAIN: another build of the program
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Xvfb on a display number it picks itself (-displayfd), stopped at the end.
class XDisplay {
public:
    XDisplay() {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start (package xvfb)");
        m_name = ":" + number;
    }
    ~XDisplay() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// Watches the root window for top-level windows being mapped.
class MapWatcher {
public:
    explicit MapWatcher(const std::string& display) {
        m_conn = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_conn))
            throw std::runtime_error("cannot connect to " + display);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
    }
    ~MapWatcher() { xcb_disconnect(m_conn); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn))
            std::free(e);
    }
    // The next top-level window mapped (menus and tool tips aside), or 0 after the time-out.
    xcb_window_t waitForMap(std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
                xcb_window_t mapped = 0;
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    if (!map->override_redirect)
                        mapped = map->window;
                }
                std::free(e);
                if (mapped)
                    return mapped;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                return 0;
            pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    }
    std::pair<int, int> sizeOf(xcb_window_t window) {
        auto* g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr);
        if (!g)
            return {0, 0};
        const std::pair<int, int> size{g->width, g->height};
        std::free(g);
        return size;
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
};

struct Launch {
    double ms = 0;
    int width = 0;
    int height = 0;
};

// Starts the program in the folder, waits for its window, then ends it.
Launch launchUntilShown(MapWatcher& watcher, const std::string& display, const fs::path& folder,
                        const std::vector<std::string>& args) {
    watcher.drain();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const xcb_window_t window = watcher.waitForMap(std::chrono::seconds(20));
    const auto shown = Clock::now();
    Launch result;
    if (window) {
        result.ms = std::chrono::duration<double, std::milli>(shown - start).count();
        std::tie(result.width, result.height) = watcher.sizeOf(window);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!window)
        throw std::runtime_error("no window from " + args[0]);
    return result;
}

std::string mainExe() {
    const char* env = std::getenv("HZ_STARTUP_MAIN");
    return env ? env : HZ_MAIN_EXE;
}

struct Context {
    XDisplay display;
    MapWatcher watcher{display.name()};
    fs::path folder; // a copy of the demo program folder
    Launch mainWindow;

    Context() {
        const char* env = std::getenv("HZ_SOURCE_DIR");
        const fs::path demo = fs::path(env ? env : HZ_SOURCE_DIR_DEFAULT) / "demo";
        folder = fs::temp_directory_path() / ("hz-startup-bench-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::copy(demo, folder, fs::copy_options::recursive);
        fs::remove_all(folder / "servers");
        fs::remove_all(folder / "ftp");
        // Once untimed: its size is the bare window's, and the files are in the page cache.
        mainWindow = launchUntilShown(watcher, display.name(), folder, {mainExe()});
    }
    ~Context() { fs::remove_all(folder); }
};

Context* context = nullptr;
std::map<std::string, std::vector<double>> samples;

int runs() {
    const char* env = std::getenv("HZ_STARTUP_RUNS");
    return env ? std::max(1, std::atoi(env)) : 20;
}

// Each iteration starts the three programs, the order turning by one each time, so a change in
// the machine's load weighs on all alike; the iteration's time is the main window's.
void timeLaunches(benchmark::State& state, const std::vector<std::string>& bare,
                  const std::vector<std::string>& plain) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"main", {mainExe()}}, {"bare", bare}, {"plain", plain}};
    auto launch = [&](const std::vector<std::string>& args) {
        return launchUntilShown(context->watcher, context->display.name(), context->folder, args)
            .ms;
    };
    (void)launch(bare);
    (void)launch(plain);
    std::size_t first = 0;
    for (auto _ : state) {
        std::map<std::string, double> ms;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const auto& [name, args] = programs[(first + i) % programs.size()];
            ms[name] = launch(args);
        }
        first = (first + 1) % programs.size();
        state.SetIterationTime(ms["main"] / 1000.0);
        for (const auto& [name, value] : ms)
            samples[name].push_back(value);
        samples["main/bare"].push_back(ms["main"] / ms["bare"]);
        samples["plain/bare"].push_back(ms["plain"] / ms["bare"]);
        samples["main/plain"].push_back(ms["main"] / ms["plain"]);
    }
    state.counters["bare_ms"] =
        benchmark::Counter(std::accumulate(samples["bare"].begin(), samples["bare"].end(), 0.0) /
                           static_cast<double>(samples["bare"].size()));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()
               ? 0
               : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Context ctx;
    context = &ctx;
    const std::string width = std::to_string(ctx.mainWindow.width);
    const std::string height = std::to_string(ctx.mainWindow.height);
    benchmark::RegisterBenchmark(
        "StartToShown/main_window_beside_bare",
        [width, height](benchmark::State& s) {
            timeLaunches(s, {HZ_BARE_EXE, width, height}, {HZ_PLAIN_EXE, width, height});
        })
        ->UseManualTime()
        ->Iterations(runs())
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double mainMs = median(samples["main"]);
    const double bareMs = median(samples["bare"]);
    const double plainMs = median(samples["plain"]);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("window %sx%s, %zu launches each; median start to shown: main window %.1f ms, "
                "bare window %.1f ms, the same controls in plain Qt %.1f ms\n"
                "main/bare: ratio of the medians %.2f, median ratio of a round %.2f\n"
                "plain/bare: ratio of the medians %.2f, median ratio of a round %.2f\n"
                "main/plain: ratio of the medians %.2f, median ratio of a round %.2f\n",
                width.c_str(), height.c_str(), samples["main"].size(), mainMs, bareMs, plainMs,
                ratio(mainMs, bareMs), median(samples["main/bare"]), ratio(plainMs, bareMs),
                median(samples["plain/bare"]), ratio(mainMs, plainMs),
                median(samples["main/plain"]));
    context = nullptr;
    return 0;
}

} // namespace

// No display, no program, no window: said on one line instead of an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
}
