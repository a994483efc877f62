// Records described once, read and written everywhere.
//
// A record is a plain struct whose default member initialisers are its defaults. Its
// descriptor, a `json::Record<R>`, lists the fields in declaration order with their JSON
// key, the rule for an absent key, aliases and hooks; the field's type comes from the
// member pointer. From the descriptor every form follows:
//
//   write(out, r)        the compact object form, keys in declaration order
//   to_json(r)           the same as a new string
//   to_value(r)          the value form, a generic `Json` object (floats as exact doubles)
//   read(reader)         one record from JSON text at the reader's position (errors carry
//                        " at line L column C")
//   parse(text)          a whole text holding one record and nothing but whitespace after it
//   from_value(v)        one record from a parsed value (errors without position)
//   defaults()           the record every read starts from (R{} unless a base is given)
//   write_list / read_list / list_from_value    a JSON array of records of any length
//
// Reading rules that every record shares:
//   * The value is an object (object form) or an array (array form); anything else fails
//     with "invalid type: <found>, expected struct <Name>".
//   * Object form: keys match exactly (case-sensitive) against the keys and aliases; any
//     other key is passed over with its value (which, in text, must still be well-formed).
//     A field met twice - through its key or an alias - fails with "duplicate field `key`"
//     (the key, never the alias). When the keys are used up, the first absent required
//     field in declaration order fails with "missing field `key`"; every other absent field
//     takes its absent value.
//   * Array form: element n is the n-th field. When the array ends before a required field
//     the read fails with "invalid length <position of that field>, expected struct <Name>
//     with <N> elements"; the fields after the last element otherwise take their absent
//     values. More than N elements: in text "trailing characters" at the extra element, in
//     a parsed value "invalid length <count>, expected fewer elements in array" (after the
//     first N have been read).
//   * Null is accepted by no built-in type. The first failure ends the read; no partial
//     record is returned.
//
// Field types with built-in codecs (their "expected" texts in parentheses): float ("f32"),
// double ("f64"), bool ("a boolean"), std::string ("a string"), std::uint8_t ("u8"),
// std::uint16_t ("u16"), std::uint32_t ("u32"), std::uint64_t ("usize"), std::int32_t
// ("i32"), std::int64_t ("i64"), std::vector<T> of any of these or of records ("a sequence"),
// and any described record ("struct <Name>"). Floats take any JSON number, converted to the
// nearest float (beyond the float range: an infinity); integers take only integral numbers
// written without fraction or exponent, out of range fails with "invalid value". A float
// that is not finite is written as its finite stand-in (json_number.hpp) in the text forms
// and as null in the value form. Another leaf type gets a codec by specialising
// `json::Codec<T>` (see the built-in ones below for the five functions it needs).
//
// Declaring a record (header):
//
//   struct EnvDto {
//     float attack = 0.01f;
//     bool legato = false;
//     std::string envLoop = "off";
//   };
//   const json::Record<EnvDto>& json_record(std::type_identity<EnvDto>);  // found by ADL
//
// and its descriptor (source file), built once:
//
//   const json::Record<EnvDto>& json_record(std::type_identity<EnvDto>) {
//     static const json::Record<EnvDto> record(
//         "EnvDto",
//         json::field("attack", &EnvDto::attack),
//         json::field("legato", &EnvDto::legato),
//         json::field("envLoop", &EnvDto::envLoop));
//     return record;
//   }
//
// Field options, chained on `json::field(key, &R::member)`:
//   .required()              absence fails ("missing field", or "invalid length" in the
//                            array form)
//   .absent(value)           the value an absent key gets when it differs from the default
//                            (OscDto's superDetune: default 0.5, absent 64.0)
//   .alias("superSpread")    a further name read for the field (never written)
//   .fit(64)                 std::vector fields: after reading, cut to / fill up to this
//                            length with value-initialised elements (tracks, steps)
//   .keep(64)                std::vector fields: every element is read and checked, only
//                            the first 64 are kept (bounds the memory of a hostile list)
//   .read_text_with(f)       Status f(json::JsonReader&, T&): replaces the text reader
//   .read_value_with(f)      Status f(const json::Json&, T&): replaces the value reader
//   .write_with(f)           void f(std::string&, const T&): replaces the writer
//   .to_value_with(f)        json::Json f(const T&): replaces the value-form writer
// Nested records (`EnvDto env;`) and arrays of records (`std::vector<LfoDto> lfos;`) need
// nothing more than the nested record's own `json_record`, declared in its header right
// after the struct (before anything uses the record as a field type). A record whose absent keys come
// from elsewhere than R{} names a base: `json::Record<SynthParams>("SynthParams",
// &init_patch, fields...)`. A custom text reader reads exactly one value from the reader
// and reports its own faults through `reader.fail(message)` so they carry the position;
// a field whose text must first become a generic value (the effects section) reads it with
// `reader.read_value()` and hands the value on:
//
//   json::Status read_fx_text(json::JsonReader& in, FxDto& out) {
//     auto v = in.read_value();
//     if (!v) return std::unexpected(v.error());
//     auto fx = fx_dto_from_json(std::move(*v));
//     if (!fx) return in.fail(fx.error());
//     out = std::move(*fx);
//     return {};
//   }
//   ... field("fx", &SynthParams::fx).read_text_with(read_fx_text).read_value_with(...)
//
// The public functions of a record's module are then one-liners over the descriptor, as in
// patch/env.cpp: `read_env_dto(in)` is `json::record_of<EnvDto>().read(in)`.
//
// Other members: `index_of(key)`, `field_value(i, r)`, `read_field(i, value, r)` and
// `write_field(i, out, r)` reach one field by its key (setters by flat name, change lists);
// `read_after(reader, token, r)` reads a record whose first token was already taken.
//
// Descriptors are built once (function-local statics) and never change, so any number of
// threads may read and write with them at once. Use `json::parse_json`/`json::write_json`
// for generic values, never nlohmann's own parse()/dump(): those have no depth limit, no
// positions, other float texts, and dump() throws on text that is not UTF-8.
#pragma once

