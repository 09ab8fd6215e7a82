/*
 * Gives each of the window's event handlers, and a few speech and folder routines, one fixed text
 * that names where an error report comes from. A handler passes its text to the Procedure it
 * opens: the export click and the export's later completion both use PushButton8_Click's text, so
 * a report from either half names the same handler. Every text ends in a space and none is built
 * at run time.
 */
#pragma once

// The location texts of the error reports of the window's handlers, each defined once.
namespace lumivox::locations {

// Being inline constexpr, each text is one object shared by every file that includes this header.
inline constexpr const char* Form_Load = "in Vocatrix2021/08/31.Form1.Form_Load ";
inline constexpr const char* Form_QueryUnload = "in Vocatrix2021/08/31.Form1.Form_QueryUnload ";
inline constexpr const char* PushButton1_Click = "in Vocatrix2021/08/31.Form1.PushButton1_Click ";
inline constexpr const char* PushButton2_Click = "in Vocatrix2021/08/31.Form1.PushButton2_Click ";
inline constexpr const char* PushButton3_Click = "in Vocatrix2021/08/31.Form1.PushButton3_Click ";
inline constexpr const char* PushButton4_Click = "in Vocatrix2021/08/31.Form1.PushButton4_Click ";
inline constexpr const char* PushButton5_Click = "in Vocatrix2021/08/31.Form1.PushButton5_Click ";
inline constexpr const char* PushButton6_Click = "in Vocatrix2021/08/31.Form1.PushButton6_Click ";
inline constexpr const char* PushButton7_Click = "in Vocatrix2021/08/31.Form1.PushButton7_Click ";
inline constexpr const char* PushButton8_Click = "in Vocatrix2021/08/31.Form1.PushButton8_Click ";
inline constexpr const char* PushButton9_Click = "in Vocatrix2021/08/31.Form1.PushButton9_Click ";
inline constexpr const char* PushButton10_Click = "in Vocatrix2021/08/31.Form1.PushButton10_Click ";
inline constexpr const char* PushButton11_Click = "in Vocatrix2021/08/31.Form1.PushButton11_Click ";
inline constexpr const char* PushButton12_Click = "in Vocatrix2021/08/31.Form1.PushButton12_Click ";
inline constexpr const char* PushButton13_Click = "in Vocatrix2021/08/31.Form1.PushButton13_Click ";
inline constexpr const char* PushButton14_Click = "in Vocatrix2021/08/31.Form1.PushButton14_Click ";
inline constexpr const char* Slider1_Change = "in Vocatrix2021/08/31.Form1.Slider1_Change ";
inline constexpr const char* Slider2_Change = "in Vocatrix2021/08/31.Form1.Slider2_Change ";
// SaveToWAV and SpeakLoud name a Speak routine rather than a Form1 handler, in the same pattern.
inline constexpr const char* SaveToWAV = "in Vocatrix2021/08/31.Speak.SaveToWAV ";
inline constexpr const char* SpeakLoud = "in Vocatrix2021/08/31.Speak.SpeakLoud ";
// This text differs from all the others in its leading part as well as its routine's class.
inline constexpr const char* GetSubDirectories2016 =
    "in Quorvel2021/08/31.AddFolder.GetSubDirectories2016 ";

} // namespace lumivox::locations
