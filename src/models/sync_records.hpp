#pragma once

// The answers of the sync commands, with their field tables and JSON writers.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "models/json_writer.hpp"

namespace lumenvine {

// set_sync_folder: the devices of the set, this one included.
struct SyncJoined {
    std::int64_t devices = 0;

    friend bool operator==(const SyncJoined&, const SyncJoined&) = default;
};
template <>
inline constexpr auto fields_of<SyncJoined> = std::tuple{
    field("devices", &SyncJoined::devices),
};

// sync_now: the changes written for the others, the files read from them.
struct SyncTransfer {
    std::int64_t sent = 0;
    std::int64_t received = 0;

    friend bool operator==(const SyncTransfer&, const SyncTransfer&) = default;
};
template <>
inline constexpr auto fields_of<SyncTransfer> = std::tuple{
    field("sent", &SyncTransfer::sent),
    field("received", &SyncTransfer::received),
};

// A merge the user is told of, naming the skill; one notice of get_sync_status.
struct SyncNotice {
    enum class Kind : std::uint8_t { merged, kept_against_delete };
    Kind kind = Kind::merged;
    std::string skill_id;
    std::string name;

    friend bool operator==(const SyncNotice&, const SyncNotice&) = default;
};
template <>
inline constexpr auto fields_of<SyncNotice> = std::tuple{
    field("kind", &SyncNotice::kind),
    field("skill_id", &SyncNotice::skill_id),
    field("name", &SyncNotice::name),
};
inline void append_json_value(std::string& out, SyncNotice::Kind kind) {
    append_json_string(out, kind == SyncNotice::Kind::merged ? "merged" : "kept_against_delete");
}
inline void append_json(std::string& out, const std::vector<SyncNotice>& notices) {
    out += '[';
    for (std::size_t i = 0; i < notices.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        append_json_record(out, notices[i]);
    }
    out += ']';
}

// get_sync_status: folder is null while none is set, last_sync before the first sync, notice
// but after a round that took a new device id, error but once the set's password was changed
// on another device.
struct SyncOverview {
    std::optional<std::string> folder;
    std::optional<std::string> last_sync;
    std::int64_t devices = 0;
    std::int64_t skipped = 0;
    std::optional<std::string> notice;
    std::optional<std::string> error;
    bool running = false;
    // The rounds' notices since the last answer; this device's name first, then the others'.
    std::vector<SyncNotice> notices;
    std::vector<std::string> device_names;

    friend bool operator==(const SyncOverview&, const SyncOverview&) = default;
};
template <>
inline constexpr auto fields_of<SyncOverview> = std::tuple{
    field("folder", &SyncOverview::folder),
    field("last_sync", &SyncOverview::last_sync),
    field("devices", &SyncOverview::devices),
    field("skipped", &SyncOverview::skipped),
    field("notice", &SyncOverview::notice),
    field("error", &SyncOverview::error),
    field("running", &SyncOverview::running),
    field("notices", &SyncOverview::notices),
    field("device_names", &SyncOverview::device_names),
};

// get_sync_revision.
struct SyncRevision {
    std::int64_t revision = 0;

    friend bool operator==(const SyncRevision&, const SyncRevision&) = default;
};
template <>
inline constexpr auto fields_of<SyncRevision> = std::tuple{
    field("revision", &SyncRevision::revision),
};

template <class Record>
requires(std::is_same_v<Record, SyncJoined> || std::is_same_v<Record, SyncTransfer> ||
         std::is_same_v<Record, SyncOverview> || std::is_same_v<Record, SyncNotice> ||
         std::is_same_v<Record, SyncRevision>) void append_json(std::string& out,
                                                                const Record& record) {
    append_json_record(out, record);
}

}  // namespace lumenvine
