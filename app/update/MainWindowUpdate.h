// Connects the update pass to the main window: SB_Update's click then runs it.
#pragma once

#include <functional>

namespace HelpZelvanni {

class TForm1;

// `afterPass`, when given, runs after every pass (the outbox is sent once the update is done).
void installUpdatePass(TForm1& form, std::function<void()> afterPass = {});

} // namespace HelpZelvanni
