// The words every program of the project reads the same way on its
// command line: -h or --help for the usage and --version for the version,
// each answered wherever it stands among the options (the first of them
// given), and the one line that names an option the program does not know.
#pragma once

#include <string>

enum class AskedFor { nothing, help, version };

// True when `word` is -h, --help or --version; `asked` keeps the first of
// them given.
bool take_asked_for(const std::string& word, AskedFor& asked);

// "WORD: unknown option (see PROGRAM --help)".
std::string unknown_option_line(const std::string& program, const std::string& word);
