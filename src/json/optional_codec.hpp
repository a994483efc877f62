// Record fields that may hold nothing (`std::optional<T>`): null when empty, otherwise
// as T writes itself; a float that is not finite is written as null too, since JSON has
// no other way to say "no value". Null reads back as empty. Controller map files and the
// answers to the page ("cover", "device", "error") use them.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <type_traits>

#include "json/record.hpp"

namespace moravox::json {

template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::string_view expected() { return Codec<T>::expected(); }
  static void write(std::string& out, const std::optional<T>& v) {
    if (!v) {
      out.append("null");
      return;
    }
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(*v)) {
        out.append("null");
        return;
      }
    }
    Codec<T>::write(out, *v);
  }
  static Json to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Json(nullptr); }
  static Status read_text(JsonReader& in, std::optional<T>& out) {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    if (t->kind == Token::Kind::Null) {
      out.reset();
      return {};
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (t->kind != Token::Kind::Bool) return in.fail(invalid_type(t->found(), expected()));
      out = t->boolean;
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!t->is_number()) return in.fail(invalid_type(t->found(), expected()));
      out = t->number_f32();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (t->kind != Token::Kind::String) return in.fail(invalid_type(t->found(), expected()));
      out = std::string(t->text);
    } else if constexpr (std::is_integral_v<T>) {
      auto r = detail::integer_in_range<T>(t->found());
      if (!r) return in.fail(r.error());
      out = *r;
    } else {
      auto v = in.value_from(*t);
      if (!v) return std::unexpected(std::move(v.error()));
      if (auto read = read_value(*v, out); !read) return in.fail(read.error());
    }
    return {};
  }
  static Status read_value(const Json& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    T inner{};
    if (auto s = Codec<T>::read_value(v, inner); !s) return s;
    out = std::move(inner);
    return {};
  }
};

}  // namespace moravox::json
