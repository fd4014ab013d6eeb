#pragma once
// The item server the spreadsheet outputs publish to. The DDE Server and the
// Excel RTD service share one server: one local socket in the user's runtime
// folder and one loopback HTTP endpoint, opened by the first of them that
// starts and closed when the last one stops.

#include "platform/pf_ItemServer.h"

#include <QString>

class TService;

// The DDE service name: the program file's name up to its first ".". DDE
// names are case-insensitive; the program's own name is given in the
// spelling the help text uses, "Ravovazid".
QString DDEServiceName();
// The local socket of the item server: "<runtime folder>/<service name>.dde".
QString ItemSocketPath();

// Opens the shared server for a service (listening on the socket and, when
// `httpPort` is above 0, on HTTP at the address and port) and returns it.
// Failures to listen are written to the service's log; the server is
// returned all the same, so that the service runs with what could be opened.
pf::ItemServer* AcquireItemServer(TService* user, const QString& httpAddress, int httpPort);
// The service no longer uses the server; the last one closes it.
void ReleaseItemServer(TService* user);
// The shared server while any service uses it, else null.
pf::ItemServer* SharedItemServer();
