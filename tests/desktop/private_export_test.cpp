// The export holds every record in the clear: it is written for the user alone, whatever the
// umask, and a download folder the app has to create is the user's alone too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_driving.hpp"
#include "desktop_support.hpp"

namespace lumenvine::test {
namespace {

struct Case {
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

TEST(DesktopExport, IsTheUsersAloneWhateverTheUmask) {
    using std::filesystem::perms;
    const auto shared = perms::owner_all | perms::group_read | perms::group_exec |
                        perms::others_read | perms::others_exec;
    const Case cases[] = {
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
        const ScopedUmask mask(c.umask);
        WebDriverSession app(LUMENVINE_AUTOMATION_BINARY, make_environment(user.env()));
        set_up_password(app, "export mode 1");
        press(app, "设置");
        press(app, "导出数据");

        const auto file = user.downloads() / "skills_export.json";
        const auto document = app.invoke("export_data").at("value").get<std::string>();
        EXPECT_TRUE(eventually([&] {
            return read_file(file) == document &&
                   mode_of(file) == (perms::owner_read | perms::owner_write);
        })) << c.name
            << ": the complete export is 0600";
        EXPECT_EQ(mode_of(user.downloads()), c.existing_folder.value_or(perms::owner_all))
            << c.name << ": a folder the app creates is 0700, one that exists keeps its mode";
    }
}

}  // namespace
}  // namespace lumenvine::test
