#pragma once

namespace ostrel {

// A colour in sRGB components from 0 to 1, with opacity.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
  constexpr Rgba withAlpha(double alpha) const { return {r, g, b, alpha}; }
  bool operator==(const Rgba&) const = default;
};

// The platform's named colours as the dark colour scheme draws them.
namespace Palette {
inline constexpr Rgba red{1.0, 0.271, 0.227};
inline constexpr Rgba orange{1.0, 0.624, 0.039};
inline constexpr Rgba yellow{1.0, 0.839, 0.039};
inline constexpr Rgba green{0.188, 0.820, 0.345};
inline constexpr Rgba teal{0.251, 0.784, 0.878};
inline constexpr Rgba cyan{0.392, 0.824, 1.0};
inline constexpr Rgba blue{0.039, 0.518, 1.0};
inline constexpr Rgba indigo{0.369, 0.361, 0.902};
inline constexpr Rgba purple{0.749, 0.353, 0.949};
inline constexpr Rgba pink{1.0, 0.216, 0.373};
inline constexpr Rgba gray{0.557, 0.557, 0.576};
inline constexpr Rgba secondary{0.922, 0.922, 0.961, 0.6};  // secondary label colour
inline constexpr Rgba accent = blue;
inline constexpr Rgba white{1, 1, 1, 1};
inline constexpr Rgba clear{0, 0, 0, 0};
inline constexpr Rgba whiteAt(double alpha) {
  return {1, 1, 1, alpha};
}
}  // namespace Palette

}  // namespace ostrel
