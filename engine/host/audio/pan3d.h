// 3-D panning, Doppler factor and low-frequency send for one mono emitter.
#pragma once

namespace host::audio {

struct Vec3 { float x = 0, y = 0, z = 0; };

struct Listener3D { Vec3 position, velocity, front, top; };
struct Emitter3D { Vec3 position, velocity; float inner_radius = 0; };

struct Pan3DOptions {
  bool matrix = true;
  bool doppler = true;
  bool lfe = false;        // redirect to the low-frequency channel (6-channel layout only)
  float speed_of_sound = 343.5f;
  float doppler_scale = 1.0f;
};

struct Pan3DResult {
  float coef[6] = {};      // layout order: L, R (stereo) or FL, FR, C, LFE, RL, RR (5.1)
  float doppler = 1.0f;
};

// channels: 2 or 6. The listener frame is right = top × front. Levels are
// constant power between neighbouring speakers; distance does not attenuate.
Pan3DResult Pan3D(const Listener3D& l, const Emitter3D& e, int channels, const Pan3DOptions& o);

}  // namespace host::audio
