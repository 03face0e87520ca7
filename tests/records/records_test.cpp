// Both record layouts byte for byte, and the record-file steps on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/data_files.h"
#include "harness/files.h"
#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using mvtest::read_file;
using mvtest::TempDir;
using mvtest::write_file;

// Takes ints because a value such as 0xFF does not fit a signed char and would be refused inside a
// braced list of char. The cast keeps the low eight bits, and zero bytes count like others.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// The length is passed explicitly, so NUL bytes inside a record stay in the string and take part
// in the comparison.
std::string as_string(const uint8_t* data, size_t n) {
  return std::string(reinterpret_cast<const char*>(data), n);
}

// The larger numbers have bytes that differ from each other, so a swapped byte order shows: 258 is
// 0x0102 and is stored as 02 01, 70000 is 0x00011170 and is stored as 70 11 01 00.
UserRecord sample_user() {
  UserRecord u;
  u.user_name = "John Smith";  // shorter than the field: padded on encoding
  u.expert_mode = -1;
  u.files_uploaded = 3;
  u.bytes_uploaded = 0x01020304;
  u.active_files = -2;
  u.active_bytes = -1000;
  u.files_downloaded = 258;
  u.bytes_downloaded = 70000;
  u.reserved.fill(' ');
  u.deleted = -1;
  return u;
}

// The widths add up without gaps: 30 + 2 + 2 + 4 + 2 + 4 + 2 + 4 + 12 + 2 = 64. Numbers are
// little-endian two's complement, so -1000 (0xFFFFFC18) is written as 18 FC FF FF.
TEST(UserRecordLayout, EveryFieldAtItsOffset) {
  std::string expected = "John Smith" + std::string(20, ' ') +  // 0 user_name
                         bytes({0xFF, 0xFF}) +                  // 30 expert_mode -1
                         bytes({0x03, 0x00}) +                  // 32 files_uploaded
                         bytes({0x04, 0x03, 0x02, 0x01}) +      // 34 bytes_uploaded
                         bytes({0xFE, 0xFF}) +                  // 38 active_files -2
                         bytes({0x18, 0xFC, 0xFF, 0xFF}) +      // 40 active_bytes -1000
                         bytes({0x02, 0x01}) +                  // 44 files_downloaded 258
                         bytes({0x70, 0x11, 0x01, 0x00}) +      // 46 bytes_downloaded 70000
                         std::string(12, ' ') +                 // 50 reserved
                         bytes({0xFF, 0xFF});                   // 62 deleted
  // Checks the hand-written table first, so that a miscounted blank in it is not mistaken for an
  // encoder error.
  ASSERT_EQ(expected.size(), 64u);
  UserBytes b = encode_user_record(sample_user());
  EXPECT_EQ(as_string(b.data(), b.size()), expected);

  // Decoding keeps the padding: the name comes back 30 characters wide, not as the 10 that were
  // set, so later comparisons need padded names.
  UserRecord back = decode_user_record(b.data());
  EXPECT_EQ(back.user_name, pad_to("John Smith", 30));
  EXPECT_EQ(back.active_bytes, -1000);
  EXPECT_EQ(back.files_downloaded, 258);
  EXPECT_EQ(back.deleted, -1);
}

// The name is cut after 30 characters, the last being the blank behind "On". Bytes 30 to 49 are
// the seven number fields (2+2+4+2+4+2+4 = 20) and must be zero.
TEST(UserRecordLayout, NewCallerRecordIsZeroedWithBlankReserve) {
  UserBytes b = encode_user_record(new_user_record("A Very Long Name That Goes On Beyond Thirty"));
  EXPECT_EQ(as_string(b.data(), 30), "A Very Long Name That Goes On ");
  EXPECT_EQ(as_string(b.data() + 30, 20), std::string(20, '\0'));
  EXPECT_EQ(as_string(b.data() + 50, 12), std::string(12, ' '));
  EXPECT_EQ(as_string(b.data() + 62, 2), std::string(2, '\0'));
}

