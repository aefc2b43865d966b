#pragma once

// Whole-database images for backups, taken and put back through SQLite itself, on a connection
// of their own to the database file: an image is read in one read transaction beside the app's
// connection (WAL), so no command waits for it; a restore writes in one transaction.
//
// The image never touches the disk: it is serialized from the file into memory, and restored
// from memory by deserializing it into an in-memory database.

#include <cstdint>
#include <filesystem>
#include <span>

#include "crypto/field_envelope.hpp"
#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "models/records.hpp"

namespace lumenvine {

struct DatabaseImage {
    SecretBytes bytes;  // the database file's pages, in rollback-journal form
    std::int64_t categories = 0;
    std::int64_t skills = 0;
};

// A consistent image of the whole file with its counts. Database on failure.
[[nodiscard]] Result<DatabaseImage> take_database_image(const std::filesystem::path& db_file);

// Replaces every category, skill, history and notes version row of the file with the image's, in
// one transaction: a failure or a kill part-way leaves the file as it was. The image is first
// brought to the current schema (its plain texts, if it predates sealing, sealed under `from`).
// Each sealed value is opened with `from` (the image's key) and sealed again with `to` (this
// session's). BackupDamaged for an image that SQLite cannot read or that comes from a newer
// version; IntegrityFailure for a value that fails its check; Database otherwise. Answers the
// counts restored.
[[nodiscard]] Result<ImportCounts> restore_database_image(const std::filesystem::path& db_file,
                                                          std::span<const std::uint8_t> image,
                                                          const FieldCipher& from,
                                                          const FieldCipher& to);

}  // namespace lumenvine
