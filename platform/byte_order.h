// Little-endian fields of fixed-size binary records, read and written byte by byte
// (never by casting a struct), so the layout is the same on every machine.
//
//   GetLe16/32/64(p)         the unsigned value stored at p[0..n-1], low byte first
//   GetLeI16/I32/I64(p)      the same bytes read as a two's-complement signed value
//   PutLe16/32/64(p, v)      stores v at p[0..n-1], low byte first
//   PutLeI16/I32/I64(p, v)   stores a signed value as its two's-complement bytes
//   AppendLe16/32/64(v, x)   appends x to a byte vector, low byte first
//
// Each also takes a byte span and an offset into it: GetLe32(bytes, 8) reads bytes[8..11].
// The span forms check the range in debug builds; the caller keeps it within the span.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace tarvix {

namespace byte_order_detail {

template <typename T>
constexpr T Get(const uint8_t* p) {
  using U = std::make_unsigned_t<T>;
  U v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | static_cast<U>(static_cast<U>(p[i]) << (8 * i)));
  return static_cast<T>(v);
}

template <typename T>
constexpr void Put(uint8_t* p, T value) {
  using U = std::make_unsigned_t<T>;
  const U v = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <typename T>
void Append(std::vector<uint8_t>& out, T value) {
  uint8_t bytes[sizeof(T)];
  Put<T>(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace byte_order_detail

constexpr uint16_t GetLe16(const uint8_t* p) { return byte_order_detail::Get<uint16_t>(p); }
constexpr uint32_t GetLe32(const uint8_t* p) { return byte_order_detail::Get<uint32_t>(p); }
constexpr uint64_t GetLe64(const uint8_t* p) { return byte_order_detail::Get<uint64_t>(p); }
constexpr int16_t GetLeI16(const uint8_t* p) { return byte_order_detail::Get<int16_t>(p); }
constexpr int32_t GetLeI32(const uint8_t* p) { return byte_order_detail::Get<int32_t>(p); }
constexpr int64_t GetLeI64(const uint8_t* p) { return byte_order_detail::Get<int64_t>(p); }

constexpr void PutLe16(uint8_t* p, uint16_t v) { byte_order_detail::Put<uint16_t>(p, v); }
constexpr void PutLe32(uint8_t* p, uint32_t v) { byte_order_detail::Put<uint32_t>(p, v); }
constexpr void PutLe64(uint8_t* p, uint64_t v) { byte_order_detail::Put<uint64_t>(p, v); }
constexpr void PutLeI16(uint8_t* p, int16_t v) { byte_order_detail::Put<int16_t>(p, v); }
constexpr void PutLeI32(uint8_t* p, int32_t v) { byte_order_detail::Put<int32_t>(p, v); }
constexpr void PutLeI64(uint8_t* p, int64_t v) { byte_order_detail::Put<int64_t>(p, v); }

inline void AppendLe16(std::vector<uint8_t>& out, uint16_t v) { byte_order_detail::Append<uint16_t>(out, v); }
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) { byte_order_detail::Append<uint32_t>(out, v); }
inline void AppendLe64(std::vector<uint8_t>& out, uint64_t v) { byte_order_detail::Append<uint64_t>(out, v); }

// Span forms: the field starts at offset `at` of the span.
inline uint16_t GetLe16(std::span<const uint8_t> b, size_t at) {
  assert(at + 2 <= b.size());
  return GetLe16(b.data() + at);
}
inline uint32_t GetLe32(std::span<const uint8_t> b, size_t at) {
  assert(at + 4 <= b.size());
  return GetLe32(b.data() + at);
}
inline uint64_t GetLe64(std::span<const uint8_t> b, size_t at) {
  assert(at + 8 <= b.size());
  return GetLe64(b.data() + at);
}
inline int16_t GetLeI16(std::span<const uint8_t> b, size_t at) {
  assert(at + 2 <= b.size());
  return GetLeI16(b.data() + at);
}
inline int32_t GetLeI32(std::span<const uint8_t> b, size_t at) {
  assert(at + 4 <= b.size());
  return GetLeI32(b.data() + at);
}
inline int64_t GetLeI64(std::span<const uint8_t> b, size_t at) {
  assert(at + 8 <= b.size());
  return GetLeI64(b.data() + at);
}
inline void PutLe16(std::span<uint8_t> b, size_t at, uint16_t v) {
  assert(at + 2 <= b.size());
  PutLe16(b.data() + at, v);
}
inline void PutLe32(std::span<uint8_t> b, size_t at, uint32_t v) {
  assert(at + 4 <= b.size());
  PutLe32(b.data() + at, v);
}
inline void PutLe64(std::span<uint8_t> b, size_t at, uint64_t v) {
  assert(at + 8 <= b.size());
  PutLe64(b.data() + at, v);
}
inline void PutLeI16(std::span<uint8_t> b, size_t at, int16_t v) {
  assert(at + 2 <= b.size());
  PutLeI16(b.data() + at, v);
}
inline void PutLeI32(std::span<uint8_t> b, size_t at, int32_t v) {
  assert(at + 4 <= b.size());
  PutLeI32(b.data() + at, v);
}
inline void PutLeI64(std::span<uint8_t> b, size_t at, int64_t v) {
  assert(at + 8 <= b.size());
  PutLeI64(b.data() + at, v);
}

}  // namespace tarvix
