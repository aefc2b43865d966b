#include "sync/device_sync.hpp"

#include <algorithm>

#include "sync/local_sync.hpp"
#include "sync/text_merge.hpp"

namespace lumenvine::sync {

namespace {

Status apply_changes(const LocalChanges& changes, LocalRecords& local,
                     const DeviceSyncHooks& hooks) {
    if (changes.empty()) {
        return {};
    }
    if (changes.deletes() && hooks.before_deletes) {
        if (auto status = hooks.before_deletes(); !status) {
            return status;
        }
    }
    return local.apply(changes);
}

std::string device_name(const std::map<DeviceId, std::string>& names, const DeviceId& device) {
    const auto found = names.find(device);
    return found != names.end() ? found->second : device.hex().substr(0, 8);
}

// Edits of a skill's texts that lost to ours though made without seeing it: put in beside ours,
// notes merged (ours the later), a name into the notes below a line naming its device.
void keep_concurrent_texts(LocalChanges& changes, const std::vector<ConcurrentText>& texts,
                           const std::string& language,
                           const std::map<DeviceId, std::string>& names,
                           std::vector<SyncNotice>& notices) {
    for (const std::string_view field : {std::string_view("notes"), std::string_view("name")}) {
        for (const ConcurrentText& text : texts) {
            if (text.field != field) {
                continue;
            }
            const auto skill = std::ranges::find(changes.put_skills, text.key.id, &Skill::id);
            if (skill == changes.put_skills.end()) {
                continue;
            }
            const std::string line =
                other_version_line(language, device_name(names, text.earlier_device));
            skill->notes = field == "notes"
                               ? merge_text(text.base, skill->notes, text.earlier, line)
                               : keep_both(skill->notes, text.earlier, line);
            if (std::ranges::find(notices, skill->id, &SyncNotice::skill_id) == notices.end()) {
                notices.push_back({SyncNotice::Kind::merged, skill->id, skill->name});
            }
        }
    }
}

// The merge's changes, held against what was written here since the round read the records.
Status apply_checked(LocalChanges changes, const Replica& read, const Replica& merged,
                     const std::map<DeviceId, std::string>& names,
                     const std::vector<ConcurrentText>& concurrent_texts, LocalRecords& local,
                     const DeviceSyncHooks& hooks, std::vector<SyncNotice>& notices) {
    if (changes.deletes() && hooks.before_deletes) {
        if (auto status = hooks.before_deletes(); !status) {
            return status;
        }
    }
    // Asked before the apply takes the database's lock.
    const TextMergeContext texts{hooks.language ? hooks.language() : std::string("zh-CN"), names};
    std::vector<SyncNotice> concurrent;
    keep_concurrent_texts(changes, concurrent_texts, texts.language, names, concurrent);
    return local.apply_checked(scope_of(changes, read), [&](const LocalContents& stored) {
        notices = concurrent;
        return keep_local_writes(changes, read, merged, stored, notices, texts);
    });
}

// Marks the state as applying, applies, clears the mark: a crash in between makes the next sync
// put the whole replica into the local records again.
Status apply_marked(StoredSync& stored, LocalChanges changes, const Replica& read,
                    const std::vector<ConcurrentText>& concurrent_texts, LocalRecords& local,
                    const DeviceSyncHooks& hooks, std::vector<SyncNotice>& notices) {
    if (changes.empty()) {
        return hooks.save(stored);
    }
    stored.applying = true;
    if (auto status = hooks.save(stored); !status) {
        return status;
    }
    if (auto status = apply_checked(std::move(changes), read, stored.state.replica,
                                    stored.state.names, concurrent_texts, local, hooks, notices);
        !status) {
        return status;
    }
    stored.applying = false;
    return hooks.save(stored);
}

}  // namespace

Result<SyncRound> sync_device(StoredSync& stored, LocalRecords& local, std::int64_t wall_ms,
                              const DeviceSyncHooks& hooks) {
    const bool finishing = stored.applying;
    if (finishing) {
        if (auto status = apply_changes(whole_replica(stored.state.replica), local, hooks);
            !status) {
            return fail(status.error());
        }
        stored.applying = false;
    }
    const auto captured = capture_local_changes(local, stored.state, wall_ms);
    if (!captured) {
        return fail(captured.error());
    }
    // What was captured is kept at once, so it survives a folder that is away; otherwise the
    // stored state is as it was loaded.
    if (*captured > 0 || finishing) {
        if (auto status = hooks.save(stored); !status) {
            return fail(status.error());
        }
    }
    // The round works on a copy: if the local records cannot take what it merged, nothing of it
    // is kept and its files are read again next time.
    StoredSync next = stored;
    auto round = run_sync_round(FolderPaths(next.folder), next.state, wall_ms);
    if (!round) {
        return fail(round.error());
    }
    next.last_sync_ms = wall_ms;
    next.skipped = static_cast<std::uint32_t>(round->skipped);
    LocalChanges changes = changes_to_apply(next.state.replica, round->merged.changed_records,
                                            round->merged.new_history);
    if (hooks.before_apply) {
        hooks.before_apply();
    }
    if (auto status = apply_marked(next, std::move(changes), stored.state.replica,
                                   round->merged.concurrent, local, hooks, round->notices);
        !status) {
        if (next.applying) {
            stored = std::move(next);  // as saved: the next sync puts everything in again
        }
        return fail(status.error());
    }
    stored = std::move(next);
    return round;
}

}  // namespace lumenvine::sync
