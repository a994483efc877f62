#include "patch/seq.hpp"

#include <utility>

namespace moravox {

namespace {
json::Status tracks_from_text(json::JsonReader& in, std::vector<SeqTrackDto>& out);
json::Status tracks_from_value(const json::Json& value, std::vector<SeqTrackDto>& out);
json::Status steps_from_text(json::JsonReader& in, std::vector<SeqStepDto>& out);
json::Status steps_from_value(const json::Json& value, std::vector<SeqStepDto>& out);
}  // namespace

const json::Record<SeqStepDto>& json_record(std::type_identity<SeqStepDto>) {
  using json::field;
  static const json::Record<SeqStepDto> record(
      "SeqStepDto",
      field("on", &SeqStepDto::on),
      field("note", &SeqStepDto::note),
      field("velocity", &SeqStepDto::velocity),
      field("gate", &SeqStepDto::gate),
      field("chance", &SeqStepDto::chance),
      field("ratchet", &SeqStepDto::ratchet),
      field("nudge", &SeqStepDto::nudge),
      field("modValue", &SeqStepDto::modValue));
  return record;
}

const json::Record<SeqTrackDto>& json_record(std::type_identity<SeqTrackDto>) {
  using json::field;
  static const json::Record<SeqTrackDto> record(
      "SeqTrackDto",
      field("on", &SeqTrackDto::on),
      field("length", &SeqTrackDto::length),
      field("steps", &SeqTrackDto::steps).read_text_with(steps_from_text).read_value_with(steps_from_value));
  return record;
}

const json::Record<SeqDto>& json_record(std::type_identity<SeqDto>) {
  using json::field;
  static const json::Record<SeqDto> record(
      "SeqDto",
      field("enabled", &SeqDto::enabled),
      field("tracks", &SeqDto::tracks).read_text_with(tracks_from_text).read_value_with(tracks_from_value),
      field("division", &SeqDto::division),
      field("swing", &SeqDto::swing),
      field("direction", &SeqDto::direction),
      field("name", &SeqDto::name),
      field("origin", &SeqDto::origin),
      field("latch", &SeqDto::latch),
      field("midiTempo", &SeqDto::midiTempo));
  return record;
}

SeqDto default_seq() { return SeqDto{}; }

void write_seq_dto_json(std::string& out, const SeqDto& seq) { json::record_of<SeqDto>().write(out, seq); }

json::Result<SeqDto> read_seq_dto(json::JsonReader& in) { return json::record_of<SeqDto>().read(in); }

json::Result<SeqDto> seq_dto_from_arg(const json::Json& value) { return json::record_of<SeqDto>().from_value(value); }

namespace {

// The list readers behind `tracks` and `steps`. Every element is read (a bad one fails the
// read wherever it stands), but only the first `length` are kept: the rest are read into
// one scratch element, so a long list in a file costs no more memory than a fitted one.
// Then the list is filled up to `length`.
template <class E>
json::Status read_fitted(json::JsonReader& in, std::vector<E>& out, std::size_t length) {
  auto t = in.next_token();
  if (!t) return std::unexpected(std::move(t.error()));
  if (t->kind != json::Token::Kind::ArrayOpen)
    return in.fail(json::invalid_type(t->found(), json::Codec<std::vector<E>>::expected()));
  std::vector<E> items;
  items.reserve(length);
  E scratch{};
  bool first = true;
  while (true) {
    auto more = in.next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    E& target = items.size() < length ? items.emplace_back() : scratch;
    if (auto s = json::Codec<E>::read_text(in, target); !s) return s;
  }
  items.resize(length);
  out = std::move(items);
  return {};
}

template <class E>
json::Status read_fitted(const json::Json& value, std::vector<E>& out, std::size_t length) {
  if (!value.is_array())
    return std::unexpected(json::invalid_type(json::found_of(value), json::Codec<std::vector<E>>::expected()));
  std::vector<E> items;
  items.reserve(length);
  E scratch{};
  for (const json::Json& element : value.get_ref<const json::Json::array_t&>()) {
    E& target = items.size() < length ? items.emplace_back() : scratch;
    if (auto s = json::Codec<E>::read_value(element, target); !s) return s;
  }
  items.resize(length);
  out = std::move(items);
  return {};
}

json::Status tracks_from_text(json::JsonReader& in, std::vector<SeqTrackDto>& out) {
  return read_fitted(in, out, kSeqTrackCount);
}
json::Status tracks_from_value(const json::Json& value, std::vector<SeqTrackDto>& out) {
  return read_fitted(value, out, kSeqTrackCount);
}
json::Status steps_from_text(json::JsonReader& in, std::vector<SeqStepDto>& out) {
  return read_fitted(in, out, kSeqStepCount);
}
json::Status steps_from_value(const json::Json& value, std::vector<SeqStepDto>& out) {
  return read_fitted(value, out, kSeqStepCount);
}

template <class E, class Input>
json::Result<std::vector<E>> fitted_list(Input& in, json::Status (*reader)(Input&, std::vector<E>&)) {
  std::vector<E> list;
  if (auto s = reader(in, list); !s) return std::unexpected(std::move(s.error()));
  return list;
}

}  // namespace

json::Result<std::vector<SeqTrackDto>> read_seq_tracks(json::JsonReader& in) { return fitted_list(in, tracks_from_text); }
json::Result<std::vector<SeqTrackDto>> read_seq_tracks(const json::Json& value) {
  return fitted_list(value, tracks_from_value);
}
json::Result<std::vector<SeqStepDto>> read_seq_steps(json::JsonReader& in) { return fitted_list(in, steps_from_text); }
json::Result<std::vector<SeqStepDto>> read_seq_steps(const json::Json& value) {
  return fitted_list(value, steps_from_value);
}

json::Json seq_dto_to_value(const SeqDto& seq) { return json::record_of<SeqDto>().to_value(seq); }
json::Json seq_track_to_value(const SeqTrackDto& track) { return json::record_of<SeqTrackDto>().to_value(track); }
json::Json seq_step_to_value(const SeqStepDto& step) { return json::record_of<SeqStepDto>().to_value(step); }

namespace {

void drop_trailing_empty_objects(json::Json& array) {
  auto& items = array.get_ref<json::Json::array_t&>();
  while (!items.empty() && items.back().is_object() && items.back().empty()) items.pop_back();
}

}  // namespace

namespace {

// The sequence with every float that is not finite replaced by the stand-in the text
// writers use, for the forms that end up in a file: the value form itself keeps null.
SeqDto with_finite_floats(const SeqDto& seq) {
  SeqDto finite = seq;
  finite.swing = json::finite_f32(finite.swing);
  for (SeqTrackDto& track : finite.tracks) {
    for (SeqStepDto& step : track.steps) {
      for (float* v : {&step.note, &step.velocity, &step.gate, &step.chance, &step.ratchet, &step.nudge,
                       &step.modValue}) {
        *v = json::finite_f32(*v);
      }
    }
  }
  return finite;
}

json::Json expanded_value(const SeqDto& seq) { return seq_dto_to_value(with_finite_floats(seq)); }

}  // namespace

namespace {

// The members of `r` whose values differ from those of `defaults`, as a value-form object:
// what erasing the default entries from the whole value form leaves, without building the
// entries that are erased (most of a saved patch's 512 steps are defaults).
template <class R>
json::Json differing_members(const R& r, const R& defaults) {
  const json::Record<R>& record = json::record_of<R>();
  json::Json object = json::Json::object();
  auto& members = object.get_ref<json::Json::object_t&>();
  record.for_each_differing_field(r, defaults, [&](std::size_t i) {
    members.emplace_hint(members.end(), std::string(record.key(i)), record.field_value(i, r));
  });
  return object;
}

json::Json stored_track(const SeqTrackDto& track) {
  static const SeqStepDto default_step{};
  json::Json steps = json::Json::array();
  for (const SeqStepDto& step : track.steps) steps.push_back(differing_members(step, default_step));
  drop_trailing_empty_objects(steps);
  // The track's own members, its steps stored above.
  const SeqTrackDto head{.on = track.on, .length = track.length, .steps = {}};
  static const SeqTrackDto bare_track{.steps = {}};
  json::Json stored = differing_members(head, bare_track);
  if (!steps.empty()) stored["steps"] = std::move(steps);
  return stored;
}

}  // namespace

json::Json seq_dto_to_stored_value(const SeqDto& seq) {
  SeqDto head = with_finite_floats(seq);
  json::Json tracks = json::Json::array();
  for (const SeqTrackDto& track : head.tracks) tracks.push_back(stored_track(track));
  drop_trailing_empty_objects(tracks);
  head.tracks.clear();
  json::Json value = seq_dto_to_value(head);
  value["tracks"] = std::move(tracks);
  return value;
}

namespace {

// Parses a parameter text, reads its `seq` and puts `form(seq)` in its place; the text
// unchanged when any of this is not possible.
template <class Form>
std::string rewrite_patch_seq(std::string_view params_text, Form form) {
  auto params = json::parse_json(params_text);
  if (!params || !params->is_object()) return std::string(params_text);
  auto entry = params->find("seq");
  if (entry == params->end()) return std::string(params_text);
  auto seq = seq_dto_from_arg(*entry);  // read in place: the value is replaced just after
  if (!seq) return std::string(params_text);
  *entry = form(*seq);
  return json::write_json(*params);
}

}  // namespace

std::string store_patch_seq(std::string_view params_text) {
  return rewrite_patch_seq(params_text, seq_dto_to_stored_value);
}

std::string expand_patch_seq(std::string_view params_text) {
  return rewrite_patch_seq(params_text, expanded_value);
}

}  // namespace moravox
