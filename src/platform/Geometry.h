// Rectangles on the screen, in physical pixels (logical pixels times the scale factor).
#pragma once

namespace trelmark::platform {

struct Rect {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

}  // namespace trelmark::platform
