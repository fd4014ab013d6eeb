#pragma once
// TsrNetClientFX: the network client preset for the company's internet quote
// servers (the "VA-Roruriz" service type). It adds the default server list,
// the port choice by client kind and minimum time-outs; the protocol and the
// connection logic are those of TSrNetClient.

#include "sources/sr_NetClient.h"

// Built-in defaults of the company's servers; each is a setting of section
// "Server" with this default ("DefaultHost", "Server1q1", "Server2q1").
extern const char* const kCompanyDefaultHost;   // used in place of "localhost"
extern const char* const kCompanyQuoteHost;     // first candidate
extern const char* const kCompanyFallbackIp;    // second candidate

class TsrNetClientFX : public TSrNetClient {
public:
    ~TsrNetClientFX() override;
    void Create() override;
    void Start() override;
    bool ChangePort(uint8_t kind) override;

    // Builds HostList and HostIndex from the settings.
    void BuildHostList();
};

// Makes the service classes of this library known to the registry.
void RegisterSourceServiceClasses();
