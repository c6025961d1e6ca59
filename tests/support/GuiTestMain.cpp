// Test entry for widget tests: one Kit::Application for the whole program, on the offscreen
// platform.
#include "Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    Kit::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Help_Zelvanni"));
    return RUN_ALL_TESTS();
}
