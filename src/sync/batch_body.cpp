/*
 * Encodes a change batch into a binary body and decodes one back, refusing damaged input.
 * write_batch_body writes three counted lists in a fixed order: records with their field edits,
 * then tombstones, then history rows. read_batch_body reads them in the same order, and each
 * read_* helper turns a reader error into a sync failure. Counts are checked against the bytes
 * left, trailing bytes are refused, and records with over-long text are dropped and counted.
 */
#include "sync/batch_body.hpp"

#include <algorithm>
#include <string_view>

#include "base/byte_codec.hpp"
#include "base/utf8.hpp"
#include "models/text_limits.hpp"

namespace lumenvine::sync {

namespace {

// Smallest encoded sizes, so a count larger than the rest of the input is refused before any
// memory is reserved for it.
constexpr std::size_t stamp_size = 8 + 4 + DeviceId::size;
// A record's floor is its kind byte, the 4-byte size of an empty id and the 2-byte field count, 7
// bytes; a real record is longer, since read_key refuses an empty id.
constexpr std::size_t min_record_size = 1 + 4 + 2;
constexpr std::size_t min_tombstone_size = 1 + 4 + stamp_size;
// A history row's floor is the skill id's 4-byte size, three 8-byte integers and the recorded_at
// size: 4 + 24 + 4 = 32 bytes.
constexpr std::size_t min_history_size = 4 + 8 * 3 + 4;

using BodyWriter = ByteWriter<SecretBytes>;

// Text goes out with a 32-bit size prefix, the form read_text reads back with
// sized<std::uint32_t>.
void put_text(BodyWriter& out, std::string_view text) {
    out.sized<std::uint32_t>(text);
}

// The order here must match read_stamp's single read of wall_ms, counter and device bytes.
void put_stamp(BodyWriter& out, const Stamp& stamp) {
    out.integer(stamp.wall_ms);
    out.integer(stamp.counter);
    out.bytes(stamp.device.bytes);
}

// A type byte precedes the value so the reader can check it against the field's declared type; a
// value not holding an int64 is written as text.
void put_value(BodyWriter& out, const FieldValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        out.integer(static_cast<std::uint8_t>(FieldType::integer));
        out.integer(*number);
    } else {
        out.integer(static_cast<std::uint8_t>(FieldType::text));
        put_text(out, std::get<std::string>(value));
    }
}

AppError damaged(std::string_view what) {
    return AppError::sync_failure("文件损坏: " + std::string(what));
}

AppError damaged(ByteError error) {
    return damaged(error == ByteError::too_long ? "标识过长" : "数据不完整");
}

template <class T>
Result<T> read_number(ByteReader& reader) {
    const auto value = reader.integer<T>();
    if (!value) {
        return fail(damaged(value.error()));
    }
    return *value;
}

// Reads at most `max_size` bytes, copies them and refuses the result unless all of it is valid
// UTF-8.
Result<std::string> read_text(ByteReader& reader, std::size_t max_size) {
    const auto bytes = reader.sized<std::uint32_t>(max_size);
    if (!bytes) {
        return fail(damaged(bytes.error()));
    }
    std::string value(as_text_view(*bytes));
    if (first_invalid_utf8(value)) {
        return fail(damaged("文本不是 UTF-8"));
    }
    return value;
}

Result<Stamp> read_stamp(ByteReader& reader) {
    Stamp stamp;
    if (auto read = reader.read(stamp.wall_ms, stamp.counter, stamp.device.bytes); !read) {
        return fail(damaged(read.error()));
    }
    return stamp;
}

// The count must fit in what is left. With 20 bytes left and 7-byte minimum records, 20 / 7 = 2,
// so a count of 3 is refused. Dividing avoids multiplying count by size.
Result<std::size_t> read_count(ByteReader& reader, std::size_t min_item_size) {
    const auto value = read_number<std::uint32_t>(reader);
    if (!value) {
        return fail(value.error());
    }
    if (*value > reader.left() / min_item_size) {
        return fail(damaged("条目数超出文件长度"));
    }
    return *value;
}

Result<RecordKind> read_kind(ByteReader& reader) {
    const auto kind = read_number<std::uint8_t>(reader);
    if (!kind) {
        return fail(kind.error());
    }
    // Checked before the cast, so only known kinds become a RecordKind.
    if (!known_kind(*kind)) {
        return fail(damaged("未知的记录类型"));
    }
    return static_cast<RecordKind>(*kind);
}

Result<RecordKey> read_key(ByteReader& reader) {
    const auto kind = read_kind(reader);
    if (!kind) {
        return fail(kind.error());
    }
    auto id = read_text(reader, max_record_id_size);
    if (!id) {
        return fail(id.error());
    }
    // A key needs a non-empty id.
    if (id->empty()) {
        return fail(damaged("记录标识为空"));
    }
    return RecordKey{*kind, std::move(*id)};
}

Result<FieldValue> read_value(ByteReader& reader, FieldType expected) {
    const auto type = read_number<std::uint8_t>(reader);
    if (!type) {
        return fail(type.error());
    }
    if (*type != static_cast<std::uint8_t>(expected)) {
        return fail(damaged("字段类型不符"));
    }
    if (expected == FieldType::integer) {
        const auto number = read_number<std::int64_t>(reader);
        return number ? Result<FieldValue>(*number) : fail(number.error());
    }
    // A text value is bounded only by the bytes remaining; per-field size limits are applied
    // afterwards in read_batch_body.
    auto text = read_text(reader, reader.left());
    return text ? Result<FieldValue>(std::move(*text)) : fail(text.error());
}

Result<FieldEdit> read_field(ByteReader& reader, RecordKind kind) {
    // Field names are capped at 64 bytes and must name a field of this record kind. The field's
    // spec, not the byte read, decides which value type is expected.
    auto name = read_text(reader, 64);
    if (!name) {
        return fail(name.error());
    }
    const auto spec = find_field(kind, *name);
    if (!spec) {
        return fail(damaged("未知的字段"));
    }
    auto value = read_value(reader, spec->type);
    if (!value) {
        return fail(value.error());
    }
    const auto stamp = read_stamp(reader);
    if (!stamp) {
        return fail(stamp.error());
    }
    return FieldEdit{std::move(*name), std::move(*value), *stamp};
}

Result<RecordEdit> read_record(ByteReader& reader) {
    auto key = read_key(reader);
    if (!key) {
        return fail(key.error());
    }
    const auto count = read_number<std::uint16_t>(reader);
    if (!count) {
        return fail(count.error());
    }
    RecordEdit record{std::move(*key), {}};
    const auto specs = synced_fields(record.key.kind);
    // Each field's position among the kind's synced fields gets one bit. After edits at positions
    // 0 and 2, seen is 0b101, so a second edit at position 2 finds its bit set and is refused.
    std::uint32_t seen = 0;  // one bit per field of the kind
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto field = read_field(reader, record.key.kind);
        if (!field) {
            return fail(field.error());
        }
        const auto at = static_cast<std::size_t>(
            std::ranges::find(specs, field->field, &FieldSpec::name) - specs.begin());
        if ((seen & (1U << at)) != 0) {
            return fail(damaged("字段重复"));
        }
        seen |= 1U << at;
        record.fields.push_back(std::move(*field));
    }
    return record;
}

