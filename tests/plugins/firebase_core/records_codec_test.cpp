// The core plugin's records through its codec, against exact bytes: list
// forms, type rules per position, and records that cannot be decoded.
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "plugins/firebase_core/firebase_core_codec.h"
#include "plugins/firebase_core/host_api.h"
#include "plugins/firebase_core/messages.h"
#include "tests/plugins/firebase_core/core_test_support.h"
#include "tests/support/allocation_probe.h"
#include "tests/support/decode_memory_bound.h"

namespace {

using core_test::Bytes;
using core_test::CerrCapture;
using core_test::FromHex;
using core_test::ToHex;
using firebase_core::FirebaseCoreHostApi;
using firebase_core::PigeonFirebaseOptions;
using firebase_core::PigeonInitializeResponse;
using flutter::CustomEncodableValue;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Checks the record codec in both directions against bytes written as hex. EncodeRecord wraps a
// record as a custom value and encodes it with the host API's codec, DecodeRecord goes back and
// unwraps it, and Describe turns the result into one line of text for comparison. The tables first
// fix the exact bytes, then what decoding tolerates in a position and what makes a whole message
// fail. The later tests bound nesting and memory, and check the fallback to the standard
// serializer and the shared codec instance.
constexpr char kAbsentOptional[] = "00 00 00 00 00 00 00 00 00 00";
// Four texts of length zero. A required field has no absent state, so a new record writes 07 00
// for it where an optional field writes 00.
constexpr char kEmptyRequired[] = "07 00 07 00 07 00 07 00";
// Positions 0 to 13 holding "a" to "n".
constexpr char kLetters[] =
    "07 01 61 07 01 62 07 01 63 07 01 64 07 01 65 07 01 66 07 01 67 "
    "07 01 68 07 01 69 07 01 6a 07 01 6b 07 01 6c 07 01 6d 07 01 6e";

// The quotes keep three cases apart: an empty text prints as two quotes, the text "absent" prints
// quoted, and a missing one prints as the bare word.
std::string Optional(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "absent";
}

// Every field in position order, so a failed comparison shows them all.
std::string Describe(const PigeonFirebaseOptions& o) {
  // Required texts are printed without quotes. Four empty ones and their separators therefore give
  // "||||" before the first optional field.
  return o.api_key() + "|" + o.app_id() + "|" + o.messaging_sender_id() + "|" + o.project_id() +
         "|" + Optional(o.reserved_option_4()) + "|" + Optional(o.database_url()) + "|" +
         Optional(o.storage_bucket()) + "|" + Optional(o.reserved_option_7()) + "|" +
         Optional(o.tracking_id()) + "|" + Optional(o.reserved_option_9()) + "|" +
         Optional(o.reserved_option_10()) + "|" + Optional(o.reserved_option_11()) + "|" +
         Optional(o.reserved_option_12()) + "|" + Optional(o.reserved_option_13());
}

std::string Describe(const PigeonInitializeResponse& r) {
  // The flag has three states, and its presence is tested before its value is read. A plain test
  // of presence would print a false flag as true.
  std::string flag = r.app_flag() ? (*r.app_flag() ? "true" : "false") : "absent";
  // Only the number of app values is shown, so a test that cares about their contents must compare
  // the maps itself.
  return "name=" + r.name() + " options=" + Describe(r.options()) + " flag=" + flag +
         " values=" + std::to_string(r.app_values().size());
}

constexpr char kNewOptions[] =
    "||||absent|absent|absent|absent|absent|absent|absent|absent|absent|absent";
constexpr char kLetterOptions[] =
    "a|b|c|d|\"e\"|\"f\"|\"g\"|\"h\"|\"i\"|\"j\"|\"k\"|\"l\"|\"m\"|\"n\"";

// Each setter gets the letter of its position, so two fields swapped in encoding or decoding
// change the result.
PigeonFirebaseOptions LetterOptions() {
  PigeonFirebaseOptions o;
  o.set_api_key("a");
  o.set_app_id("b");
  o.set_messaging_sender_id("c");
  o.set_project_id("d");
  o.set_reserved_option_4("e");
  o.set_database_url("f");
  o.set_storage_bucket("g");
  o.set_reserved_option_7("h");
  o.set_tracking_id("i");
  o.set_reserved_option_9("j");
  o.set_reserved_option_10("k");
  o.set_reserved_option_11("l");
  o.set_reserved_option_12("m");
  o.set_reserved_option_13("n");
  return o;
}

std::string Encode(const EncodableValue& value) {
  return ToHex(*FirebaseCoreHostApi::GetCodec().EncodeMessage(value));
}

// The CustomEncodableValue wrapper is needed because a record is not one of the standard variant's
// own types; it is what brings the codec's extension into play.
template <typename Record>
std::string EncodeRecord(Record record) {
  return Encode(EncodableValue(CustomEncodableValue(std::move(record))));
}

// The record a whole message decodes to; fails the test when it is none.
template <typename Record>
std::optional<Record> DecodeRecord(const std::string& hex) {
  const auto value = FirebaseCoreHostApi::GetCodec().DecodeMessage(FromHex(hex));
  if (!value) {
    ADD_FAILURE() << "undecodable: " << hex;
    return std::nullopt;
  }
  const auto* custom = std::get_if<CustomEncodableValue>(value.get());
  // The pointer forms of get_if and any_cast return null on a mismatch instead of throwing, so
  // another kind of value becomes a test failure that shows its bytes.
  const Record* record = custom ? std::any_cast<Record>(&custom->value()) : nullptr;
  if (record == nullptr) {
    ADD_FAILURE() << "not the expected record: " << hex;
    return std::nullopt;
  }
  // Returns a copy, because the decoded value that owns the record is destroyed when this function
  // returns.
  return *record;
}

std::string Hex(const std::string& a, const std::string& b) { return ToHex(FromHex(a + " " + b)); }

TEST(RecordsCodecTest, OptionsEncodeAsType128AndAFourteenElementList) {
  PigeonFirebaseOptions empty_url;
  empty_url.set_database_url("");
  PigeonFirebaseOptions required;
  required.set_api_key("k");
  required.set_project_id("p");

  // In the empty database_url case the ten optional positions are 00 for position 4, 07 00 for
  // position 5 and eight nulls for 6 to 13.
  const struct {
    const char* name;
    PigeonFirebaseOptions options;
    std::string hex;
  } cases[] = {
      {"new record", PigeonFirebaseOptions(),
       Hex("80 0c 0e", std::string(kEmptyRequired) + " " + kAbsentOptional)},
      {"every position", LetterOptions(), Hex("80 0c 0e", kLetters)},
      {"present empty database_url", empty_url,
       Hex("80 0c 0e", std::string(kEmptyRequired) + " 00 07 00 00 00 00 00 00 00 00 00")},
      {"required only", required, Hex("80 0c 0e 07 01 6b 07 00 07 00 07 01 70", kAbsentOptional)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeRecord(c.options), c.hex) << c.name;
    // Decodes the expected bytes rather than the encoder's output, so an encoder and a decoder
    // that share a mistake cannot agree with each other and pass.
    const auto decoded = DecodeRecord<PigeonFirebaseOptions>(c.hex);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(Describe(*decoded), Describe(c.options)) << c.name;
  }
}

TEST(RecordsCodecTest, ResponseCarriesItsOptionsAsAPlainList) {
  PigeonInitializeResponse described;
  described.set_name("n");
  PigeonFirebaseOptions options;
  options.set_api_key("k");
  options.set_app_id("a");
  options.set_messaging_sender_id("s");
  options.set_project_id("p");
  described.set_options(options);

  PigeonInitializeResponse flagged;
  // False is written as 02, which must stay distinct from 00, an absent flag.
  flagged.set_app_flag(false);
  // Encodes as 0d 01, a map of one entry: the key 07 01 6b, then the int32 03 01 00 00 00 with its
  // lowest byte first.
  flagged.set_app_values(EncodableMap{{EncodableValue("k"), EncodableValue(int32_t{1})}});
  flagged.set_options(LetterOptions());

  const struct {
    const char* name;
    PigeonInitializeResponse response;
    std::string hex;
  } cases[] = {
      {"new record", PigeonInitializeResponse(),
       Hex("81 0c 04 07 00 0c 0e",
           std::string(kEmptyRequired) + " " + kAbsentOptional + " 00 0d 00")},
      {"described app", described,
       Hex("81 0c 04 07 01 6e 0c 0e 07 01 6b 07 01 61 07 01 73 07 01 70",
           std::string(kAbsentOptional) + " 00 0d 00")},
      {"flag and values", flagged,
       Hex("81 0c 04 07 00 0c 0e", std::string(kLetters) + " 02 0d 01 07 01 6b 03 01 00 00 00")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeRecord(c.response), c.hex) << c.name;
    const auto decoded = DecodeRecord<PigeonInitializeResponse>(c.hex);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(Describe(*decoded), Describe(c.response)) << c.name;
  }
  // Describe compared only the size of the map, so its key and value are compared here.
  const auto decoded = DecodeRecord<PigeonInitializeResponse>(cases[2].hex);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->app_values() == flagged.app_values());
}

