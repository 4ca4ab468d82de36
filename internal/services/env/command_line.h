#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cubbyhold::services::env {

// The path used when the command line names no configuration file.
inline constexpr const char* kDefaultConfigPath = "../../.env";

// What parsing the command line decided. The parser itself never prints or exits, so its
// outcome can be checked; Init prints the output and ends the process when told to.
struct CommandLine {
  enum class Outcome {
    kParsed,  // go on with config
    kHelp,    // usage asked for: print output, exit 0
    kFailed,  // bad option: print output, exit 2
  };
  Outcome outcome = Outcome::kParsed;
  std::string config;  // the configuration file's path, the default already applied
  std::string output;  // text for standard error (complaint and usage), empty when parsed
};

// The usage text of the one option, as printed for -h and after a complaint.
std::string Usage(std::string_view program);

// Parses the arguments after the program name: the option
// "config" given as -config PATH, -config=PATH, or the same with two dashes; -h, -help, --h
// and --help ask for usage. Parsing stops at the first argument that is not an option (a lone
// "-" counts as one) or after "--"; what follows is ignored.
CommandLine ParseCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace cubbyhold::services::env
