/*
 * Turns the JSON form of a recipe into a `Recipe` by looking up every key in a table that maps
 * field names to small reader functions. `read_recipe_json` parses the text, builds the table over
 * one `OwnedRecipe` and hands it to `Reader::object`, which calls the matching reader for each
 * key; slots and groups do the same one level down with tables of their own. The readers check a
 * value's type and write straight into the recipe. The first failure travels back up as an error
 * text, and the half-filled recipe is dropped.
 */
#include "factory/recipe_json.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "json/json_read.hpp"

namespace moravox {

namespace {

using json::Json;
using json::Result;
using json::Status;

// Field readers that write through a reference and report a mismatch as, for example, "cutoff:
// expected a number". Only `text` needs an instance, because it stores strings in the
// `OwnedRecipe`; the others are static.
class Reader {
 public:
  explicit Reader(OwnedRecipe& out) : out_(out) {}

  Status text(const Json& v, std::string_view key, std::string_view& field) {
    if (!v.is_string()) return fail(key, "a text");
    // Each string gets a heap object of its own, so its address holds when `texts` grows or the
    // whole `OwnedRecipe` is moved out. Strings held directly in the vector could move their short
    // contents and leave `field` dangling.
    out_.texts.push_back(std::make_unique<std::string>(v.get<std::string>()));
    field = *out_.texts.back();
    return {};
  }
  static Status number(const Json& v, std::string_view key, float& field) {
    if (!v.is_number()) return fail(key, "a number");
    field = json::number_f32(v);
    return {};
  }
  template <class Int>
  static Status whole(const Json& v, std::string_view key, Int& field) {
    // The upper bound is checked at 64 bits before the cast, so 300 for an 8-bit unsigned field is
    // refused and not cut down to 44.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<Int>::max()) {
      field = static_cast<Int>(v.get<std::uint64_t>());
      return {};
    }
    // Signed fields take their negative values here. For an unsigned field the branch is not
    // compiled, and -1 ends in the error below.
    if constexpr (std::numeric_limits<Int>::is_signed) {
      if (v.is_number_integer() && v.get<std::int64_t>() >= std::numeric_limits<Int>::min() &&
          v.get<std::int64_t>() <= static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
        field = static_cast<Int>(v.get<std::int64_t>());
        return {};
      }
    }
    return fail(key, "a whole number in range");
  }
  static Status flag(const Json& v, std::string_view key, bool& field) {
    if (!v.is_boolean()) return fail(key, "true or false");
    field = v.get<bool>();
    return {};
  }
  template <std::size_t N>
  static Status numbers(const Json& v, std::string_view key, std::array<float, N>& field) {
    // The length must match exactly, so a short array cannot leave the last elements at their
    // defaults unnoticed.
    if (!v.is_array() || v.size() != N) return fail(key, "an array of " + std::to_string(N) + " numbers");
    for (std::size_t i = 0; i < N; ++i)
      if (auto s = number(v[i], key, field[i]); !s) return s;
    return {};
  }

  // Reads an object by a table of member readers; unknown members are refused.
  using Member = std::function<Status(const Json&)>;
  // Walks the keys present in the JSON, not the table, so an absent field has no reader called and
  // keeps its default. Reading stops at the first failure, with the fields before it already
  // written.
  static Status object(const Json& v, std::string_view key, const std::map<std::string, Member, std::less<>>& members) {
    if (!v.is_object()) return fail(key, "an object");
    for (auto it = v.begin(); it != v.end(); ++it) {
      const auto m = members.find(it.key());
      if (m == members.end()) return std::unexpected(std::string(key) + ": unknown field \"" + it.key() + "\"");
      if (auto s = m->second(it.value()); !s) return s;
    }
    return {};
  }

  static Status fail(std::string_view key, std::string_view expected) {
    return std::unexpected(std::string(key) + ": expected " + std::string(expected));
  }

 private:
  OwnedRecipe& out_;
};

}  // namespace

