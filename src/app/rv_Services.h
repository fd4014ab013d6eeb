#pragma once
// The service classes (and, on the desktop, their settings windows) that this
// program is built with, made known to the registry before the services load.

void RegisterProgramServices();
void RegisterProgramForms();
