// Command-line handling the benchmarks share: --help tells what a benchmark
// measures and how to call it, and arguments it does not take are refused, so
// a mistyped call never runs an empty benchmark that reports a passing ratio.
#pragma once

#include <cstdio>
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

}  // namespace uvo::bench
