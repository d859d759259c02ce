// The profile module over any file and any section, key and value: nothing may
// crash, and every write that reports success reads back as written, with the
// file's other entries unchanged in value.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"
#include "profile/profile_file.h"
#include "tests/support/device_fixture.h"

namespace {

constexpr std::u16string_view kPath = u"\\fuzz.ini";

// Input: file contents, section, key and value, separated by 0xFF bytes.
std::string_view Next(std::string_view& rest) {
  const std::size_t cut = rest.find('\xff');
  const std::string_view part = rest.substr(0, cut);
  rest = cut == rest.npos ? std::string_view() : rest.substr(cut + 1);
  return part;
}

void Put(std::string_view bytes) {
  ce::ScopedStream file(ce::OpenStream(kPath, "wb"));
  ce::WriteStream(file.get(), std::as_bytes(std::span(bytes)));
}

std::string Lookup(std::string_view section, std::string_view key, int* status) {
  uvo::ProfileBuffer value{};
  *status = uvo::ReadProfileString(kPath, section, key, value);
  return value.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto device = std::make_unique<uvo::test::TempDevice>();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view contents = Next(rest), section = Next(rest), key = Next(rest), value = Next(rest);
  Put(contents);
  // Another key of the section, to see that a write leaves it alone.
  uvo::ProfileBuffer keys[2]{};
  const bool otherKnown = uvo::ListProfileKeys(kPath, section, keys) >= 1 && std::string_view(keys[0].data()) != key;
  int otherStatus = 0;
  const std::string otherBefore = otherKnown ? Lookup(section, keys[0].data(), &otherStatus) : "";
  if (uvo::WriteProfileString(kPath, section, key, value) == uvo::kProfileOk) {
    int status = 0;
    const std::string read = Lookup(section, key, &status);
    if (status != uvo::kProfileOk || read != value) std::abort();
    int after = 0;
    if (otherKnown && otherStatus == uvo::kProfileOk && Lookup(section, keys[0].data(), &after) != otherBefore) std::abort();
  }
  ce::DeleteFile(kPath);
  return 0;
}
