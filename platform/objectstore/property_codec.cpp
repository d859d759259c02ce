/*
 * Converts a record's properties to bytes and back, and builds keys whose plain byte order is the
 * reading order of records. The stored form is a 2-byte count, then for each property its 4-byte
 * tag and a value. EncodeProperties takes the width from the value held and DecodeProperties from
 * the tag, so PropertyMatchesTag must hold for what is encoded, and the two must change together.
 * Stored numbers are little-endian; key numbers are big-endian, because keys are compared from the
 * first byte on.
 */
#include "platform/objectstore/property_codec.h"

#include <bit>
#include <cstring>

#include "platform/kernel/device_paths.h"

namespace ce::host {
namespace {

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The high byte goes first, so comparing bytes compares numbers: 0x0102 gives 01 02, where PutLe
// gives 02 01.
void PutBe(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads little-endian numbers from a byte span, remembering whether it ran short.
struct Reader {
  std::span<const std::uint8_t> bytes;
  // Never passes the end of bytes, which keeps the subtractions below from wrapping.
  std::size_t pos = 0;
  // Once false it stays false, so callers can read several values and check once.
  bool ok = true;

  std::uint64_t Le(int n) {
    if (bytes.size() - pos < static_cast<std::size_t>(n)) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    // The byte is widened before the shift, since shifting a plain int by 32 or more is undefined.
    for (int i = 0; i < n; ++i) v |= std::uint64_t{bytes[pos + i]} << (8 * i);
    pos += n;
    return v;
  }
  // Returns a view into the caller's bytes, not a copy. If too few are left it gives an empty view
  // and does not move on.
  std::span<const std::uint8_t> Take(std::uint64_t n) {
    if (bytes.size() - pos < n) {
      ok = false;
      return {};
    }
    auto part = bytes.subspan(pos, n);
    pos += n;
    return part;
  }
};

}  // namespace

// The held type must be exactly the tag's type, with no conversion; a tag type not listed never
// matches.
bool PropertyMatchesTag(const CEPROPVAL& prop) {
  switch (TagType(prop.propid)) {
    case CEVT_I2: return std::holds_alternative<std::int16_t>(prop.val);
    case CEVT_UI2: return std::holds_alternative<std::uint16_t>(prop.val);
    case CEVT_I4: return std::holds_alternative<std::int32_t>(prop.val);
    case CEVT_UI4: return std::holds_alternative<std::uint32_t>(prop.val);
    case CEVT_BOOL: return std::holds_alternative<bool>(prop.val);
    case CEVT_R8: return std::holds_alternative<double>(prop.val);
    case CEVT_FILETIME: return std::holds_alternative<FileTime>(prop.val);
    case CEVT_LPWSTR: return std::holds_alternative<std::u16string>(prop.val);
    case CEVT_BLOB: return std::holds_alternative<std::vector<std::uint8_t>>(prop.val);
    default: return false;
  }
}

std::vector<std::uint8_t> EncodeProperties(std::span<const CEPROPVAL> props) {
  std::vector<std::uint8_t> out;
  PutLe(out, props.size(), 2);
  for (const CEPROPVAL& p : props) {
    // Only the tag and the value are stored; the other fields of a property do not survive a round
    // trip.
    PutLe(out, p.propid, 4);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool>) {
            PutLe(out, v ? 1 : 0, 2);
          } else if constexpr (std::is_same_v<T, double>) {
            PutLe(out, std::bit_cast<std::uint64_t>(v), 8);
          } else if constexpr (std::is_same_v<T, FileTime>) {
            PutLe(out, v.Ticks(), 8);
          } else if constexpr (std::is_same_v<T, std::u16string>) {
            // The length counts 16-bit units, not bytes, and makes NULs inside the string safe to
            // store.
            PutLe(out, v.size(), 4);
            for (char16_t c : v) PutLe(out, c, 2);
          } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            PutLe(out, v.size(), 4);
            out.insert(out.end(), v.begin(), v.end());
          } else {
            PutLe(out, static_cast<std::make_unsigned_t<T>>(v), sizeof(T));
          }
        },
        p.val);
  }
  return out;
}