#include <algorithm>
#include <bitset>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_number.hpp"
#include "json/json_read.hpp"
#include "json/json_value.hpp"
#include "json/json_write.hpp"

namespace moravox::json {

template <class R>
class Record;

// How many elements a patch keeps of each of its lists (`.keep`); the rest are read and
// checked, then dropped. Nothing reads that far (the engine takes 8 oscillators, 2 noise
// sources, 5 envelopes and LFOs, 31 routes, 64 LFO steps, 12 tuning degrees, 6 operators),
// and a patch file of 16 MiB of empty records would otherwise take some sixty times its
// size.
inline constexpr std::size_t kPatchListKeep = 256;

// A type is a described record when `json_record(std::type_identity<R>{})` finds its
// descriptor by argument-dependent lookup.
template <class R>
concept DescribedRecord = requires {
  { json_record(std::type_identity<R>{}) } -> std::same_as<const Record<R>&>;
};

template <class R>
  requires DescribedRecord<R>
const Record<R>& record_of() {
  return json_record(std::type_identity<R>{});
}

// ---- Codecs ---------------------------------------------------------------------------
// A codec knows one C++ type: its expected text, its writer, its value form, and its
// readers from text and from a parsed value.
template <class T, class Enable = void>
struct Codec;

template <>
struct Codec<float> {
  static constexpr std::string_view expected() { return "f32"; }
  static void write(std::string& out, float v) { append_f32(out, v); }
  static Json to_value(float v) {
    if (!std::isfinite(v)) return Json(nullptr);
    return Json(static_cast<double>(v));
  }
  static Status read_text(JsonReader& in, float& out) {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    if (!t->is_number()) return in.fail(invalid_type(t->found(), expected()));
    out = t->number_f32();
    return {};
  }
  static Status read_value(const Json& v, float& out) {
    if (!v.is_number()) return std::unexpected(invalid_type(found_of(v), expected()));
    out = number_f32(v);
    return {};
  }
};

template <>
struct Codec<double> {
  static constexpr std::string_view expected() { return "f64"; }
  static void write(std::string& out, double v) { append_f64(out, v); }
  static Json to_value(double v) {
    if (!std::isfinite(v)) return Json(nullptr);
    return Json(v);
  }
  static Status read_text(JsonReader& in, double& out) {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    if (!t->is_number()) return in.fail(invalid_type(t->found(), expected()));
    out = t->number();
    return {};
  }
  static Status read_value(const Json& v, double& out) {
    if (!v.is_number()) return std::unexpected(invalid_type(found_of(v), expected()));
    out = v.get<double>();
    return {};
  }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected() { return "a boolean"; }
  static void write(std::string& out, bool v) { out.append(v ? "true" : "false"); }
  static Json to_value(bool v) { return Json(v); }
  static Status read_text(JsonReader& in, bool& out) {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    if (t->kind != Token::Kind::Bool) return in.fail(invalid_type(t->found(), expected()));
    out = t->boolean;
    return {};
  }
  static Status read_value(const Json& v, bool& out) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(found_of(v), expected()));
    out = v.get<bool>();
    return {};
  }
};

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected() { return "a string"; }
  static void write(std::string& out, const std::string& v) { append_json_string(out, v); }
  static Json to_value(const std::string& v) { return Json(v); }
  static Status read_text(JsonReader& in, std::string& out) {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    if (t->kind != Token::Kind::String) return in.fail(invalid_type(t->found(), expected()));
    out.assign(t->text);
    return {};
  }
  static Status read_value(const Json& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(invalid_type(found_of(v), expected()));
    out = v.get_ref<const Json::string_t&>();
    return {};
  }
};