// The test sets no reserved bytes, so the 74 NULs at 178 are what a fresh FileRecord brings; the
// user record's reserve is blanks instead. 123456 is 0x0001E240, stored as 40 E2 01 00.
TEST(FileRecordLayout, EveryFieldAtItsOffset) {
  FileRecord f;
  f.from_name = "Mary Jones";
  f.to_name = "Sysop";
  f.file_name = "README.TXT";
  f.stored_as = "12.MVN";
  f.file_size = 123456;
  f.date_uploaded = "01-31-1995";
  f.description_line1 = "Line one";
  f.description_line2 = "Line two of a description that is longer than forty";
  f.informed = 3;
  f.downloaded = -1;
  std::string expected = "Mary Jones" + std::string(20, ' ') +         // 0 from_name
                         "Sysop" + std::string(25, ' ') +              // 30 to_name
                         "README.TXT  " +                              // 60 file_name
                         "12.MVN      " +                              // 72 stored_as
                         bytes({0x40, 0xE2, 0x01, 0x00}) +             // 84 file_size
                         "01-31-1995" +                                // 88 date_uploaded
                         "Line one" + std::string(32, ' ') +           // 98 description_line1
                         "Line two of a description that is longer" +  // 138 cut to 40
                         std::string(74, '\0') +                       // 178 reserved
                         bytes({0x03, 0x00}) +                         // 252 informed
                         bytes({0xFF, 0xFF});                          // 254 downloaded
  ASSERT_EQ(expected.size(), 256u);
  FileBytes b = encode_file_record(f);
  EXPECT_EQ(as_string(b.data(), b.size()), expected);

  FileRecord back = decode_file_record(b.data());
  EXPECT_EQ(back.stored_as, "12.MVN      ");
  EXPECT_EQ(back.file_size, 123456);
  EXPECT_EQ(back.informed, 3);
  EXPECT_EQ(back.downloaded, -1);
}

// Text fields may hold NULs and high bytes, and nothing may be trimmed or normalised on the way.
// As 37 is odd, i * 37 modulo 256 takes each byte value once over the 256 bytes of a file record;
// the seeds shift which value lands on which offset.
TEST(RecordLayouts, ArbitraryBytesDecodeAndEncodeBackUnchanged) {
  for (int seed : {0, 0x55, 0xFF}) {
    FileBytes fb;
    UserBytes ub;
    for (size_t i = 0; i < fb.size(); ++i) fb[i] = static_cast<uint8_t>(i * 37 + seed);
    for (size_t i = 0; i < ub.size(); ++i) ub[i] = static_cast<uint8_t>(i * 91 + seed);
    EXPECT_EQ(encode_file_record(decode_file_record(fb.data())), fb) << seed;
    EXPECT_EQ(encode_user_record(decode_user_record(ub.data())), ub) << seed;
  }
}

// The field readers take one value straight from the raw bytes, so their offsets must match those
// of the full decoder. The patterns give neighbouring bytes different values, so a reader that is
// off by one byte is noticed.
TEST(RecordLayouts, FieldReadersAgreeWithTheDecodedRecord) {
  FileBytes fb;
  UserBytes ub;
  for (size_t i = 0; i < fb.size(); ++i) fb[i] = static_cast<uint8_t>(i * 53 + 0x81);
  for (size_t i = 0; i < ub.size(); ++i) ub[i] = static_cast<uint8_t>(i * 29 + 0x83);
  const FileRecord f = decode_file_record(fb.data());
  EXPECT_EQ(file_record_from_name(fb.data()), f.from_name);
  EXPECT_EQ(file_record_stored_as(fb.data()), f.stored_as);
  EXPECT_EQ(file_record_date_uploaded(fb.data()), f.date_uploaded);
  EXPECT_EQ(file_record_file_size(fb.data()), f.file_size);
  // Bytes 252 and 253 hold AD E2 here, which is -7507 as a 16-bit number. The cast compares that
  // raw number, so an unusual value has to pass through the state unchanged.
  EXPECT_EQ(static_cast<int16_t>(file_record_state(fb.data()).informed), f.informed);
  EXPECT_EQ(file_record_state(fb.data()).downloaded, f.downloaded);
  const UserRecord u = decode_user_record(ub.data());
  EXPECT_EQ(user_record_name(ub.data()), u.user_name);
  EXPECT_EQ(user_record_deleted(ub.data()), u.deleted);

  // Works on a copy, so the whole record can be compared afterwards. Finishing as expired has to
  // store -1 in downloaded and 3 in informed and leave the other 252 bytes alone.
  FileBytes changed = fb;
  set_file_record_state(changed.data(), FileState::finished(Informed::expired));
  FileRecord expected = f;
  expected.downloaded = -1;
  expected.informed = 3;
  EXPECT_EQ(changed, encode_file_record(expected)) << "only the state pair moves";
}

