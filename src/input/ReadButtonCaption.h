#pragma once

namespace lumivox {

class Form1;

// Any change of Text2 sets the read button's caption back to "Start Reading".
void ResetReadCaptionOnTextChange(Form1& form);

} // namespace lumivox
