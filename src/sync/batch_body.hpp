#pragma once

// The plaintext inside change and snapshot files: one batch, little-endian, length-prefixed.
//
//   u32 record count, then per record:
//       u8 kind (1 category, 2 skill), str id, u16 field count, then per field:
//           str name, u8 type (1 integer, 2 text), then i64 or str, then stamp
//   u32 tombstone count, then per tombstone: u8 kind, str id, stamp
//   u32 history count, then per row: str skill id, i64 level, i64 progress,
//       i64 target level, str recorded_at
//
//   str   = u32 byte length, then UTF-8 bytes
//   stamp = i64 wall milliseconds, u32 counter, 16 bytes device id
//
// Only the file formats call this; the caller seals and opens it.

#include <span>

#include "crypto/secret.hpp"
#include "errors/app_error.hpp"
#include "sync/change_batch.hpp"

namespace lumenvine::sync {

// Longest record id a reader takes; ours are 36-character UUIDs.
inline constexpr std::size_t max_record_id_size = 256;

// Appends the batch to `out`, which wipes itself since the values are what the user typed.
void write_batch_body(const ChangeBatch& batch, SecretBytes& out);

// Reads exactly one body. Fails with SyncFailure "文件损坏: " and what is wrong: a short or
// over-long input, an unknown kind, field or type, a field twice in one record, a value of the
// wrong type, text that is not UTF-8, an over-long id. A record with a text over its size is
// left out and counted in `refused_records`.
[[nodiscard]] Result<ChangeBatch> read_batch_body(std::span<const std::uint8_t> body);

}  // namespace lumenvine::sync
