/*
 * Lays out compact JSON text in one pass over its characters, tracking only whether it stands
 * inside a string and how deep it is nested; the text between the added blanks and line feeds is
 * copied unchanged, not parsed.
 */
#include "json/json_pretty.hpp"

namespace moravox::json {
namespace {

void new_line(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

}  // namespace

void append_pretty(std::string& out, std::string_view compact, int level) {
  bool in_string = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out.push_back(c);
      // The character after a backslash is copied along with it, so an escaped quote does not end
      // the string.
      if (c == '\\' && i + 1 < compact.size()) out.push_back(compact[++i]);
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        out.push_back(c);
        // An empty container is closed here, because the closing case would first break the line.
        if (i + 1 < compact.size() && compact[i + 1] == close) {
          out.push_back(close);
          ++i;
        } else {
          new_line(out, ++level);
        }
        break;
      }
      case '}':
      case ']':
        new_line(out, --level);
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        new_line(out, level);
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace moravox::json
