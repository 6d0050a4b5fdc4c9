// A test that finds a part it needs missing (cadhost, the plug-in, the demo,
// the suite's libraries, python3 with ezdxf, sqlite3): in CI (CI=true) the
// test fails, since a partial build must not run green; elsewhere it is
// skipped. Written as GTEST_SKIP() is, with what is missing streamed after
// it:
//   if (!built) KIV_PART_MISSING() << "cadhost not built";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kivtest {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace kivtest

#define KIV_PART_MISSING()                                                                                     \
  return ::testing::internal::AssertHelper(::kivtest::InCi() ? ::testing::TestPartResult::kFatalFailure          \
                                                             : ::testing::TestPartResult::kSkip,                 \
                                           __FILE__, __LINE__,                                                   \
                                           ::kivtest::InCi() ? "a part of the build is missing, and CI runs " \
                                                               "every test: "                                    \
                                                             : "") = ::testing::Message()
