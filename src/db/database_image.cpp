/*
 * Turns the database file into a byte image and puts such an image back into the file.
 * take_database_image reads the file's pages and its category and skill counts inside one read
 * transaction, then marks the copied bytes as a rollback-journal file. restore_database_image
 * opens an image as a writable in-memory database, refuses it unless its check answers "ok", and
 * brings it to the current schema with the `from` cipher. Then, in one transaction on the file, it
 * clears the records and copies table_copies in order, opening each sealed value with `from` and
 * sealing it again with `to`.
 */
#include "db/database_image.hpp"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string>

#include "db/database_image_sql.hpp"
#include "db/migrations.hpp"
#include "db/sealed_address.hpp"
#include "db/sqlite.hpp"

namespace lumenvine {
namespace {

using sqlite::Statement;

// The file-format bytes that name the journal: 1 and 1 is a rollback journal, which an
// in-memory database can open; 2 and 2 (WAL) it cannot.
constexpr std::size_t format_write_version = 18;
constexpr std::size_t format_read_version = 19;

// Runs a one-row count query and answers its first column; a query that gives no row is a Database
// error rather than 0.
Result<std::int64_t> count(sqlite3* db, std::string_view sql) {
    auto stmt = Statement::prepare(db, sql);
    LUMENVINE_TRY(stmt);
    auto row = stmt->step();
    LUMENVINE_TRY(row);
    if (!*row) {
        return fail(AppError::database(SQLITE_DONE, "query returned no rows"));
    }
    return stmt->int64(0);
}

// The image as an in-memory database of its own, writable so that it can be migrated.
Result<sqlite::ConnectionHandle> open_image(std::span<const std::uint8_t> image) {
    // The `from` cipher is passed to the keyed migrations because an older image may still hold
    // plain texts; once they are sealed under `from`, copy_table can open every sealed column with
    // that same cipher.
    auto db = sqlite::open_connection(":memory:", {.create = true});
    LUMENVINE_TRY(db);
    const auto size = static_cast<sqlite3_int64>(image.size());
    // The engine must allocate the buffer itself, because FREEONCLOSE hands it to the engine to
    // free, and RESIZEABLE lets the image grow while migrations write to it.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size() + 1));
    if (copy == nullptr) {
        return fail(AppError::database(SQLITE_NOMEM, "out of memory"));
    }
    std::memcpy(copy, image.data(), image.size());
    // The engine owns (and frees) the copy from here on, even if this fails.
    if (sqlite3_deserialize(db->get(), "main", copy, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
        SQLITE_OK) {
        return fail(AppError::backup_damaged("数据库映像无法打开"));
    }
    // Anything but the single text "ok" from the check, including an error while stepping or a
    // non-text answer, counts as a damaged image.
    auto checked = Statement::prepare(db->get(), sql::image::quick_check);
    if (!checked) {
        return fail(AppError::backup_damaged("数据库映像无法读取"));
    }
    auto row = checked->step();
    std::string verdict;
    if (!row || !*row || !checked->read_text(0, verdict) || verdict != "ok") {
        return fail(AppError::backup_damaged("数据库映像无法读取"));
    }
    return db;
}

// An image from an earlier version walks the same steps as a file would; one from a later
// version cannot be taken in.
Status bring_image_up_to_date(sqlite3* image, const FieldCipher& from) {
    // The image's version is read before any step runs, so an image from a later version is
    // refused without being touched.
    auto version = migrations::version_of(image);
    if (!version) {
        return fail(AppError::backup_damaged("数据库映像无法读取"));
    }
    if (*version > migrations::latest_version()) {
        return fail(AppError::backup_damaged("来自更新的版本 (数据库版本 " +
                                             std::to_string(*version) + ")"));
    }
    LUMENVINE_TRY(migrations::run_without_key(image));
    // Whether anything was sealed does not matter here; only a failure stops the restore.
    auto ran = migrations::run_with_key(image, from);
    LUMENVINE_TRY(ran);
    return {};
}

struct SealedColumn {
    // The column's position in the select's row (0 is the id); it also gives the insert's
    // parameter as index + 1.
    int index;
    // The column name that goes into each value's sealed address.
    std::string_view name;
};

// One table copied from the image to the file: its id is column 0, and the sealed columns are
// opened and sealed again; every other value is copied as it is, type and all.
struct TableCopy {
    std::string_view table;
    std::string_view select;
    std::string_view insert;
    // Must be in rising index order: copy_table only ever moves forward through this list, so an
    // entry out of order would never match, and its column would be copied without being resealed.
    std::span<const SealedColumn> sealed;
};

// A record's whole-row texts read its columns in field order, so its sealed columns sit at
// their field positions.
template <class Record>
constexpr auto sealed_in_row = [] {
    std::array<SealedColumn, sealed_columns<Record>.size()> columns{};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i] = {static_cast<int>(sealed_columns<Record>[i].index),
                      sealed_columns<Record>[i].column};
    }
    return columns;
}();
// Each record's list follows the order of sealed_columns<Record>, which therefore has to rise by
// index for copy_table to find every entry.
constexpr auto& category_sealed = sealed_in_row<SkillCategory>;
constexpr auto& skill_sealed = sealed_in_row<Skill>;
constexpr std::array note_version_sealed{SealedColumn{3, "notes"}};
constexpr auto& practice_sealed = sealed_in_row<PracticeSession>;

// Parents before children.
constexpr std::array table_copies{
    TableCopy{table_of<SkillCategory>, sql::image::categories, sql::image::insert_category,
              category_sealed},
    TableCopy{table_of<Skill>, sql::image::skills, sql::image::insert_skill, skill_sealed},
    TableCopy{"skill_history", sql::image::history, sql::image::insert_history, {}},
    TableCopy{"note_versions", sql::image::note_versions, sql::image::insert_note_version,
              note_version_sealed},
    TableCopy{table_of<Requirement>, sql::image::requirements, sql::image::insert_requirement, {}},
    TableCopy{table_of<PracticeSession>, sql::image::practice_sessions,
              sql::image::insert_practice_session, practice_sealed},
    TableCopy{table_of<SkillPlan>, sql::image::skill_plans, sql::image::insert_skill_plan, {}},
    TableCopy{
        table_of<PracticeSkip>, sql::image::practice_skips, sql::image::insert_practice_skip, {}},
};

Status bind_resealed(const Statement& read, Statement& write, const TableCopy& copy,
                     const SealedColumn& column, const FieldCipher& from, const FieldCipher& to,
                     std::string& text) {
    // The address ties a value to its table, id and column, so a value opens only at the place it
    // was sealed for. If the id cannot be read, the address carries an empty id and the open then
    // fails.
    std::string_view id;
    (void)read.read_text(0, id);  // an id that is no text names no record
    const FieldAddress address = sealed_address(copy.table, id, column.name);
    std::span<const std::uint8_t> sealed_value;
    if (!read.read_blob(column.index, sealed_value)) {
        return fail(integrity_error(address));
    }
    if (auto opened = from.open_into(address, sealed_value, text); !opened) {
        return fail(integrity_error(address));
    }
    auto sealed = to.seal(address, text);
    // The plain text is wiped before the seal's result is checked, so it is cleared even when
    // sealing fails; the `text` buffer is reused for every row.
    secure_wipe(text);
    LUMENVINE_TRY(sealed);
    // Statement parameters count from 1 and result columns from 0, hence the + 1.
    return write.bind_blob_copy(column.index + 1, *sealed);
}

Result<std::int64_t> copy_table(sqlite3* image, sqlite3* file, const TableCopy& copy,
                                const FieldCipher& from, const FieldCipher& to) {
    auto read = Statement::prepare(image, copy.select);
    LUMENVINE_TRY(read);
    auto write = Statement::prepare(file, copy.insert);
    LUMENVINE_TRY(write);
    // Every select column binds to the insert parameter one further on, so each insert must list
    // its columns in the same order as its select.
    const int columns = read->column_count();
    std::string text;
    std::int64_t rows = 0;
    for (;;) {
        const auto stepped = read->step();
        if (!stepped) {
            return fail(AppError::backup_damaged("数据库映像无法读取"));
        }
        if (!*stepped) {
            return rows;
        }
        // The insert statement is prepared once and reset before each row's bindings, so it is
        // reused for every row.
        write->reset();
        std::size_t next_sealed = 0;
        for (int i = 0; i < columns; ++i) {
            if (next_sealed < copy.sealed.size() && copy.sealed[next_sealed].index == i) {
                LUMENVINE_TRY(
                    bind_resealed(*read, *write, copy, copy.sealed[next_sealed], from, to, text));
                ++next_sealed;
            } else {
                LUMENVINE_TRY(write->bind_column(i + 1, *read, i));
            }
        }
        LUMENVINE_TRY(write->run());
        ++rows;
    }
}

}  // namespace