namespace detail {

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "usize";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

// Checks an integer found as unsigned or signed against T's range.
template <class T>
Result<T> integer_in_range(const Found& f) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (f.kind == Found::Kind::Unsigned) {
    if (f.unsigned_value > static_cast<std::uint64_t>(hi))
      return std::unexpected(invalid_value(f, integer_name<T>()));
    return static_cast<T>(f.unsigned_value);
  }
  if (f.kind == Found::Kind::Signed) {
    if constexpr (std::is_unsigned_v<T>) {
      if (f.signed_value < 0) return std::unexpected(invalid_value(f, integer_name<T>()));
    } else {
      if (f.signed_value < static_cast<std::int64_t>(lo)) return std::unexpected(invalid_value(f, integer_name<T>()));
    }
    if (f.signed_value > 0 && static_cast<std::uint64_t>(f.signed_value) > static_cast<std::uint64_t>(hi))
      return std::unexpected(invalid_value(f, integer_name<T>()));
    return static_cast<T>(f.signed_value);
  }
  return std::unexpected(invalid_type(f, integer_name<T>()));
}

}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                                 std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
                                 std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>>> {
  static constexpr std::string_view expected() { return detail::integer_name<T>(); }
  static void write(std::string& out, T v) {
    if constexpr (std::is_signed_v<T>) append_i64(out, v);
    else append_u64(out, v);
  }
  static Json to_value(T v) {
    if constexpr (std::is_signed_v<T>) return Json(static_cast<Json::number_integer_t>(v));
    else return Json(static_cast<Json::number_unsigned_t>(v));
  }
  static Status read_text(JsonReader& in, T& out) {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    auto r = detail::integer_in_range<T>(t->found());
    if (!r) return in.fail(r.error());
    out = *r;
    return {};
  }
  static Status read_value(const Json& v, T& out) {
    auto r = detail::integer_in_range<T>(found_of(v));
    if (!r) return std::unexpected(std::move(r.error()));
    out = *r;
    return {};
  }
};

