/*
 * Maps a stored scale mode to a factor, with 0.0 meaning that no fixed factor applies.
 */
#include "core/mn_Scale.h"

bool SuppressAppErrors = false;

double ScaleFactorFor(int scaleMode, int ppi) {
    switch (scaleMode) {
        case smScale100:
            return 1.0;
        case smScale125:
            return 1.25;
        case smScale150:
            return 1.5;
        case smScale200:
            return 2.0;
        case smOldMode:
        case smVCL:
            return 1.0;
        case smCustomPPI:
            // Dividing by 96.0 keeps the fraction: 120 gives 1.25.
            return (ppi >= 24 && ppi <= 960 ? ppi : 96) / 96.0;
        default:
            return 0.0;  // "Auto" and unknown modes: Qt's own scaling
    }
}