Result<DatabaseImage> take_database_image(const std::filesystem::path& db_file) {
    // The file is opened read only; its bytes on disk are never changed here, only the copy held
    // in the image.
    auto db = sqlite::open_connection(db_file, {.read_only = true});
    LUMENVINE_TRY(db);
    // Counts and pages from one read transaction: the image is what the counts describe.
    LUMENVINE_TRY(sqlite::execute_batch(db->get(), sql::image::begin_read));
    DatabaseImage image;
    auto categories = count(db->get(), sql::image::count_categories);
    LUMENVINE_TRY(categories);
    auto skills = count(db->get(), sql::image::count_skills);
    LUMENVINE_TRY(skills);
    image.categories = *categories;
    image.skills = *skills;

    sqlite3_int64 size = 0;
    // With flags 0 the engine hands back its own copy of the pages, which must be released with
    // sqlite3_free.
    unsigned char* pages = sqlite3_serialize(db->get(), "main", &size, 0);
    if (pages == nullptr) {
        return fail(AppError::database(SQLITE_NOMEM, "the database could not be serialized"));
    }
    image.bytes.assign(pages, pages + size);
    secure_wipe(pages, static_cast<std::size_t>(size));
    sqlite3_free(pages);
    LUMENVINE_TRY(sqlite::execute_batch(db->get(), sql::image::end_read));
    // An image of 19 bytes or fewer is kept as it is. It has no header bytes to change, and
    // open_image's check will then refuse it.
    if (image.bytes.size() > format_read_version) {
        image.bytes[format_write_version] = 1;
        image.bytes[format_read_version] = 1;
    }
    return image;
}

