// Reading uvo-device export's files back with independent parsers: the
// expectations a test states go as JSON to tools/uvo_device/export/
// check_exports.py, which reads vCards with Python's vobject and mbox files
// with Python's mailbox and email, and names every difference.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_command.h"

namespace uvo::test {

// A JSON string of UTF-8 text; a JSON list of such strings.
std::string JsonString(std::string_view utf8);
std::string JsonList(const std::vector<std::string>& utf8);

// Runs the check of kind "vcf" or "mbox" on file against the JSON list of
// expected items; status 0 when everything matched, else the differences.
CommandResult CheckExportedFile(const std::string& kind, const std::filesystem::path& file,
                                const std::string& expectedJson);

}  // namespace uvo::test
