// recipe_patch: prints the patch a factory recipe expands into.
//
//   recipe_patch <file|->
//
// The recipe is given in the developer's JSON form of factory/recipe_json.hpp (the record's
// field names as keys); the patch is printed as one line of compact JSON, as a patch file
// holds it, so that it can be rendered with render_patch. "-" reads standard input. On
// failure the error goes to standard error and the exit status is 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "factory/authored.hpp"
#include "factory/recipe_json.hpp"
#include "patch/synth_params.hpp"
#include "util/read_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: recipe_patch <recipe.json|->\n", stderr);
    return 2;
  }
  const std::string_view path = argv[1];
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    auto read = moravox::read_regular_text_file(std::string(path), 16 * moravox::kMiB);
    if (!read) {
      std::fprintf(stderr, "recipe_patch: %s\n", read.error().c_str());
      return 1;
    }
    text = std::move(*read);
  }
  auto recipe = moravox::read_recipe_json(text);
  if (!recipe) {
    std::fprintf(stderr, "recipe_patch: %s\n", recipe.error().c_str());
    return 1;
  }
  const std::string json = moravox::params_to_json_text(moravox::expand_authored_patch(recipe->recipe));
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