TEST(RecordsCodecTest, EveryPositionIsTakenByItsTypeAndNoneRejected) {
  // A value of the wrong type is still read in full, so the positions after it keep their places:
  // the five bytes 03 05 00 00 00 at position 0 leave api_key empty, and "b" still arrives at
  // position 1. In the same way a nested record uses up one position and not fourteen.
  const struct {
    const char* name;
    std::string hex;
    std::string options;
  } cases[] = {
      {"integer at position 0 gives an empty api_key",
       Hex("80 0c 0e 03 05 00 00 00 07 01 62 07 01 63 07 01 64", kAbsentOptional),
       "|b|c|d|absent|absent|absent|absent|absent|absent|absent|absent|absent|absent"},
      {"present empty database_url stays present",
       Hex("80 0c 0e", std::string(kEmptyRequired) + " 00 07 00 00 00 00 00 00 00 00 00"),
       "||||absent|\"\"|absent|absent|absent|absent|absent|absent|absent|absent"},
      {"non-texts at optional positions are absent",
       Hex("80 0c 0e",
           std::string(kEmptyRequired) + " 01 03 01 00 00 00 0c 00 00 00 00 00 00 00 00"),
       kNewOptions},
      {"fifteen elements: the first fourteen count",
       Hex("80 0c 0f", std::string(kLetters) + " 07 01 7a"), kLetterOptions},
      {"a record nested at position 0 is read as one, and is not a text",
       Hex("80 0c 0e 80 0c 0e", std::string(kLetters) + " 07 00 07 00 07 00 " + kAbsentOptional),
       kNewOptions},
  };
  for (const auto& c : cases) {
    CerrCapture cerr;
    const auto decoded = DecodeRecord<PigeonFirebaseOptions>(c.hex);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(Describe(*decoded), c.options) << c.name;
    // A mismatched type is passed over silently; nothing is written to the error stream.
    EXPECT_EQ(cerr.text(), "") << c.name;
  }

  // Inside a response, only a plain list at position 1 counts as options: the same letters behind
  // an 80 are dropped in favour of new options. The five-element case also shows that an empty
  // options list there is accepted and gives new options, although a 128 record must have its full
  // length.
  const struct {
    const char* name;
    std::string hex;
    std::string response;
  } responses[] = {
      {"a custom options record at position 1 gives new options",
       Hex("81 0c 04 07 01 6e 80 0c 0e", std::string(kLetters) + " 01 0d 00"),
       "name=n options=" + std::string(kNewOptions) + " flag=true values=0"},
      {"text flag is absent, null values are empty, integer name is empty",
       Hex("81 0c 04 03 01 00 00 00 0c 0e", std::string(kLetters) + " 07 01 78 00"),
       "name= options=" + std::string(kLetterOptions) + " flag=absent values=0"},
      {"five elements: the first four count", Hex("81 0c 05 07 01 6e 0c 00 00 0d 00", "07 01 7a"),
       "name=n options=" + std::string(kNewOptions) + " flag=absent values=0"},
  };
  for (const auto& c : responses) {
    const auto decoded = DecodeRecord<PigeonInitializeResponse>(c.hex);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(Describe(*decoded), c.response) << c.name;
  }
}

