#include "db/database.hpp"

#include <array>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "db/identity.hpp"
#include "db/progress_overview.hpp"
#include "db/sql.hpp"
#include "db/sqlite.hpp"
#include "models/export_document.hpp"
#include "models/import_document.hpp"
#include "models/json_writer.hpp"

namespace lumenvine {

using sqlite::Statement;

struct Database::Connection {
    std::mutex mutex;
    sqlite::ConnectionHandle db;
};

namespace {

constexpr std::string_view default_icon = "📚";
constexpr std::string_view default_color = "#30b0c7";

// Propagates the error of a Result/Status expression from the enclosing function.
#define LUMENVINE_TRY(expr)                              \
    do {                                                 \
        if (auto&& try_result_ = (expr); !try_result_) { \
            return fail(std::move(try_result_.error())); \
        }                                                \
    } while (false)

// Binds text and integer values to ?1, ?2, ... in order.
Status bind_all(Statement& /*stmt*/, int /*index*/) {
    return {};
}

template <class First, class... Rest>
Status bind_all(Statement& stmt, int index, const First& first, const Rest&... rest) {
    if constexpr (std::is_integral_v<First>) {
        LUMENVINE_TRY(stmt.bind_int(index, first));
    } else {
        LUMENVINE_TRY(stmt.bind_text(index, first));
    }
    return bind_all(stmt, index + 1, rest...);
}

// Prepares, binds and runs a statement that returns no rows.
template <class... Values>
Status execute(sqlite3* db, std::string_view sql, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    return stmt->run();
}

// Reads the first column of the first row of a statement without parameters.
template <class T>
Result<T> query_single(sqlite3* db, std::string_view sql, Result<T> (Statement::*read)(int) const) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return fail(AppError::database(SQLITE_DONE, "query returned no rows"));
    }
    return ((*stmt).*read)(0);
}

// Strict column reading by the field's type; the names are those of the mismatch message.
bool read_column(const Statement& stmt, int column, std::string& out) {
    return stmt.read_text(column, out);
}
bool read_column(const Statement& stmt, int column, std::string_view& out) {
    return stmt.read_text(column, out);
}
bool read_column(const Statement& stmt, int column, std::int32_t& out) {
    return stmt.read_int32(column, out);
}
bool read_column(const Statement& stmt, int column, std::int64_t& out) {
    return stmt.read_int64(column, out);
}
bool read_column(const Statement& stmt, int column, double& out) {
    return stmt.read_real(column, out);
}

template <class Value>
constexpr std::string_view column_type_name() {
    if constexpr (std::is_same_v<Value, std::int32_t>) {
        return "a 32-bit integer";
    } else if constexpr (std::is_same_v<Value, std::int64_t>) {
        return "a 64-bit integer";
    } else if constexpr (std::is_same_v<Value, double>) {
        return "a number";
    } else {
        return "text";
    }
}

// The statement's columns are the record's fields, in table order.
template <class Record>
Status read_row(const Statement& stmt, Record& out) {
    Status status;
    for_each_field<Record>([&](const auto& field, std::size_t index) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        const int column = static_cast<int>(index);
        if (!read_column(stmt, column, out.*field.member)) {
            status = fail(stmt.mismatch_error(column, column_type_name<Value>()));
            return false;
        }
        return true;
    });
    return status;
}

// The current row's values by field, without copying texts (views last until the next step).
// On a mismatch gives nothing and leaves the error in `error`.
template <class Record>
auto column_values(const Statement& stmt, std::optional<AppError>& error) {
    return [&stmt, &error](const auto& field, std::size_t index) {
        using Value = typename std::decay_t<decltype(field)>::value_type;
        using Read =
            std::conditional_t<std::is_same_v<Value, std::string>, std::string_view, Value>;
        std::optional<Read> value(std::in_place);
        const int column = static_cast<int>(index);
        if (!read_column(stmt, column, *value)) {
            error = stmt.mismatch_error(column, column_type_name<Value>());
            value.reset();
        }
        return value;
    };
}

// Steps through every row into a list; one unreadable row fails the whole read.
template <class Record, class... Values>
Result<std::vector<Record>> read_all(sqlite3* db, std::string_view sql, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    std::vector<Record> records;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return records;
        }
        LUMENVINE_TRY(read_row(*stmt, records.emplace_back()));
    }
}

// Reads the first column of the first row of a statement with parameters.
template <class T, class... Values>
Result<T> query_single_bound(sqlite3* db, std::string_view sql,
                             Result<T> (Statement::*read)(int) const, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(bind_all(*stmt, 1, values...));
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return fail(AppError::database(SQLITE_DONE, "query returned no rows"));
    }
    return ((*stmt).*read)(0);
}

