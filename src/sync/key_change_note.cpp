/*
 * Writes and checks key-change notes: a clear lead (magic, version, set, writer), then an AEAD
 * seal of an empty message with the lead as associated data. key_change_note_opens rebuilds the
 * expected lead and accepts a file only when its size, lead bytes and authentication all match.
 */
#include "sync/key_change_note.hpp"

#include <algorithm>

#include "crypto/aead.hpp"
#include "sync/sealed_file.hpp"

namespace lumenvine::sync {

namespace {

constexpr FileMagic magic{'L', 'V', 'S', 'K'};
constexpr std::size_t clear_size = file_lead_size;

std::vector<std::uint8_t> clear_part(const SetId& set, const DeviceId& writer) {
    return file_lead(magic, key_change_note_version, set, writer);
}

}  // namespace

Result<std::vector<std::uint8_t>> write_key_change_note(const Key32& old_files_key,
                                                        const SetId& set, const DeviceId& writer) {
    std::vector<std::uint8_t> file = clear_part(set, writer);
    // A copy is needed because the seal appends to file, while the associated data must be the
    // lead alone.
    const std::vector<std::uint8_t> associated(file);
    if (auto status = aead_seal_append(old_files_key, {}, associated, file); !status) {
        return fail(status.error());
    }
    return file;
}

bool key_change_note_opens(const Key32& files_key, const SetId& set, const DeviceId& writer,
                           std::span<const std::uint8_t> file) {
    // With nothing sealed, a valid note is exactly the lead plus the AEAD overhead.
    if (file.size() != clear_size + aead_overhead) {
        return false;
    }
    const std::vector<std::uint8_t> wanted = clear_part(set, writer);
    const auto clear = file.first(clear_size);
    if (!std::equal(clear.begin(), clear.end(), wanted.begin())) {
        return false;
    }
    // Opening fails under any key other than the one that sealed the note.
    return aead_open(files_key, file.subspan(clear_size), clear).has_value();
}

}  // namespace lumenvine::sync