TEST(RecordsCodecTest, RecordsThatAreNotListsOfTheirLengthAreUndecodable) {
  std::string thirteen = "80 0c 0d";
  // Thirteen real nulls follow the count 0d, so the list itself is complete and only its length
  // can be the reason for the failure.
  for (int i = 0; i < 13; ++i) thirteen += " 00";
  // The last two cases show that one short record anywhere fails the whole message. At position 1
  // of a response a full 128 record would merely be ignored, but a short one fails while it is
  // being read, before the type rules apply.
  const struct {
    const char* name;
    std::string hex;
  } cases[] = {
      {"128 at the end", "80"},
      {"128 then null", "80 00"},
      {"128 then a text", "80 07 01 61"},
      {"128 then a map", "80 0d 00"},
      {"128 then an unknown type", "80 0f"},
      {"options list of 13", thirteen},
      {"response list of 3", "81 0c 03 00 00 00"},
      {"129 then a 128 record",
       Hex("81 80 0c 0e", std::string(kEmptyRequired) + " " + kAbsentOptional)},
      {"short record nested in a request", "0c 02 07 01 61 " + thirteen},
      {"short record nested in a response", "81 0c 04 07 00 " + thirteen + " 00 0d 00"},
  };
  for (const auto& c : cases) {
    CerrCapture cerr;
    EXPECT_EQ(FirebaseCoreHostApi::GetCodec().DecodeMessage(FromHex(c.hex)), nullptr) << c.name;
  }
}

