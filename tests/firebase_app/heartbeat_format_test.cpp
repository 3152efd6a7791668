// The heartbeat file's format: encoding, decoding, the buffer check, and
// agreement with flatc as an independent reader and writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "firebase_app/heartbeat_store.h"
#include "flatbuffers/idl.h"
#include "heartbeats_generated.h"
#include "heartbeats_schema.h"
#include "tests/firebase_app/heartbeat_flatc.h"
#include "tests/firebase_app/heartbeat_test_support.h"

namespace firebase::heartbeat {
namespace {

using test::Bytes;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
  return text;
}

uint32_t RootOffset(const std::vector<uint8_t>& bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

HeartbeatRecord Decode(const std::vector<uint8_t>& bytes) {
  return DecodeHeartbeats(bytes.data(), bytes.size());
}

TEST(HeartbeatFormatTest, RecordsSurviveEncodingAndDecoding) {
  const HeartbeatRecord records[] = {
      {},
      {"2024-03-01", {{"flutter-fire-core/3.14.0", {"2024-03-01"}}}},
      // Agents sort by their bytes; a prefix of another agent comes first.
      {"2024-03-02",
       {{"", {"2024-01-01"}},
        {"a", {}},
        {"a/1 b/2", {"2024-02-01", "2024-03-02"}},
        {"Zed/1", {"2023-12-31"}},
        {"\xc3\xa9t\xc3\xa9/1", {"2024-03-02"}}}},
  };
  for (const HeartbeatRecord& record : records) {
    SCOPED_TRACE(::testing::Message() << record);
    EXPECT_EQ(Decode(EncodeHeartbeats(record)), record);
  }
}

// A record too long for the limit loses its agents in this order: those
// without dates, then by newest date, oldest first, ties in agent order; and
// no more of them than it takes.
TEST(HeartbeatFormatTest, FittingLeavesOutTheAgentsWithTheOldestNewestDateFirst) {
  const HeartbeatRecord record{"2024-03-05",
                               {{"a/none", {}},
                                {"b/old", {"2024-03-01", "2024-01-01"}},
                                {"c/new", {"2024-03-05"}},
                                {"d/mid", {"2024-02-01"}},
                                {"e/tie", {"2024-02-01"}}}};
  const char* const order[] = {"a/none", "d/mid", "e/tie", "b/old", "c/new"};
  HeartbeatRecord fitted = record;
  for (size_t count = 0; count <= std::size(order); ++count) {
    if (count > 0) fitted.entries.erase(order[count - 1]);
    // The limit is exactly the length of the record without the first `count`.
    const std::vector<uint8_t> want = EncodeHeartbeats(fitted);
    size_t left_out = 99;
    EXPECT_EQ(Hex(EncodeHeartbeatsWithin(record, want.size(), &left_out)), Hex(want))
        << count << " left out";
    EXPECT_EQ(left_out, count);
  }
}

TEST(HeartbeatFormatTest, FlatcReadsWhatTheStoreWrites) {
  struct Case {
    HeartbeatRecord record;
    const char* json;
  };
  const Case cases[] = {
      // Both fields of every table are present even when empty.
      {{}, R"({
  "last_date": "",
  "entries": [

  ]
})"},
      {{"2024-03-02", {{"b/2", {}}, {"a/1", {"2024-03-01", "2024-03-02"}}}}, R"({
  "last_date": "2024-03-02",
  "entries": [
    {
      "agent": "a/1",
      "dates": [
        "2024-03-01",
        "2024-03-02"
      ]
    },
    {
      "agent": "b/2",
      "dates": [

      ]
    }
  ]
})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.record);
    test::FlatcScratch flatc;
    test::WriteBytes(flatc.file(), EncodeHeartbeats(c.record));
    EXPECT_EQ(flatc.Json(), c.json);
  }
}

TEST(HeartbeatFormatTest, StoreReadsWhatFlatcWrites) {
  test::FlatcScratch flatc;
  const std::vector<uint8_t> bytes = flatc.Binary(R"({
    "last_date": "2024-03-02",
    "entries": [
      {"agent": "a/1", "dates": ["2024-03-01", "2024-03-02"]},
      {"agent": "b/2", "dates": []}
    ]
  })");
  ASSERT_FALSE(bytes.empty()) << "flatc built nothing";
  const HeartbeatRecord expected{"2024-03-02",
                                 {{"a/1", {"2024-03-01", "2024-03-02"}}, {"b/2", {}}}};
  EXPECT_EQ(Decode(bytes), expected) << Hex(bytes);
}

