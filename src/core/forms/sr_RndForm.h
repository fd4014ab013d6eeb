#pragma once
// TfrmRND: the settings window of the Random quote source.

#include "core/forms/sr_ObjectForm.h"

class QDoubleSpinBox;
class QLabel;

class TfrmRND : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmRND(TService* service, QWidget* parent = nullptr);
    QWidget* TabRND;
    QLabel* lbTimerTick;
    QDoubleSpinBox* edTimerTick;
    void LayoutPages() override;
};

// Registers the settings windows of the core's services.
void RegisterCoreServiceForms();
