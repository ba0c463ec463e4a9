/*
 * Builds temporary file names that carry their writer's process id, and deletes those whose writer
 * has gone. Creation and clean-up build the same prefix from the target's name and a tag of the
 * boot and process namespace, so clean-up matches only names of this target and this system. The
 * process id is read from what follows the prefix, then checked against the running processes. A
 * change to the name format must be made in both the building and the parsing code.
 */
#include "common/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <random>
#include <string_view>

#include "common/md5.h"
#include "common/utf8.h"

namespace veltro::temporary_name {
namespace {

constexpr std::size_t kNameBytes = 128;
constexpr std::string_view kMarker = ".tmp-";

// What tells this system's processes apart from those of other machines
// sharing the folder, of earlier boots and of other process namespaces;
// nullopt when it cannot be read.
const std::optional<std::string>& system_tag() {
    static const std::optional<std::string> tag = []() -> std::optional<std::string> {
        std::string boot;
        std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
        char space[64];
        // readlink adds no terminating zero, so the text is built from the returned length.
        const ssize_t n = ::readlink("/proc/self/ns/pid", space, sizeof space);
        if (boot.empty() || n <= 0) return std::nullopt;
        return boot + '\n' + std::string(space, static_cast<std::size_t>(n));
    }();
    return tag;
}

// ".{name}.tmp-{key}-": what every temporary name of the target starts with.
std::string prefix_for(const std::string& name) {
    const std::optional<std::string>& tag = system_tag();
    // The hash covers the full name, so two long names with the same first 128 bytes still get
    // different keys. The zero byte, which no file name can contain, keeps name and tag apart.
    const std::string key = md5::hex_digest(name + '\0' + tag.value_or("")).substr(0, 16);
    return "." + std::string(utf8::cut_bytes(name, kNameBytes)) + std::string(kMarker) + key + "-";
}

// The process id of a name that continues a prefix with "{pid}-{n}-{r}".
std::optional<pid_t> writer_of(std::string_view rest) {
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // Zero and negative numbers are refused because kill would take them for process groups.
    // "4321-0-77" gives 4321, while "4321" and "4321-0.bak" give nothing.
    if (ec != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '-') return std::nullopt;
    for (const char* p = end; p != rest.data() + rest.size(); ++p) {
        if (*p != '-' && (*p < '0' || *p > '9')) return std::nullopt;
    }
    return pid;
}

// Signal 0 only tests for existence. A process of another user fails with EPERM, not ESRCH, and so
// counts as running.
bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// Returns a bare file name; the file has to be put in the target's own folder for remove_abandoned
// to find it. The counter is shared by all threads, and the random part helps when a later process
// gets the same id and counts from 0 again.
std::string for_target(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand random(std::random_device{}());
    return prefix_for(target.filename().string()) + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random() % 1000000);
}

void remove_abandoned(const std::filesystem::path& target) noexcept {
    try {
        // Without the tag, a process id from another machine sharing the folder could look like a
        // dead local one.
        if (!system_tag()) return;
        const std::string prefix = prefix_for(target.filename().string());
        // A bare name such as "out.txt" has no parent path, so the current folder is searched.
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        const int dir_fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (!name.starts_with(prefix)) continue;
            const std::optional<pid_t> pid = writer_of(name.substr(prefix.size()));
            if (!pid || !is_gone(*pid)) continue;
            struct stat st {};
            // A symbolic link is judged as itself, not by what it points to, so links and folders
            // are left alone.
            if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            (void)::unlinkat(dir_fd, entry->d_name, 0);
        }
        ::closedir(dir);
    } catch (...) {
    }
}

}  // namespace veltro::temporary_name
