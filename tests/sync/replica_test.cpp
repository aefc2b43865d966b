// The hybrid logical clock and the merge: tables of cases applied in every order, and random
// histories of three devices delivered shuffled and duplicated.

#include "sync/replica.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

using test::category;
using test::device;
using test::edit;
using test::field;
using test::skill;
using test::stamp;

using test::day_ms;

// A wall time no later than the last stamp keeps the last wall and raises the counter: 1000 gives
// counter 0, then 1000 again gives 1, then 400 gives wall 1000 with counter 2. A later wall resets
// the counter to 0.
TEST(HybridClock, StampsOnlyGrow) {
    HybridClock clock(device(1));
    struct Step {
        const char* what;
        std::int64_t wall;
        std::int64_t expected_wall;
        std::uint32_t expected_counter;
    };
    const std::vector<Step> steps{
        {"first event", 1000, 1000, 0},
        {"same millisecond", 1000, 1000, 1},
        {"wall clock stepped back", 400, 1000, 2},
        {"wall clock moved on", 2000, 2000, 0},
    };
    for (const Step& s : steps) {
        const Stamp got = clock.tick(s.wall);
        EXPECT_EQ(got.wall_ms, s.expected_wall) << s.what;
        EXPECT_EQ(got.counter, s.expected_counter) << s.what;
        EXPECT_EQ(got.device, device(1)) << s.what;
    }
    // This clock starts at the largest counter. A tick at the same wall must still give a greater
    // stamp, so the counter cannot simply wrap to 0 at that wall.
    HybridClock full(device(1), Stamp{5, 0xFFFFFFFFU, device(1)});
    const Stamp after_wrap = full.tick(5);
    EXPECT_GT(after_wrap, (Stamp{5, 0xFFFFFFFFU, device(1)}));
}

TEST(HybridClock, EventsAfterSeeingAStampOrderAfterIt) {
    HybridClock behind(device(1));
    const Stamp ahead = stamp(10 * day_ms, 4, 2);
    // observe folds in a remote stamp ten days ahead of the local wall. The tick at wall 1000 must
    // still order after that stamp, so it cannot rely on the wall time alone.
    behind.observe(ahead, 1000);
    EXPECT_GT(behind.tick(1000), ahead);
    // Seeing an older stamp changes nothing.
    HybridClock current(device(1));
    const Stamp before = current.tick(5000);
    current.observe(stamp(10, 0, 2), 5000);
    // The observed stamp (wall 10) is older than the local one, so the next tick follows the local
    // wall: 6000 with counter 0.
    EXPECT_EQ(current.tick(6000), (Stamp{6000, 0, device(1)}));
    EXPECT_GT(current.last(), before);
}

// What one case expects of the merged state.
struct Expectation {
    RecordKey key;
    bool visible;
    FieldValues values;  // checked when visible
};

// A case's batches are applied in every permutation. history_rows is the total history size
// expected after merging, and stays 0 for cases without history.
struct MergeCase {
    const char* what;
    std::vector<ChangeBatch> batches;
    std::vector<Expectation> expected;
    std::size_t history_rows = 0;
};

// Each builder fills one of ChangeBatch's three parts (records, tombstones, history) and leaves
// the other two empty.
ChangeBatch records(std::vector<RecordEdit> edits) {
    return ChangeBatch{std::move(edits), {}, {}};
}
ChangeBatch tombstone(RecordKey key, Stamp at) {
    return ChangeBatch{{}, {{std::move(key), at}}, {}};
}
ChangeBatch history(std::vector<HistoryRow> rows) {
    return ChangeBatch{{}, {}, std::move(rows)};
}

// Both fields carry the same stamp, so a later edit of one field leaves the other field's stamp at
// at.
RecordEdit category_named(const std::string& id, const std::string& name, Stamp at) {
    return edit(category(id), {field("name", name, at), field("icon", std::string("📚"), at)});
}

RecordEdit skill_in(const std::string& id, const std::string& category_id, std::int64_t level,
                    Stamp at) {
    return edit(skill(id), {field("category_id", category_id, at), field("name", id, at),
                            field("level", level, at)});
}

