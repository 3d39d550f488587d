// Web pages the program opens.
#pragma once

namespace vx::gui {

inline constexpr const char* CHelpUrl = "https://www.vexlo.com/vidod-idaduvuvo/help/";
inline constexpr const char* CProductPage1Url = "https://www.vexlo.com/audio-recorder/";
inline constexpr const char* CProductPage2Url = "https://www.vexlo.com/disc-author/";

}  // namespace vx::gui
