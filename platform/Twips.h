#pragma once
// Window places are given in twips, 15 to the pixel.
namespace plat {
constexpr int kTwipsPerPixel = 15;
constexpr int twipsToPx(int twips) { return (twips + (twips >= 0 ? 7 : -7)) / kTwipsPerPixel; }
constexpr int pxToTwips(int px) { return px * kTwipsPerPixel; }
} // namespace plat