TEST(RecordsCodecTest, RunOfRecordBytesEndsAtTheNestingLimit) {
  // Each 80 opens a record whose content is the next byte, so the depth grows with the length of
  // the message. Without a limit the decoder would recurse up to 100000 levels and could run out
  // of stack.
  const Bytes records(100000, 0x80);
  EXPECT_EQ(FirebaseCoreHostApi::GetCodec().DecodeMessage(records), nullptr);
}

// Record shapes at several sizes: hostile ones claiming the bytes left at
// every level, and the densest valid ones. The memory decoding asks for, in
// all, stays within the bound the codec fuzz targets check too.
TEST(RecordsCodecTest, DecodingAsksForAtMostTheBoundInAll) {
  // Without counting, the total says nothing about the decoder and the comparison with the bound
  // would prove nothing.
  if (!allocation_probe::Counting()) GTEST_SKIP() << "this build counts no allocations";
  using codec_test::ClaimingMessage;
  using codec_test::ListOf;
  // Levels each record adds: the record and its list, and a map where a
  // description holds the next record among its app values.
  constexpr int kLevels = flutter::ByteStreamReader::kMaxNesting;
  // Three of the four positions are filled with nulls. The fourth, the app values, is left open
  // for whatever is appended next.
  const std::string description_around = "81 0c 04 00 00 00";
  // Seventeen bytes: three of header, ten nulls from the constant and four more to reach the
  // required fourteen.
  const std::string options_of_nulls = std::string("80 0c 0e ") + kAbsentOptional + " 00 00 00 00";

  // The bound is a fixed part plus a share per message byte, so sizes from 1 KiB to 1 MiB would
  // expose a cost that grows faster than the message.
  for (size_t size : {1024u, 64u * 1024u, 1024u * 1024u}) {
    ClaimingMessage descriptions(size), options(size), in_values(size), around_text(size),
        valid_in_values(size);
    // Each round adds two levels, the record and its list, so half the limit is as deep as this
    // shape may go. The shapes with a map add three levels a round and get a third.
    for (int i = 0; i < kLevels / 2; ++i) descriptions.Raw("81").List();
    for (int i = 0; i < kLevels / 2; ++i) options.Raw("80").List();
    for (int i = 0; i < kLevels / 3; ++i) in_values.Raw(description_around).Map();
    // One round fewer leaves room for the final 81, which has no list of its own and meets a text
    // instead.
    for (int i = 0; i < kLevels / 2 - 1; ++i) around_text.Raw("81").List();
    around_text.Raw("81");
    // Valid: descriptions holding the next one as their only app value, the
    // last one a list of nulls.
    for (int i = 0; i < kLevels / 3; ++i) valid_in_values.Raw(description_around + " 0d 01 00");
    // The list cases divide by the bytes of one element, 7 for a description of nulls and 17 for
    // the options, to come close to the wanted size: 1024 / 7 gives 146 descriptions and 1024 / 17
    // gives 60 options records.
    const struct {
      const char* name;
      Bytes message;
      bool decodes;
    } cases[] = {
        {"nested descriptions around nulls", descriptions.Nulls(), false},
        {"nested options around nulls", options.Nulls(), false},
        {"descriptions in app values around nulls", in_values.Nulls(), false},
        {"nested descriptions around a text", around_text.Text(), false},
        {"descriptions in app values around a list of nulls", valid_in_values.List().Nulls(), true},
        {"list of descriptions", ListOf(size / 7, FromHex("81 0c 04 00 00 00 00")), true},
        {"list of options", ListOf(size / 17, FromHex(options_of_nulls)), true},
    };
    for (const auto& c : cases) {
      CerrCapture cerr;
      // The counter is reset after the capture is set up and read before any failure text is
      // built, so what the test itself allocates stays out of the total.
      allocation_probe::Reset();
      const bool decoded = FirebaseCoreHostApi::GetCodec().DecodeMessage(c.message) != nullptr;
      const size_t requested = allocation_probe::Total();
      const size_t bytes = c.message.size();
      EXPECT_EQ(decoded, c.decodes) << c.name << ", " << bytes << " bytes";
      EXPECT_LE(requested,
                decode_memory_bound::Limit(bytes, decode_memory_bound::kCoreBytesPerMessageByte))
          << c.name << ": " << requested << " bytes requested for a message of " << bytes << " ("
          << requested / bytes << " per byte; the bound is "
          << decode_memory_bound::kCoreBytesPerMessageByte << " per byte and "
          << decode_memory_bound::kFixedBytes << ")";
    }
  }
}