Result<HistoryRow> read_history(ByteReader& reader) {
    HistoryRow row;
    auto skill_id = read_text(reader, max_record_id_size);
    if (!skill_id) {
        return fail(skill_id.error());
    }
    row.skill_id = std::move(*skill_id);
    // Read as level, progress, then target_level, the order write_batch_body writes them in.
    for (std::int64_t* number : {&row.level, &row.progress, &row.target_level}) {
        const auto value = read_number<std::int64_t>(reader);
        if (!value) {
            return fail(value.error());
        }
        *number = *value;
    }
    auto recorded_at = read_text(reader, 64);
    if (!recorded_at) {
        return fail(recorded_at.error());
    }
    row.recorded_at = std::move(*recorded_at);
    return row;
}

// Reads a counted list with `read_one`, into `out`.
template <class T, class ReadOne>
Status read_list(ByteReader& reader, std::size_t min_item_size, std::vector<T>& out,
                 ReadOne read_one) {
    const auto count = read_count(reader, min_item_size);
    if (!count) {
        return fail(count.error());
    }
    // Bounded by read_count. If an item fails, `out` keeps the items read so far, and
    // read_batch_body then returns the error.
    out.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        auto item = read_one(reader);
        if (!item) {
            return fail(item.error());
        }
        out.push_back(std::move(*item));
    }
    return {};
}