template <class E>
struct Codec<std::vector<E>> {
  static constexpr std::string_view expected() { return "a sequence"; }
  static void write(std::string& out, const std::vector<E>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.push_back(',');
      Codec<E>::write(out, v[i]);
    }
    out.push_back(']');
  }
  static Json to_value(const std::vector<E>& v) {
    Json array = Json::array();
    auto& items = array.get_ref<Json::array_t&>();
    items.reserve(v.size());
    for (const E& e : v) items.push_back(Codec<E>::to_value(e));
    return array;
  }
  // Every element is read and checked; only the first `keep` are kept (the others are read
  // into one scratch element), so a long list costs no more memory than `keep` elements.
  static Status read_text(JsonReader& in, std::vector<E>& out,
                          std::size_t keep = std::numeric_limits<std::size_t>::max()) {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    if (t->kind != Token::Kind::ArrayOpen) return in.fail(invalid_type(t->found(), expected()));
    std::vector<E> items;
    E scratch{};
    bool first = true;
    while (true) {
      auto more = in.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      if (items.size() < keep) {
        E item{};
        if (auto s = Codec<E>::read_text(in, item); !s) return s;
        items.push_back(std::move(item));
      } else {
        if (auto s = Codec<E>::read_text(in, scratch); !s) return s;
      }
    }
    out = std::move(items);
    return {};
  }
  static Status read_value(const Json& v, std::vector<E>& out,
                           std::size_t keep = std::numeric_limits<std::size_t>::max()) {
    if (!v.is_array()) return std::unexpected(invalid_type(found_of(v), expected()));
    const auto& source = v.get_ref<const Json::array_t&>();
    std::vector<E> items;
    items.reserve(std::min(source.size(), keep));
    E scratch{};
    for (const Json& e : source) {
      if (items.size() < keep) {
        E item{};
        if (auto s = Codec<E>::read_value(e, item); !s) return s;
        items.push_back(std::move(item));
      } else {
        if (auto s = Codec<E>::read_value(e, scratch); !s) return s;
      }
    }
    out = std::move(items);
    return {};
  }
};

template <class R>
  requires DescribedRecord<R>
struct Codec<R> {
  static std::string_view expected() { return record_of<R>().expected(); }
  static void write(std::string& out, const R& v) { record_of<R>().write(out, v); }
  static Json to_value(const R& v) { return record_of<R>().to_value(v); }
  static Status read_text(JsonReader& in, R& out) { return record_of<R>().read_into(in, out); }
  static Status read_value(const Json& v, R& out) { return record_of<R>().from_value_into(v, out); }
};

// ---- Field specifications --------------------------------------------------------------

template <class R, class T>
struct FieldDecl {
  std::string_view key;
  T R::*member = nullptr;
  bool is_required = false;
  std::optional<T> absent_value;
  std::vector<std::string_view> aliases;
  std::optional<std::size_t> fit_length;
  std::optional<std::size_t> keep_length;
  Status (*text_reader)(JsonReader&, T&) = nullptr;
  Status (*value_reader)(const Json&, T&) = nullptr;
  void (*writer)(std::string&, const T&) = nullptr;
  Json (*value_writer)(const T&) = nullptr;

  FieldDecl required() const {
    FieldDecl s = *this;
    s.is_required = true;
    return s;
  }
  FieldDecl absent(T value) const {
    FieldDecl s = *this;
    s.absent_value = std::move(value);
    return s;
  }
  FieldDecl alias(std::string_view name) const {
    FieldDecl s = *this;
    s.aliases.push_back(name);
    return s;
  }
  FieldDecl fit(std::size_t length) const {
    FieldDecl s = *this;
    s.fit_length = length;
    return s;
  }
  FieldDecl keep(std::size_t length) const {
    FieldDecl s = *this;
    s.keep_length = length;
    return s;
  }
  FieldDecl read_text_with(Status (*f)(JsonReader&, T&)) const {
    FieldDecl s = *this;
    s.text_reader = f;
    return s;
  }
  FieldDecl read_value_with(Status (*f)(const Json&, T&)) const {
    FieldDecl s = *this;
    s.value_reader = f;
    return s;
  }
  FieldDecl write_with(void (*f)(std::string&, const T&)) const {
    FieldDecl s = *this;
    s.writer = f;
    return s;
  }
  FieldDecl to_value_with(Json (*f)(const T&)) const {
    FieldDecl s = *this;
    s.value_writer = f;
    return s;
  }
};

// One field: its JSON key and the struct member it fills; the type is the member's.
template <class R, class T>
FieldDecl<R, T> field(std::string_view key, T R::*member) {
  FieldDecl<R, T> decl;
  decl.key = key;
  decl.member = member;
  return decl;
}

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};

template <class R>
class FieldBase {
 public:
  FieldBase(std::string_view key, bool required, bool has_absent, std::vector<std::string_view> aliases)
      : key_(key), required_(required), has_absent_(has_absent), aliases_(std::move(aliases)) {
    append_key(prefix_, key_);
  }
  virtual ~FieldBase() = default;

  std::string_view key() const { return key_; }
  const std::string& prefix() const { return prefix_; }
  bool required() const { return required_; }
  bool has_absent() const { return has_absent_; }
  const std::vector<std::string_view>& aliases() const { return aliases_; }

