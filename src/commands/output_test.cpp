/*
 * Tests the shared output rules against string streams and hand-built error chains. The format
 * test changes the process-wide options and puts them back, while the others pass all they need as
 * arguments. Errors count as true in a condition, so EXPECT_FALSE on one means success.
 */
#include "commands/output.h"

#include <sstream>

#include <gtest/gtest.h>

#include "client/client_error.h"
#include "commands/process.h"

namespace qv::commands {
namespace {

// A minimal record with a string and a list, enough to show indentation, escaping and the form of
// an unset list.
struct Sample {
  std::string Name;
  json::List<std::string> Tags;
  QV_RECORD(Sample, QV_FIELD(Name, "name", "-"), QV_FIELD(Tags, "tags", "-"))
};

TEST(Output, JsonOnlyForTheExactWord) {
  // The options outlive this test, so the old format is restored at the end; EXPECT_EQ does not
  // return early, so that line is reached.
  const std::string saved = Globals().output_format;
  for (auto [format, json] : std::vector<std::pair<std::string, bool>>{
           {"json", true}, {"JSON", false}, {"Json", false}, {"yaml", false}, {"human", false}, {"", false}}) {
    Globals().output_format = format;
    EXPECT_EQ(JSONOutput(), json) << format;
  }
  Globals().output_format = saved;
}

TEST(Output, JsonIsIndentedByTwoAndEndsWithALineFeed) {
  std::ostringstream out;
  ASSERT_FALSE(PrintJSON(out, Sample{"a<b>&c", json::List<std::string>{"x"}}));
  EXPECT_EQ(out.str(), "{\n  \"name\": \"a\\u003cb\\u003e\\u0026c\",\n  \"tags\": [\n    \"x\"\n  ]\n}\n");
  std::ostringstream empty;
  // A list never assigned is written as null, not as [].
  ASSERT_FALSE(PrintJSON(empty, Sample{}));
  EXPECT_EQ(empty.str(), "{\n  \"name\": \"\",\n  \"tags\": null\n}\n");
}

TEST(Output, WriteFailuresAreReported) {
  std::ostringstream out;
  // Sets the failed state beforehand, so the write cannot succeed.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(Print(out, "x").Message(), "write error");
}

TEST(Output, AlreadyExistsIsA422AnywhereInTheChain) {
  const Error exists = client::NewClientError(Error::New("taken"), "taken", 422);
  const Error other = client::NewClientError(Error::New("bad"), "bad", 400);
  // The cases mark the edges: a 422 below an outer 500 is found, and so is one joined as a second
  // cause, but the bare text "422" without a client error is not.
  struct Case {
    Error err;
    bool found;
  } cases[] = {
      {exists, true},
      {Wrap(Wrap(Wrap(exists, "a"), "b"), "c"), true},
      {client::AsClientError(exists, 500), true},  // an outer client error of another status
      {Join(Error::New("first"), exists), true},
      {other, false},
      {Wrap(other, "x"), false},
      {Error::New("422"), false},
      {Error(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAlreadyExists(c.err), c.found) << (c.err ? c.err.Message() : "no error");
}

TEST(Output, SucceedOnExistingPrintsItsLineOnlyWhenAsked) {
  const Error exists = Wrap(client::NewClientError({}, "exists", 422), "create");
  std::ostringstream out;
  EXPECT_FALSE(SucceedOnExisting(true, exists, out, "Source 's' already exists."));
  EXPECT_EQ(out.str(), "Source 's' already exists.\n");
  std::ostringstream quiet;
  // Without the flag the same error comes back unchanged and nothing is printed, as the last check
  // on quiet confirms.
  EXPECT_EQ(SucceedOnExisting(false, exists, quiet, "x"), exists);
  const Error other = client::NewClientError({}, "nope", 409);
  EXPECT_EQ(SucceedOnExisting(true, other, quiet, "x"), other);
  EXPECT_FALSE(SucceedOnExisting(true, Error(), quiet, "x"));
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace qv::commands
