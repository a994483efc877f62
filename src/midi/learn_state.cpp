#include "midi/learn_state.hpp"

#include <array>
#include <utility>

#include "json/json_write.hpp"
#include "json/json_number.hpp"
#include "util/path_components.hpp"
#include "words.hpp"

namespace moravox {

namespace {

constexpr std::array<LearnTarget, 99> kTargets{{
    LearnTarget{"level", "Patch Level", "Performance", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"pan", "Pan", "Performance", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"finalGain", "Final Gain", "Performance", LearnKind::Num, 0.0f, 2.0f},
    LearnTarget{"modIndex", "FM Mod Index", "Performance", LearnKind::Num, 0.0f, 4.0f},
    LearnTarget{"bendRange", "Bend Range", "Performance", LearnKind::Num, 0.0f, 24.0f},
    LearnTarget{"vcaLevel", "VCA Level", "Performance", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"vcaOscsLevel", "VCA OSCs Level", "Performance", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"vcaVelocityEnv", "VCA Velocity", "Performance", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"vcaPolyat", "VCA Poly AT", "Performance", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"osc1Level", "OSC 1 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc2Level", "OSC 2 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc3Level", "OSC 3 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc4Level", "OSC 4 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc5Level", "OSC 5 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc6Level", "OSC 6 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc7Level", "OSC 7 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc8Level", "OSC 8 Level", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc1Ratio", "OSC 1 Ratio", "Oscillators", LearnKind::Num, -36.0f, 36.0f},
    LearnTarget{"osc2Ratio", "OSC 2 Ratio", "Oscillators", LearnKind::Num, -36.0f, 36.0f},
    LearnTarget{"osc3Ratio", "OSC 3 Ratio", "Oscillators", LearnKind::Num, -36.0f, 36.0f},
    LearnTarget{"osc4SuperDetune", "OSC 4 Wider", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc4SuperMix", "OSC 4 Delay", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc7KsDecay", "OSC 7 Decay", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc7KsBrightness", "OSC 7 Brightness", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"osc8Dx7Feedback", "OSC 8 Feedback", "Oscillators", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"dFilterCutoff", "Digital Cutoff", "Digital Filter", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"dFilterReso", "Digital Resonance", "Digital Filter", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"dFilterMorph", "Digital Morph/Drive", "Digital Filter", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"dFilterEnvAmt", "Digital ENV 1", "Digital Filter", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"dFilterLfoAmt", "Digital LFO 1", "Digital Filter", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"dFilterLevel", "Digital Level", "Digital Filter", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"dFilterOn", "Digital Filter On", "Digital Filter", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"aFilterCutoff", "Analog Cutoff", "Analog Filter", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"aFilterReso", "Analog Resonance", "Analog Filter", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"aFilterPreDrive", "Analog Pre-Drive", "Analog Filter", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"aFilterEnvAmt", "Analog ENV 2", "Analog Filter", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"aFilterLfoAmt", "Analog LFO 2", "Analog Filter", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"aFilterOn", "Analog Filter On", "Analog Filter", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"env1Attack", "ENV 1 Attack", "Envelopes", LearnKind::Num, 0.001f, 8.0f},
    LearnTarget{"env1Decay", "ENV 1 Decay", "Envelopes", LearnKind::Num, 0.001f, 8.0f},
    LearnTarget{"env1Sustain", "ENV 1 Sustain", "Envelopes", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"env1Release", "ENV 1 Release", "Envelopes", LearnKind::Num, 0.001f, 10.0f},
    LearnTarget{"env2Attack", "ENV 2 Attack", "Envelopes", LearnKind::Num, 0.001f, 8.0f},
    LearnTarget{"env2Decay", "ENV 2 Decay", "Envelopes", LearnKind::Num, 0.001f, 8.0f},
    LearnTarget{"env2Sustain", "ENV 2 Sustain", "Envelopes", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"env2Release", "ENV 2 Release", "Envelopes", LearnKind::Num, 0.001f, 10.0f},
    LearnTarget{"env3Attack", "ENV 3 Attack", "Envelopes", LearnKind::Num, 0.001f, 8.0f},
    LearnTarget{"env3Decay", "ENV 3 Decay", "Envelopes", LearnKind::Num, 0.001f, 8.0f},
    LearnTarget{"env3Sustain", "ENV 3 Sustain", "Envelopes", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"env3Release", "ENV 3 Release", "Envelopes", LearnKind::Num, 0.001f, 10.0f},
    LearnTarget{"lfo1Rate", "LFO 1 Rate", "LFO", LearnKind::Num, 0.02f, 40.0f},
    LearnTarget{"lfo1Amount", "LFO 1 Depth", "LFO", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"lfo2Rate", "LFO 2 Rate", "LFO", LearnKind::Num, 0.02f, 40.0f},
    LearnTarget{"lfo2Amount", "LFO 2 Depth", "LFO", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"lfo3Rate", "LFO 3 Rate", "LFO", LearnKind::Num, 0.02f, 40.0f},
    LearnTarget{"lfo3Amount", "LFO 3 Depth", "LFO", LearnKind::Num, -64.0f, 64.0f},
    LearnTarget{"fxChorusRate", "Chorus Rate", "Effects", LearnKind::Num, 0.02f, 10.0f},
    LearnTarget{"fxChorusMix", "Chorus Mix", "Effects", LearnKind::Num, 0.0f, 100.0f},
    LearnTarget{"fxPhaserRate", "Phaser Rate", "Effects", LearnKind::Num, 0.02f, 10.0f},
    LearnTarget{"fxDistDrive", "Distortion Drive", "Effects", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"fxDelayTime", "Echo Time", "Effects", LearnKind::Num, 0.001f, 3.0f},
    LearnTarget{"fxDelayFeedback", "Echo Feedback", "Effects", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"fxDelayMix", "Echo Mix", "Effects", LearnKind::Num, 0.0f, 100.0f},
    LearnTarget{"fxBbdTime", "BBD Time", "Effects", LearnKind::Num, 5.0f, 500.0f},
    LearnTarget{"fxBbdFilter", "BBD Filter", "Effects", LearnKind::Num, 100.0f, 20000.0f},
    LearnTarget{"fxBbdFeedback", "BBD Feedback", "Effects", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"fxBbdMix", "BBD Mix", "Effects", LearnKind::Num, 0.0f, 100.0f},
    LearnTarget{"fxBbdModDepth", "BBD Modulation Depth", "Effects", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"fxBbdModRate", "BBD Modulation Rate", "Effects", LearnKind::Num, 0.05f, 10.0f},
    LearnTarget{"fxReverbTime", "Reverb Time", "Effects", LearnKind::Num, 0.12f, 90.0f},
    LearnTarget{"fxReverbMix", "Reverb Mix", "Effects", LearnKind::Num, 0.0f, 100.0f},
    LearnTarget{"fxRotarySpeed", "Rotary Speed", "Effects", LearnKind::Num, 0.0f, 128.0f},
    LearnTarget{"particleMix", "Particle Mix", "Effects", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"fxChorusOn", "Chorus On", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxPhaserOn", "Phaser On", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDistOn", "Distortion On", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDelayOn", "Echo On", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDelayPattern", "Echo Pattern", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDelayPingPong", "Echo Pingpong", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxBbdOn", "BBD On", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxBbdCompand", "BBD Compand", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxReverbOn", "Reverb On", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDrumboxEnabled", "Vovizozer On", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDrumboxVariation", "Vovizozer Variation", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDrumboxMulti", "Vovizozer Multi", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDrumboxMidiTempo", "Vovizozer MIDI Tempo", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDrumboxMidiGm", "Vovizozer MIDI GM", "Effects", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"fxDrumboxVolume", "Vovizozer Volume", "Effects", LearnKind::Num, 0.0f, 4.0f},
    LearnTarget{"fxDrumboxTone", "Vovizozer Tone", "Effects", LearnKind::Num, 0.0f, 1.0f},
    LearnTarget{"fxDrumboxDrift", "Vovizozer Drift", "Effects", LearnKind::Num, 0.0f, 1.5f},
    LearnTarget{"arpOn", "Arp On", "Arp", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"arpLatch", "Arp Latch", "Arp", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"arpGate", "Arp Gate", "Arp", LearnKind::Num, 5.0f, 150.0f},
    LearnTarget{"arpSwing", "Arp Swing", "Arp", LearnKind::Num, 25.0f, 75.0f},
    LearnTarget{"seqOn", "Sequencer On", "Arp", LearnKind::Switch, 0.0f, 1.0f},
    LearnTarget{"action:panic", "Panic (all notes off)", "Actions", LearnKind::Action, 0.0f, 1.0f},
    LearnTarget{"action:sustain", "Sustain Pedal", "Actions", LearnKind::Action, 0.0f, 1.0f},
    LearnTarget{"action:undo", "Undo", "Actions", LearnKind::Action, 0.0f, 1.0f},
    LearnTarget{"action:redo", "Redo", "Actions", LearnKind::Action, 0.0f, 1.0f},
}};

}  // namespace

std::span<const LearnTarget> learn_target_table() { return kTargets; }

const LearnTarget* find_learn_target(std::string_view id) {
  for (const LearnTarget& row : kTargets)
    if (equals_ascii_nocase(row.id, id)) return &row;
  return nullptr;
}

void set_active_map(LearnState& state, MapDoc doc, std::string path, bool pinned) {
  state.active_map = std::move(doc);
  state.active_path = std::move(path);
  state.pinned = pinned;
  state.dirty = false;
  state.armed.reset();
  state.capture.reset();
  state.relative_positions.clear();
}

std::string capture_info_json(const CaptureInfo& c) {
  std::string out = "{\"target\":";
  json::append_json_string(out, c.target);
  out.append(",\"kind\":");
  json::append_json_string(out, c.kind);
  const std::pair<std::string_view, std::uint8_t> numbers[] = {
      {"number", c.number}, {"channel", c.channel}, {"min", c.min}, {"max", c.max}, {"last", c.last}};
  for (const auto& [key, value] : numbers) {
    out.append(",\"").append(key).append("\":");
    json::append_u64(out, value);
  }
  out.push_back('}');
  return out;
}

std::string learn_status_json(const LearnState& s) {
  std::string out = "{\"on\":";
  out.append(s.on ? "true" : "false");
  out.append(",\"armed\":");
  if (s.armed) {
    out.append("{\"target\":");
    json::append_json_string(out, s.armed->target);
    out.append(",\"kind\":");
    json::append_json_string(out, s.armed->kind);
    out.append(",\"fromPanel\":").append(s.armed->fromPanel ? "true" : "false").push_back('}');
  } else {
    out.append("null");
  }
  out.append(",\"capture\":");
  out.append(s.capture ? capture_info_json(*s.capture) : std::string("null"));
  out.append(",\"active\":");
  if (s.active_map) json::append_json_string(out, s.active_map->name);
  else out.append("null");
  out.append(",\"path\":");
  if (s.active_path) json::append_json_string(out, *s.active_path);
  else out.append("null");
  bool owned = true;
  if (s.active_path) owned = lies_inside(*s.active_path, user_map_dir().native());
  out.append(",\"owned\":").append(owned ? "true" : "false");
  out.append(",\"dirty\":").append(s.dirty ? "true" : "false");
  out.append(",\"mappings\":[");
  if (s.active_map) {
    bool first = true;
    for (const Mapping& m : s.active_map->mappings) {
      if (!first) out.push_back(',');
      first = false;
      const LearnTarget* row = find_learn_target(m.target);
      out.append("{\"target\":");
      json::append_json_string(out, m.target);
      out.append(",\"label\":");
      json::append_json_string(out, row ? row->label : std::string_view(m.target));
      out.append(",\"group\":");
      json::append_json_string(out, row ? row->group : std::string_view("Unknown"));
      out.append(",\"kind\":");
      json::append_json_string(out, m.kind);
      out.append(",\"number\":");
      json::append_u64(out, m.number);
      out.append(",\"channel\":");
      if (m.channel) json::append_u64(out, *m.channel);
      else out.append("null");
      out.append(",\"ccMin\":");
      json::append_u64(out, m.ccMin);
      out.append(",\"ccMax\":");
      json::append_u64(out, m.ccMax);
      out.append(",\"mode\":");
      json::append_json_string(out, m.mode);
      out.append(",\"known\":").append(row ? "true" : "false").push_back('}');
    }
  }
  out.append("]}");
  return out;
}

}  // namespace moravox
