#include "store/feature_flags.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "json/json_number.hpp"
#include "json/json_read.hpp"
#include "json/utf8.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace {

using json::JsonReader;
using json::Token;

// The view of the patch that the rules read, with the values an absent key takes.
struct OscT {
  bool on = true;
  float level = 0.0f;
  std::string source;
};
struct NoiseT {
  bool on = false;
  float level = 0.0f;
};
struct SwitchT {
  bool on = false;
  bool enabled = false;
};
struct Traits {
  std::vector<OscT> oscs;
  std::vector<NoiseT> noise;
  bool afilter_on = true;
  bool reverb_on = false;
  std::string reverb_type;
  SwitchT arp, seq, particle;
  float particle_mix = 0.0f;  // the layer's default: silent
  bool fm_on = true;
  float mod_index = 0.0f;
  std::uint32_t algorithm = 0;
};

// One streaming pass over the params text. Structure, white space and every value outside
// the view are checked here by the JSON reader's grammar (strings UTF-8 without raw
// control characters, numbers without leading zeros, nesting up to the reader's limit) and
// skipped without being built; the few scalars of the view, and the rare texts the fast
// paths leave (strings with escapes, numbers with exponents or very many digits), go
// through the JSON reader itself, so both always agree on what is valid. Decoding stops at
// the first fault; the message is never needed, so every step answers only whether it
// went well.
class ViewScanner {
 public:
  explicit ViewScanner(std::string_view text) : s_(text) {}

  bool read(Traits& out) {
    ws();
    if (!at('{')) return false;
    unsigned seen = 0;
    const bool ok = object([&](std::string_view key) {
      const int bit = top_key(key);
      if (bit < 0) return skip_value();
      if (!first_time(seen, bit)) return false;  // the generic reader would keep the last one
      switch (bit) {
        case 0: return list(out.oscs, &ViewScanner::osc);
        case 1: return list(out.noise, &ViewScanner::noise);
        case 2: return afilter(out.afilter_on);
        case 3: return fx(out);
        case 4: return switches(out.arp);
        case 5: return switches(out.seq);
        case 6: return particle(out.particle, out.particle_mix);
        case 7: return boolean(out.fm_on);
        case 8: return number(out.mod_index);
        default: return algorithm(out.algorithm);
      }
    });
    if (!ok) return false;
    ws();
    return pos_ == s_.size();
  }

