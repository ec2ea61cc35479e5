/*
 * Compares a word exactly with the help and version options, and words the refusal of an unknown
 * one.
 */
#include "facts/command_words.h"

bool take_asked_for(const std::string& word, AskedFor& asked) {
  AskedFor said = AskedFor::nothing;
  if (word == "-h" || word == "--help") {
    said = AskedFor::help;
  } else if (word == "--version") {
    said = AskedFor::version;
  } else {
    return false;
  }
  // A later request still returns true but leaves the first in place.
  if (asked == AskedFor::nothing) asked = said;
  return true;
}

std::string unknown_option_line(const std::string& program, const std::string& word) {
  return word + ": unknown option (see " + program + " --help)";
}
