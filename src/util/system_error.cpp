#include "util/system_error.hpp"

#include <system_error>

namespace moravox {

std::string system_error_text(int error_number) {
  // generic_category's message is strerror's text, fetched thread-safely and without the
  // locale of the window toolkit.
  std::string text = std::error_code(error_number, std::generic_category()).message();
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

}  // namespace moravox