 private:
  static int top_key(std::string_view key) {
    static constexpr std::string_view kKeys[] = {"oscs", "noise",    "afilter", "fx",       "arp",
                                                 "seq",  "particle", "fmOn",    "modIndex", "algorithm"};
    for (int i = 0; i < 10; ++i)
      if (key == kKeys[i]) return i;
    return -1;
  }
  static bool first_time(unsigned& seen, int bit) {
    if (seen & (1u << bit)) return false;
    seen |= 1u << bit;
    return true;
  }

  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  void ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }

  // ---- scalars of the view, read by the JSON reader
  template <class Take>
  bool token(Take take) {
    JsonReader in(s_.substr(pos_));
    auto t = in.next_token();
    if (!t || !take(*t)) return false;
    pos_ += in.offset();
    return true;
  }
  bool boolean(bool& out) {
    return token([&](const Token& t) { return t.kind == Token::Kind::Bool && (out = t.boolean, true); });
  }
  bool number(float& out) {
    return token([&](const Token& t) { return t.is_number() && (out = t.number_f32(), true); });
  }
  bool text(std::string& out) {
    return token([&](const Token& t) { return t.kind == Token::Kind::String && (out.assign(t.text), true); });
  }
  bool algorithm(std::uint32_t& out) {
    // Only an integer written without sign, fraction or exponent reads as Unsigned.
    return token([&](const Token& t) {
      if (t.kind != Token::Kind::Unsigned || t.unsigned_value > 0xFFFFFFFFu) return false;
      out = static_cast<std::uint32_t>(t.unsigned_value);
      return true;
    });
  }

  // ---- structure
  bool enter() { return ++depth_ <= json::kMaxDepth; }

  // At "{": every member's key goes to `member`, which reads or skips its value.
  template <class Member>
  bool object(Member member) {
    ++pos_;
    if (!enter()) return false;
    ws();
    if (at('}')) {
      ++pos_;
      --depth_;
      return true;
    }
    while (true) {
      std::string_view key;
      if (!at('"') || !read_key(key)) return false;
      ws();
      if (!at(':')) return false;
      ++pos_;
      ws();
      if (!member(key)) return false;
      ws();
      if (at(',')) {
        ++pos_;
        ws();
        continue;  // a "}" here is a trailing comma: no key, refused above
      }
      if (!at('}')) return false;
      ++pos_;
      --depth_;
      return true;
    }
  }

  // At "[": `element` reads or skips each element.
  template <class Element>
  bool array(Element element) {
    ++pos_;
    if (!enter()) return false;
    ws();
    if (at(']')) {
      ++pos_;
      --depth_;
      return true;
    }
    while (true) {
      ws();
      if (at(']')) return false;  // trailing comma
      if (!element()) return false;
      ws();
      if (at(',')) {
        ++pos_;
        continue;
      }
      if (!at(']')) return false;
      ++pos_;
      --depth_;
      return true;
    }
  }

  // A key: the raw bytes when it holds no escape, else decoded by the reader.
  bool read_key(std::string_view& key) {
    const std::size_t open = pos_;
    bool escaped = false;
    if (!skip_string(&escaped)) return false;
    if (!escaped) {
      key = s_.substr(open + 1, pos_ - open - 2);
      return true;
    }
    return decode_key(open, key);
  }

  // The rare paths, kept out of line so the fast loops stay small.
  [[gnu::noinline]] bool skip_by_reader(std::size_t at) {
    pos_ = at;
    return token([](const Token&) { return true; });
  }
  [[gnu::noinline]] bool decode_key(std::size_t at, std::string_view& key) {
    pos_ = at;
    return token([&](const Token& t) { return key_scratch_.assign(t.text), key = key_scratch_, true; });
  }

  // One bit (the high bit of its byte) for each of the eight bytes that is a quotation
  // mark, a backslash, a control character or part of a multi-byte character. Bits above
  // the lowest one may be false alarms; the lowest one is exact.
  static std::uint64_t special_bytes(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
    return (w & kHigh) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'));
  }

  // At a quotation mark: past the string. A string with an escape is checked by the reader
  // (and `escaped` set, when asked).
  bool skip_string(bool* escaped = nullptr) {
    const std::size_t open = pos_++;
    while (true) {
      // Eight bytes at a time up to the first byte that needs a look.
      while (pos_ + 8 <= s_.size()) {
        std::uint64_t w;
        std::memcpy(&w, s_.data() + pos_, 8);
        if constexpr (std::endian::native == std::endian::little) {
          const std::uint64_t special = special_bytes(w);
          if (special != 0) {
            pos_ += static_cast<std::size_t>(std::countr_zero(special)) / 8;
            break;
          }
        } else {
          if (special_bytes(w) != 0) break;
        }
        pos_ += 8;
      }
      if (pos_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (escaped != nullptr) *escaped = true;
        return skip_by_reader(open);
      }
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      const std::size_t length = json::utf8_sequence_length(s_, pos_);
      if (length == 0) return false;
      pos_ += length;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  bool skip_number() {
    const std::size_t start = pos_;
    if (at('-')) ++pos_;
    if (at('0')) {
      ++pos_;
    } else {
      if (pos_ >= s_.size() || !digit(s_[pos_])) return false;
      while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
    }
    if (at('.')) {
      ++pos_;
      if (pos_ >= s_.size() || !digit(s_[pos_])) return false;
      while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
    }
    // Only an exponent or a great many digits can leave the double range: the reader
    // decides those.
    if (at('e') || at('E') || pos_ - start > 300) return skip_by_reader(start);
    return pos_ >= s_.size() || !digit(s_[pos_]);  // "01" is no number
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool skip_value() {
    ws();
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{': return object([&](std::string_view) { return skip_value(); });
      case '[': return array([&] { return skip_value(); });
      case '"': return skip_string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return (s_[pos_] == '-' || digit(s_[pos_])) && skip_number();
    }
  }

  // ---- the view's records
  template <class T>
  bool list(std::vector<T>& out, bool (ViewScanner::*element)(T&)) {
    if (!at('[')) return false;
    out.clear();
    return array([&] {
      T item;
      if (!(this->*element)(item)) return false;
      out.push_back(std::move(item));
      return true;
    });
  }

  // An object whose known keys `field` reads (each at most once); other keys are skipped.
  // `field` answers 1 when it read the value, 0 for a key it does not know, -1 on a fault.
  template <class Field>
  bool record(Field field) {
    if (!at('{')) return false;
    unsigned seen = 0;
    return object([&](std::string_view key) {
      const int r = field(key, seen);
      return r > 0 || (r == 0 && skip_value());
    });
  }
  static int done(bool ok) { return ok ? 1 : -1; }

  bool osc(OscT& o) {
    return record([&](std::string_view key, unsigned& seen) {
      if (key == "on") return first_time(seen, 0) ? done(boolean(o.on)) : -1;
      if (key == "level") return first_time(seen, 1) ? done(number(o.level)) : -1;
      if (key == "source") return first_time(seen, 2) ? done(text(o.source)) : -1;
      return 0;
    });
  }
  bool noise(NoiseT& n) {
    return record([&](std::string_view key, unsigned& seen) {
      if (key == "on") return first_time(seen, 0) ? done(boolean(n.on)) : -1;
      if (key == "level") return first_time(seen, 1) ? done(number(n.level)) : -1;
      return 0;
    });
  }
  bool afilter(bool& on) {
    on = true;
    return record([&](std::string_view key, unsigned& seen) {
      if (key == "on") return first_time(seen, 0) ? done(boolean(on)) : -1;
      return 0;
    });
  }
  bool fx(Traits& t) {
    t.reverb_on = false;
    t.reverb_type.clear();
    return record([&](std::string_view key, unsigned& seen) {
      if (key == "reverbOn") return first_time(seen, 0) ? done(boolean(t.reverb_on)) : -1;
      if (key == "reverbType") return first_time(seen, 1) ? done(text(t.reverb_type)) : -1;
      return 0;
    });
  }
  bool switches(SwitchT& sw) {
    sw = SwitchT{};
    return record([&](std::string_view key, unsigned& seen) {
      if (key == "on") return first_time(seen, 0) ? done(boolean(sw.on)) : -1;
      if (key == "enabled") return first_time(seen, 1) ? done(boolean(sw.enabled)) : -1;
      return 0;
    });
  }

  // The particle layer: its switches and its mix (absent: the layer's default, 0).
  bool particle(SwitchT& sw, float& mix) {
    sw = SwitchT{};
    mix = 0.0f;
    return record([&](std::string_view key, unsigned& seen) {
      if (key == "on") return first_time(seen, 0) ? done(boolean(sw.on)) : -1;
      if (key == "enabled") return first_time(seen, 1) ? done(boolean(sw.enabled)) : -1;
      if (key == "mix") return first_time(seen, 2) ? done(number(mix)) : -1;
      return 0;
    });
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string key_scratch_;
};

bool active(const OscT& o) { return o.on && o.level > 0.0f; }  // NaN is not above 0

bool is_shimmer(std::string_view type) {
  constexpr std::string_view kShimmer = "shimmer";
  if (type.size() != kShimmer.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kShimmer[i]) return false;
  }
  return true;
}

std::uint32_t flags_of(const Traits& t, const std::vector<WavetableEntry>& catalogue) {
  using namespace feature_flag;
  std::uint32_t flags = t.afilter_on ? kAnalog : 0;
  if (t.reverb_on && is_shimmer(t.reverb_type)) flags |= kShimmer;

  const auto osc_active = [&](std::size_t k) { return k >= 1 && k <= t.oscs.size() && active(t.oscs[k - 1]); };
  if (osc_active(4) || osc_active(5) || osc_active(6)) flags |= kSupersaw;
  if (osc_active(7)) flags |= kKarp;
  if (osc_active(8)) flags |= kFmOsc;
  for (const NoiseT& n : t.noise)
    if (n.on && n.level > 0.0f) flags |= kNoise;
  if (t.arp.enabled || t.seq.enabled) flags |= kMotion;

  if (t.fm_on && t.mod_index > 0.0f) {
    const FmLayout layout = build_fm_layout(t.algorithm);
    bool output = false, modulating = false;
    for (std::size_t k = 1; k <= kFmOperatorCount; ++k) {
      if (!osc_active(k)) continue;
      if (layout.carriers[k - 1] != 0) output = true;
      else modulating = true;
    }
    if (output && modulating) flags |= kFmMod;
  }
  // A layer switched on at mix 0 adds nothing to the sound: no feature.
  if (t.particle.on && t.particle_mix > 0.0f) flags |= kParticles;

  for (const OscT& o : t.oscs) {
    if (!active(o)) continue;
    const auto index = parse_wavetable_source(o.source);
    if (index && *index < catalogue.size()) flags |= origin_feature_flag(wavetable_origin(catalogue[*index]));
  }
  return flags;
}

}  // namespace

std::uint32_t origin_feature_flag(std::string_view origin) {
  using namespace feature_flag;
  if (origin == "Hydra") return kHydra;
  if (origin == "ESQ1") return kEsq1;
  if (origin == "SQ8") return kSq8;
  if (origin == "Wave") return kWave;
  if (origin == "PPG") return kPpg;
  if (origin == "Other") return kOther;
  return 0;
}

std::uint32_t patch_feature_flags(std::string_view params_text, const std::vector<WavetableEntry>& catalogue) {
  Traits traits;
  if (!ViewScanner(params_text).read(traits)) return 0;
  return flags_of(traits, catalogue);
}

std::uint32_t patch_feature_flags(std::string_view params_text) {
  return patch_feature_flags(params_text, wavetable_catalogue());
}

}  // namespace moravox