TEST(RecordsCodecTest, InheritsTheStandardFailureCases) {
  {
    // The first type byte the extension does not know either.
    CerrCapture cerr;
    // 128 and 129 are the extension's own types. 130 is passed on to the standard serializer,
    // which reports it and fails the message.
    EXPECT_EQ(FirebaseCoreHostApi::GetCodec().DecodeMessage(FromHex("0c 01 82")), nullptr);
    EXPECT_EQ(cerr.text(), "Unknown type in StandardCodecSerializer::ReadValueOfType: 130\n");
  }
  {
    CerrCapture cerr;
    // An int inside a custom value is neither of the two records, so the standard serializer
    // writes a null in its place. The list keeps its count of one and stays readable.
    EXPECT_EQ(Encode(flutter::EncodableList{EncodableValue(CustomEncodableValue(42))}), "0c 01 00");
    EXPECT_EQ(cerr.text(),
              "Unhandled custom type in StandardCodecSerializer::WriteValue. Custom types require "
              "codec extensions.\n");
  }
}

TEST(RecordsCodecTest, OneSerializerAndOneCodecForTheProcess) {
  EXPECT_EQ(&firebase_core::FirebaseCoreHostApiCodecSerializer::GetInstance(),
            &firebase_core::FirebaseCoreHostApiCodecSerializer::GetInstance());
  // The host API uses the instance that the standard codec keeps for this serializer, so asking
  // for either one yields the same object.
  EXPECT_EQ(&FirebaseCoreHostApi::GetCodec(),
            &flutter::StandardMessageCodec::GetInstance(
                &firebase_core::FirebaseCoreHostApiCodecSerializer::GetInstance()));
  // The codec without the extension is a separate object; using it by mistake would leave the
  // record types unknown.
  EXPECT_NE(&FirebaseCoreHostApi::GetCodec(), &flutter::StandardMessageCodec::GetInstance());
}

}  // namespace