// Texts read from the JSON are copied into `texts`, so the result does not depend on `text`
// staying alive. It does depend on `texts`: keep the two members of `OwnedRecipe` together.
Result<OwnedRecipe> read_recipe_json(std::string_view text) {
  auto parsed = json::parse_json(text, true);
  if (!parsed) return std::unexpected(parsed.error());
  OwnedRecipe out;
  Reader rd(out);
  Recipe& r = out.recipe;
  using M = std::map<std::string, Reader::Member, std::less<>>;

// `#name` makes the JSON key, the label in errors and the record's member one token, so they
// cannot drift apart; renaming a record field also renames its key. The lambdas capture by
// reference, so the object they name must outlive the table.
#define MV_TEXT(obj, name) {#name, [&](const Json& v) { return rd.text(v, #name, (obj).name); }}
#define MV_NUM(obj, name) {#name, [&](const Json& v) { return Reader::number(v, #name, (obj).name); }}
#define MV_WHOLE(obj, name) {#name, [&](const Json& v) { return Reader::whole(v, #name, (obj).name); }}
#define MV_FLAG(obj, name) {#name, [&](const Json& v) { return Reader::flag(v, #name, (obj).name); }}
#define MV_NUMS(obj, name) {#name, [&](const Json& v) { return Reader::numbers(v, #name, (obj).name); }}

  const auto slot = [&](const Json& v) -> Status {
    // The slot is added before the null test, so a null keeps its place: `[{...}, null, {...}]`
    // gives three slots, the second one empty. `o` stays valid because no other slot is added
    // until this object has been read.
    r.oscs.emplace_back();
    RecipeOsc& o = r.oscs.back();
    if (v.is_null()) return {};
    return Reader::object(v, "oscs",
                          M{MV_WHOLE(o, kind), MV_NUM(o, super_detune), MV_NUM(o, super_mix), MV_NUM(o, ks_damping),
                            MV_NUM(o, ks_brightness), MV_NUM(o, ks_decay), MV_NUM(o, ks_dispersion),
                            MV_TEXT(o, ks_excite), MV_WHOLE(o, dx7_algorithm), MV_NUM(o, dx7_feedback),
                            MV_NUM(o, dx7_decay), MV_NUMS(o, dx7_ratios), MV_NUMS(o, dx7_levels), MV_TEXT(o, source),
                            MV_TEXT(o, mode), MV_WHOLE(o, octave), MV_NUM(o, tune), MV_NUM(o, ratio),
                            MV_NUM(o, level), MV_NUM(o, width), MV_NUM(o, pan)});
  };
  const auto noise = [&](std::optional<RecipeNoise>& g, std::string_view key) {
    // `key` is copied because the parameter ends with the outer call, while `g` goes on referring
    // to the recipe's own member.
    return [&, key](const Json& v) -> Status {
      // Emplacing first means `{}` gives a present group with default members. A null is not an
      // object and is refused, so only leaving the key out keeps the group absent.
      RecipeNoise& n = g.emplace();
      return Reader::object(v, key, M{MV_TEXT(n, kind), MV_NUM(n, level), MV_NUM(n, pan)});
    };
  };
  const auto lfo = [&](std::optional<RecipeLfo>& g, std::string_view key) {
    return [&, key](const Json& v) -> Status {
      RecipeLfo& l = g.emplace();
      return Reader::object(v, key, M{MV_TEXT(l, dest), MV_NUM(l, rate), MV_NUM(l, amount)});
    };
  };

  M top{
      {"oscs",
       [&](const Json& v) -> Status {
         if (!v.is_array()) return Reader::fail("oscs", "an array");
         for (const Json& s : v)
           if (auto st = slot(s); !st) return st;
         return {};
       }},
      {"particle_layer",
       [&](const Json& v) -> Status {
         RecipeParticle& g = r.particle_layer.emplace();
         return Reader::object(v, "particle_layer",
                               M{MV_NUM(g, mix), MV_NUM(g, size), MV_NUM(g, density), MV_NUM(g, spread), MV_NUM(g, pitch)});
       }},
      {"stereo_spread", [&](const Json& v) { return Reader::number(v, "stereo_spread", r.stereo_spread.emplace()); }},
      {"fx2_kind",
       [&](const Json& v) -> Status {
         std::uint32_t k = 0;
         if (auto s = Reader::whole(v, "fx2_kind", k); !s) return s;
         // The range is tested on the plain integer, so no number above 4 is cast to the enum. A
         // negative number has already failed in `whole`, because `k` is unsigned.
         if (k > 4) return Reader::fail("fx2_kind", "0 to 4");
         r.fx2_kind = static_cast<RecipeFx2Kind>(k);
         return {};
       }},
      MV_NUMS(r, fx2_params),
      {"fx_kind",
       [&](const Json& v) -> Status {
         std::uint32_t k = 0;
         if (auto s = Reader::whole(v, "fx_kind", k); !s) return s;
         if (k > 6) return Reader::fail("fx_kind", "0 to 6");
         r.fx_kind = static_cast<RecipeFxKind>(k);
         return {};
       }},
      MV_NUM(r, fx_a), MV_NUM(r, fx_b), MV_NUM(r, fx_c), MV_TEXT(r, dfilter_kind), MV_TEXT(r, chorus_mode),
      MV_TEXT(r, rotary_mode), MV_TEXT(r, reverb_type), MV_NUM(r, reverb_time), MV_NUM(r, reverb_mix),
      MV_NUM(r, delay_time), MV_NUM(r, delay_mix), MV_NUM(r, delay_feedback), MV_NUM(r, delay_taps),
      MV_TEXT(r, arp_mode), {"noise1", noise(r.noise1, "noise1")}, {"noise2", noise(r.noise2, "noise2")},
      MV_NUMS(r, noise_decay), MV_NUM(r, amp_attack), MV_NUM(r, amp_decay), MV_NUM(r, amp_sustain),
      MV_NUM(r, amp_release), {"lfo4", lfo(r.lfo4, "lfo4")}, {"lfo5", lfo(r.lfo5, "lfo5")},
      MV_TEXT(r, afilter_model), MV_WHOLE(r, arp_division), MV_TEXT(r, seq_pattern),
      {"vibrato_lfo",
       [&](const Json& v) -> Status {
         RecipeVibrato& g = r.vibrato_lfo.emplace();
         return Reader::object(v, "vibrato_lfo", M{MV_TEXT(g, wave), MV_NUM(g, rate), MV_NUM(g, amount)});
       }},
      {"routes",
       [&](const Json& v) -> Status {
         // The size test comes first because `i` indexes `r.routes` below.
         if (!v.is_array() || v.size() > 3) return Reader::fail("routes", "an array of at most 3 routes");
         for (std::size_t i = 0; i < v.size(); ++i) {
           // A null leaves its route absent without shifting the later ones: `[null, {...}]` fills
           // only `r.routes[1]`.
           if (v[i].is_null()) continue;
           RecipeRoute& g = r.routes[i].emplace();
           if (auto s = Reader::object(v[i], "routes",
                                       M{MV_TEXT(g, source), MV_TEXT(g, dest), MV_NUM(g, amount)});
               !s)
             return s;
         }
         return {};
       }},
      {"amp_rig",
       [&](const Json& v) -> Status {
         RecipeAmpRig& g = r.amp_rig.emplace();
         return Reader::object(v, "amp_rig",
                               M{MV_TEXT(g, pedal), MV_TEXT(g, amp), MV_TEXT(g, cabinet), MV_NUM(g, drive),
                                 MV_NUM(g, bass), MV_NUM(g, mid), MV_NUM(g, treble), MV_NUM(g, presence),
                                 MV_NUM(g, depth), MV_NUM(g, master), MV_NUM(g, sag), MV_NUM(g, speaker),
                                 MV_NUM(g, gate), MV_NUM(g, pedal_drive), MV_NUM(g, pedal_tone)});
       }},
      {"fm_setup",
       [&](const Json& v) -> Status {
         RecipeFm& g = r.fm_setup.emplace();
         return Reader::object(v, "fm_setup", M{MV_WHOLE(g, algorithm), MV_NUM(g, index)});
       }},
      {"pitch_env",
       [&](const Json& v) -> Status {
         RecipePitchEnv& g = r.pitch_env.emplace();
         return Reader::object(v, "pitch_env",
                               M{MV_NUM(g, amount), MV_NUM(g, attack), MV_NUM(g, decay), MV_NUM(g, sustain)});
       }},
      {"filter_env",
       [&](const Json& v) -> Status {
         RecipeFilterEnv& g = r.filter_env.emplace();
         return Reader::object(v, "filter_env",
                               M{MV_NUM(g, attack), MV_NUM(g, decay), MV_NUM(g, sustain), MV_NUM(g, release)});
       }},
      MV_NUM(r, cutoff), MV_NUM(r, reso), MV_NUM(r, filter_env_amount), MV_NUM(r, vibrato_depth),
      MV_NUM(r, filter_lfo_amount), MV_NUM(r, pan_lfo_amount), MV_NUM(r, filter_lfo_rate), MV_NUM(r, pan_lfo_rate),
      MV_NUM(r, afilter_cutoff), MV_NUM(r, ring_amount), MV_NUM(r, base_level), MV_NUM(r, dfilter_morph),
      MV_NUM(r, velocity_amount), MV_NUM(r, glide), MV_NUM(r, analog_amount), MV_NUM(r, afilter_reso),
      MV_NUM(r, level_db), MV_NUM(r, lfo_onset), MV_FLAG(r, arp_on), MV_FLAG(r, mono), MV_FLAG(r, analog_only),
      MV_FLAG(r, invert_envs), MV_FLAG(r, dry), MV_FLAG(r, no_reverb), MV_WHOLE(r, voices),
      MV_WHOLE(r, arp_octaves)};

#undef MV_TEXT
#undef MV_NUM
#undef MV_WHOLE
#undef MV_FLAG
#undef MV_NUMS

  // A root that is not an object fails here as "recipe: expected an object". The table's lambdas
  // refer to locals of this function, so the table must not be kept beyond it.
  if (auto s = Reader::object(*parsed, "recipe", top); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace moravox
