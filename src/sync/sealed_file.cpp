/*
 * Builds the clear lead shared by the sealed folder files, and seals or opens the batch body
 * behind a header. The header doubles as associated data, so any change to it makes opening fail.
 */
#include "sync/sealed_file.hpp"

#include "base/byte_codec.hpp"
#include "crypto/aead.hpp"
#include "sync/batch_body.hpp"

namespace lumenvine::sync {

std::vector<std::uint8_t> file_lead(const FileMagic& magic, std::uint8_t version, const SetId& set,
                                    const DeviceId& device) {
    std::vector<std::uint8_t> lead;
    // The reserve matches the four parts written below: magic, version, set id and device id.
    lead.reserve(file_lead_size);
    ByteWriter out(lead);
    out.bytes(magic);
    out.integer(version);
    out.bytes(set.bytes);
    out.bytes(device.bytes);
    return lead;
}

Result<std::vector<std::uint8_t>> seal_batch_file(const Key32& files_key,
                                                  std::vector<std::uint8_t> header,
                                                  const ChangeBatch& batch) {
    SecretBytes body;
    write_batch_body(batch, body);
    std::vector<std::uint8_t> file = std::move(header);
    // The header is copied before sealing appends to file, so the associated data is exactly the
    // header.
    const std::vector<std::uint8_t> associated(file);
    if (auto status = aead_seal_append(files_key, body, associated, file); !status) {
        return fail(status.error());
    }
    return file;
}

Result<ChangeBatch> open_batch_file(const Key32& files_key, std::span<const std::uint8_t> file,
                                    std::size_t header_size) {
    // header_size must not exceed the file's size; the snapshot reader checks a minimum length
    // before calling.
    const auto body = aead_open(files_key, file.subspan(header_size), file.first(header_size));
    if (!body) {
        return fail(body.error());
    }
    return read_batch_body(*body);
}

}  // namespace lumenvine::sync
