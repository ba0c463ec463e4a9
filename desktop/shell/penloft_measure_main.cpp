// Measures penloft's start on a private X server: the time from starting
// the program with a document to the first painted preview of it, and the
// memory of the program and its web processes once it is shown (now, and
// the most each process has held). With --scroll the document is then
// scrolled through as a reader would (a thousand turns of the mouse wheel,
// about a hundred screens): the time it takes and the memory after it.
//
//   penloft-measure PENLOFT DOCUMENT [RUNS] [--scroll]
//
// Prints one line per run and the medians. Uses the program's test probe.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/shell/test_display.h"

namespace {

using namespace veltro::desktop::shell::testing;

long long epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A value in kB from a /proc file ("VmRSS:", "Pss:"), 0 when absent.
long kb(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return 0;
}

// The process and everything it started.
std::vector<pid_t> with_descendants(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state;
            pid_t ppid;
            rest >> state >> ppid;
            parent[pid] = ppid;
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent) {
            if (std::find(found.begin(), found.end(), ppid) != found.end() &&
                std::find(found.begin(), found.end(), pid) == found.end()) {
                found.push_back(pid);
                grew = true;
            }
        }
    }
    return found;
}

// CPU time (user and system) the process has used, in ms.
long cpu_ms(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
}

std::string process_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

// The memory of a process and everything it started, in MB: resident
// now, proportional share now, and the sum of each process's peak resident
// size; with the share of each process.
struct Memory {
    long rss = 0;
    long pss = 0;
    long peak = 0;
    std::string parts;
};

Memory memory_of(pid_t root) {
    Memory memory;
    for (const pid_t pid : with_descendants(root)) {
        const std::string base = "/proc/" + std::to_string(pid);
        const long process_pss = kb(base + "/smaps_rollup", "Pss:");
        memory.rss += kb(base + "/status", "VmRSS:");
        memory.pss += process_pss;
        memory.peak += kb(base + "/status", "VmHWM:");
        memory.parts += " " + process_name(pid) + "=" + std::to_string(process_pss / 1024) + "M";
    }
    memory.rss /= 1024;
    memory.pss /= 1024;
    memory.peak /= 1024;
    return memory;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool scroll = std::erase(args, "--scroll") > 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: penloft-measure PENLOFT DOCUMENT [RUNS] [--scroll]\n");
        return 2;
    }
    const std::string program = args[0];
    const std::string document = fs::absolute(args[1]).string();
    const int runs = args.size() > 2 ? std::atoi(args[2].c_str()) : 5;
    const std::unique_ptr<Xvfb> xvfb = Xvfb::start();
    if (!xvfb) {
        std::fprintf(stderr, "penloft-measure: Xvfb did not start\n");
        return 1;
    }
    std::vector<long long> paints;
    std::vector<long> rss_totals, pss_totals, peak_totals;
    for (int run = 1; run <= runs; ++run) {
        ScratchDir scratch("measure");
        const fs::path probe = scratch.path() / "probe.json";
        auto env = test_environment(xvfb->display(), scratch.path() / "home");
        env.emplace_back("PENLOFT_TEST_PROBE", probe.string());
        const long long started = epoch_ms();
        Child child({program, document}, env, scratch.path() / "penloft.log");
        nlohmann::json state;
        const bool painted = wait_until(
            [&] {
                const nlohmann::json report = nlohmann::json::parse(slurp(probe), nullptr, false);
                if (!report.is_object()) return false;
                state = report["page_state"];
                return state["first_preview_paint"].is_number();
            },
            300s);
        if (!painted) {
            std::fprintf(stderr, "run %d: no preview within 300 s\n%s\n", run, slurp(scratch.path() / "penloft.log").c_str());
            return 1;
        }
        const long long paint = state["first_preview_paint"].get<long long>() - started;
        long cpu = 0;
        std::string cpu_parts;
        for (const pid_t pid : with_descendants(child.pid())) {
            const long used = cpu_ms(pid);
            cpu += used;
            cpu_parts += " " + process_name(pid) + "=" + std::to_string(used);
        }
        std::this_thread::sleep_for(2s);  // settled after the first paint
        const Memory shown = memory_of(child.pid());
        std::printf("run %d: first painted preview %lld ms (CPU %ld ms:%s); memory RSS %ld MB, PSS %ld MB (PSS:%s), "
                    "peak RSS %ld MB; %zu headings\n",
                    run, paint, cpu, cpu_parts.c_str(), shown.rss, shown.pss, shown.parts.c_str(), shown.peak,
                    state["headings"].size());
        std::fflush(stdout);
        paints.push_back(paint);
        rss_totals.push_back(shown.rss);
        pss_totals.push_back(shown.pss);
        peak_totals.push_back(shown.peak);
        XDisplay x(xvfb->display());
        if (scroll) {
            // A reader's way through: a thousand turns of the mouse wheel
            // (about a hundred screens), until the view has stayed put for
            // a second.
            const auto page = [&] {
                const nlohmann::json report = nlohmann::json::parse(slurp(probe), nullptr, false);
                return report.is_object() ? report["page_state"] : nlohmann::json();
            };
            const auto begun = std::chrono::steady_clock::now();
            for (int turn = 0; turn < 1000; ++turn) {
                x.wheel(state["view_origin"][0].get<int>() + 400, state["view_origin"][1].get<int>() + 300, 1);
                std::this_thread::sleep_for(10ms);
            }
            std::string last;
            for (int still = 0; still < 10;) {
                std::this_thread::sleep_for(100ms);
                const std::string now = page()["scroll"].dump();
                still = now == last ? still + 1 : 0;
                last = now;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            const Memory scrolled = memory_of(child.pid());
            std::printf("  scrolled: %.1f s; view [top, height, screen] %s; memory RSS %ld MB, PSS %ld MB (PSS:%s), "
                        "peak RSS %ld MB; render error: %s\n",
                        seconds, last.c_str(), scrolled.rss, scrolled.pss, scrolled.parts.c_str(), scrolled.peak,
                        page()["render_error"].dump().c_str());
            std::fflush(stdout);
        }
        if (const auto window = x.find_window("Penloft")) x.close_window(*window);
        child.wait(30s);
    }
    const auto median = [](auto values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("median of %d: first painted preview %lld ms; RSS %ld MB; PSS %ld MB; peak RSS %ld MB\n", runs,
                median(paints), median(rss_totals), median(pss_totals), median(peak_totals));
    return 0;
}