std::vector<MergeCase> merge_cases() {
    // t1 is the shared starting stamp; each case stamps its later edits past it, so the expected
    // winner follows from the stamps alone.
    const Stamp t1 = stamp(1000, 0, 1);
    // In the first case each field keeps its own newest value. In the second, "later wall"
    // (3000,0,1) beats "higher counter" (2000,9,2) because wall time compares first, and for icon
    // the equal wall and counter leave device 2 ahead of device 1. In the fifth, c's tombstone at
    // 2000 is newer than the skill added at 1500, yet c is expected to stay visible because "new"
    // refers to it.
    return {
        {"concurrent edits of different fields both survive",
         {records({category_named("c", "old", t1)}),
          records({edit(category("c"), {field("name", std::string("A's name"), stamp(2000, 0, 1)),
                                        field("icon", std::string("📚"), t1)})}),
          records({edit(category("c"), {field("name", std::string("old"), t1),
                                        field("icon", std::string("🎸"), stamp(2000, 0, 2))})})},
         {{category("c"), true, {{"name", std::string("A's name")}, {"icon", std::string("🎸")}}}}},
        {"the same field: the newest stamp, then the greater device",
         {records(
              {edit(category("c"), {field("name", std::string("later wall"), stamp(3000, 0, 1))})}),
          records({edit(category("c"),
                        {field("name", std::string("higher counter"), stamp(2000, 9, 2))})}),
          records(
              {edit(category("c"), {field("icon", std::string("device 1"), stamp(2000, 0, 1))})}),
          records(
              {edit(category("c"), {field("icon", std::string("device 2"), stamp(2000, 0, 2))})})},
         {{category("c"),
           true,
           {{"name", std::string("later wall")}, {"icon", std::string("device 2")}}}}},
        {"a delete wins over an older edit",
         {records({category_named("c", "x", t1)}), records({skill_in("s", "c", 1, t1)}),
          records({skill_in("s", "c", 3, stamp(2000, 0, 2))}),
          tombstone(skill("s"), stamp(2500, 0, 1))},
         {{skill("s"), false, {}}, {category("c"), true, {{"name", std::string("x")}}}}},
        {"an edit newer than the delete brings the whole record back",
         {records({category_named("c", "x", t1)}), records({skill_in("s", "c", 1, t1)}),
          tombstone(skill("s"), stamp(2000, 0, 1)),
          records({edit(skill("s"), {field("category_id", std::string("c"), t1),
                                     field("name", std::string("s"), t1),
                                     field("level", std::int64_t{4}, stamp(3000, 0, 2))})})},
         {{skill("s"),
           true,
           {{"category_id", std::string("c")},
            {"name", std::string("s")},
            {"level", std::int64_t{4}}}}}},
        {"a category deleted while a skill was added to it stays for that skill",
         {records({category_named("c", "x", t1)}), records({skill_in("old", "c", 1, t1)}),
          ChangeBatch{
              {}, {{category("c"), stamp(2000, 0, 1)}, {skill("old"), stamp(2000, 0, 1)}}, {}},
          records({skill_in("new", "c", 2, stamp(1500, 0, 2))})},
         {{category("c"), true, {{"name", std::string("x")}}},
          {skill("old"), false, {}},
          {skill("new"), true, {{"level", std::int64_t{2}}}}}},
        {"a skill whose category never arrived waits",
         {records({skill_in("s", "elsewhere", 1, t1)})},
         {{skill("s"), false, {}}}},
        {"history is the union of both sides, each row once",
         {history({{"s", 1, 0, 5, "a"}, {"s", 2, 0, 5, "b"}}),
          history({{"s", 2, 0, 5, "b"}, {"s", 3, 0, 5, "c"}})},
         {},
         3},
    };
}

// Only the listed fields of a visible key are checked. ASSERT_NE returns from this helper alone,
// so the caller's loop over orders goes on.
void expect_state(const Replica& replica, const MergeCase& c, const std::string& order) {
    for (const Expectation& e : c.expected) {
        EXPECT_EQ(replica.visible(e.key), e.visible) << c.what << " / " << e.key.id << order;
        if (!e.visible) {
            continue;
        }
        const FieldValues held = replica.values(e.key);
        for (const auto& [name, value] : e.values) {
            const auto found = held.find(name);
            ASSERT_NE(found, held.end()) << c.what << " / " << name;
            EXPECT_EQ(found->second, value) << c.what << " / " << name << order;
        }
    }
    // History size is checked for every case, so a case without history requires the replica to
    // hold no rows.
    EXPECT_EQ(replica.history().size(), c.history_rows) << c.what << order;
}

