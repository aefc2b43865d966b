#include "commands/startup.hpp"

#include <system_error>

namespace lumenvine {

Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& data_dir) {
    // libstdc++ creates each missing directory with mode 0777, leaving the umask to narrow it.
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);

    auto db = Database::open(data_dir / "lumenvine.db");
    if (!db) {
        return fail(db.error());
    }
    return std::make_unique<AppState>(std::move(*db));
}

}  // namespace lumenvine
