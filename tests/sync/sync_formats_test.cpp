// The sync files' formats: batch body, change file, snapshot and set header.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sync/batch_body.hpp"
#include "sync/change_batch.hpp"
#include "sync/change_file.hpp"
#include "sync/device_name_file.hpp"
#include "sync/record_values.hpp"
#include "sync/set_header.hpp"
#include "sync/snapshot_file.hpp"
#include "sync_fixtures.hpp"

namespace lumenvine::sync {
namespace {

using test::device;
using test::key;
using test::sample_batch;

// The reader's own text, without the kind's prefix.
std::string crypto_text(const AppError& error) {
    // Looks for SyncFailure first and Crypto second, returning the bare message of whichever the
    // error holds. Any other kind falls back to debug(), so an unexpected kind still fails the
    // string checks while showing what came back.
    if (const auto* sync = std::get_if<error::SyncFailure>(&error.kind())) {
        return sync->message;
    }
    return error.is<error::Crypto>() ? std::get<error::Crypto>(error.kind()).message
                                     : error.debug();
}

// Writes the batch into SecretBytes, the buffer the writer takes, then copies it into a plain byte
// vector that the tests can cut with std::span or damage in place.
std::vector<std::uint8_t> body_of(const ChangeBatch& batch) {
    SecretBytes body;
    write_batch_body(batch, body);
    return {body.begin(), body.end()};
}

// One origin, set {9,9,9}, device 1 and sequence 5, shared by the change, device-name and snapshot
// tests. Each "another place" case below differs from it in exactly one of these three.
const ChangeFileOrigin origin{SetId{{9, 9, 9}}, device(1), 5};

TEST(BatchBody, RoundTripsEveryKindOfEntry) {
    const ChangeBatch batch = sample_batch();
    const auto read = read_batch_body(body_of(batch));
    ASSERT_TRUE(read) << read.error().debug();
    EXPECT_EQ(*read, batch);
    // An empty ChangeBatch must also read back equal, so a body with no entries at all is valid.
    EXPECT_EQ(*read_batch_body(body_of(ChangeBatch{})), ChangeBatch{});
}

TEST(BatchBody, EveryTruncationIsRefused) {
    const auto body = body_of(sample_batch());
    // Tries every prefix from 0 bytes up to one short of the whole body. None may parse as a
    // smaller valid batch, and each refusal must carry the corrupt-file prefix rather than another
    // error kind's text.
    for (std::size_t size = 0; size < body.size(); ++size) {
        const auto read = read_batch_body(std::span(body).first(size));
        ASSERT_FALSE(read) << "accepted " << size << " of " << body.size() << " bytes";
        EXPECT_TRUE(crypto_text(read.error()).starts_with("文件损坏: "));
    }
}

// Bodies the writer never makes, each with the fault the reader must name.
TEST(BatchBody, RefusesMalformedBodies) {
    using Edit = std::function<void(ChangeBatch&)>;
    // Each case bends the batch before writing (make) or the bytes after writing (damage). The
    // writer puts out whatever it is given, so the first six cases reach the reader through the
    // normal writer. expected is the reader's exact message.
    struct Case {
        const char* what;
        Edit make;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string expected;
    };
    const auto no_damage = [](std::vector<std::uint8_t>&) {};
    const std::vector<Case> cases{
        {"unknown field", [](ChangeBatch& b) { b.records[0].fields[0].field = "password"; },
         no_damage, "文件损坏: 未知的字段"},
        {"text where a number belongs",
         [](ChangeBatch& b) { b.records[0].fields[1].value = std::string("3"); }, no_damage,
         "文件损坏: 字段类型不符"},
        {"field twice",
         [](ChangeBatch& b) { b.records[0].fields.push_back(b.records[0].fields[0]); }, no_damage,
         "文件损坏: 字段重复"},
        {"text not UTF-8",
         [](ChangeBatch& b) { b.records[1].fields[1].value = std::string("\xC3\x28"); }, no_damage,
         "文件损坏: 文本不是 UTF-8"},
        {"empty id", [](ChangeBatch& b) { b.tombstones[0].key.id.clear(); }, no_damage,
         "文件损坏: 记录标识为空"},
        {"over-long id",
         [](ChangeBatch& b) { b.tombstones[0].key.id.assign(max_record_id_size + 1, 'x'); },
         no_damage, "文件损坏: 标识过长"},
        {"unknown kind", [](ChangeBatch&) {}, [](std::vector<std::uint8_t>& body) { body[4] = 7; },
         "文件损坏: 未知的记录类型"},
        {"count beyond the input", [](ChangeBatch&) {},
         [](std::vector<std::uint8_t>& body) { body[3] = 0x7F; }, "文件损坏: 条目数超出文件长度"},
        {"trailing bytes", [](ChangeBatch&) {},
         [](std::vector<std::uint8_t>& body) { body.push_back(0); },
         "文件损坏: 文件末尾有多余数据"},
    };
    // Every case starts from a fresh sample_batch, so one case's edit never leaks into the next.
    // The case name is streamed with each failure to say which body was wrongly accepted or
    // wrongly named.
    for (const Case& c : cases) {
        ChangeBatch batch = sample_batch();
        c.make(batch);
        auto body = body_of(batch);
        c.damage(body);
        const auto read = read_batch_body(body);
        // ASSERT stops here if a damaged body is accepted, since read.error() on the next line
        // would have no error to give.
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(crypto_text(read.error()), c.expected) << c.what;
    }
}

TEST(ChangeFile, RoundTripsAndHoldsNoTypedText) {
    // The 5-byte prefix checked below is the only part expected as plain text. The searches for
    // marker text from the sample records show that the body itself is stored sealed.
    const auto file = write_change_file(key(1), origin, sample_batch());
    ASSERT_TRUE(file);
    const std::string bytes(file->begin(), file->end());
    EXPECT_EQ(bytes.find("MARKER"), std::string::npos);
    EXPECT_EQ(bytes.find("Rust"), std::string::npos);
    EXPECT_EQ(bytes.substr(0, 5), std::string("LVSC\x01", 5));
    // Reading back needs the same key and the same origin the file was written under.
    const auto read = read_change_file(key(1), origin, *file);
    ASSERT_TRUE(read) << read.error().debug();
    EXPECT_EQ(*read, sample_batch());
}

TEST(ChangeFile, AnyFlippedByteOrTruncationIsRefused) {
    const auto file = *write_change_file(key(1), origin, sample_batch());
    // Flips the low bit at each offset, header included, and also cuts the file to each shorter
    // length from 0. Every offset must fail, so the clear header is as much bound to the file as
    // the sealed part.
    for (std::size_t at = 0; at < file.size(); ++at) {
        auto damaged = file;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(read_change_file(key(1), origin, damaged)) << "flip at " << at;
        EXPECT_FALSE(read_change_file(key(1), origin, std::span(file).first(at)))
            << "cut at " << at;
    }
}

// A wrong key fails at decryption. The right key with one of set, device or sequence changed fails
// with the not-belonging message instead, so the reader tells a moved or renamed file apart from
// one sealed under another key.
TEST(ChangeFile, RefusesAnotherKeyOrPlace) {
    const auto file = *write_change_file(key(1), origin, sample_batch());
    struct Case {
        const char* what;
        Key32 key;
        ChangeFileOrigin expected;
        std::string message_start;
    };
    const std::vector<Case> cases{
        {"another key", key(2), origin, "解密失败"},
        {"another device's folder",
         key(1),
         {origin.set, device(2), origin.sequence},
         "文件损坏: 文件不属于"},
        {"renamed to another sequence",
         key(1),
         {origin.set, origin.device, 6},
         "文件损坏: 文件不属于"},
        {"another set",
         key(1),
         {SetId{{1}}, origin.device, origin.sequence},
         "文件损坏: 文件不属于"},
    };
    for (const Case& c : cases) {
        const auto read = read_change_file(c.key, c.expected, file);
        ASSERT_FALSE(read) << c.what;
        // On failure the actual message is printed beside the case name.
        EXPECT_TRUE(crypto_text(read.error()).starts_with(c.message_start))
            << c.what << ": " << crypto_text(read.error());
    }
}

TEST(DeviceNameFile, RoundTripsSealedAndRefusesAnotherPlaceOrDamage) {
    // The name carries a marker so the byte search below can show that the name is not stored in
    // the clear.
    const auto file = *write_device_name_file(key(1), origin.set, origin.device, "MARKER 书房");
    const std::string bytes(file.begin(), file.end());
    EXPECT_EQ(bytes.find("MARKER"), std::string::npos);
    EXPECT_EQ(bytes.substr(0, 5), std::string("LVDN\x01", 5));
    EXPECT_EQ(read_device_name_file(key(1), origin.set, origin.device, file),
              Result<std::string>("MARKER 书房"));
    // Key, device and set must each match the writer's; a change in any one of them is refused.
    EXPECT_FALSE(read_device_name_file(key(2), origin.set, origin.device, file));
    EXPECT_FALSE(read_device_name_file(key(1), origin.set, device(2), file)) << "another device";
    EXPECT_FALSE(read_device_name_file(key(1), SetId{{1}}, origin.device, file)) << "another set";
    // Same flip-and-cut sweep as for change files: no byte may change and no prefix may be read.
    for (std::size_t at = 0; at < file.size(); ++at) {
        auto damaged = file;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(read_device_name_file(key(1), origin.set, origin.device, damaged)) << at;
        EXPECT_FALSE(
            read_device_name_file(key(1), origin.set, origin.device, std::span(file).first(at)));
    }
    // The writer seals bytes that are not UTF-8, but the reader refuses them, so such a name never
    // comes back as text.
    const auto not_text =
        *write_device_name_file(key(1), origin.set, origin.device, std::string("\xff\xfe"));
    EXPECT_FALSE(read_device_name_file(key(1), origin.set, origin.device, not_text));
}

TEST(SnapshotFile, RoundTripsAndAuthenticatesItsCoverage) {
    // Coverage lists device 1 at sequence 40 and device 2 at 7, with the sample batch as the
    // state.
    const Snapshot snapshot{{{device(1), 40}, {device(2), 7}}, sample_batch()};
    const auto file = write_snapshot_file(key(1), origin, snapshot);
    ASSERT_TRUE(file);
    const auto read = read_snapshot_file(key(1), origin, *file);
    ASSERT_TRUE(read) << read.error().debug();
    EXPECT_EQ(*read, snapshot);

    auto raised = *file;
    // Past the first 45 bytes and 4 more, then one device id, lies the first coverage entry's
    // sequence. Flipping one of its bits must fail the read, so coverage is authenticated even
    // though it sits outside the sealed state.
    raised[45 + 4 + DeviceId::size] ^= 0x10;  // the first coverage's sequence
    EXPECT_FALSE(read_snapshot_file(key(1), origin, raised));
    // Cuts at every seventh length from 0, a sample of prefixes rather than all of them.
    for (std::size_t size = 0; size < file->size(); size += 7) {
        EXPECT_FALSE(read_snapshot_file(key(1), origin, std::span(*file).first(size)));
    }
    // A change file is not a snapshot, nor the other way round.
    EXPECT_FALSE(read_change_file(key(1), origin, *file));
}

TEST(SetHeader, OpensWithItsPasswordOnly) {
    // A fresh set with its own id and key, sealed under the password into a header of fixed size.
    const auto set = new_sync_set();
    ASSERT_TRUE(set);
    const auto header = write_set_header(*set, "correct horse");
    ASSERT_TRUE(header);
    ASSERT_EQ(header->size(), set_header_size);
    // read_set_id takes the id from the header without needing the password.
    EXPECT_EQ(*read_set_id(*header), set->id);

    const auto opened = open_set_header(*header, "correct horse");
    ASSERT_TRUE(opened) << opened.error().debug();
    EXPECT_EQ(opened->id, set->id);
    EXPECT_TRUE(opened->key == set->key);
    // One trailing space makes the password wrong: it is not trimmed, and the failure comes back
    // as SyncPasswordWrong rather than as a corrupt file.
    const auto wrong = open_set_header(*header, "correct horse ");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is<error::SyncPasswordWrong>());
}

// One byte in each part of the header; each Argon2 run costs tens of milliseconds, so not all.
TEST(SetHeader, RefusesDamageInEachPart) {
    const auto set = *new_sync_set();
    const auto header = *write_set_header(set, "pw");
    // wrong_password marks the parts whose damage shows only as a failed key check. id_readable
    // marks whether read_set_id still finds the id, which damage to magic or version stops and
    // damage elsewhere does not.
    struct Case {
        const char* part;
        std::size_t at;
        bool wrong_password;  // indistinguishable from a wrong password (the key check fails)
        bool id_readable;
    };
    const std::vector<Case> cases{
        {"magic", 0, false, false},         {"version", 4, false, false},
        {"set id", 10, true, true},         {"salt", 25, true, true},
        {"argon2 memory", 37, false, true}, {"nonce", 50, true, true},
        {"wrapped key", 70, true, true},    {"tag", 108, true, true},
    };
    for (const Case& c : cases) {
        auto damaged = header;
        // Flips the low bit of one byte in the named part; the password is the right one, so any
        // refusal comes from that byte.
        damaged[c.at] ^= 0x01;
        const auto opened = open_set_header(damaged, "pw");
        ASSERT_FALSE(opened) << c.part;
        EXPECT_EQ(opened.error().is<error::SyncPasswordWrong>(), c.wrong_password) << c.part;
        EXPECT_EQ(read_set_id(damaged).has_value(), c.id_readable) << c.part;
    }
    // One byte short of set_header_size, read_set_id refuses even though the id's own bytes are
    // all present.
    EXPECT_FALSE(read_set_id(std::span(header).first(set_header_size - 1)));
}

// The synced fields are the names and types every device's files carry: a change here is a
// change of the file format, whatever the field tables say.
TEST(SyncedFields, AreTheRecordsFieldsButTheIdWithTheirTypes) {
    // Turns the spec list into name and type pairs in table order, so the checks compare the order
    // as well as the names and types.
    const auto listed = [](RecordKind kind) {
        std::vector<std::pair<std::string, FieldType>> fields;
        for (const FieldSpec& spec : synced_fields(kind)) {
            fields.emplace_back(std::string(spec.name), spec.type);
        }
        return fields;
    };
    using enum FieldType;
    EXPECT_EQ(listed(RecordKind::category),
              (std::vector<std::pair<std::string, FieldType>>{{"name", text},
                                                              {"icon", text},
                                                              {"color", text},
                                                              {"sort_order", integer},
                                                              {"created_at", text}}));
    EXPECT_EQ(listed(RecordKind::skill),
              (std::vector<std::pair<std::string, FieldType>>{{"category_id", text},
                                                              {"name", text},
                                                              {"level", integer},
                                                              {"progress", integer},
                                                              {"target_level", integer},
                                                              {"notes", text},
                                                              {"started_at", text},
                                                              {"updated_at", text}}));
    // The record's id is its key, not a synced field, so find_field finds nothing for it.
    EXPECT_FALSE(find_field(RecordKind::skill, "id"));
    EXPECT_EQ(find_field(RecordKind::category, "sort_order")->type, integer);
}

TEST(SyncedFields, RecordsGoToValuesAndBackAndOnlyWholeFittingValuesComeBack) {
    // The values include 2'147'483'647 and, for the category, -2'147'483'648, the two ends of the
    // 32-bit signed range, so both limits must come back unchanged.
    const Skill skill{"s", "c", "名", -7, 100, 2'147'483'647, "notes", "t0", "t1"};
    EXPECT_EQ(skill_from("s", values_of(skill)), skill);
    const SkillCategory category{"c", "名", "📚", "#30b0c7", -2'147'483'647 - 1, "t0"};
    EXPECT_EQ(category_from("c", values_of(category)), category);

    // Each spoiling must make skill_from refuse the whole record. 1 << 31 is 2'147'483'648, one
    // above the largest 32-bit value, and -(1 << 31) - 1 is -2'147'483'649, one below the
    // smallest.
    const std::vector<std::pair<std::string, std::function<void(FieldValues&)>>> spoilt{
        {"a field missing", [](FieldValues& v) { v.erase("notes"); }},
        {"a text as a number", [](FieldValues& v) { v["name"] = std::int64_t{1}; }},
        {"a number as a text", [](FieldValues& v) { v["level"] = std::string("1"); }},
        {"a number above 32 bits", [](FieldValues& v) { v["progress"] = std::int64_t{1} << 31; }},
        {"a number below 32 bits",
         [](FieldValues& v) { v["target_level"] = -(std::int64_t{1} << 31) - 1; }},
    };
    for (const auto& [what, spoil] : spoilt) {
        // Starts each spoiling from fresh values, so only one fault is present at a time.
        FieldValues values = values_of(skill);
        spoil(values);
        EXPECT_FALSE(skill_from("s", values)) << what;
    }
    FieldValues extra = values_of(skill);
    // Unlike the batch-body reader, which refuses an unknown field, skill_from passes over a field
    // it does not know and still yields the same skill.
    extra.emplace("later_field", std::int64_t{1});
    EXPECT_EQ(skill_from("s", extra), skill) << "a field of a later version is passed over";
}

}  // namespace
}  // namespace lumenvine::sync
