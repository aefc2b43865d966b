/*
 * Counts the places in a process's readable memory that hold a given text, without ever placing
 * the plain text in the scanner's own memory. find_in_memory opens /proc/<pid>/mem and
 * /proc/<pid>/pagemap and lists the readable mappings from the maps file. It narrows each mapping
 * to the runs of pages that hold data, then reads each run in chunks into one private anonymous
 * buffer and compares the bytes against the masked text. In a self-scan, the buffer's own address
 * range is cut out of the mapping that contains it. Each hit adds one to the count and one line to
 * the report.
 */
#include "support/memory_scan.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace lumenvine::test {
namespace {

// Each pread asks for at most 2^20 bytes (1 MiB), the ScanBuffer's size, so a chunk always fits in
// the buffer.
constexpr std::size_t chunk_size = std::size_t{1} << 20;

// A readable mapping's bounds together with its whole maps line, which is copied into the report
// next to each hit it contains.
struct Region {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string line;
};

std::vector<Region> readable_regions(const std::string& proc) {
    std::vector<Region> regions;
    std::ifstream maps(proc + "/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[5] = {};
        // A line is kept only when its start, end and permission field all parse and the
        // permissions begin with 'r'; perms holds at most four characters plus the terminator.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 && perms[0] == 'r') {
            regions.push_back({start, end, line});
        }
    }
    return regions;
}

// Unmasks each byte of memory as it compares it, so the plain text is never put together here; at
// least masked.size() bytes must be readable from at.
bool matches_at(const std::uint8_t* at, std::basic_string_view<std::uint8_t> masked) {
    for (std::size_t i = 0; i < masked.size(); ++i) {
        if (static_cast<std::uint8_t>(at[i] ^ text_mask) != masked[i]) {
            return false;
        }
    }
    return true;
}

// An anonymous mapping of its own, so that a self-scan can leave it out.
class ScanBuffer {
public:
    // A failed mmap leaves data_ equal to MAP_FAILED; find_in_memory checks for this before any
    // read, and the destructor checks before unmapping.
    explicit ScanBuffer(std::size_t size)
        : size_(size),
          data_(static_cast<std::uint8_t*>(
              mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;
    ~ScanBuffer() {
        if (data_ != MAP_FAILED) {
            munmap(data_, size_);
        }
    }
    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::uintptr_t start() const { return reinterpret_cast<std::uintptr_t>(data_); }
    [[nodiscard]] std::uintptr_t end() const { return start() + size_; }

private:
    std::size_t size_;
    std::uint8_t* data_;
};

// The addresses of the copies in [from, to); each chunk overlaps the last by the text's length
// less one, so none is missed or counted twice.
std::vector<std::uintptr_t> find_in_run(int mem, std::uintptr_t from, std::uintptr_t to,
                                        const ScanBuffer& buffer,
                                        std::basic_string_view<std::uint8_t> masked) {
    std::vector<std::uintptr_t> found;
    const std::size_t overlap = masked.size() - 1;
    for (std::uintptr_t at = from; at + masked.size() <= to;) {
        const std::size_t want = std::min<std::uintptr_t>(chunk_size, to - at);
        const ssize_t got = pread(mem, buffer.data(), want, static_cast<off_t>(at));
        // A read shorter than the text ends the run, as happens at an unreadable page or the end
        // of the mapping.
        if (got < static_cast<ssize_t>(masked.size())) {
            break;
        }
        const auto read = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i + masked.size() <= read; ++i) {
            if (matches_at(buffer.data() + i, masked)) {
                found.push_back(at + i);
            }
        }
        if (at + read >= to) {
            break;
        }
        // Example: with a 4-byte text and a full 1 MiB read, the next chunk starts 1048573 bytes
        // further on; this chunk tested starts up to 1048572, so a copy beginning in the last
        // three bytes is matched only in the next chunk.
        at += read - overlap;
    }
    return found;
}

struct Run {
    std::uintptr_t from;
    std::uintptr_t to;
};

// The runs of pages of [from, to) that hold anything (present or swapped out), from the
// pagemap: a web engine reserves tens of GiB it never touches, and reading untouched pages
// through /proc/<pid>/mem would make the kernel fill them in. The whole range when there is no
// pagemap.
std::vector<Run> resident_runs(int pagemap, std::uintptr_t from, std::uintptr_t to) {
    if (pagemap < 0) {
        return {{from, to}};
    }
    constexpr std::uint64_t held = (std::uint64_t{1} << 63) | (std::uint64_t{1} << 62);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::vector<Run> runs;
    std::vector<std::uint64_t> entries(std::size_t{1} << 16);
    for (std::uintptr_t at = from; at < to;) {
        // Each pagemap entry is 8 bytes, found at offset at/page*8; a single read fetches at most
        // 65536 entries.
        const std::size_t pages = std::min<std::uintptr_t>(entries.size(), (to - at) / page);
        const ssize_t got = pread(pagemap, entries.data(), pages * sizeof(std::uint64_t),
                                  static_cast<off_t>(at / page * sizeof(std::uint64_t)));
        if (got <= 0) {
            break;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(std::uint64_t); ++i) {
            const std::uintptr_t start = at + i * page;
            // A page counts as held when either of the two top bits of its entry is set.
            if ((entries[i] & held) == 0) {
                continue;
            }
            // A held page that follows the last run extends it, so a fully resident region gives
            // one run and each gap starts a new one.
            if (!runs.empty() && runs.back().to == start) {
                runs.back().to = start + page;
            } else {
                runs.push_back({start, start + page});
            }
        }
        // Moves on by the pages actually read, so after a short read the next pread resumes where
        // this one stopped.
        at += static_cast<std::uintptr_t>(got) / sizeof(std::uint64_t) * page;
    }
    return runs;
}

std::vector<std::uintptr_t> find_in_range(int mem, int pagemap, std::uintptr_t from,
                                          std::uintptr_t to, const ScanBuffer& buffer,
                                          std::basic_string_view<std::uint8_t> masked) {
    std::vector<std::uintptr_t> found;
    for (const Run& run : resident_runs(pagemap, from, to)) {
        const auto in_run = find_in_run(mem, run.from, run.to, buffer, masked);
        found.insert(found.end(), in_run.begin(), in_run.end());
    }
    return found;
}

}  // namespace