TEST(Merge, EveryOrderGivesTheSameState) {
    for (const MergeCase& c : merge_cases()) {
        std::vector<std::size_t> order(c.batches.size());
        // Starting from the sorted indices 0..n-1, next_permutation visits every order once; four
        // batches give 24 orders.
        std::iota(order.begin(), order.end(), 0);
        std::optional<Replica> first;
        do {
            Replica replica;
            std::string shown = " (order";
            for (const std::size_t i : order) {
                replica.apply(c.batches[i]);
                shown += " " + std::to_string(i);
            }
            shown += ")";
            expect_state(replica, c, shown);
            // Each order's replica is compared with the first one, so all orders must also agree
            // on state the expectations do not list.
            if (!first) {
                first = replica;
            }
            EXPECT_EQ(replica, *first) << c.what << shown;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// After every batch is in, each batch is applied again. The second application must report no
// change and no deletes and leave the replica equal to before, which lets duplicated delivery be
// harmless.
TEST(Merge, ApplyingABatchAgainChangesNothing) {
    for (const MergeCase& c : merge_cases()) {
        Replica replica;
        for (const ChangeBatch& batch : c.batches) {
            replica.apply(batch);
        }
        const Replica before = replica;
        for (const ChangeBatch& batch : c.batches) {
            const MergeOutcome outcome = replica.apply(batch);
            EXPECT_FALSE(outcome.changed()) << c.what;
            EXPECT_FALSE(outcome.deletes) << c.what;
        }
        EXPECT_EQ(replica, before) << c.what;
    }
}

// A device whose clock runs a day ahead edits a name; another device sees that, then edits the
// same name: the later edit wins although its wall clock reads a day earlier.
TEST(Merge, AClockADayAheadDoesNotWinLaterEdits) {
    const std::int64_t now = test::start_ms;
    HybridClock ahead(device(2));
    HybridClock honest(device(1));
    Replica on_ahead;
    Replica on_honest;

    on_honest.record_local(category("c"), {{"name", std::string("first")}}, honest, now);
    // on_ahead receives the first name before it edits, so its own edit is made after seeing it.
    on_ahead.apply(on_honest.as_batch());
    // The wall given here is a full day ahead of now, so ahead's stamp for the rename carries wall
    // now+day_ms.
    const auto from_ahead = on_ahead.record_local(
        category("c"), {{"name", std::string("ahead's edit")}}, ahead, now + day_ms);
    ASSERT_TRUE(from_ahead);

    const MergeOutcome seen = on_honest.apply(ChangeBatch{{*from_ahead}, {}, {}});
    // After observing ahead's stamp, the honest clock's tick at now+2000 lies behind its last
    // wall. Like the "wall clock stepped back" step above, that tick keeps wall now+day_ms and
    // raises the counter, so the later edit orders after ahead's.
    honest.observe(*seen.newest_stamp, now + 1000);
    const auto later = on_honest.record_local(category("c"), {{"name", std::string("later edit")}},
                                              honest, now + 2000);
    ASSERT_TRUE(later);
    on_ahead.apply(ChangeBatch{{*later}, {}, {}});

    // Both replicas must hold the later edit and be equal overall, whichever side received which
    // batch.
    for (const Replica* replica : {&on_ahead, &on_honest}) {
        EXPECT_EQ(replica->values(category("c")).at("name"), FieldValue(std::string("later edit")));
    }
    EXPECT_EQ(on_ahead, on_honest);
}

TEST(Merge, LocalRecordingStampsOnlyWhatChanged) {
    HybridClock clock(device(1));
    Replica replica;
    const auto created = replica.record_local(
        category("c"), {{"name", std::string("a")}, {"icon", std::string("i")}}, clock, 100);
    ASSERT_TRUE(created);
    // Recording the same values again changes nothing and yields no edit to send.
    EXPECT_FALSE(replica.record_local(
        category("c"), {{"name", std::string("a")}, {"icon", std::string("i")}}, clock, 200));
    const auto renamed = replica.record_local(
        category("c"), {{"name", std::string("b")}, {"icon", std::string("i")}}, clock, 300);
    ASSERT_TRUE(renamed);
    const auto& state = *replica.find(category("c"));
    // Only the changed field gets a new stamp; icon keeps its stamp from 100, though the edit sent
    // carries both fields.
    EXPECT_EQ(state.fields.at("name").stamp.wall_ms, 300);
    EXPECT_EQ(state.fields.at("icon").stamp.wall_ms, 100);
    EXPECT_EQ(renamed->fields.size(), 2U) << "a change carries the whole record";

    ASSERT_TRUE(replica.delete_local(category("c"), clock, 400));
    EXPECT_FALSE(replica.delete_local(category("c"), clock, 500)) << "already deleted";
    EXPECT_FALSE(replica.visible(category("c")));
    // Put back on this device with the same values (an undone delete): it lives again.
    ASSERT_TRUE(replica.record_local(
        category("c"), {{"name", std::string("b")}, {"icon", std::string("i")}}, clock, 600));
    EXPECT_TRUE(replica.visible(category("c")));
}

// Three devices edit, delete and record history at random, each sending what it did as batches;
// every batch is then delivered to fresh replicas in shuffled orders with duplicates, and to the
// devices themselves. All end in one state.
TEST(Merge, ShuffledDuplicatedDeliveryConverges) {
    const std::vector<std::string> ids{"a", "b", "c", "d"};
    // Sixty fixed seeds make every run repeat the same histories, and each failure message names
    // its seed.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        // Uniform index in [0, n); n must not be 0.
        const auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        struct Device {
            HybridClock clock;
            Replica replica;
        };
        std::vector<Device> devices{{HybridClock(device(1)), {}},
                                    {HybridClock(device(2)), {}},
                                    {HybridClock(device(3)), {}}};
        std::vector<ChangeBatch> sent;
        std::int64_t wall = 1000;
        for (int step = 0; step < 40; ++step) {
            Device& d = devices[pick(devices.size())];
            wall += static_cast<std::int64_t>(pick(3));  // many edits share a millisecond
            ChangeBatch batch;
            const std::string id = ids[pick(ids.size())];
            // There are five actions: delete a category, delete a skill, add a history row, rename
            // a category, or set a skill's category and level. Only an action that yields an edit
            // or tombstone puts one in the batch, but the batch is sent even when empty.
            switch (pick(5)) {
                case 0:
                    if (auto t = d.replica.delete_local(category(id), d.clock, wall)) {
                        batch.tombstones.push_back(*t);
                    }
                    break;
                case 1:
                    if (auto t = d.replica.delete_local(skill(id), d.clock, wall)) {
                        batch.tombstones.push_back(*t);
                    }
                    break;
                case 2: {
                    // The level comes from pick(5) and the time text from wall, so rows made at
                    // different walls differ.
                    HistoryRow row{id, static_cast<std::int64_t>(pick(5)), 0, 5,
                                   std::to_string(wall)};
                    d.replica.add_history(row);
                    batch.history.push_back(row);
                    break;
                }
                case 3:
                    if (auto e = d.replica.record_local(category(id),
                                                        {{"name", "n" + std::to_string(pick(4))}},
                                                        d.clock, wall)) {
                        batch.records.push_back(*e);
                    }
                    break;
                default:
                    if (auto e =
                            d.replica.record_local(skill(id),
                                                   {{"category_id", ids[pick(ids.size())]},
                                                    {"level", static_cast<std::int64_t>(pick(5))}},
                                                   d.clock, wall)) {
                        batch.records.push_back(*e);
                    }
                    break;
            }
            sent.push_back(batch);
            // Sometimes a device catches up on what was sent so far, in its own shuffled order.
            if (pick(4) == 0) {
                // In one step out of four, a random device applies everything sent so far in a
                // fresh shuffle.
                Device& reader = devices[pick(devices.size())];
                std::vector<ChangeBatch> copy = sent;
                std::shuffle(copy.begin(), copy.end(), random);
                for (const ChangeBatch& b : copy) {
                    if (auto newest = reader.replica.apply(b).newest_stamp) {
                        // Observing the newest stamp of each applied batch makes that device's
                        // later local edits order after what it has seen.
                        reader.clock.observe(*newest, wall);
                    }
                }
            }
        }
        // Each device finally applies every batch. A batch it already applied, or one it made
        // itself, changes nothing again.
        std::vector<Replica> ends;
        for (Device& d : devices) {
            for (const ChangeBatch& b : sent) {
                d.replica.apply(b);
            }
            ends.push_back(d.replica);
        }
        for (int delivery = 0; delivery < 3; ++delivery) {
            std::vector<ChangeBatch> copy = sent;
            // Adding sent.size()/3 random repeats before shuffling tests duplicates: 40 batches
            // get 13 extra copies.
            for (std::size_t i = 0; i < sent.size() / 3; ++i) {
                copy.push_back(sent[pick(sent.size())]);
            }
            std::shuffle(copy.begin(), copy.end(), random);
            Replica fresh;
            for (const ChangeBatch& b : copy) {
                fresh.apply(b);
            }
            ends.push_back(fresh);
        }
        // All six replicas (three devices, three fresh ones) must equal the first. Visibility of
        // each id is also compared for both kinds.
        for (const Replica& end : ends) {
            ASSERT_EQ(end, ends.front()) << "seed " << seed;
            for (const std::string& id : ids) {
                EXPECT_EQ(end.visible(skill(id)), ends.front().visible(skill(id)))
                    << "seed " << seed;
                EXPECT_EQ(end.visible(category(id)), ends.front().visible(category(id)))
                    << "seed " << seed;
            }
        }
    }
}

}  // namespace
}  // namespace lumenvine::sync