TEST(RecordLayouts, FreshRecordsHoldTextsOfTheFieldWidths) {
  // A decoded record and a fresh one compare equal field by field only when
  // the fresh texts are as wide as their fields.
  const UserRecord u;
  const UserRecord u_back = decode_user_record(encode_user_record(u).data());
  // Walks the layout table through its member pointers, so a text field added there is checked
  // without a change here. The kind is tested first because only text entries are read through
  // field.text.
  for (const auto& field : user_layout)
    if (field.kind == FieldKind::text) {
      EXPECT_EQ(u.*field.text, u_back.*field.text) << field.name;
    }
  const FileRecord f;
  const FileRecord f_back = decode_file_record(encode_file_record(f).data());
  for (const auto& field : file_layout)
    if (field.kind == FieldKind::text) {
      EXPECT_EQ(f.*field.text, f_back.*field.text) << field.name;
    }
}

// 130 bytes are two records of 64 and a tail of 2. Records are numbered from 1, so record 3 starts
// at (3 - 1) * 64 = 128, covers the tail and ends the file at 192.
TEST(RecordFile, OddLengthFileCountsWholeRecordsAndAppendOverwritesTheTail) {
  TempDir dir;
  std::string path = dir / "MVUsers.Dat";
  std::string old_bytes;
  for (int i = 0; i < 130; ++i) old_bytes.push_back(static_cast<char>('a' + i % 26));
  write_file(path, old_bytes);

  RecordFile file;
  ASSERT_TRUE(record_open(file, path, user_record_size));
  EXPECT_EQ(record_count(file), 2);
  ASSERT_TRUE(write_user_record(file, record_count(file) + 1, new_user_record("Third")));
  EXPECT_EQ(record_count(file), 3);
  record_close(file);

  std::string now = read_file(path);
  ASSERT_EQ(now.size(), 192u);
  EXPECT_EQ(now.substr(0, 128), old_bytes.substr(0, 128));
  EXPECT_EQ(now.substr(128, 30), pad_to("Third", 30));
}

TEST(RecordFile, ReadBeyondTheEndLeavesTheBufferAsItWas) {
  TempDir dir;
  std::string path = dir / "MVFiles.Dat";
  write_file(path, std::string(256 + 100, 'x'));  // one record and a partial one
  RecordFile file;
  ASSERT_TRUE(record_open(file, path, file_record_size));
  uint8_t buffer[256];
  // The fill differs from the 'x' in the file, so even a few bytes copied from the partial record
  // would be seen.
  std::fill(std::begin(buffer), std::end(buffer), 0xAB);
  // Record 2 is the partial one, 3 lies wholly past the end, and 0 and -1 come before the first
  // record.
  for (int32_t n : {2, 3, 0, -1}) {
    EXPECT_FALSE(record_read(file, n, buffer)) << n;
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](uint8_t c) {
      return c == 0xAB;
    })) << n;
  }
  // The refused reads must not spoil the open file: record 1 still reads in full, up to its last
  // byte.
  EXPECT_TRUE(record_read(file, 1, buffer));
  EXPECT_EQ(buffer[255], 'x');
  EXPECT_FALSE(read_file_record(file, 2).ok());
}

