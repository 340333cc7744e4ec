// Memory of a process and all its descendants as distinct resident pages: a
// physical page mapped by several processes of the tree (shared libraries, the
// shared memory between the program and its web process) counts once. Unlike
// PSS the figure does not depend on what else runs on the machine.
//
// Usage: tree_pages PID   prints "<kB> <processes>" (needs root: the kernel
// hides page frame numbers from other users).
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

std::vector<int> tree(int pid) {
    std::vector<int> out{pid};
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Children of every thread of the process.
        std::error_code error;
        const std::filesystem::path tasks = "/proc/" + std::to_string(out[i]) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream children(task.path() / "children");
            int child = 0;
            while (children >> child) out.push_back(child);
        }
    }
    return out;
}

// Adds the frames of the resident pages of one process; answers false when the
// kernel gave no frame numbers.
bool add_frames(int pid, std::unordered_set<std::uint64_t>& frames, std::uint64_t& swapped) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    const int pagemap = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (!smaps || pagemap < 0) {
        if (pagemap >= 0) close(pagemap);
        return true;  // the process ended meanwhile
    }
    const long page = sysconf(_SC_PAGESIZE);
    std::string line;
    std::uint64_t start = 0, end = 0;
    bool any_frame = false, any_present = false;
    std::vector<std::uint64_t> entries;
    while (std::getline(smaps, line)) {
        unsigned long long a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find('-') < 17) {
            start = a;
            end = b;
            continue;
        }
        unsigned long long rss = 0;
        if (std::sscanf(line.c_str(), "Rss: %llu kB", &rss) != 1 || rss == 0) continue;
        // Only the areas with resident pages are read: the engine reserves
        // gigabytes of address space it never touches.
        const std::uint64_t count = (end - start) / page;
        entries.resize(count);
        const off_t offset = static_cast<off_t>(start / page * sizeof(std::uint64_t));
        const ssize_t got = pread(pagemap, entries.data(), count * sizeof(std::uint64_t), offset);
        if (got <= 0) continue;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(std::uint64_t); ++i) {
            const std::uint64_t entry = entries[i];
            if (entry & (1ULL << 63)) {
                any_present = true;
                const std::uint64_t frame = entry & ((1ULL << 55) - 1);
                if (frame) any_frame = true;
                frames.insert(frame);
            } else if (entry & (1ULL << 62)) {
                ++swapped;
            }
        }
    }
    close(pagemap);
    return any_frame || !any_present;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tree_pages PID\n");
        return 2;
    }
    const int root = std::atoi(argv[1]);
    const auto pids = tree(root);
    std::unordered_set<std::uint64_t> frames;
    std::uint64_t swapped = 0;
    for (int pid : pids) {
        if (!add_frames(pid, frames, swapped)) {
            std::fprintf(stderr, "tree_pages: no page frame numbers for process %d (run as root)\n", pid);
            return 1;
        }
    }
    const long page_kb = sysconf(_SC_PAGESIZE) / 1024;
    std::printf("%llu %zu\n", static_cast<unsigned long long>((frames.size() + swapped) * page_kb), pids.size());
    return 0;
}