Result<ImportCounts> restore_database_image(const std::filesystem::path& db_file,
                                            std::span<const std::uint8_t> image,
                                            const FieldCipher& from, const FieldCipher& to) {
    auto opened_image = open_image(image);
    LUMENVINE_TRY(opened_image);
    LUMENVINE_TRY(bring_image_up_to_date(opened_image->get(), from));

    // Everything from clearing the records to copying the last table happens in one transaction,
    // and commit is reached only when every table has been copied; an early return skips it.
    auto file = sqlite::open_connection(db_file, {.record_pragmas = true});
    LUMENVINE_TRY(file);
    auto transaction = sqlite::Transaction::begin(file->get());
    LUMENVINE_TRY(transaction);
    LUMENVINE_TRY(sqlite::execute_batch(file->get(), sql::image::clear_records));
    std::array<std::int64_t, table_copies.size()> copied{};
    for (std::size_t i = 0; i < table_copies.size(); ++i) {
        auto rows = copy_table(opened_image->get(), file->get(), table_copies[i], from, to);
        LUMENVINE_TRY(rows);
        copied[i] = *rows;
    }
    LUMENVINE_TRY(transaction->commit());
    // Entries 0 and 1 of table_copies are categories and skills, so reordering the table_copies
    // list changes what these counts mean.
    return ImportCounts{copied[0], copied[1]};
}

}  // namespace lumenvine

#undef LUMENVINE_TRY
