/*
 * Carries the effects settings to and from JSON and accepts older settings on the way in. Text is
 * first read into a trimmed generic value, then rewritten by migrate_legacy_fx, then converted
 * through the field table. An already parsed argument is copied instead of trimmed, and from there
 * takes the same two steps. The rewriting has to come before the conversion, and the length of an
 * array form is counted during reading because the trimmed value no longer shows it. The codec at
 * the end offers both routes to generic readers.
 */
#include "patch/fx_dto.hpp"

#include <utility>

#include "moravox_engine.hpp"
#include "patch/legacy_fx.hpp"

namespace moravox {

// Translates the engine's default chain into the names a patch stores, so the order is kept in one
// place, the engine's table.
std::vector<std::string> default_fx_order() {
  std::vector<std::string> order;
  order.reserve(kDefaultFxOrder.size());
  // Each entry is an index into kFxKindNames, so both tables must change together when an effect
  // kind is added.
  for (const std::uint8_t kind : kDefaultFxOrder) order.emplace_back(kFxKindNames[kind]);
  return order;
}

const json::Record<FxDto>& json_record(std::type_identity<FxDto>) {
  using json::field;
  // 146 fields, none marked required. The size of this table also limits how many elements
  // read_fx_value keeps from the array form, so a new field raises that limit by itself.
  static const json::Record<FxDto> record(
      "FxDto",
      field("order", &FxDto::order),
      field("drumboxEnabled", &FxDto::drumboxEnabled),
      field("drumboxButtons", &FxDto::drumboxButtons),
      field("drumboxMulti", &FxDto::drumboxMulti),
      field("drumboxVariation", &FxDto::drumboxVariation),
      field("drumboxVolume", &FxDto::drumboxVolume),
      field("drumboxTone", &FxDto::drumboxTone),
      field("drumboxDrift", &FxDto::drumboxDrift),
      field("drumboxMidiTempo", &FxDto::drumboxMidiTempo),
      field("drumboxMidiGm", &FxDto::drumboxMidiGm),
      field("chorusOn", &FxDto::chorusOn),
      field("chorusMode", &FxDto::chorusMode),
      field("chorusRate", &FxDto::chorusRate),
      field("chorusDepth", &FxDto::chorusDepth),
      field("chorusOffset", &FxDto::chorusOffset),
      field("chorusFeedback", &FxDto::chorusFeedback),
      field("chorusMix", &FxDto::chorusMix),
      field("flangerOn", &FxDto::flangerOn),
      field("flangerRate", &FxDto::flangerRate),
      field("flangerDepth", &FxDto::flangerDepth),
      field("flangerOffset", &FxDto::flangerOffset),
      field("flangerFeedback", &FxDto::flangerFeedback),
      field("flangerMix", &FxDto::flangerMix),
      field("phaserOn", &FxDto::phaserOn),
      field("phaserRate", &FxDto::phaserRate),
      field("phaserDepth", &FxDto::phaserDepth),
      field("phaserOffset", &FxDto::phaserOffset),
      field("phaserFeedback", &FxDto::phaserFeedback),
      field("phaserStages", &FxDto::phaserStages),
      field("phaserMix", &FxDto::phaserMix),
      field("distOn", &FxDto::distOn),
      field("distDrive", &FxDto::distDrive),
      field("distTone", &FxDto::distTone),
      field("distAsym", &FxDto::distAsym),
      field("distCurve", &FxDto::distCurve),
      field("distOutput", &FxDto::distOutput),
      field("distMix", &FxDto::distMix),
      field("lofiOn", &FxDto::lofiOn),
      field("lofiBits", &FxDto::lofiBits),
      field("lofiRate", &FxDto::lofiRate),
      field("lofiTone", &FxDto::lofiTone),
      field("lofiMix", &FxDto::lofiMix),
      field("delayOn", &FxDto::delayOn),
      field("delayTime", &FxDto::delayTime),
      field("delaySync", &FxDto::delaySync),
      field("delayDiv", &FxDto::delayDiv),
      field("delayMidiTempo", &FxDto::delayMidiTempo),
      field("delayFeedback", &FxDto::delayFeedback),
      field("delayWetTone", &FxDto::delayWetTone),
      field("delayFeedbackTone", &FxDto::delayFeedbackTone),
      field("delayTaps", &FxDto::delayTaps),
      field("delayMix", &FxDto::delayMix),
      field("delayPan", &FxDto::delayPan),
      field("delayPanSpeed", &FxDto::delayPanSpeed),
      field("delayPattern", &FxDto::delayPattern),
      field("delayLeftCount", &FxDto::delayLeftCount),
      field("delayRightCount", &FxDto::delayRightCount),
      field("delayPingPong", &FxDto::delayPingPong),
      field("delayLeftDiv", &FxDto::delayLeftDiv),
      field("delayRightDiv", &FxDto::delayRightDiv),
      field("delayFirst", &FxDto::delayFirst),
      field("bbdOn", &FxDto::bbdOn),
      field("bbdTime", &FxDto::bbdTime),
      field("bbdStages", &FxDto::bbdStages),
      field("bbdFilter", &FxDto::bbdFilter),
      field("bbdCompand", &FxDto::bbdCompand),
      field("bbdFeedback", &FxDto::bbdFeedback),
      field("bbdMix", &FxDto::bbdMix),
      field("bbdModDepth", &FxDto::bbdModDepth),
      field("bbdModRate", &FxDto::bbdModRate),
      field("reverbOn", &FxDto::reverbOn),
      field("reverbType", &FxDto::reverbType),
      field("reverbPredelay", &FxDto::reverbPredelay),
      field("reverbTime", &FxDto::reverbTime),
      field("reverbSize", &FxDto::reverbSize),
      field("reverbDiffusion", &FxDto::reverbDiffusion),
      field("reverbDensity", &FxDto::reverbDensity),
      field("reverbErLevel", &FxDto::reverbErLevel),
      field("reverbModDepth", &FxDto::reverbModDepth),
      field("reverbModRate", &FxDto::reverbModRate),
      field("reverbWidth", &FxDto::reverbWidth),
      field("reverbTone", &FxDto::reverbTone),
      field("reverbHiDamp", &FxDto::reverbHiDamp),
      field("reverbLoDamp", &FxDto::reverbLoDamp),
      field("reverbMix", &FxDto::reverbMix),
      field("reverbShimmerPitch", &FxDto::reverbShimmerPitch),
      field("reverbShimmerFat", &FxDto::reverbShimmerFat),
      field("rotaryOn", &FxDto::rotaryOn),
      field("rotaryMode", &FxDto::rotaryMode),
      field("rotarySpeed", &FxDto::rotarySpeed),
      field("rotaryCrossover", &FxDto::rotaryCrossover),
      field("rotaryDepth", &FxDto::rotaryDepth),
      field("rotaryInertia", &FxDto::rotaryInertia),
      field("rotarySpread", &FxDto::rotarySpread),
      field("rotaryMix", &FxDto::rotaryMix),
      field("tremoloOn", &FxDto::tremoloOn),
      field("tremoloRate", &FxDto::tremoloRate),
      field("tremoloDepth", &FxDto::tremoloDepth),
      field("tremoloMix", &FxDto::tremoloMix),
      field("vibratoOn", &FxDto::vibratoOn),
      field("vibratoRate", &FxDto::vibratoRate),
      field("vibratoDepth", &FxDto::vibratoDepth),
      field("vibratoMix", &FxDto::vibratoMix),
      field("eqOn", &FxDto::eqOn),
      field("eqLowGain", &FxDto::eqLowGain),
      field("eqLowFreq", &FxDto::eqLowFreq),
      field("eqP1Gain", &FxDto::eqP1Gain),
      field("eqP1Freq", &FxDto::eqP1Freq),
      field("eqP1Q", &FxDto::eqP1Q),
      field("eqP2Gain", &FxDto::eqP2Gain),
      field("eqP2Freq", &FxDto::eqP2Freq),
      field("eqP2Q", &FxDto::eqP2Q),
      field("eqP3Gain", &FxDto::eqP3Gain),
      field("eqP3Freq", &FxDto::eqP3Freq),
      field("eqP3Q", &FxDto::eqP3Q),
      field("eqHighGain", &FxDto::eqHighGain),
      field("eqHighFreq", &FxDto::eqHighFreq),
      field("eqMix", &FxDto::eqMix),
      field("wahOn", &FxDto::wahOn),
      field("wahMode", &FxDto::wahMode),
      field("wahRate", &FxDto::wahRate),
      field("wahDepth", &FxDto::wahDepth),
      field("wahCutoff", &FxDto::wahCutoff),
      field("wahQ", &FxDto::wahQ),
      field("wahMix", &FxDto::wahMix),
      field("ampOn", &FxDto::ampOn),
      field("ampPedal", &FxDto::ampPedal),
      field("ampModel", &FxDto::ampModel),
      field("ampCab", &FxDto::ampCab),
      field("ampIrPath", &FxDto::ampIrPath),
      field("ampDrive", &FxDto::ampDrive),
      field("ampPedalDrive", &FxDto::ampPedalDrive),
      field("ampPedalTone", &FxDto::ampPedalTone),
      field("ampPedalLevel", &FxDto::ampPedalLevel),
      field("ampBass", &FxDto::ampBass),
      field("ampMid", &FxDto::ampMid),
      field("ampTreble", &FxDto::ampTreble),
      field("ampPresence", &FxDto::ampPresence),
      field("ampDepth", &FxDto::ampDepth),
      field("ampMaster", &FxDto::ampMaster),
      field("ampSag", &FxDto::ampSag),
      field("ampSpeaker", &FxDto::ampSpeaker),
      field("ampGate", &FxDto::ampGate),
      field("ampOut", &FxDto::ampOut),
      field("ampMix", &FxDto::ampMix),
      field("ampCascade", &FxDto::ampCascade));
  return record;
}

FxDto default_fx() { return FxDto{}; }

void write_fx_dto(std::string& out, const FxDto& fx) {
  json::append_key(out, "fx");
  json::record_of<FxDto>().write(out, fx);
}

// Converts a value whose older keys have already been rewritten; it does no rewriting itself.
// Anything but an object or array, such as a number or null, gives a type error naming what was
// found.
json::Result<FxDto> fx_dto_from_json(json::Json value) {
  if (value.is_object()) return fx_dto_from_object(value);
  if (value.is_array()) return fx_dto_from_array(value);
  return std::unexpected(json::invalid_type(json::found_of(value), json::record_of<FxDto>().expected()));
}

json::Result<FxDto> fx_dto_from_object(const json::Json& object) {
  // Checked again because this function can be called directly; without the test an array would be
  // accepted here too.
  if (!object.is_object())
    return std::unexpected(json::invalid_type(json::found_of(object), json::record_of<FxDto>().expected()));
  return json::record_of<FxDto>().from_value(object);
}

json::Result<FxDto> fx_dto_from_array(const json::Json& array) {
  // The mirror of the check above: an object is refused, so each function accepts exactly one
  // form.
  if (!array.is_array())
    return std::unexpected(json::invalid_type(json::found_of(array), json::record_of<FxDto>().expected()));
  return json::record_of<FxDto>().from_value(array);
}

namespace {

// The effects value is read whole, but a hostile one must not cost many times its text:
// a generic value takes some 20 to 60 bytes for every element of an array of empty
// records. So the reader keeps only what the settings can use, and still reads and checks
// everything else:
//   * every key the record has, and up to kFxOtherKeys further keys (older settings that
//     the rewriting reads; nothing else reads them);
//   * in the array form, the record's fields (the length still counts for the message);
//   * inside each entry's value, kFxInnerKeep elements or members (the order lists 15
//     slots), and inside those no container content at all: an array or object there
//     stands as an empty one, which every reader refuses just as it refuses a full one.
constexpr std::size_t kFxOtherKeys = 1024;
// Applies to each entry separately. A list of 300 elements keeps its first 256, and the other 44
// are read and dropped without an error.
constexpr std::size_t kFxInnerKeep = 256;

// Reads a value two levels down, the deepest level that is kept. Scalars survive whole, containers
// only as their kind.
json::Result<json::Json> read_fx_leaf(json::JsonReader& in) {
  auto t = in.next_token();
  if (!t) return std::unexpected(std::move(t.error()));
  if (t->kind == json::Token::Kind::ArrayOpen || t->kind == json::Token::Kind::ObjectOpen) {
    // The opening token is already consumed, so the rest up to the matching close must be read
    // too, or the next read would start inside the container. Broken text in there still fails the
    // read.
    if (auto s = in.skip_rest(*t); !s) return std::unexpected(std::move(s.error()));
    // The kind is kept so that a later type error can still tell an array from an object.
    return t->kind == json::Token::Kind::ArrayOpen ? json::Json::array() : json::Json::object();
  }
  // The token has been taken from the reader, so the scalar is made from it and not from a new
  // read.
  return in.value_from(*t);
}

// Reads the value of one setting. Arrays and objects are kept one level deep with their members
// passed through read_fx_leaf; a scalar is returned as it is.
json::Result<json::Json> read_fx_entry(json::JsonReader& in) {
  auto t = in.next_token();
  if (!t) return std::unexpected(std::move(t.error()));
  if (t->kind == json::Token::Kind::ArrayOpen) {
    json::Json array = json::Json::array();
    // Direct access to the underlying vector, which gives the size test and the append below
    // without going through the generic value each time.
    auto& items = array.get_ref<json::Json::array_t&>();
    bool first = true;
    while (true) {
      auto more = in.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return array;
      // The limit is tested before reading, so an element past it is never built in memory, only
      // checked and skipped.
      if (items.size() < kFxInnerKeep) {
        auto e = read_fx_leaf(in);
        if (!e) return e;
        items.push_back(std::move(*e));
      } else if (auto s = in.skip_value(); !s) {
        return std::unexpected(std::move(s.error()));
      }
    }
  }
  if (t->kind == json::Token::Kind::ObjectOpen) {
    json::Json object = json::Json::object();
    auto& members = object.get_ref<json::Json::object_t&>();
    bool first = true;
    std::string_view key;
    while (true) {
      auto more = in.next_member(first, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return object;
      // An owned copy is needed for the map, and taking it now means the view is not used after
      // the reader has moved on.
      std::string name(key);
      // A name already kept is read again even at the limit, so the last value still wins for
      // repeated keys. Only new names are turned away.
      if (members.size() < kFxInnerKeep || members.contains(name)) {
        auto v = read_fx_leaf(in);
        if (!v) return v;
        // Replaces an earlier value of the same name, where a plain insert would keep the first.
        members.insert_or_assign(std::move(name), std::move(*v));
      } else if (auto s = in.skip_value(); !s) {
        return std::unexpected(std::move(s.error()));
      }
    }
  }
  // Neither bracket nor brace: a plain scalar, made from the token already taken.
  return in.value_from(*t);
}

// The effects value as above; `elements` gets the length of the array form.
json::Result<json::Json> read_fx_value(json::JsonReader& in, std::size_t& elements) {
  // Needed for two things: the number of array elements worth keeping and the test whether a key
  // is a current setting.
  const auto& record = json::record_of<FxDto>();
  auto t = in.next_token();
  if (!t) return std::unexpected(std::move(t.error()));
  if (t->kind == json::Token::Kind::ArrayOpen) {
    json::Json array = json::Json::array();
    auto& items = array.get_ref<json::Json::array_t&>();
    bool first = true;
    while (true) {
      auto more = in.next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return array;
      // Counted before the limit is tested, so skipped elements are included. The caller must pass
      // in zero, as this only adds.
      ++elements;
      // With 146 fields, an array of 150 elements keeps 146 and skips four, while `elements` ends
      // at 150.
      if (items.size() < record.size()) {
        auto e = read_fx_entry(in);
        if (!e) return e;
        items.push_back(std::move(*e));
      } else if (auto s = in.skip_value(); !s) {
        return std::unexpected(std::move(s.error()));
      }
    }
  }
  if (t->kind == json::Token::Kind::ObjectOpen) {
    json::Json object = json::Json::object();
    auto& members = object.get_ref<json::Json::object_t&>();
    // Counts distinct unknown keys that were kept; repeats and current settings do not use up the
    // allowance.
    std::size_t others = 0;
    bool first = true;
    std::string_view key;
    while (true) {
      auto more = in.next_member(first, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return object;
      std::string name(key);
      const bool known = record.index_of(name).has_value();
      // Current settings are kept however many unknown keys came before them. With 1024 unknown
      // keys held, another new one is skipped, but a repeat of a held one is read again and
      // replaces its value.
      const bool kept = known || members.contains(name) || others < kFxOtherKeys;
      if (!kept) {
        // The value must still be consumed, or the reader would not stand at the next member; this
        // also checks its syntax.
        if (auto s = in.skip_value(); !s) return std::unexpected(std::move(s.error()));
        continue;
      }
      // Has to run before the insertion below, after which the name would be found and never
      // counted.
      if (!known && !members.contains(name)) ++others;
      auto v = read_fx_entry(in);
      if (!v) return v;
      // A key given twice ends with its last value, for current and older settings alike.
      members.insert_or_assign(std::move(name), std::move(*v));
    }
  }
  // A scalar in place of the settings is not refused here; fx_dto_from_json turns it into a type
  // error.
  return in.value_from(*t);
}

}  // namespace

json::Result<FxDto> read_fx_dto(json::JsonReader& in) {
  // The whole value first: the rewriting needs to see every key, and a key given twice
  // keeps its last value.
  std::size_t elements = 0;
  auto value = read_fx_value(in, elements);
  if (!value) return std::unexpected(std::move(value.error()));
  // Must come before the conversion, since the field table lists only the current settings.
  migrate_legacy_fx(*value);
  // Taken before the value is moved away on the next line. For an object or scalar it is 0, and
  // `elements` is 0 as well, so the length check below cannot fire for them.
  const std::size_t kept = value->is_array() ? value->size() : 0;
  auto fx = fx_dto_from_json(std::move(*value));
  // The conversion works on the generic value, away from the text, so its error is passed through
  // the reader, unlike the errors of read_fx_value, which already came from it.
  if (!fx) return in.fail(fx.error());
  // Reports an array that was too long, with its full length and not the trimmed one. It comes
  // after the conversion, so a bad value among the kept elements is reported first.
  if (elements > kept) return in.fail(json::invalid_length(elements, json::kFewerElements));
  return fx;
}

json::Result<FxDto> fx_dto_from_arg(const json::Json& value) {
  // The rewriting changes its argument in place, so it works on a copy and the caller's value
  // stays as it was. No trimming is done here, because the value is already in memory.
  json::Json copy = value;
  migrate_legacy_fx(copy);
  return fx_dto_from_json(std::move(copy));
}

}  // namespace moravox

namespace moravox::json {

// Sends generic reads of the effects section through read_fx_dto, so they get the trimming and the
// rewriting as well.
Status Codec<FxDto>::read_text(JsonReader& in, FxDto& out) {
  auto fx = read_fx_dto(in);
  if (!fx) return std::unexpected(std::move(fx.error()));
  // Assigned only after the whole read has succeeded; on failure `out` keeps its earlier contents.
  out = std::move(*fx);
  return {};
}

// The counterpart for parsed values, with the same promise: `out` changes only on success.
Status Codec<FxDto>::read_value(const Json& v, FxDto& out) {
  auto fx = fx_dto_from_arg(v);
  if (!fx) return std::unexpected(std::move(fx.error()));
  out = std::move(*fx);
  return {};
}

}  // namespace moravox::json
