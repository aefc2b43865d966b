// The export holds every record in the clear: it is written for the user alone, whatever the
// umask, from its first byte (every entry that ever appears in the download folder is private
// when it appears), and a download folder the app has to create is the user's alone too.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <set>

#include "app_driving.hpp"
#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

struct ExportCase {
    const char* name;
    mode_t umask;
    std::optional<std::filesystem::perms> existing_folder;  // nullopt: the app creates it
};

// The test process's umask for the app it starts (WebKitWebDriver and the app inherit it).
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions();
}

// Every entry made in or moved into a folder while it is watched, with its mode at that moment
// (as another user would meet it).
class FolderWatch {
public:
    explicit FolderWatch(const std::filesystem::path& folder)
        : folder_(folder), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
        }
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    [[nodiscard]] bool watching() const { return fd_ >= 0; }

    // Reads what has come so far: "name mode" for each entry (its mode looked up at once), with
    // "made here" for a file created in the folder itself.
    void collect() {
        alignas(inotify_event) std::array<char, 8192> buffer{};
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            if (n <= 0) {
                return;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0) {
                    const auto path = folder_ / event->name;
                    std::error_code error;
                    const auto status = std::filesystem::symlink_status(path, error);
                    if (!error) {
                        // A file made in place is open to whoever finds it while it is written.
                        const bool file_made_here =
                            (event->mask & IN_CREATE) != 0 &&
                            status.type() != std::filesystem::file_type::directory;
                        seen_.insert(std::string(event->name) +
                                     (file_made_here ? " made here " : " ") +
                                     std::to_string(static_cast<unsigned>(status.permissions())));
                    }
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    [[nodiscard]] const std::set<std::string>& seen() const { return seen_; }

private:
    std::filesystem::path folder_;
    int fd_;
    std::set<std::string> seen_;
};

TEST(DesktopExport, IsTheUsersAloneWhateverTheUmask) {
    using std::filesystem::perms;
    const auto shared = perms::owner_all | perms::group_read | perms::group_exec |
                        perms::others_read | perms::others_exec;
    const ExportCase cases[] = {
        {"umask 022, folder created", 022, std::nullopt},
        {"umask 000, folder created", 000, std::nullopt},
        {"umask 022, folder exists", 022, shared},
        {"umask 000, folder exists", 000, perms::all},
    };
    for (const auto& c : cases) {
        FakeUser user;
        if (c.existing_folder) {
            std::filesystem::create_directories(user.downloads());
            std::filesystem::permissions(user.downloads(), *c.existing_folder);
        }
        std::optional<FolderWatch> watch;
        if (c.existing_folder) {
            watch.emplace(user.downloads());
            ASSERT_TRUE(watch->watching());
        }
        const ScopedUmask mask(c.umask);
        WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(user.env()));
        set_up_password(app, "export mode 1");
        press(app, "设置");
        press(app, "导出数据");

        const auto file = user.downloads() / "skills_export.json";
        const auto document = app.invoke("export_data").at("value").get<std::string>();
        EXPECT_TRUE(eventually([&] {
            if (watch) {
                watch->collect();
            }
            return read_file(file) == document &&
                   mode_of(file) == (perms::owner_read | perms::owner_write);
        })) << c.name
            << ": the complete export is 0600";
        // Nothing is left beside it, and no entry was ever readable by others.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(user.downloads())) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"skills_export.json"}) << c.name;
        if (watch) {
            watch->collect();
            const auto owner_only = static_cast<unsigned>(perms::owner_all);
            for (const auto& seen : watch->seen()) {
                const auto mode =
                    static_cast<unsigned>(std::stoul(seen.substr(seen.rfind(' ') + 1)));
                EXPECT_EQ(mode & ~owner_only, 0U) << c.name << ": " << seen;
                EXPECT_EQ(seen.find(" made here "), std::string::npos)
                    << c.name << ": only a complete file is moved into the folder: " << seen;
            }
            EXPECT_FALSE(watch->seen().empty()) << c.name;
        }
        EXPECT_EQ(mode_of(user.downloads()), c.existing_folder.value_or(perms::owner_all))
            << c.name << ": a folder the app creates is 0700, one that exists keeps its mode";
    }
}

}  // namespace
}  // namespace lumenvine::test
