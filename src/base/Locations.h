#pragma once

// The location texts of the error reports of the procedures below the window, each defined
// once. The window's own handlers keep theirs in window/HandlerLocations.h.
namespace lumivox::locations {

inline constexpr const char* ReadFileToStringFSO =
    "in Vocatrix2021/08/31.Main.ReadFileToStringFSO ";
inline constexpr const char* CutTextFileFSO = "in Vocatrix2021/08/31.Speak.CutTextFileFSO ";
inline constexpr const char* WAVToMP3 = "in Vocatrix2021/08/31.Speak.WAVToMP3 ";
inline constexpr const char* SplitStringByNumber =
    "in Vocatrix2021/08/31.Speak.SplitStringByNumber ";

} // namespace lumivox::locations