using TrackedValues = std::array<std::int32_t, 3>;  // level, progress, target level

// A skill's tracked values; nullopt when there is no such skill or they cannot be read (then
// any update counts as a change).
Result<std::optional<TrackedValues>> read_tracked_values(sqlite3* db, std::string_view id) {
    auto stmt = Statement::prepare(db, sql::skill_values);
    LUMENVINE_TRY(stmt);
    LUMENVINE_TRY(stmt->bind_text(1, id));
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    TrackedValues values{};
    if (!*row || !stmt->read_int32(0, values[0]) || !stmt->read_int32(1, values[1]) ||
        !stmt->read_int32(2, values[2])) {
        return std::optional<TrackedValues>();
    }
    return std::optional<TrackedValues>(values);
}

// Skills of a file written before the history existed get one row: their current values,
// stamped with their last change. Checked first, so that a normal start writes nothing.
Status backfill_history(sqlite3* db) {
    auto missing = query_single(db, sql::count_skills_without_history, &Statement::int64);
    LUMENVINE_TRY(missing);
    if (*missing == 0) {
        return {};
    }
    return execute(db, sql::backfill_history);
}

Result<std::unordered_set<std::string>> read_category_ids(sqlite3* db) {
    auto stmt = Statement::prepare(db, sql::category_ids);
    LUMENVINE_TRY(stmt);
    std::unordered_set<std::string> ids;
    std::string id;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return ids;
        }
        if (!stmt->read_text(0, id)) {
            return fail(stmt->mismatch_error(0, "text"));
        }
        ids.insert(id);
    }
}

Status write_imported(sqlite3* db, const ImportDocument& document) {
    auto category = Statement::prepare(db, sql::upsert_category);
    LUMENVINE_TRY(category);
    for (const SkillCategory& c : document.categories) {
        category->reset();
        LUMENVINE_TRY(
            bind_all(*category, 1, c.id, c.name, c.icon, c.color, c.sort_order, c.created_at));
        LUMENVINE_TRY(category->run());
    }
    auto skill = Statement::prepare(db, sql::upsert_skill);
    LUMENVINE_TRY(skill);
    auto history = Statement::prepare(db, sql::insert_history_once);
    LUMENVINE_TRY(history);
    for (const Skill& s : document.skills) {
        skill->reset();
        LUMENVINE_TRY(bind_all(*skill, 1, s.id, s.category_id, s.name, s.level, s.progress,
                               s.target_level, s.notes, s.started_at, s.updated_at));
        LUMENVINE_TRY(skill->run());
        history->reset();
        LUMENVINE_TRY(
            bind_all(*history, 1, s.id, s.level, s.progress, s.target_level, s.updated_at));
        LUMENVINE_TRY(history->run());
    }
    return {};
}

// Writes every row as a JSON array of the record's objects, straight from the columns.
template <class Record>
Result<JsonText> read_all_json(sqlite3* db, std::string_view sql) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    JsonText text;
    std::string& out = text.json;
    out += '[';
    std::optional<AppError> error;
    for (bool first = true;; first = false) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            out += ']';
            return text;
        }
        if (!first) {
            out += ',';
        }
        if (!append_json_object<Record>(out, column_values<Record>(*stmt, error))) {
            return fail(std::move(*error));
        }
    }
}

// One list of the export document, written straight from the rows under one holding of the
// lock. A text that is not UTF-8 is noted in `bad_text` (the first one only) and the remaining
// rows are still read strictly, since a storage failure anywhere outranks it.
template <class Record>
Status export_list(sqlite3* db, std::string_view sql, std::string_view key, std::string& out,
                   std::optional<std::string>& bad_text) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    append_export_list_start(out, key);
    std::optional<AppError> error;
    Record scratch;
    for (std::size_t index = 0;; ++index) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            append_export_list_end(out, index == 0);
            return {};
        }
        if (bad_text) {
            LUMENVINE_TRY(read_row(*stmt, scratch));
            continue;
        }
        out += export_record_lead(index == 0);
        auto written =
            append_export_record<Record>(out, key, index, column_values<Record>(*stmt, error));
        if (!written) {
            bad_text = std::move(written.error());
            LUMENVINE_TRY(read_row(*stmt, scratch));  // the rest of this row, strictly
        } else if (*written == ExportRecordOutcome::unreadable) {
            return fail(std::move(*error));
        }
    }
}

}  // namespace

