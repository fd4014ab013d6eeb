#pragma once
// The interface scale of the program and the suppression of application
// error logging while the interface font is being changed.
//
// The scale is chosen in the program settings window and stored as
// "Main"/"ScaleMode" (the position in its list). A running Qt program cannot
// change its scale, so the desktop program applies the stored mode at its
// next start (through QT_SCALE_FACTOR).

// Positions of the scale list.
enum TScaleMode {
    smScale100 = 0,
    smScale125 = 1,
    smScale150 = 2,
    smScale200 = 3,
    smAuto = 4,
    smOldMode = 5,
    smVCL = 6,
    smCustomPPI = 7,
};
constexpr int kScaleModeCount = 8;

// The scale factor of a stored scale mode: 1.0, 1.25, 1.5, 2.0 for the fixed
// modes, 1.0 for "OldMode" and "VCL", ppi / 96 for "CustomPPI" (a ppi outside
// 24..960 counts as 96), and 0 for "Auto" and any unknown mode: Qt's own
// high-DPI scaling.
double ScaleFactorFor(int scaleMode, int ppi);

// Set while a font change of the program settings window is in force: the
// application's error handler then does not log unhandled errors. Closing the
// program settings window clears it.
extern bool SuppressAppErrors;
