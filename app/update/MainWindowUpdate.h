// Connects the update pass to the main window: SB_Update's click then runs it.
#pragma once

namespace HelpZelvanni {

class TForm1;

void installUpdatePass(TForm1& form);

} // namespace HelpZelvanni
