#pragma once
// The service registry: the twelve service types, creating a service by class
// name, and loading the service list of the working directory at start-up.

#include "core/sr_Object.h"

#include <QString>
#include <memory>
#include <vector>

// One registered service type.
struct TmkService {
    QString ClName;      // type caption, stored as "ServiceType"
    QString Comment;     // description in the current language
    QString CommentRus;  // description in Russian
    bool OnlyOne = false;
    TServiceClass SClass;  // the service class; not available until its code is built in
    QString FClass;        // class name of the settings window
};

extern std::vector<std::unique_ptr<TmkService>> ServiceTypeList;

// Makes a service class available to the registry. Code that builds a service
// class calls it once at start-up, before LoadServiceList; a type registered
// by MakeServiceListCorp with the same class name picks it up.
void RegisterServiceClass(const QString& className, std::function<TService*()> make);
// Whether the named class can be constructed in this program.
bool ServiceClassAvailable(const QString& className);

void RegService(const QString& caption, const QString& serviceClass, const QString& formClass, const QString& description);
// Registers the twelve service types in their order (once; later calls do nothing).
void MakeServiceListCorp();

// Creates a service of the named class (a settings-window class name "Tfrm..."
// names its service class "Tsr..."), with the given id. Returns null for an
// unknown or unavailable class and when an only-one service of the class
// already exists. The service is not added to ServiceList.
TService* CreateService(const QString& className, int id);

// A new working directory (no service section at all) gets what a user needs
// to receive and keep quotes: the internet quote service, started with the
// program, and the History Database, linked to it. Does nothing when any
// service section exists. Called before LoadServiceList by both faces of the
// program.
void EnsureDefaultServices();

struct TLoadOptions {
    bool NoAutoStart = false;  // "/NA": load the services but start none
};
// Start-up: creates the services of the main INI file in their saved order,
// links every client to its sources and starts the auto-start services.
void LoadServiceList(const TLoadOptions& options = {});
// The ids LoadServiceList loads, in load order (exposed for tests).
std::vector<int> ServiceLoadOrder();
