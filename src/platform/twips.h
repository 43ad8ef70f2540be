#pragma once

#include <QRect>
#include <QSize>

// Window layouts are designed in twips; Qt's device-independent pixels are
// 1/96 inch, so high-dpi scaling is applied once, by Qt.
namespace twips
{

constexpr int perPixel = 15;

constexpr int toPixels(double twips)
{
    return static_cast<int>(twips / perPixel + (twips >= 0 ? 0.5 : -0.5));
}
constexpr double fromPixels(int pixels)
{
    return static_cast<double>(pixels) * perPixel;
}

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

inline QSize size(int width, int height)
{
    return QSize(toPixels(width), toPixels(height));
}

} // namespace twips