Result<Tombstone> read_tombstone(ByteReader& reader) {
    auto key = read_key(reader);
    if (!key) {
        return fail(key.error());
    }
    const auto stamp = read_stamp(reader);
    if (!stamp) {
        return fail(stamp.error());
    }
    return Tombstone{std::move(*key), *stamp};
}

}  // namespace

// Writes the layout read_batch_body expects: each list's count as a 32-bit integer before its
// items, and each record's field count as 16 bits.
void write_batch_body(const ChangeBatch& batch, SecretBytes& bytes) {
    BodyWriter out(bytes);
    out.integer(static_cast<std::uint32_t>(batch.records.size()));
    for (const RecordEdit& record : batch.records) {
        out.integer(static_cast<std::uint8_t>(record.key.kind));
        put_text(out, record.key.id);
        out.integer(static_cast<std::uint16_t>(record.fields.size()));
        for (const FieldEdit& field : record.fields) {
            put_text(out, field.field);
            put_value(out, field.value);
            put_stamp(out, field.stamp);
        }
    }
    out.integer(static_cast<std::uint32_t>(batch.tombstones.size()));
    for (const Tombstone& tombstone : batch.tombstones) {
        out.integer(static_cast<std::uint8_t>(tombstone.key.kind));
        put_text(out, tombstone.key.id);
        put_stamp(out, tombstone.stamp);
    }
    out.integer(static_cast<std::uint32_t>(batch.history.size()));
    for (const HistoryRow& row : batch.history) {
        put_text(out, row.skill_id);
        out.integer(row.level);
        out.integer(row.progress);
        out.integer(row.target_level);
        put_text(out, row.recorded_at);
    }
}

Result<ChangeBatch> read_batch_body(std::span<const std::uint8_t> body) {
    ByteReader reader(body);
    ChangeBatch batch;
    if (auto status = read_list(reader, min_record_size, batch.records, read_record); !status) {
        return fail(status.error());
    }
    // What create and update would refuse is not taken from another device either: the record
    // is left out whole, never in part, and counted.
    const std::size_t read = batch.records.size();
    std::erase_if(batch.records, [](const RecordEdit& record) {
        return std::ranges::any_of(record.fields, [](const FieldEdit& field) {
            const auto* text = std::get_if<std::string>(&field.value);
            return text != nullptr && !check_text_size(field.field, *text);
        });
    });
    // Only text values pass through check_text_size. For example, 5 records read with 2 holding
    // over-long text leaves 3 records and refused_records = 2.
    batch.refused_records = read - batch.records.size();
    if (auto status = read_list(reader, min_tombstone_size, batch.tombstones, read_tombstone);
        !status) {
        return fail(status.error());
    }
    if (auto status = read_list(reader, min_history_size, batch.history, read_history); !status) {
        return fail(status.error());
    }
    // Every byte must be consumed; bytes after the history list make the whole body damaged
    // instead of being ignored.
    if (reader.left() != 0) {
        return fail(damaged("文件末尾有多余数据"));
    }
    return batch;
}

}  // namespace lumenvine::sync
