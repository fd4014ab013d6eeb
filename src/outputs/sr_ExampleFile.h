#pragma once
// The example spreadsheet of the Excel RTD service, shipped inside the
// program and copied into the work folder ("Example/Ravovazid_RTD.ods") the
// first time the user asks for it.

#include <QString>

// The example's path in the work folder, copied there when missing; empty
// with an error text when it cannot be written.
QString EnsureRTDExample(QString* error = nullptr);
