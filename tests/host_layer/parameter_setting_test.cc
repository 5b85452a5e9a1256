// Control settings as users write them: whole decimal numbers only.
#include "host/parameter_setting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "host/errors.h"

namespace zvk_host {
namespace {

TEST(ParseInteger, AcceptsOnlyWholeDecimalNumbersInRange) {
  struct Case {
    const char* text;
    // Empty means that the text must be refused.
    std::optional<std::int64_t> value;
  };
  // The 32-bit limits are held in 64 bits, so 2147483648 is representable and must fail on the
  // range check. The twenty-digit case overflows even 64 bits and must be refused as well, not
  // wrapped or clamped.
  const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {{"0", 0},
                        {"50", 50},
                        {"-5", -5},
                        {"+7", 7},
                        {"2147483647", hi},
                        {"-2147483648", lo},
                        {"2147483648", {}},
                        {"-2147483649", {}},
                        {"99999999999999999999", {}},
                        {"50.0", {}},
                        {"1e3", {}},
                        {" 5", {}},
                        {"5 ", {}},
                        {"", {}},
                        {"-", {}},
                        {"0x10", {}},
                        {"--5", {}}};
  for (const Case& c : cases) {
    // Comparing optionals checks both things at once: an empty one equals only another empty one,
    // so a refusal cannot pass for 0.
    EXPECT_EQ(ParseInteger(c.text, lo, hi), c.value) << "'" << c.text << "'";
  }
}

TEST(ParseSetting, TakesNamesAndIdsAndRefusesTheRestWithAMessage) {
  // Names match in either spelling and letter case, and -7 comes through as written: no percentage
  // range is applied at this stage.
  ParameterSetting byName = ParseSetting("Sensitivity_Percent=-7");
  ParameterSetting byShortName = ParseSetting("sensitivity=-7");
  EXPECT_EQ(byName.id, byShortName.id);
  EXPECT_EQ(byName.value, -7);
  // The id found by name is fed back as decimal text, so the test depends on no particular number.
  EXPECT_EQ(ParseSetting(std::to_string(byName.id) + "=2147483647").value, 2147483647);
  // In turn: no equals sign, an unknown name, an unknown id, an empty value, a fraction, a space
  // before the number, and one past the 32-bit maximum.
  const char* refused[] = {"sensitivity",           "no-such-control=1", "99=1",
                           "sensitivity=",          "sensitivity=1.5",   "sensitivity= 1",
                           "sensitivity=2147483648"};
  for (const char* text : refused) {
    EXPECT_THROW(ParseSetting(text), InputError) << text;
  }
}

}  // namespace
}  // namespace zvk_host