  virtual void write(std::string& out, const R& r) const = 0;
  virtual Json to_value(const R& r) const = 0;
  virtual Status read_text(JsonReader& in, R& r) const = 0;
  virtual Status read_value(const Json& v, R& r) const = 0;
  virtual void set_absent(R& r) const = 0;
  // Whether the field holds equal values in both records; false for a type without ==.
  virtual bool same(const R& a, const R& b) const = 0;

 private:
  std::string_view key_;
  std::string prefix_;
  bool required_;
  bool has_absent_;
  std::vector<std::string_view> aliases_;
};

// Whether values of T compare with ==: std::vector and std::optional declare == for any
// element type, so their element decides.
template <class T>
struct comparable : std::bool_constant<std::equality_comparable<T>> {};
template <class E, class A>
struct comparable<std::vector<E, A>> : comparable<E> {};
template <class E>
struct comparable<std::optional<E>> : comparable<E> {};

template <class R, class T>
class Field final : public FieldBase<R> {
 public:
  explicit Field(FieldDecl<R, T> decl)
      : FieldBase<R>(decl.key, decl.is_required, decl.absent_value.has_value(), decl.aliases),
        decl_(std::move(decl)) {}

  void write(std::string& out, const R& r) const override {
    if (decl_.writer) decl_.writer(out, r.*decl_.member);
    else Codec<T>::write(out, r.*decl_.member);
  }
  Json to_value(const R& r) const override {
    if (decl_.value_writer) return decl_.value_writer(r.*decl_.member);
    return Codec<T>::to_value(r.*decl_.member);
  }
  Status read_text(JsonReader& in, R& r) const override {
    T& target = r.*decl_.member;
    Status s;
    if (decl_.text_reader) s = decl_.text_reader(in, target);
    else if constexpr (is_vector<T>::value) s = Codec<T>::read_text(in, target, kept());
    else s = Codec<T>::read_text(in, target);
    if (s) fit(target);
    return s;
  }
  Status read_value(const Json& v, R& r) const override {
    T& target = r.*decl_.member;
    Status s;
    if (decl_.value_reader) s = decl_.value_reader(v, target);
    else if constexpr (is_vector<T>::value) s = Codec<T>::read_value(v, target, kept());
    else s = Codec<T>::read_value(v, target);
    if (s) fit(target);
    return s;
  }
  void set_absent(R& r) const override {
    if (decl_.absent_value) r.*decl_.member = *decl_.absent_value;
  }
  bool same(const R& a, const R& b) const override {
    if constexpr (comparable<T>::value) return a.*decl_.member == b.*decl_.member;
    else return false;
  }

 private:
  std::size_t kept() const { return decl_.keep_length.value_or(std::numeric_limits<std::size_t>::max()); }
  void fit(T& target) const {
    if constexpr (is_vector<T>::value) {
      if (decl_.fit_length) target.resize(*decl_.fit_length);
    }
  }

  FieldDecl<R, T> decl_;
};

}  // namespace detail

// ---- The record descriptor --------------------------------------------------------------

template <class R>
class Record {
 public:
  static constexpr std::size_t kMaxFields = 256;
  using Base = R (*)();

  template <class... T>
  explicit Record(std::string_view name, FieldDecl<R, T>... fields) : Record(name, nullptr, std::move(fields)...) {}

