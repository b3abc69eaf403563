// The module makes (and ends) its own QApplication when it loads and unloads,
// as it does in a host without Qt: this process starts without one.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // On a display the windows are real; without one they are offscreen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