Database::Database(std::unique_ptr<Connection> connection) noexcept
    : connection_(std::move(connection)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Result<Database> Database::open(const std::filesystem::path& path) {
    const std::string& file_name = path.native();
    if (const auto nul = file_name.find('\0'); nul != std::string::npos) {
        return fail(AppError::database(
            SQLITE_CANTOPEN,
            "database path contains a NUL byte at position " + std::to_string(nul)));
    }

    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(
        file_name.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        nullptr);
    sqlite::ConnectionHandle db(raw);  // closes on every failure path below
    if (opened != SQLITE_OK) {
        if (!db) {
            return fail(AppError::database(opened, sqlite3_errstr(opened)));
        }
        return fail(sqlite::engine_error(db.get()));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), 5000);
    LUMENVINE_TRY(sqlite::execute_batch(db.get(), sql::pragmas));

    auto connection = std::make_unique<Connection>();
    connection->db = std::move(db);
    {
        const std::lock_guard lock(connection->mutex);
        LUMENVINE_TRY(sqlite::execute_batch(connection->db.get(), sql::schema));
        LUMENVINE_TRY(sqlite::execute_batch(connection->db.get(), sql::history_schema));
        LUMENVINE_TRY(backfill_history(connection->db.get()));
        LUMENVINE_TRY(sqlite::execute_batch(connection->db.get(), sql::indexes));
    }
    return Database(std::move(connection));
}

Status Database::save_master_key(std::string_view salt, std::string_view verifier,
                                 std::string_view encrypted_data_key) const {
    const std::lock_guard lock(connection_->mutex);
    return execute(connection_->db.get(), sql::save_master_key, salt, verifier, encrypted_data_key);
}

Result<MasterKeyRow> Database::get_master_key() const {
    const std::lock_guard lock(connection_->mutex);
    const auto read = [&]() -> Result<MasterKeyRow> {
        auto stmt = Statement::prepare(connection_->db.get(), sql::get_master_key);
        LUMENVINE_TRY(stmt);
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return fail(AppError::master_password_not_set());
        }
        MasterKeyRow key;
        if (!stmt->read_text(0, key.salt) || !stmt->read_text(1, key.verifier) ||
            !stmt->read_text(2, key.encrypted_data_key)) {
            return fail(AppError::master_password_not_set());
        }
        return key;
    };
    auto key = read();
    if (!key) {
        return fail(AppError::master_password_not_set());  // the cause is deliberately dropped
    }
    return key;
}

Result<bool> Database::has_master_key() const {
    const std::lock_guard lock(connection_->mutex);
    auto count = query_single(connection_->db.get(), sql::has_master_key, &Statement::int64);
    LUMENVINE_TRY(count);
    return *count > 0;
}

Result<bool> Database::replace_master_key(std::string_view salt, std::string_view verifier,
                                          std::string_view encrypted_data_key,
                                          std::string_view current_verifier) const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    LUMENVINE_TRY(
        execute(db, sql::replace_master_key, salt, verifier, encrypted_data_key, current_verifier));
    return sqlite3_changes(db) > 0;
}

Status Database::wipe_all() const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    LUMENVINE_TRY(sqlite::execute_batch(db, sql::wipe_all));
    // The skills' deletion has taken their history along; this only makes sure.
    return execute(db, sql::wipe_history);
}

Result<std::vector<SkillCategory>> Database::get_categories() const {
    const std::lock_guard lock(connection_->mutex);
    return read_all<SkillCategory>(connection_->db.get(), sql::get_categories);
}

Result<SkillCategory> Database::create_category(const CreateCategoryRequest& req) const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto id = new_uuid_v4();
    LUMENVINE_TRY(id);
    std::string created_at = now_timestamp();

    auto largest = query_single(db, sql::max_sort_order, &Statement::int32);
    LUMENVINE_TRY(largest);
    if (*largest == std::numeric_limits<std::int32_t>::max()) {
        return fail(AppError::database(SQLITE_RANGE,
                                       "no sort_order left above " + std::to_string(*largest)));
    }

    SkillCategory category{std::move(*id),
                           req.name,
                           req.icon.value_or(std::string(default_icon)),
                           req.color.value_or(std::string(default_color)),
                           *largest + 1,
                           std::move(created_at)};
    LUMENVINE_TRY(execute(db, sql::create_category, category.id, category.name, category.icon,
                          category.color, category.sort_order, category.created_at));
    return category;
}

Status Database::update_category(const UpdateCategoryRequest& req) const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    LUMENVINE_TRY(execute(db, sql::update_category, req.name,
                          req.icon ? std::string_view(*req.icon) : default_icon,
                          req.color ? std::string_view(*req.color) : default_color, req.id));
    if (sqlite3_changes(db) == 0) {
        return fail(AppError::not_found(req.id));
    }
    return {};
}

