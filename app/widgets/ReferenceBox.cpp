/*
 * Two helpers for combo boxes: one maps the shown text back to an item index, the other sets the
 * drop-down list's minimum width from the widest item text.
 */
#include "ReferenceBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <algorithm>

namespace HelpZelvanni {

int chosenItem(const QComboBox* box) {
    const int current = box->currentIndex();
    // The current item is tried first so that, among equal texts, it wins. For example, with items
    // A, B, A, the third current and the text "A", the result is 2, not 0.
    if (current >= 0 && box->itemText(current) == box->currentText())
        return current;
    return box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void fitPopupToItems(QComboBox* box) {
    QAbstractItemView* list = box->view();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
    // Item margins and frame on both sides, and room for the scroll bar a long list shows.
    const int chrome = 4 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) +
                       2 * list->frameWidth() + 16 +
                       (box->count() > box->maxVisibleItems()
                            ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list)
                            : 0);
    // Example: a widest text of 200 and chrome of 40 on a 150-wide box give 240. The list is never
    // narrower than the box.
    list->setMinimumWidth(std::max(box->width(), widest + chrome));
}

} // namespace HelpZelvanni