  template <class... T>
  Record(std::string_view name, Base base, FieldDecl<R, T>... fields) : name_(name), base_(base) {
    static_assert(sizeof...(T) <= kMaxFields, "a record holds at most 256 fields");
    (fields_.push_back(std::make_unique<detail::Field<R, T>>(std::move(fields))), ...);
    expected_ = "struct ";
    expected_ += name_;
    with_length_ = expected_;
    with_length_ += " with ";
    append_u64(with_length_, fields_.size());
    with_length_ += " elements";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      names_.emplace_back(fields_[i]->key(), static_cast<std::uint16_t>(i));
      for (std::string_view a : fields_[i]->aliases()) names_.emplace_back(a, static_cast<std::uint16_t>(i));
    }
    std::sort(names_.begin(), names_.end());
    for (std::size_t i = 0; i < fields_.size(); ++i) by_key_.push_back(i);
    std::sort(by_key_.begin(), by_key_.end(),
              [&](std::size_t a, std::size_t b) { return fields_[a]->key() < fields_[b]->key(); });
  }

  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  std::string_view name() const { return name_; }
  // "struct <Name>", the expected text of a value of the wrong kind.
  const std::string& expected() const { return expected_; }
  // "struct <Name> with <N> elements", the expected text of a short array form.
  const std::string& expected_with_length() const { return with_length_; }
  std::size_t size() const { return fields_.size(); }
  std::string_view key(std::size_t i) const { return fields_[i]->key(); }

  // Field access by key (aliases included), for code that edits one field of a record by
  // its JSON key (flat parameter names, change lists): the field's index, its value form,
  // and the reading of one value into it by the field's own rules (no position).
  std::optional<std::size_t> index_of(std::string_view key) const {
    const int i = find(key);
    if (i < 0) return std::nullopt;
    return static_cast<std::size_t>(i);
  }
  Json field_value(std::size_t i, const R& r) const { return fields_[i]->to_value(r); }
  Status read_field(std::size_t i, const Json& v, R& r) const { return fields_[i]->read_value(v, r); }
  void write_field(std::size_t i, std::string& out, const R& r) const { fields_[i]->write(out, r); }
  // Calls f(i) for every field whose values in `a` and `b` are not equal (as the field's
  // type compares them), in the order of the value form's members. Equal values give
  // equal value forms, so the fields left out differ in nothing that `to_value` shows.
  template <class F>
  void for_each_differing_field(const R& a, const R& b, F f) const {
    for (std::size_t i : by_key_)
      if (!fields_[i]->same(a, b)) f(i);
  }

  // The record that every read starts from and that absent keys keep.
  R defaults() const { return base_ ? base_() : R{}; }

  // ---- writing
  void write(std::string& out, const R& r) const {
    out.push_back('{');
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i != 0) out.push_back(',');
      out.append(fields_[i]->prefix());
      fields_[i]->write(out, r);
    }
    out.push_back('}');
  }
  std::string to_json(const R& r) const {
    std::string out;
    out.reserve(128);
    write(out, r);
    return out;
  }
  Json to_value(const R& r) const {
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    for (std::size_t i : by_key_) members.emplace_hint(members.end(), std::string(fields_[i]->key()), fields_[i]->to_value(r));
    return object;
  }

  // ---- reading from text
  Result<R> read(JsonReader& in) const {
    R r;
    if (auto s = read_into(in, r); !s) return std::unexpected(std::move(s.error()));
    return r;
  }
  // Reads the next value into `out`, which starts over from `defaults()`.
  Status read_into(JsonReader& in, R& out) const {
    auto t = in.next_token();
    if (!t) return std::unexpected(std::move(t.error()));
    return read_after(in, *t, out);
  }
  // The same, the value's first token already taken.
  Status read_after(JsonReader& in, const Token& t, R& out) const {
    if (t.kind == Token::Kind::ObjectOpen) {
      out = defaults();
      return read_object_text(in, out);
    }
    if (t.kind == Token::Kind::ArrayOpen) {
      out = defaults();
      return read_array_text(in, out);
    }
    return in.fail(invalid_type(t.found(), expected_));
  }
  Result<R> parse(std::string_view text) const {
    JsonReader in(text);
    auto r = read(in);
    if (!r) return r;
    if (auto s = in.finish(); !s) return std::unexpected(std::move(s.error()));
    return r;
  }

  // ---- reading from a parsed value
  Result<R> from_value(const Json& v) const {
    R r;
    if (auto s = from_value_into(v, r); !s) return std::unexpected(std::move(s.error()));
    return r;
  }
  Status from_value_into(const Json& v, R& out) const {
    if (v.is_object()) {
      out = defaults();
      return read_object_value(v, out);
    }
    if (v.is_array()) {
      out = defaults();
      return read_array_value(v, out);
    }
    return std::unexpected(invalid_type(found_of(v), expected_));
  }

  // ---- lists of records
  void write_list(std::string& out, const std::vector<R>& list) const { Codec<std::vector<R>>::write(out, list); }
  Result<std::vector<R>> read_list(JsonReader& in) const {
    std::vector<R> list;
    if (auto s = Codec<std::vector<R>>::read_text(in, list); !s) return std::unexpected(std::move(s.error()));
    return list;
  }
  Result<std::vector<R>> list_from_value(const Json& v) const {
    std::vector<R> list;
    if (auto s = Codec<std::vector<R>>::read_value(v, list); !s) return std::unexpected(std::move(s.error()));
    return list;
  }

 private:
  int find(std::string_view key) const {
    auto it = std::lower_bound(names_.begin(), names_.end(), key,
                               [](const auto& entry, std::string_view k) { return entry.first < k; });
    if (it == names_.end() || it->first != key) return -1;
    return it->second;
  }

  // After the object's keys: the first absent required field fails, the others take their
  // absent values.
  std::optional<std::string> finish_object(const std::bitset<kMaxFields>& seen, R& out) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (!seen[i] && fields_[i]->required()) return missing_field(fields_[i]->key());
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (!seen[i] && fields_[i]->has_absent()) fields_[i]->set_absent(out);
    return std::nullopt;
  }

  // After a short array of `given` elements.
  std::optional<std::string> finish_array(std::size_t given, R& out) const {
    for (std::size_t i = given; i < fields_.size(); ++i)
      if (fields_[i]->required()) return invalid_length(i, with_length_);
    for (std::size_t i = given; i < fields_.size(); ++i)
      if (fields_[i]->has_absent()) fields_[i]->set_absent(out);
    return std::nullopt;
  }

  Status read_object_text(JsonReader& in, R& out) const {
    std::bitset<kMaxFields> seen;
    bool first = true;
    std::string_view key;
    std::size_t hint = 0;  // texts we wrote ourselves hold the keys in declaration order
    while (true) {
      auto more = in.next_member(first, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      const int i = hint < fields_.size() && fields_[hint]->key() == key ? static_cast<int>(hint) : find(key);
      hint = static_cast<std::size_t>(i) + 1;
      if (i < 0) {
        if (auto s = in.skip_value(); !s) return s;
        continue;
      }
      if (seen[static_cast<std::size_t>(i)]) return in.fail(duplicate_field(fields_[static_cast<std::size_t>(i)]->key()));
      seen.set(static_cast<std::size_t>(i));
      if (auto s = fields_[static_cast<std::size_t>(i)]->read_text(in, out); !s) return s;
    }
    if (auto e = finish_object(seen, out)) return in.fail(*e);
    return {};
  }

  Status read_array_text(JsonReader& in, R& out) const {
    bool first = true;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      auto more = in.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (auto e = finish_array(i, out)) return in.fail(*e);
        return {};
      }
      if (auto s = fields_[i]->read_text(in, out); !s) return s;
    }
    auto more = in.next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (*more) return in.fail_next(kTrailingCharacters);
    return {};
  }

  Status read_object_value(const Json& v, R& out) const {
    std::bitset<kMaxFields> seen;
    for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
      const int i = find(key);
      if (i < 0) continue;
      const auto index = static_cast<std::size_t>(i);
      if (seen[index]) return std::unexpected(duplicate_field(fields_[index]->key()));
      seen.set(index);
      if (auto s = fields_[index]->read_value(value, out); !s) return s;
    }
    if (auto e = finish_object(seen, out)) return std::unexpected(std::move(*e));
    return {};
  }

  Status read_array_value(const Json& v, R& out) const {
    const auto& items = v.get_ref<const Json::array_t&>();
    const std::size_t n = std::min(items.size(), fields_.size());
    for (std::size_t i = 0; i < n; ++i)
      if (auto s = fields_[i]->read_value(items[i], out); !s) return s;
    if (items.size() > fields_.size()) return std::unexpected(invalid_length(items.size(), kFewerElements));
    if (auto e = finish_array(n, out)) return std::unexpected(std::move(*e));
    return {};
  }

  std::string_view name_;
  Base base_ = nullptr;
  std::vector<std::unique_ptr<detail::FieldBase<R>>> fields_;
  std::vector<std::pair<std::string_view, std::uint16_t>> names_;
  std::vector<std::size_t> by_key_;  // field indices in ascending byte order of their keys
  std::string expected_;
  std::string with_length_;
};

}  // namespace moravox::json