// On false, props may hold the part decoded so far and should not be used.
bool DecodeProperties(std::span<const std::uint8_t> bytes, std::vector<CEPROPVAL>* props) {
  Reader r{bytes};
  const std::size_t count = r.Le(2);
  props->clear();
  // The count comes from the data, so it is capped by what fits: a property takes at least 6
  // bytes, a tag and a 2-byte value. Ten bytes claiming 65535 properties reserve room for one.
  props->reserve(std::min<std::size_t>(count, bytes.size() / 6));
  for (std::size_t i = 0; i < count && r.ok; ++i) {
    CEPROPVAL p;
    p.propid = static_cast<std::uint32_t>(r.Le(4));
    switch (TagType(p.propid)) {
      case CEVT_I2: p.val = static_cast<std::int16_t>(r.Le(2)); break;
      case CEVT_UI2: p.val = static_cast<std::uint16_t>(r.Le(2)); break;
      case CEVT_I4: p.val = static_cast<std::int32_t>(r.Le(4)); break;
      case CEVT_UI4: p.val = static_cast<std::uint32_t>(r.Le(4)); break;
      case CEVT_BOOL: p.val = r.Le(2) != 0; break;
      case CEVT_R8: p.val = std::bit_cast<double>(r.Le(8)); break;
      case CEVT_FILETIME: p.val = FileTime::FromTicks(r.Le(8)); break;
      case CEVT_LPWSTR: {
        const std::uint64_t n = r.Le(4);
        auto data = r.Take(n * 2);
        std::u16string s(data.size() / 2, u'\0');
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
        p.val = std::move(s);
        break;
      }
      case CEVT_BLOB: {
        auto data = r.Take(r.Le(4));
        p.val = std::vector<std::uint8_t>(data.begin(), data.end());
        break;
      }
      // Without a known type the value's length is unknown too, so the rest cannot be read.
      default: return false;
    }
    props->push_back(std::move(p));
  }
  // Leftover bytes count as damage, just like missing ones.
  return r.ok && r.pos == bytes.size();
}

// The key is a marker byte, the value and the identifier; without a sort order it is the
// identifier alone. For an unsigned 7 and identifier 5 it is 01 00000007 00000005, or 01 FFFFFFF8
// 00000005 when descending.
std::vector<std::uint8_t> SortKey(const SORTORDERSPEC* sort, std::span<const CEPROPVAL> props, CEOID oid) {
  std::vector<std::uint8_t> key;
  if (sort != nullptr) {
    const CEPROPVAL* found = nullptr;
    for (const CEPROPVAL& p : props) {
      // The whole tag must match, so a property with the same number but another type counts as
      // missing.
      if (p.propid == sort->propid && PropertyMatchesTag(p)) {
        found = &p;
        break;
      }
    }
    if (found == nullptr) {
      // Present values get marker 1, so 0 puts missing ones before them and 2 after.
      key.push_back((sort->dwFlags & CEDB_SORT_UNKNOWNFIRST) ? 0x00 : 0x02);
    } else {
      key.push_back(0x01);
      const std::size_t start = key.size();
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
              key.push_back(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, double>) {
              // IEEE doubles order as integers once the sign is folded in.
              std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
              // Negative values are inverted, as a larger magnitude must sort lower: -1.0 starts
              // with 400F, 1.0 with BFF0.
              bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
              PutBe(key, bits, 8);
            } else if constexpr (std::is_same_v<T, FileTime>) {
              PutBe(key, v.Ticks(), 8);
            } else if constexpr (std::is_same_v<T, std::u16string>) {
              // Up to the first NUL, as the device reads a string; 0000 ends it
              // so that a prefix sorts first.
              for (char16_t c : v) {
                if (c == 0) break;
                PutBe(key, (sort->dwFlags & CEDB_SORT_CASEINSENSITIVE) ? FoldCase(c) : c, 2);
              }
              PutBe(key, 0, 2);
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
              // With the length in front, a shorter blob sorts before any longer one, whatever the
              // bytes.
              PutBe(key, v.size(), 4);
              key.insert(key.end(), v.begin(), v.end());
            } else if constexpr (std::is_signed_v<T>) {
              using U = std::make_unsigned_t<T>;
              // Flipping the sign bit puts negatives first: for 32 bits, -5 becomes 7FFFFFFB, 0
              // becomes 80000000 and 5 becomes 80000005.
              PutBe(key, static_cast<U>(static_cast<U>(v) ^ (U{1} << (8 * sizeof(T) - 1))), sizeof(T));
            } else {
              PutBe(key, v, sizeof(T));
            }
          },
          found->val);
      if (sort->dwFlags & CEDB_SORT_DESCENDING) {
        // Starts after the marker, so descending order does not move missing values.
        for (std::size_t i = start; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
      }
    }
  }
  // Appended after the inversion, so ties keep ascending identifiers in both directions.
  PutBe(key, oid, 4);
  return key;
}

}  // namespace ce::host