// Buffers another writer could produce: every field is optional to a reader.
TEST(HeartbeatFormatTest, AbsentFieldsReadAsEmpty) {
  struct Case {
    const char* name;
    bool last_date, entries, agent, dates;
    HeartbeatRecord expected;
  };
  const Case cases[] = {
      {"nothing", false, false, false, false, {}},
      {"no last_date", false, true, true, true, {"", {{"a/1", {"2024-03-01"}}}}},
      {"no entries", true, false, false, false, {"2024-03-01", {}}},
      {"entry without dates", true, true, true, false, {"2024-03-01", {{"a/1", {}}}}},
      {"entry without agent", true, true, false, true, {"2024-03-01", {{"", {"2024-03-01"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<fbs::AgentHeartbeats>> entry_offsets;
    if (c.entries) {
      const auto agent = c.agent ? builder.CreateString("a/1") : 0;
      const auto dates = c.dates ? builder.CreateVectorOfStrings({"2024-03-01"}) : 0;
      fbs::AgentHeartbeatsBuilder entry(builder);
      if (c.agent) entry.add_agent(agent);
      if (c.dates) entry.add_dates(dates);
      entry_offsets.push_back(entry.Finish());
    }
    const auto entries = c.entries ? builder.CreateVector(entry_offsets) : 0;
    const auto last_date = c.last_date ? builder.CreateString("2024-03-01") : 0;
    fbs::StoredHeartbeatsBuilder root(builder);
    if (c.last_date) root.add_last_date(last_date);
    if (c.entries) root.add_entries(entries);
    builder.Finish(root.Finish());
    const std::vector<uint8_t> bytes(builder.GetBufferPointer(),
                                     builder.GetBufferPointer() + builder.GetSize());
    EXPECT_EQ(Decode(bytes), c.expected) << Hex(bytes);
  }
}

TEST(HeartbeatFormatTest, ContentFailingTheBufferCheckReadsAsEmpty) {
  const std::vector<uint8_t> valid =
      EncodeHeartbeats({"2024-03-02", {{"a/1", {"2024-03-01", "2024-03-02"}}}});
  auto cut = [&valid](size_t size) {
    return std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
  };
  auto with_root = [&valid](uint32_t root) {
    std::vector<uint8_t> bytes = valid;
    for (int i = 0; i < 4; ++i)
      bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(root >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"text", Bytes("last_date=2024-03-02\n")},
      {"four bytes", cut(4)},
      {"five bytes", cut(5)},
      {"half", cut(valid.size() / 2)},
      {"last byte missing", cut(valid.size() - 1)},
      {"root offset zero", with_root(0)},
      {"root offset negative", with_root(0xFFFFFFF0u)},
      {"root offset at the end", with_root(static_cast<uint32_t>(valid.size()))},
      {"root offset misaligned", with_root(RootOffset(valid) + 1)},
  };
  ASSERT_EQ(Decode(valid).last_date, "2024-03-02");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), HeartbeatRecord{}) << Hex(c.bytes);
  }
}

// A heartbeat file with every field of the schema set, as JSON made from the
// parsed schema itself, so that a field added to heartbeats.fbs is set too.
// Values are distinct and ascend in field order (agents sort as they are
// written); the leaf field numbered `vary` gets another value.
class FullRecordJson {
 public:
  explicit FullRecordJson(int vary) : vary_(vary) {}

  std::string Table(const flatbuffers::StructDef& table) {
    std::string json = "{";
    for (const flatbuffers::FieldDef* field : table.fields.vec) {
      if (field->deprecated) continue;
      if (json.size() > 1) json += ", ";
      json += "\"" + field->name + "\": " + Value(field->value.type);
    }
    return json + "}";
  }

  // Leaf fields numbered so far.
  int leaves() const { return leaf_; }

 private:
  std::string Value(const flatbuffers::Type& type) {
    switch (type.base_type) {
      case flatbuffers::BASE_TYPE_STRUCT:
        return Table(*type.struct_def);
      case flatbuffers::BASE_TYPE_VECTOR: {
        const flatbuffers::Type element = type.VectorType();
        const std::string first = Value(element);
        return "[" + first + ", " + Value(element) + "]";
      }
      case flatbuffers::BASE_TYPE_STRING: {
        char text[16];
        std::snprintf(text, sizeof text, "\"%c%04d\"", Next() ? 'w' : 'v', leaf_);
        return text;
      }
      case flatbuffers::BASE_TYPE_BOOL:
        return Next() ? "false" : "true";
      default:
        if (flatbuffers::IsScalar(type.base_type)) {
          const int number = leaf_ + 1;
          return std::to_string(Next() ? number + 1000 : number);
        }
        ADD_FAILURE() << "the test cannot fill a field of type "
                      << flatbuffers::kTypeNames[type.base_type] << " yet";
        return "null";
    }
  }

  // Numbers one leaf field; true for the one to vary.
  bool Next() { return ++leaf_ == vary_; }

  const int vary_;
  int leaf_ = 0;
};

// A field added to heartbeats.fbs but not to the record, its comparison or
// its encoding fails here.
TEST(HeartbeatFormatTest, EveryFieldOfTheSchemaSurvivesTheRecord) {
  flatbuffers::Parser parser;
  ASSERT_TRUE(parser.Parse(kHeartbeatsSchema)) << parser.error_;
  const auto buffer_of = [](const std::string& json) {
    flatbuffers::Parser json_parser;
    EXPECT_TRUE(json_parser.Parse(kHeartbeatsSchema) && json_parser.Parse(json.c_str()))
        << json_parser.error_ << " in " << json;
    const uint8_t* data = json_parser.builder_.GetBufferPointer();
    return std::vector<uint8_t>(data, data + json_parser.builder_.GetSize());
  };
  const auto json_of = [&parser](const std::vector<uint8_t>& buffer) {
    std::string text;
    EXPECT_TRUE(flatbuffers::GenerateText(parser, buffer.data(), &text));
    return text;
  };

  FullRecordJson full(0);
  const std::string full_json = full.Table(*parser.root_struct_def_);
  const std::vector<uint8_t> written = buffer_of(full_json);
  const HeartbeatRecord record = Decode(written);
  // Every field read into the record and written out again.
  EXPECT_EQ(json_of(EncodeHeartbeats(record)), json_of(written));

  // Every field compared: a record that differs in one field alone is another.
  for (int leaf = 1; leaf <= full.leaves(); ++leaf) {
    FullRecordJson varied(leaf);
    const std::string varied_json = varied.Table(*parser.root_struct_def_);
    SCOPED_TRACE(varied_json);
    EXPECT_FALSE(Decode(buffer_of(varied_json)) == record);
  }
}

}  // namespace
}  // namespace firebase::heartbeat
