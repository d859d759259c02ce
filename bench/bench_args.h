// Command-line handling the benchmarks share: --help tells what a benchmark
// measures and how to call it, and arguments it does not take are refused, so
// a mistyped call never runs an empty benchmark that reports a passing ratio.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace uvo::bench {

struct BenchArgs {
  std::vector<std::string> operands;  // what the caller gave, when it is well-formed
  std::optional<int> exitStatus;      // set when the benchmark must stop: 0 after help, 2 on a usage error
};

// usage: the arguments after the name ("[MEGABYTES]"); about: what the benchmark measures.
inline BenchArgs ReadBenchArgs(int argc, char** argv, const char* usage, const char* about,
                               std::size_t maxOperands) {
  const char* name = argc > 0 ? argv[0] : "bench";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  const std::string call = std::string(name) + (*usage ? " " : "") + usage;
  BenchArgs args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: %s\n\n%s\n", call.c_str(), about);
      args.exitStatus = 0;
      return args;
    }
    args.operands.push_back(argv[i]);
  }
  const std::string* unexpected = args.operands.size() > maxOperands ? &args.operands[maxOperands]
                                  : !args.operands.empty() && args.operands[0].starts_with("-") ? &args.operands[0]
                                                                                                 : nullptr;
  if (unexpected) {
    std::fprintf(stderr, "%s: unexpected argument '%s'\nusage: %s\n", name, unexpected->c_str(), call.c_str());
    args.exitStatus = 2;
  }
  return args;
}

// The tree size a benchmark was given as its one operand: a whole number of
// megabytes from 1 to 100000, or fallback without one. nullopt after saying why not.
inline std::optional<std::uint64_t> ReadMegabytes(const BenchArgs& args, const char* name, std::uint64_t fallback) {
  if (args.operands.empty()) return fallback;
  const std::string& text = args.operands[0];
  char* end = nullptr;
  const std::uint64_t megabytes = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || megabytes == 0 || megabytes > 100000) {
    std::fprintf(stderr, "%s: MEGABYTES is a whole number from 1 to 100000, not '%s'\n", name, text.c_str());
    return std::nullopt;
  }
  return megabytes;
}

}  // namespace uvo::bench
