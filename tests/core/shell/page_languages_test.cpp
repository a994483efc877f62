// The system's locale names turned into the web view's preferred languages.
#include "shell/page_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moravox {
namespace {

using Tags = std::vector<std::string>;

TEST(PageLanguages, LocaleNamesBecomeTagsInOrderWithoutCAndPosix) {
  struct Case {
    Tags names;
    Tags tags;
  };
  const Case cases[] = {
      // LANGUAGE=de with LANG=C.UTF-8
      {{"de", "C.UTF-8", "C"}, {"de"}},
      // LANG=de_AT.UTF-8@euro: every variant of one locale, then the bare language
      {{"de_AT.UTF-8@euro", "de_AT@euro", "de_AT.UTF-8", "de_AT", "de.UTF-8@euro", "de@euro", "de.UTF-8", "de", "C"},
       {"de-AT", "de"}},
      // LANGUAGE=pt_BR:fr
      {{"pt_BR", "pt", "fr", "C"}, {"pt-BR", "pt", "fr"}},
      {{"POSIX"}, {}},
      {{"C"}, {}},
      {{}, {}},
      {{"zh_Hans_CN.UTF-8"}, {"zh-Hans-CN"}},
      {{"", "sv_SE", ".UTF-8", "sv"}, {"sv-SE", "sv"}},
  };
  for (const Case& c : cases) EXPECT_EQ(page_languages(c.names), c.tags) << ::testing::PrintToString(c.names);
}

}  // namespace
}  // namespace moravox
