/*
 * Turns the argument list into a decision for the caller. A single pass reads options from the
 * front, and each round stores a path, ends the scan, or returns early with the usage text as
 * output. The default path is applied only after the scan, so a parsed result carries a non-empty
 * path.
 */
#include "internal/services/env/command_line.h"

namespace cubbyhold::services::env {

namespace {

CommandLine Failed(std::string_view program, const std::string& complaint) {
  return CommandLine{CommandLine::Outcome::kFailed, {}, complaint + "\n" + Usage(program)};
}

}  // namespace

std::string Usage(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n  -config string\n    \tPath to .env config file\n";
}

CommandLine ParseCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string config;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Failed(program, "bad flag syntax: " + std::string(arg));
    }

    std::string_view value;
    bool has_value = false;
    // Only the first "=" splits, so "-config=a=b" gives the name "config" and the value "a=b".
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }

    if (name != "config") {
      if (name == "h" || name == "help") {
        return CommandLine{CommandLine::Outcome::kHelp, {}, Usage(program)};
      }
      return Failed(program, "flag provided but not defined: -" + std::string(name));
    }
    if (!has_value) {
      // The next argument is the value whatever it looks like, as "-config -x" takes "-x".
      if (i + 1 >= args.size()) return Failed(program, "flag needs an argument: -config");
      value = args[++i];
    }
    config = std::string(value);
  }
  // A repeated option overwrites the earlier one, so the last wins. An explicitly empty value, as
  // in "-config=", also ends up with the default.
  if (config.empty()) config = kDefaultConfigPath;
  return CommandLine{CommandLine::Outcome::kParsed, std::move(config), {}};
}

}  // namespace cubbyhold::services::env
