#include "store/migration/held_size.h"

#include <malloc.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qv::migration {
namespace {

// The bytes the heap has handed out now (what the program asked for, under AddressSanitizer).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::string Reserved(std::string text, size_t capacity) {
  text.reserve(capacity);
  return text;
}

// Held against the heap itself: the count never falls short of what the held rows take, and does not
// run far past it either (a cap that counted double would halve the batches).
TEST(HeldSize, CountsWhatTheHeapHolds) {
  struct Case {
    const char* name;
    std::function<sql::Args()> row;
  } cases[] = {
      {"numbers", [] { return sql::Args{db::Value::OfInt64(7), db::Value::OfFloat64(1.5), db::Value::OfBool(true),
                                        db::Value::Null(), db::Value::OfTime(time::Time::FromUnix(1, 2))}; }},
      {"short texts",
       [] { return sql::Args{db::Value::OfText("abc"), db::Value::OfBytes("xy"), db::Value::OfInt64(1)}; }},
      {"long texts",
       [] { return sql::Args{db::Value::OfText(std::string(100, 'a')), db::Value::OfBytes(std::string(17, 'b'))}; }},
      {"texts with room to spare", [] { return sql::Args{db::Value::OfText(Reserved("0123456789abcdefg", 1000)),
                                                         db::Value::OfInt64(2)}; }},
      {"an array with room to spare", [] {
         sql::Args a;
         a.reserve(16);
         a.push_back(db::Value::OfText(std::string(40, 'c')));
         return a;
       }},
  };
  constexpr size_t kRows = 2000;
  for (const Case& c : cases) {
    const size_t before = HeapInUse();
    std::vector<sql::Args> held;
    held.reserve(kRows);
    size_t counted = 0;
    for (size_t i = 0; i < kRows; ++i) {
      held.push_back(c.row());
      counted += HeldSize(held.back());
    }
    const size_t real = HeapInUse() - before;
    EXPECT_GE(counted, real) << c.name;
    EXPECT_LE(counted, 2 * real) << c.name;
  }
}

}  // namespace
}  // namespace qv::migration
