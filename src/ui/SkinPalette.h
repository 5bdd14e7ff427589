// The colours of the skin, shared by the skin generator (which draws the bitmaps) and the line
// edits laid over them, so typed text sits on exactly the colour of the inset boxes. Plain
// values, no Qt.
#pragma once

#include <cstdint>

namespace vellumor::skin {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kBody{24, 26, 31};          // window body
constexpr Rgb kBodyDeep{15, 16, 20};      // title bar, wells
constexpr Rgb kPanel{36, 39, 46};         // raised panels, text strips
constexpr Rgb kPanelBitmap{44, 36, 50};   // bitmap strips (a violet cast tells them apart)
constexpr Rgb kEdge{58, 62, 72};          // panel outlines
constexpr Rgb kAccent{229, 24, 53};       // the board's red
constexpr Rgb kAccentDim{110, 18, 32};    // unlit LEDs, dimmed accents
constexpr Rgb kText{236, 238, 242};       // labels
constexpr Rgb kTextDim{140, 146, 158};    // captions
constexpr Rgb kFieldBase{236, 234, 228};  // inset boxes under the line edits
constexpr Rgb kFieldText{20, 20, 24};     // typed text

}  // namespace vellumor::skin
