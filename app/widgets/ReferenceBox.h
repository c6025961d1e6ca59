// The rule every list of references follows: text typed in full names the item it spells out,
// and the open list is wide enough to read its longest item.
#pragma once

class QComboBox;

namespace HelpZelvanni {

// The chosen item: the current one while the text is its own, else the first item whose text
// equals the typed text exactly; -1 when the text names no item.
int chosenItem(const QComboBox* box);

// Widens the drop-down list to its longest item (the box itself keeps its width); call it after
// the items change.
void fitPopupToItems(QComboBox* box);

} // namespace HelpZelvanni
