#pragma once

namespace lumivox {

class Form1;

// Makes the window usable with a screen reader and the keyboard: accessible names and
// descriptions for every control, a tab order that follows the layout (left column top to
// bottom, then the text box and its buttons), and keyboard shortcuts for the main actions.
void MakeAccessible(Form1& form);

} // namespace lumivox