Status Database::delete_category(std::string_view id) const {
    const std::lock_guard lock(connection_->mutex);
    return execute(connection_->db.get(), sql::delete_category, id);
}

Result<std::vector<Skill>> Database::get_skills() const {
    const std::lock_guard lock(connection_->mutex);
    return read_all<Skill>(connection_->db.get(), sql::get_skills);
}

Result<JsonText> Database::get_skills_json() const {
    const std::lock_guard lock(connection_->mutex);
    return read_all_json<Skill>(connection_->db.get(), sql::get_skills);
}

Result<Skill> Database::create_skill(const CreateSkillRequest& req) const {
    const std::lock_guard lock(connection_->mutex);
    auto id = new_uuid_v4();
    LUMENVINE_TRY(id);
    std::string now = now_timestamp();

    Skill skill{std::move(*id),
                req.category_id,
                req.name,
                req.level.value_or(1),
                req.progress.value_or(0),
                req.target_level.value_or(5),
                req.notes.value_or(std::string()),
                now,
                now};
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(execute(db, sql::create_skill, skill.id, skill.category_id, skill.name,
                          skill.level, skill.progress, skill.target_level, skill.notes,
                          skill.started_at, skill.updated_at));
    LUMENVINE_TRY(execute(db, sql::insert_history, skill.id, skill.level, skill.progress,
                          skill.target_level, skill.updated_at));
    LUMENVINE_TRY(transaction->commit());
    return skill;
}

Status Database::update_skill(const UpdateSkillRequest& req) const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    const std::string now = now_timestamp();
    const TrackedValues after{req.level.value_or(1), req.progress.value_or(0),
                              req.target_level.value_or(5)};
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    auto before = read_tracked_values(db, req.id);
    LUMENVINE_TRY(before);
    LUMENVINE_TRY(execute(db, sql::update_skill, req.category_id, req.name, after[0], after[1],
                          after[2], req.notes ? std::string_view(*req.notes) : std::string_view(),
                          now, req.id));
    if (sqlite3_changes(db) == 0) {
        return fail(AppError::not_found(req.id));
    }
    if (*before != after) {
        LUMENVINE_TRY(execute(db, sql::insert_history, req.id, after[0], after[1], after[2], now));
    }
    return transaction->commit();
}

Status Database::delete_skill(std::string_view id) const {
    const std::lock_guard lock(connection_->mutex);
    return execute(connection_->db.get(), sql::delete_skill, id);
}

Result<DashboardStats> Database::get_dashboard() const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    DashboardStats stats;

    auto total_skills = query_single(db, sql::count_skills, &Statement::int64);
    LUMENVINE_TRY(total_skills);
    auto total_categories = query_single(db, sql::count_categories, &Statement::int64);
    LUMENVINE_TRY(total_categories);
    auto avg_level = query_single(db, sql::avg_level, &Statement::real);
    LUMENVINE_TRY(avg_level);
    auto mastered = query_single(db, sql::count_mastered, &Statement::int64);
    LUMENVINE_TRY(mastered);
    stats.total_skills = *total_skills;
    stats.total_categories = *total_categories;
    stats.avg_level = *avg_level;
    stats.mastered_count = *mastered;

    auto stmt = Statement::prepare(db, sql::category_stats);
    LUMENVINE_TRY(stmt);
    stats.category_stats.reserve(static_cast<std::size_t>(stats.total_categories));
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return stats;
        }
        LUMENVINE_TRY(read_row(*stmt, stats.category_stats.emplace_back()));
    }
}

AppSettings Database::get_settings() const {
    const std::lock_guard lock(connection_->mutex);
    const auto read = [&]() -> Result<AppSettings> {
        auto stmt = Statement::prepare(connection_->db.get(), sql::get_settings);
        LUMENVINE_TRY(stmt);
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        AppSettings settings;
        if (!*row || !read_row(*stmt, settings)) {
            return AppSettings{};
        }
        return settings;
    };
    return read().value_or(AppSettings{});
}

Status Database::save_settings(const AppSettings& settings) const {
    const std::lock_guard lock(connection_->mutex);
    return execute(connection_->db.get(), sql::save_settings, settings.auto_lock_minutes,
                   settings.max_level);
}

