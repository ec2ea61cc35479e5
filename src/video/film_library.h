// The libraries' own words for a failure: what they logged is kept rather
// than printed, and given with the failed call's error in one line.
#pragma once

#include <string>

// Keeps what the libraries log from here on, and forgets what they logged.
void keep_library_errors();

// The words for the library's error `code`, with the last error logged
// since, which is then forgotten.
std::string library_words(int code);

// Forgets the last error logged.
void forget_library_error();
