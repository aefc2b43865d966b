#include "sync/device_sync.hpp"

#include "sync/local_sync.hpp"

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

// The merge's changes, held against what was written here since the round read the records.
Status apply_checked(const LocalChanges& changes, const Replica& read, const Replica& merged,
                     const std::map<DeviceId, std::string>& names, LocalRecords& local,
                     const DeviceSyncHooks& hooks, std::vector<SyncNotice>& notices) {
    if (changes.deletes() && hooks.before_deletes) {
        if (auto status = hooks.before_deletes(); !status) {
            return status;
        }
    }
    // Asked before the apply takes the database's lock.
    const TextMergeContext texts{hooks.language ? hooks.language() : std::string("zh-CN"),
                                 names};
    return local.apply_checked(scope_of(changes), [&](const LocalContents& stored) {
        notices.clear();
        return keep_local_writes(changes, read, merged, stored, notices, texts);
    });
}

// Marks the state as applying, applies, clears the mark: a crash in between makes the next sync
// put the whole replica into the local records again.
Status apply_marked(StoredSync& stored, const LocalChanges& changes, const Replica& read,
                    LocalRecords& local, const DeviceSyncHooks& hooks,
                    std::vector<SyncNotice>& notices) {
    if (changes.empty()) {
        return hooks.save(stored);
    }
    stored.applying = true;
    if (auto status = hooks.save(stored); !status) {
        return status;
    }
    if (auto status = apply_checked(changes, read, stored.state.replica, stored.state.names,
                                    local, hooks, notices);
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
    const LocalChanges changes = changes_to_apply(next.state.replica, round->merged.changed_records,
                                                  round->merged.new_history);
    if (hooks.before_apply) {
        hooks.before_apply();
    }
    if (auto status = apply_marked(next, changes, stored.state.replica, local, hooks, round->notices);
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