namespace lumenvine::sync {
namespace {

// Our own edit of a skill's notes keeps what it replaced; an edit of another device that loses to
// ours though stamped after that base was made without seeing ours, and is reported to be kept
// too. Older ones, winning ones, other fields and equal texts are not.
TEST(Merge, TellsATextEditMadeWithoutSeeingOursFromAnOlderOne) {
    Replica replica;
    ChangeBatch start;
    // The base notes and level are stamped at (100,0,2), from device 2.
    start.records.push_back(edit(skill("s"), {field("notes", std::string("base"), stamp(100, 0, 2)),
                                              field("level", std::int64_t{1}, stamp(100, 0, 2))}));
    replica.apply(start);
    // The clock starts at device 1's stamp (100,0,1), so our edit at wall 300 orders after the
    // base.
    HybridClock clock(device(1), stamp(100, 0, 1));
    auto values = replica.values(skill("s"));
    values["notes"] = std::string("ours");
    values["level"] = std::int64_t{2};
    // values is a copy of the merged record with only notes and level changed, so our edit
    // replaces "base" with "ours" at wall 300.
    ASSERT_TRUE(replica.record_local(skill("s"), values, clock, 300));

    struct Case {
        const char* what;
        FieldEdit theirs;
        bool concurrent;
    };
    // Only the first case is concurrent: its stamp 200 is after the base (100) and before ours
    // (300). The others are older than the base, repeat our text, or touch the numeric level
    // field.
    const std::vector<Case> cases{
        {"made after the base, before ours",
         field("notes", std::string("theirs"), stamp(200, 0, 2)), true},
        {"older than the base", field("notes", std::string("older"), stamp(50, 0, 2)), false},
        {"the same text", field("notes", std::string("ours"), stamp(200, 0, 2)), false},
        {"a number", field("level", std::int64_t{7}, stamp(200, 0, 2)), false},
    };
    for (const Case& c : cases) {
        // Each case merges into its own copy, so one case's edit cannot affect the next.
        Replica copy = replica;
        ChangeBatch theirs;
        theirs.records.push_back(edit(skill("s"), {c.theirs}));
        const MergeOutcome outcome = copy.apply(theirs);
        EXPECT_EQ(outcome.concurrent.size(), c.concurrent ? 1U : 0U) << c.what;
        // Every one of these edits is stamped before ours at 300, so "ours" stays the value in
        // each case.
        EXPECT_EQ(copy.values(skill("s")).at("notes"), FieldValue(std::string("ours"))) << c.what;
        // Checking the size first avoids indexing an empty vector when the count check has already
        // failed.
        if (c.concurrent && outcome.concurrent.size() == 1) {
            EXPECT_EQ(outcome.concurrent[0],
                      (ConcurrentText{skill("s"), "notes", "base", "ours", "theirs", device(2)}));
            EXPECT_TRUE(outcome.changed_records.contains(skill("s")));
        }
    }

    // A newer edit wins as ever, and ours is no longer ours to merge.
    ChangeBatch newer;
    newer.records.push_back(
        edit(skill("s"), {field("notes", std::string("newer"), stamp(900, 0, 2))}));
    // The edit at 900 beats ours at 300 and replaces it, so nothing is reported.
    EXPECT_TRUE(replica.apply(newer).concurrent.empty());
    ChangeBatch late;
    late.records.push_back(
        edit(skill("s"), {field("notes", std::string("late"), stamp(250, 0, 3))}));
    // Once "newer" holds the field, an edit at 250 from device 3 is not reported, even though it
    // falls between the base and our old edit.
    EXPECT_TRUE(replica.apply(late).concurrent.empty());
}

}  // namespace
}  // namespace lumenvine::sync