// A new file has no header, so zero records means zero bytes.
TEST(RecordFile, MissingFileIsCreatedEmpty) {
  TempDir dir;
  std::string path = dir / "MVFiles.Dat";
  RecordFile file;
  ASSERT_TRUE(record_open(file, path, file_record_size));
  EXPECT_EQ(record_count(file), 0);
  record_close(file);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(RecordFile, BlockReadsStopAtTheLastWholeRecord) {
  TempDir dir;
  std::string path = dir / "MVUsers.Dat";
  std::string data;
  for (int i = 0; i < 5; ++i) data += std::string(64, static_cast<char>('0' + i));
  write_file(path, data + "partial");
  RecordFile file;
  ASSERT_TRUE(record_open(file, path, user_record_size));
  std::vector<uint8_t> block(64 * 10);
  // Ten are asked for from record 2, but only records 2 to 5 are whole, so 4 come back. Record n
  // is filled with the digit n - 1, hence '1' first and '4' in the fourth slot.
  EXPECT_EQ(*record_read_many(file, 2, 10, block.data()), 4);
  EXPECT_EQ(block[0], '1');
  EXPECT_EQ(block[64 * 3], '4');
  // Starting just past the last whole record is a successful read of nothing, unlike record_read,
  // which returns false there.
  EXPECT_EQ(*record_read_many(file, 6, 10, block.data()), 0);

  std::vector<uint8_t> two(128, 'z');
  // Record 6 starts at 320, where the 7 stray bytes lie, so the write replaces them and the count
  // goes from 5 to 7.
  ASSERT_TRUE(record_write_many(file, 6, 2, two.data()));
  EXPECT_EQ(record_count(file), 7);
  EXPECT_EQ(read_file(path).substr(0, 320), data);
}

// The state pair's readings, each the test its readers make, and the name
// comparisons that differ by command: raw values other than the named ones
// (a sysop's hand in MVEdit) fall on the side the programs put them.
TEST(FileState, ReadingsOfThePairAndTheNameMatches) {
  struct Case {
    int16_t downloaded, informed;
    bool waiting, to_tell, closed;
  };
  // The readings are not exclusive: {1, 0} is both waiting and to tell. In these cases a file
  // waits unless downloaded is exactly -1, and it is closed only when both values are -1.
  const Case cases[] = {
      {0, 0, true, false, false},  {-1, 1, false, true, false},  {-1, 2, false, true, false},
      {-1, 3, false, true, false}, {-1, -1, false, false, true}, {0, -1, true, false, false},
      {1, 0, true, true, false},   {-1, 7, false, true, false},  {2, -1, true, false, false},
  };
  for (const Case& c : cases) {
    FileRecord r;
    r.downloaded = c.downloaded;
    r.informed = c.informed;
    const FileBytes b = encode_file_record(r);
    const FileState state = file_record_state(b.data());
    // The state taken from the raw bytes and the one taken from the decoded record must be the
    // same.
    EXPECT_EQ(state, file_state(r));
    EXPECT_EQ(state.waiting(), c.waiting) << c.downloaded << "," << c.informed;
    EXPECT_EQ(state.to_tell(), c.to_tell) << c.downloaded << "," << c.informed;
    EXPECT_EQ(state.closed(), c.closed) << c.downloaded << "," << c.informed;
  }

  FileRecord r;
  // Names are compared at field width, so both sides are padded to 30.
  r.to_name = pad_to("MARY jones", 30);
  r.from_name = pad_to("John Smith", 30);
  const std::string mary = pad_to("Mary Jones", 30);
  EXPECT_TRUE(waiting_for(r, mary, NameMatch::any_case));
  EXPECT_FALSE(waiting_for(r, mary, NameMatch::exact));
  EXPECT_TRUE(waiting_for(r, pad_to("MARY jones", 30), NameMatch::exact));
  EXPECT_TRUE(waiting_from(r, pad_to("JOHN SMITH", 30), NameMatch::any_case));
  // Once finished, the file waits for nobody: the sender's name below matches exactly, yet the
  // answer is false because of the state.
  set_file_state(r, FileState::finished(Informed::downloaded));
  EXPECT_FALSE(waiting_for(r, mary, NameMatch::any_case));
  EXPECT_FALSE(waiting_from(r, pad_to("John Smith", 30), NameMatch::exact));
  EXPECT_EQ(r.informed, 1);
  EXPECT_EQ(r.downloaded, -1);
}

}  // namespace
}  // namespace mv
