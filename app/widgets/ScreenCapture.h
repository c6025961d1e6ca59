// Where a screenshot comes from and where its picture files live. The desktop's own grabs the
// screen with the program's windows out of the way; tests hand over a known picture instead.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace HelpZelvanni {

class IScreenCapture {
public:
    virtual ~IScreenCapture() = default;
    // The screen as it looks without this program's windows; a null image when the user gave
    // up (asked which screen, for example) or nothing could be grabbed.
    virtual QImage grab(QWidget* parent) = 0;
    // The program's own folder for screenshot files, created when missing.
    virtual QString folder() const = 0;
};

class DesktopScreenCapture : public IScreenCapture {
public:
    QImage grab(QWidget* parent) override;
    QString folder() const override;
};

} // namespace HelpZelvanni
