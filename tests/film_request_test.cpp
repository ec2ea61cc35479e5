// The film options' grammar, which the film maker and the folder converter
// share, and the film maker's result: the values taken at their limits,
// the messages of those refused, the words written and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facts/film_request.h"

namespace {

// The wanted value 0 can stand for a refusal because 0 is itself outside the range of 1 to 1000,
// so no accepted rate is ever 0. Leading zeros are allowed ("0050" reads as 50), while a sign, a
// space or a fraction is refused.
TEST(FilmRequest, RatesFromOneToAThousand) {
  struct Case {
    const char* text;
    std::uint32_t want;  // 0: refused
  };
  const Case cases[] = {{"1", 1},    {"25", 25}, {"1000", 1000}, {"0050", 50}, {"0", 0},    {"1001", 0},
                        {"10000", 0}, {"", 0},   {"-5", 0},      {"5.5", 0},   {"+5", 0}, {" 5", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    FilmOptions options;
    const std::string problem = read_film_rate(c.text, options);
    if (c.want == 0) {
      // An empty text is quoted as '' in the message, since otherwise nothing would stand before
      // the colon.
      EXPECT_EQ(problem, std::string(*c.text ? c.text : "''") +
                             ": the ticks per second must be a whole number from 1 to 1000");
      // The options are new for each case, so this shows that a refused text leaves the rate at
      // its default of 0.
      EXPECT_EQ(options.rate, 0u);
    } else {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(options.rate, c.want);
    }
  }
}

TEST(FilmRequest, AspectsOfTwoNumbersFromOneTo9999) {
  struct Case {
    const char* text;
    std::uint32_t x, y;  // 0: refused
  };
  // Both numbers are held to 1 to 9999 and exactly one colon is needed: "10" has too few parts,
  // "1:2:3" too many. A refused row has x = 0 even where its text has a valid first number, as in
  // "1:0", because the loop tells refusals by x alone.
  const Case cases[] = {{"10:11", 10, 11}, {"1:1", 1, 1},  {"9999:1", 9999, 1}, {"0:1", 0, 0},
                        {"1:0", 0, 0},     {"10000:1", 0, 0}, {"10", 0, 0},     {"1:2:3", 0, 0},
                        {":", 0, 0},       {"", 0, 0},     {"a:b", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    FilmOptions options;
    const std::string problem = read_film_aspect(c.text, options);
    if (c.x == 0) {
      EXPECT_EQ(problem, std::string(*c.text ? c.text : "''") +
                             ": the pixel shape is two whole numbers from 1 to 9999, width:height (such as 10:11)");
      EXPECT_EQ(options.shape, FilmShape::own);
    } else {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(options.shape, FilmShape::aspect);
      EXPECT_EQ(options.x, c.x);
      EXPECT_EQ(options.y, c.y);
    }
  }
}

TEST(FilmRequest, ArgumentsAndWordsOfEachShape) {
  // Left at its defaults: the rate of 0 is written as "rate=own" and adds no arguments.
  FilmOptions own;
  FilmOptions square;
  square.shape = FilmShape::square;
  square.rate = 25;
  FilmOptions aspect;
  aspect.shape = FilmShape::aspect;
  aspect.x = 3;
  aspect.y = 7;
  aspect.rate = 1000;
  struct Case {
    const char* name;
    FilmOptions options;
    std::vector<std::string> arguments;
    const char* word;
    const char* text;
  };
  const Case cases[] = {
      {"own", own, {}, "own", "shape=own rate=own"},
      {"square", square, {"--square", "--rate", "25"}, "square", "shape=square rate=25"},
      {"aspect", aspect, {"--aspect", "3:7", "--rate", "1000"}, "3:7", "shape=3:7 rate=1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(film_option_arguments(c.options), c.arguments);
    EXPECT_EQ(film_shape_word(c.options), c.word);
    EXPECT_EQ(film_options_text(c.options), c.text);
    FilmOptions read;
    // The word carries the shape but not the rate, so the rate is not compared. An aspect's two
    // numbers are checked by writing the word again: "3:7" must come back as "3:7".
    ASSERT_TRUE(read_film_shape_word(c.word, read));
    EXPECT_EQ(read.shape, c.options.shape);
    EXPECT_EQ(film_shape_word(read), c.word);
  }
  FilmOptions read;
  EXPECT_FALSE(read_film_shape_word("", read));
  EXPECT_FALSE(read_film_shape_word("Square", read));
  EXPECT_FALSE(read_film_shape_word("0:1", read));
}

TEST(FilmRequest, ResultWrittenAndReadBack) {
  // Statuses at both ends, 0 and 255, and reasons that are empty or hold a line end, a tab, a
  // backslash and a control byte, which must all survive the round trip.
  const FilmResult cases[] = {{0, ""}, {1, "out.mkv: cannot write the film: no space left on device"},
                              {2, "a\nname\twith\\ control \x01 bytes"}, {255, "r"}};
  for (const FilmResult& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string text = film_result_text(c);
    EXPECT_EQ(text.find('\n'), text.find("\nreason ")) << "two lines: " << text;
    FilmResult read;
    ASSERT_EQ(read_film_result_text(text, read), 1) << text;
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.reason, c.reason);
  }
  // The exact text is pinned here, since a round trip alone would still pass if writer and reader
  // changed together.
  EXPECT_EQ(film_result_text({1, "x"}), "status 1\nreason x\n");
}

TEST(FilmRequest, ResultsThatAreNone) {
  // Near misses of the two-line form: a line missing, added or out of order, no closing line end,
  // a status of 256 or -1, an unknown escape.
  const char* texts[] = {"",
                         "status 0\n",
                         "status 0\nreason \n\n",
                         "status 0\nreason ",
                         "status 256\nreason \n",
                         "status -1\nreason \n",
                         "status zero\nreason \n",
                         "reason \nstatus 0\n",
                         "status 1\nreason bad \\q escape\n",
                         "status 1\nwhy x\n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    FilmResult read;
    EXPECT_EQ(read_film_result_text(text, read), 0);
  }
}

}  // namespace
