/*
 * Checks that KELVORA_TRY yields the value of a successful Result and otherwise makes the
 * enclosing function return that error at once, for plain, void and move-only results.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kelvora::base {
namespace {

Result<int> number(bool ok) {
  if (!ok) return fail("no number");
  return 20;
}

Result<void> check(bool ok) {
  if (!ok) return fail("check failed");
  return {};
}

// Counts how far it got, so a step after a failure shows.
Result<std::string> chain(bool first, bool second, int& steps) {
  // On success the macro is an expression worth the int inside, so 20 ends as "21"; on failure
  // chain returns from this line and steps stays 0.
  const int value = KELVORA_TRY(number(first));
  ++steps;
  KELVORA_TRY(check(second));
  ++steps;
  return std::to_string(value + 1);
}

TEST(ErrorTest, TryHandsOnValuesAndReturnsTheFirstError) {
  struct Case {
    bool first;
    bool second;
    Result<std::string> result;
    int steps;
  };
  const Case cases[] = {
      {true, true, "21", 2},
      {false, true, fail("no number"), 0},
      {true, false, fail("check failed"), 1},
      {false, false, fail("no number"), 0},
  };
  for (const Case& c : cases) {
    int steps = 0;
    EXPECT_EQ(chain(c.first, c.second, steps), c.result) << c.first << c.second;
    EXPECT_EQ(steps, c.steps) << c.first << c.second;
  }
}

TEST(ErrorTest, TryMovesAValueThatCannotBeCopied) {
  auto make = [](bool ok) -> Result<std::unique_ptr<int>> {
    if (!ok) return fail("none");
    return std::make_unique<int>(7);
  };
  auto use = [&](bool ok) -> Result<int> {
    // The pointer has to be moved out of the Result, since copying a unique_ptr would not compile.
    std::unique_ptr<int> held = KELVORA_TRY(make(ok));
    return *held;
  };
  EXPECT_EQ(use(true), 7);
  EXPECT_EQ(use(false).error().message, "none");
}

}  // namespace
}  // namespace kelvora::base