// Written straight from the rows: the same document as write_export_document over
// get_categories and get_skills, each list read under its own holding of the lock.
Result<std::string> Database::export_data() const {
    std::string out;
    std::optional<std::string> bad_text;
    out += export_document_start;
    {
        const std::lock_guard lock(connection_->mutex);
        LUMENVINE_TRY(export_list<SkillCategory>(connection_->db.get(), sql::get_categories,
                                                 "categories", out, bad_text));
    }
    out += export_document_between_lists;
    {
        const std::lock_guard lock(connection_->mutex);
        LUMENVINE_TRY(
            export_list<Skill>(connection_->db.get(), sql::get_skills, "skills", out, bad_text));
    }
    if (bad_text) {
        return fail(AppError::serialize(std::move(*bad_text)));
    }
    out += export_document_end;
    return out;
}

Result<ImportCounts> Database::import_data(std::string_view document) const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    auto stored = read_category_ids(db);
    LUMENVINE_TRY(stored);
    const auto records = read_import_document(
        document, [&](std::string_view id) { return stored->contains(std::string(id)); });
    LUMENVINE_TRY(records);
    LUMENVINE_TRY(write_imported(db, *records));
    LUMENVINE_TRY(transaction->commit());
    return ImportCounts{static_cast<std::int64_t>(records->categories.size()),
                        static_cast<std::int64_t>(records->skills.size())};
}

std::int64_t Database::total_changes() const {
    const std::lock_guard lock(connection_->mutex);
    return sqlite3_total_changes64(connection_->db.get());
}

Result<std::vector<SkillHistoryEntry>> Database::get_skill_history(std::string_view id) const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto count = query_single_bound(db, sql::count_skill, &Statement::int64, id);
    LUMENVINE_TRY(count);
    if (*count == 0) {
        return fail(AppError::not_found(std::string(id)));
    }
    return read_all<SkillHistoryEntry>(db, sql::get_skill_history, id);
}

Result<ProgressOverview> Database::get_progress_overview(
    std::chrono::minutes utc_offset, std::chrono::system_clock::time_point now) const {
    const std::lock_guard lock(connection_->mutex);
    auto stmt = Statement::prepare(connection_->db.get(), sql::history_of_current_skills);
    LUMENVINE_TRY(stmt);
    ProgressSweep sweep(utc_offset, now);
    std::string skill_id;
    std::int32_t level = 0;
    std::string recorded_at;
    std::string name;
    for (;;) {
        auto row = stmt->step();
        LUMENVINE_TRY(row);
        if (!*row) {
            return std::move(sweep).finish();
        }
        if (!stmt->read_text(0, skill_id))
            return fail(stmt->mismatch_error(0, "text"));
        if (!stmt->read_int32(1, level))
            return fail(stmt->mismatch_error(1, "a 32-bit integer"));
        if (!stmt->read_text(2, recorded_at))
            return fail(stmt->mismatch_error(2, "text"));
        if (!stmt->read_text(3, name))
            return fail(stmt->mismatch_error(3, "text"));
        sweep.add(skill_id, level, recorded_at, name);
    }
}

Status Database::apply_synced(const SyncedRecords& records) const {
    const std::lock_guard lock(connection_->mutex);
    sqlite3* db = connection_->db.get();
    auto transaction = sqlite::Transaction::begin(db);
    LUMENVINE_TRY(transaction);
    // Unlike an import, no history row is made up here: the rows come from the other devices.
    auto category = Statement::prepare(db, sql::upsert_category);
    LUMENVINE_TRY(category);
    for (const SkillCategory& c : records.put_categories) {
        category->reset();
        LUMENVINE_TRY(
            bind_all(*category, 1, c.id, c.name, c.icon, c.color, c.sort_order, c.created_at));
        LUMENVINE_TRY(category->run());
    }
    auto skill = Statement::prepare(db, sql::upsert_skill);
    LUMENVINE_TRY(skill);
    for (const Skill& s : records.put_skills) {
        skill->reset();
        LUMENVINE_TRY(bind_all(*skill, 1, s.id, s.category_id, s.name, s.level, s.progress,
                               s.target_level, s.notes, s.started_at, s.updated_at));
        LUMENVINE_TRY(skill->run());
    }
    auto history = Statement::prepare(db, sql::insert_history_once);
    LUMENVINE_TRY(history);
    for (const auto& [skill_id, row] : records.history) {
        history->reset();
        LUMENVINE_TRY(bind_all(*history, 1, skill_id, row.level, row.progress, row.target_level,
                               row.recorded_at));
        LUMENVINE_TRY(history->run());
    }
    for (const std::string& id : records.delete_skills) {
        LUMENVINE_TRY(execute(db, sql::delete_skill, id));
    }
    for (const std::string& id : records.delete_categories) {
        LUMENVINE_TRY(execute(db, sql::delete_category, id));
    }
    return transaction->commit();
}

}  // namespace lumenvine

#undef LUMENVINE_TRY
