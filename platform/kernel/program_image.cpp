/*
 * Works out where an ELF file's described content ends, by reading its headers through the
 * caller's callback and keeping the largest end offset met. The ELF header locates the program and
 * section header tables, and each entry of those may push the end further out. An unreadable
 * header or a wrapping offset ends the walk with nullopt. Segment and section contents are not
 * read, so the result is what the headers claim.
 */
#include "platform/kernel/program_image.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace ce {
namespace {

template <typename Record>
bool ReadRecord(const ProgramReadAt& readAt, std::uint64_t offset, Record* record) {
  std::array<std::byte, sizeof(Record)> bytes{};
  if (!readAt(offset, bytes)) return false;
  std::memcpy(record, bytes.data(), sizeof(Record));
  return true;
}

// offset + size, or nullopt when it wraps.
std::optional<std::uint64_t> End(std::uint64_t offset, std::uint64_t size) {
  // Compares with the room left, so the check itself cannot wrap: offset UINT64_MAX - 10 admits a
  // size of 10 but not 64.
  if (size > UINT64_MAX - offset) return std::nullopt;
  return offset + size;
}

}  // namespace

std::optional<std::uint64_t> ProgramImageSize(const ProgramReadAt& readAt) {
  Elf64_Ehdr header{};
  if (!ReadRecord(readAt, 0, &header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_ehsize != sizeof(Elf64_Ehdr) ||
      (header.e_phnum != 0 && header.e_phentsize != sizeof(Elf64_Phdr)) ||
      (header.e_shoff != 0 && header.e_shentsize != sizeof(Elf64_Shdr))) {
    return std::nullopt;
  }
  std::uint64_t size = sizeof(Elf64_Ehdr);
  auto extend = [&size](std::uint64_t offset, std::uint64_t bytes) {
    const std::optional<std::uint64_t> end = End(offset, bytes);
    if (end) size = std::max(size, *end);
    return end.has_value();
  };
  if (!extend(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr))) return std::nullopt;
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    // The whole table passed extend above, so no entry's offset can wrap here.
    if (!ReadRecord(readAt, header.e_phoff + i * sizeof(Elf64_Phdr), &segment) ||
        !extend(segment.p_offset, segment.p_filesz)) {
      return std::nullopt;
    }
  }
  if (header.e_shoff == 0) return size;
  // More sections than the header's field holds: the first section's size gives their number.
  std::uint64_t sections = header.e_shnum;
  if (sections == 0) {
    Elf64_Shdr first{};
    if (!ReadRecord(readAt, header.e_shoff, &first)) return std::nullopt;
    sections = first.sh_size;
  }
  // The count is checked before multiplying, as End would only see the wrapped product: 2^58
  // sections of 64 bytes would come out as 0.
  if (sections > UINT64_MAX / sizeof(Elf64_Shdr) || !extend(header.e_shoff, sections * sizeof(Elf64_Shdr))) {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < sections; ++i) {
    Elf64_Shdr section{};
    if (!ReadRecord(readAt, header.e_shoff + i * sizeof(Elf64_Shdr), &section)) return std::nullopt;
    // A SHT_NOBITS section such as .bss has a size in memory but takes no bytes in the file.
    if (section.sh_type != SHT_NOBITS && !extend(section.sh_offset, section.sh_size)) return std::nullopt;
  }
  return size;
}

}  // namespace ce