MemoryHits find_in_memory(pid_t pid, std::basic_string_view<std::uint8_t> masked) {
    MemoryHits hits;
    if (masked.empty()) {
        return hits;
    }
    // A pid of 0 selects /proc/self, and the scan then becomes a self-scan.
    const std::string proc = pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid);
    const ScanBuffer buffer(chunk_size);
    const int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (buffer.data() == MAP_FAILED || mem < 0) {
        // On failure, count is set to the largest size_t value and regions holds a message instead
        // of hit lines.
        hits.count = static_cast<std::size_t>(-1);
        hits.regions = "cannot read " + proc + "/mem";
        if (mem >= 0) {
            close(mem);
        }
        return hits;
    }
    const int pagemap = open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    for (const Region& region : readable_regions(proc)) {
        std::vector<std::uintptr_t> found;
        // The buffer lies only in this process, so it needs to be excluded only in a self-scan and
        // only from the mapping that overlaps it; that mapping is scanned on both sides of the
        // buffer.
        if (pid != 0 || region.end <= buffer.start() || region.start >= buffer.end()) {
            found = find_in_range(mem, pagemap, region.start, region.end, buffer, masked);
        } else {
            found = find_in_range(mem, pagemap, region.start, buffer.start(), buffer, masked);
            const auto after =
                find_in_range(mem, pagemap, buffer.end(), region.end, buffer, masked);
            found.insert(found.end(), after.begin(), after.end());
        }
        hits.count += found.size();
        for (const std::uintptr_t address : found) {
            char at[32];
            std::snprintf(at, sizeof at, "%#lx in ", static_cast<unsigned long>(address));
            // Each hit adds a line made of its address in hex, the word "in" and the mapping's
            // maps line.
            hits.regions.append(at).append(region.line).push_back('\n');
        }
    }
    if (pagemap >= 0) {
        close(pagemap);
    }
    close(mem);
    return hits;
}

}  // namespace lumenvine::test
