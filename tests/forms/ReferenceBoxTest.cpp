// The rule of the reference lists: typed text in full names its item, and the open list is as
// wide as its longest item.
#include "ReferenceBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace HelpZelvanni;

namespace {

struct ChoiceCase {
    const char* name;
    int current; // the item picked before typing, -1 for none
    const char* typed;
    int chosen;
};

TEST(ReferenceBox, typedTextChoosesTheItemItSpellsOut) {
    const ChoiceCase cases[] = {
        {"picked, untouched", 2, nullptr, 2},
        {"nothing picked, nothing typed", -1, "", -1},
        {"typed in full", -1, "R 2", 1},
        {"typed over another pick", 0, "R3", 2},
        {"typed the duplicate of the picked item", 3, "R1", 3},
        {"typed the duplicate, nothing picked", -1, "R1", 0},
        {"part of an item", -1, "R", -1},
        {"other case", -1, "r3", -1},
        {"with a blank", -1, "R3 ", -1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        QComboBox box;
        box.setEditable(true);
        box.addItems({"R1", "R 2", "R3", "R1"});
        box.setCurrentIndex(c.current);
        if (c.typed)
            box.setEditText(QString::fromUtf8(c.typed));
        EXPECT_EQ(chosenItem(&box), c.chosen);
    }
}

// The Windows style opens the list at the box's own width (Fusion widens it by itself).
TEST(ReferenceBox, openListShowsTheLongestItemWhole) {
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(windows);
    QComboBox box;
    box.setStyle(windows.get());
    box.resize(126, 24);
    const QString longest =
        QStringLiteral("Stampante multifunzione del secondo piano, ufficio acquisti");
    box.addItems({QStringLiteral("R1"), longest});
    fitPopupToItems(&box);
    box.show();
    box.showPopup();
    EXPECT_GE(box.view()->viewport()->width(),
              box.view()->fontMetrics().horizontalAdvance(longest));
    EXPECT_EQ(box.width(), 126);
    box.hidePopup();

    // Short items: the list stays as wide as the box.
    QComboBox narrow;
    narrow.resize(126, 24);
    narrow.addItems({QStringLiteral("R1"), QStringLiteral("R2")});
    fitPopupToItems(&narrow);
    EXPECT_EQ(narrow.view()->minimumWidth(), 126);
}

} // namespace
