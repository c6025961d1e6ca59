// The second yardstick of the start-up benchmark: the main window's controls in plain Qt Widgets
// (the same sizes, captions, fonts and pictures, the category columns built and hidden as in the
// compact layout), with none of the program's own work: no start-up steps, no settings read, no
// thread reading the fonts early. What Qt itself spends to put this window on screen.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QToolButton>

namespace {

// Both the default window width and the top bar's width; the right-hand command buttons are laid
// out from its right edge, and the progress bar is centred on it, at (929 - 844) / 2 = 42.
constexpr int kWidth = 929;

// The size is set in pixels, not points, so the text height does not follow the display's dots per
// inch.
QFont pixelFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Loads a picture from the Qt resources under :/artwork/, so "logo" gives :/artwork/logo.png; a
// name with no such resource gives a null pixmap and an empty icon.
QPixmap artwork(const char* name) {
    return QPixmap(QStringLiteral(":/artwork/%1.png").arg(QLatin1String(name)));
}

// Copies the widget's palette and changes only the one role, so every other colour stays as
// inherited.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Without setAutoFillBackground the Window colour would not be painted, and the parent would show
// through the panel.
QWidget* panel(QWidget* parent, const QRect& rect, const QColor& colour) {
    auto* widget = new QWidget(parent);
    widget->setGeometry(rect);
    widget->setAutoFillBackground(true);
    setColour(widget, QPalette::Window, colour);
    return widget;
}

// With a picture the icon is 28 by 28 with the caption under it; without one the button shows only
// its caption, or nothing when the caption is empty too.
QToolButton* button(QWidget* parent, const QRect& rect, const QString& caption = {},
                    const char* picture = nullptr) {
    auto* b = new QToolButton(parent);
    b->setGeometry(rect);
    b->setAutoRaise(true);
    b->setText(caption);
    if (picture) {
        b->setIcon(artwork(picture));
        b->setIconSize(QSize(28, 28));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    return b;
}

// adjustSize runs before the move so the label's geometry fits its bold 16-pixel text, and the
// caller can read its right edge.
QLabel* whiteLabel(QWidget* parent, const QString& text, int y) {
    auto* label = new QLabel(text, parent);
    label->setFont(pixelFont(16, true));
    setColour(label, QPalette::WindowText, Qt::white);
    label->adjustSize();
    label->move(68, y);
    return label;
}

void buildTopBar(QWidget* window) {
    QWidget* bar = panel(window, QRect(0, 0, kWidth, 65), QColor(0x80, 0x80, 0x80));
    auto* logo = new QLabel(bar);
    logo->setGeometry(2, 4, 60, 57);
    logo->setScaledContents(true);
    logo->setPixmap(artwork("logo"));
    whiteLabel(bar, QStringLiteral("apertura richiesta per "), 6);
    // The combo box is placed after this label's right edge, so its width sets where the box and
    // search button go.
    const QLabel* reference = whiteLabel(bar, QStringLiteral("riferimento:"), 35);

    auto* box = new QComboBox(bar);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    const int x = reference->geometry().right() + 5;
    box->setGeometry(x, 32, 126, 24);
    // The box is 126 wide, so x + 128 leaves a 2-pixel gap before the search button.
    QToolButton* search = button(bar, QRect(x + 128, 30, 30, 28));
    search->setIcon(artwork("search"));
    search->setIconSize(QSize(22, 22));

    // These controls are built only to be hidden, so their construction cost is counted but they
    // never appear.
    for (const char* hidden : {"&Preventivo", "P&ORTALE", "&UPDATE"})
        button(bar, QRect(300, 4, 80, 57), QLatin1String(hidden))->hide();
    (new QListWidget(bar))->hide();
    (new QListWidget(bar))->hide();

    // exitX = 929 - 82 = 847; the loop below steps 82 to the left for each command: Exit 847,
    // Config. 765, Feed 683, GDPR 601, I S L 519.
    const int exitX = kWidth - 82;
    const std::pair<const char*, const char*> commands[] = {{"E&xit", "exit"},
                                                            {"&Config.", "config"},
                                                            {"&Feed - News", "news"},
                                                            {"&GDPR", "gdpr"},
                                                            {"&I S L", "isl"}};
    int left = exitX;
    for (const auto& [caption, picture] : commands) {
        setColour(button(bar, QRect(left, 4, 80, 57), QLatin1String(caption), picture),
                  QPalette::ButtonText, Qt::white);
        left -= 82;
    }
    // 847 - 497 = 350, and 167 wide ends at 516, just left of the I S L button at 519.
    QToolButton* interventions = button(bar, QRect(exitX - 497, 4, 167, 57));
    interventions->setIcon(artwork("interventions"));
    interventions->setIconSize(QSize(163, 53));

    // The progress bar and outbox label are children of the window, not the bar, and start hidden.
    auto* progress = new QProgressBar(window);
    progress->setGeometry((kWidth - 844) / 2, 73, 844, 42);
    progress->hide();
    auto* outbox = new QLabel(window);
    outbox->setGeometry(8, 67, 400, 20);
    outbox->hide();
}

// Ten rows a side: a picture and a caption button each, hidden until the full layout.
void buildColumns(QWidget* window) {
    // Only eight pictures: the right column's first eight rows get one, while its last two rows
    // and every row of the left column stay empty.
    const char* pictures[] = {"pc",      "printer", "backup",   "security",
                              "network", "server",  "terminal", "register"};
    for (int side = 0; side < 2; ++side) {
        // Columns at x 0 and 468, each 461 wide; 560 high holds 10 rows of 56.
        QWidget* column = panel(window, QRect(side * 468, 128, 461, 560), QColor(0xF0, 0xF0, 0xF0));
        for (int n = 0; n < 10; ++n) {
            QToolButton* picture = button(column, QRect(1, n * 56, 75, 56));
            QToolButton* caption = button(column, QRect(79, n * 56, 380, 56));
            caption->setFont(pixelFont(32, false));
            if (side == 1 && n < 8) {
                caption->setText(QStringLiteral("CATEGORIA %1").arg(n + 1));
                picture->setIcon(artwork(pictures[n]));
                // Two pixels under the 75 by 56 button, so the icon is 73 by 54.
                picture->setIconSize(picture->size() - QSize(2, 2));
            }
        }
        column->hide();
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // MSWindowsFixedSizeDialogHint only has an effect on Windows.
    QWidget window(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
    // Children without a font of their own inherit this 11-pixel font.
    window.setFont(pixelFont(11, false));
    window.setWindowIcon(artwork("icon"));
    buildTopBar(&window);
    buildColumns(&window);
    // Both width and height must be given for either to be used; otherwise the window is 929 by
    // 250, and text that is not a number gives 0.
    const int width = argc > 2 ? QString::fromLatin1(argv[1]).toInt() : kWidth;
    const int height = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 250;
    window.setFixedSize(width, height);
    window.show();
    return app.exec();
}
