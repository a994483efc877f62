// Record fields that hold any JSON value as it is (a change list's "value"): written in the
// generic writer's form, read as a whole value of any kind.
#pragma once

#include "json/json_write.hpp"
#include "json/record.hpp"

namespace moravox::json {

template <>
struct Codec<Json> {
  static constexpr std::string_view expected() { return "any value"; }
  static void write(std::string& out, const Json& v) { append_json(out, v); }
  static Json to_value(const Json& v) { return v; }
  static Status read_text(JsonReader& in, Json& out) {
    auto v = in.read_value();
    if (!v) return std::unexpected(std::move(v.error()));
    out = std::move(*v);
    return {};
  }
  static Status read_value(const Json& v, Json& out) {
    out = v;
    return {};
  }
};

}  // namespace moravox::json
