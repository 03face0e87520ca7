// Record layouts as tables. Each fixed-length record has one table, in file
// order, of its fields: name, offset, width, kind, and the member of the
// decoded struct that holds it. The codec, the single-field readers and the
// editor's forms and merge all read that one table.
//
// Text is fixed-width, blank-filled, no terminator; integers are
// little-endian two's complement; reserved bytes are kept as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace mv {

enum class FieldKind : uint8_t { text, int16, int32, reserved };

// Where a field lies in the encoded record.
struct Field {
  std::string_view name;
  int offset;
  int width;
  FieldKind kind;
};

// A table entry: the field and the member of Record that holds it decoded.
template <typename Record>
struct FieldOf : Field {
  using Reserved = decltype(Record::reserved);

  std::string Record::*text = nullptr;
  int16_t Record::*int16 = nullptr;
  int32_t Record::*int32 = nullptr;
  Reserved Record::*reserved = nullptr;

  // Each constructor refuses (at compile time, for a constexpr table) a kind
  // or width that does not fit the member.
  constexpr FieldOf(std::string_view n, int o, int w, FieldKind k, std::string Record::*m)
      : Field{n, o, w, k}, text(m) {
    require(k == FieldKind::text);
  }
  constexpr FieldOf(std::string_view n, int o, int w, FieldKind k, int16_t Record::*m)
      : Field{n, o, w, k}, int16(m) {
    require(k == FieldKind::int16 && w == 2);
  }
  constexpr FieldOf(std::string_view n, int o, int w, FieldKind k, int32_t Record::*m)
      : Field{n, o, w, k}, int32(m) {
    require(k == FieldKind::int32 && w == 4);
  }
  constexpr FieldOf(std::string_view n, int o, int w, FieldKind k, Reserved Record::*m)
      : Field{n, o, w, k}, reserved(m) {
    require(k == FieldKind::reserved && static_cast<size_t>(w) == std::tuple_size_v<Reserved>);
  }

  constexpr bool holds(std::string Record::*m) const { return text == m; }
  constexpr bool holds(int16_t Record::*m) const { return int16 == m; }
  constexpr bool holds(int32_t Record::*m) const { return int32 == m; }

 private:
  static constexpr void require(bool ok) {
    if (!ok) throw "the field's kind or width does not fit its member";
  }
};

// True when the fields follow one another from byte 0 without gap or overlap
// and end at the record's size.
template <typename Record, size_t N>
constexpr bool layout_covers(const FieldOf<Record> (&layout)[N], int size) {
  int at = 0;
  for (const auto& f : layout) {
    if (f.offset != at || f.width < 1) return false;
    at += f.width;
  }
  return at == size;
}

// The field held by a member, found at compile time.
template <typename Record, size_t N, typename Member>
consteval Field layout_field(const FieldOf<Record> (&layout)[N], Member Record::*member) {
  for (const auto& f : layout)
    if (f.holds(member)) return f;
  throw "no field of the layout is held by this member";
}

// The table without its members, for code that works on encoded records only.
template <typename Record, size_t N>
constexpr std::array<Field, N> layout_fields(const FieldOf<Record> (&layout)[N]) {
  std::array<Field, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = layout[i];
  return out;
}

// The field's bytes as they stand (text and reserved fields).
inline std::string_view field_bytes(const uint8_t* record, const Field& f) {
  return {reinterpret_cast<const char*>(record) + f.offset, static_cast<size_t>(f.width)};
}

// An int16 field sign-extended, or an int32 field.
inline int32_t field_number(const uint8_t* record, const Field& f) {
  const uint8_t* p = record + f.offset;
  if (f.kind == FieldKind::int16)
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Stores the low bytes of value: the field's own two's-complement wrap-around.
inline void set_field_number(uint8_t* record, const Field& f, int64_t value) {
  auto u = static_cast<uint64_t>(value);
  for (int i = 0; i < f.width; ++i) record[f.offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Stores text cut to the field's width or filled with blanks to it.
inline void set_field_text(uint8_t* record, const Field& f, std::string_view text) {
  const size_t width = static_cast<size_t>(f.width);
  const size_t n = text.size() < width ? text.size() : width;
  std::memcpy(record + f.offset, text.data(), n);
  std::memset(record + f.offset + n, ' ', width - n);
}

// The codec, unrolled at compile time over the table: each field becomes the
// same straight-line code as if written out by hand.
template <const auto& layout, size_t I, typename Record>
void encode_field(const Record& r, uint8_t* out) {
  constexpr const auto& f = layout[I];
  if constexpr (f.kind == FieldKind::text)
    set_field_text(out, f, r.*f.text);
  else if constexpr (f.kind == FieldKind::int16)
    set_field_number(out, f, r.*f.int16);
  else if constexpr (f.kind == FieldKind::int32)
    set_field_number(out, f, r.*f.int32);
  else
    std::memcpy(out + f.offset, (r.*f.reserved).data(), static_cast<size_t>(f.width));
}

template <const auto& layout, size_t I, typename Record>
void decode_field(const uint8_t* in, Record& r) {
  constexpr const auto& f = layout[I];
  if constexpr (f.kind == FieldKind::text)
    (r.*f.text).assign(field_bytes(in, f));
  else if constexpr (f.kind == FieldKind::int16)
    r.*f.int16 = static_cast<int16_t>(field_number(in, f));
  else if constexpr (f.kind == FieldKind::int32)
    r.*f.int32 = field_number(in, f);
  else
    std::memcpy((r.*f.reserved).data(), in + f.offset, static_cast<size_t>(f.width));
}

template <const auto& layout, typename Record, size_t... I>
void encode_fields(const Record& r, uint8_t* out, std::index_sequence<I...>) {
  (encode_field<layout, I>(r, out), ...);
}

template <const auto& layout, typename Record, size_t... I>
void decode_fields(const uint8_t* in, Record& r, std::index_sequence<I...>) {
  (decode_field<layout, I>(in, r), ...);
}

template <const auto& layout, typename Record>
void encode_by_layout(const Record& r, uint8_t* out) {
  encode_fields<layout>(r, out, std::make_index_sequence<std::size(layout)>{});
}

template <const auto& layout, typename Record>
void decode_by_layout(const uint8_t* in, Record& r) {
  decode_fields<layout>(in, r, std::make_index_sequence<std::size(layout)>{});
}

}  // namespace mv
