/*
 * Adapts the TCP quote client to the internet server: it supplies a host, builds the list of
 * alternatives and moves between ports 2595 and 2597 according to the client kind reported at
 * login. Create settles Host before calling BuildHostList, because the list's starting index
 * depends on it. ChangePort saves the new port at once but leaves the reconnect to the event loop,
 * where Start also restarts running history services. The settings it reads and writes are in the
 * main ini file.
 */
#include "sources/sr_NetClientFX.h"
#include "sources/sr_MtText.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/sr_ObjectMaker.h"
#include "core/sr_ObjectTools.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>

const char* const kCompanyDefaultHost = "host.quotes.zodezura.example";
const char* const kCompanyQuoteHost = "host.quotes.zodezura.example";
const char* const kCompanyFallbackIp = "192.0.2.25";

namespace {
const QString kServer = QStringLiteral("Server");

bool isDottedIPv4(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (!re.match(s).hasMatch()) return false;
    QHostAddress a;
    return a.setAddress(s) && a.protocol() == QAbstractSocket::IPv4Protocol;
}
}  // namespace

void RegisterSourceServiceClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterServiceClass(QStringLiteral("TsrNetClientFX"), [] { return new TsrNetClientFX; });
    RegisterTexterClass();
}

TsrNetClientFX::~TsrNetClientFX() {
    try {
        if (SettingsOpen()) MainIni().WriteInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), NewsLive);
        // Cleared only while it still points here, so destroying this client leaves another one's
        // registration in place.
        if (InternetQuoteService == this) InternetQuoteService = nullptr;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + ExceptionText(e));
    }
}

void TsrNetClientFX::Create() {
    TSrNetClient::Create();
    try {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        OnlyOne = true;
        InternetQuoteService = this;
        Default(QStringLiteral("ZODEZURA"), QStringLiteral("ZODEZURA"));
        // The base class starts with localhost, so that value counts as not configured and is
        // replaced even if a user typed it. A blank stored default falls back to the built-in
        // name.
        if (Host == QStringLiteral("localhost")) {
            Host = ini.ReadString(kServer, QStringLiteral("DefaultHost"), QString::fromLatin1(kCompanyDefaultHost)).trimmed();
            if (Host.isEmpty()) Host = QString::fromLatin1(kCompanyDefaultHost);
            ini.WriteString(Sini, QStringLiteral("Host"), Host);
        }
        NewsClient = true;
        // Raises small values to 10 and keeps larger ones: 3 becomes 10, 15 stays 15.
        cntCTime = std::max(cntCTime, 10);
        cntDelta1 = std::max(cntDelta1, 10);
        cntDelta2 = std::max(cntDelta2, 10);
        IgnorWorkWeek = false;
        BuildHostList();
        Caption = QStringLiteral("KV-Server - ") + Host + QStringLiteral(" : ") + Port;
        ini.WriteString(Sini, QStringLiteral("Name"), Caption);
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

void TsrNetClientFX::BuildHostList() {
    TKVIniFile& ini = MainIni();
    HostList.clear();
    const QString defHost = QString::fromLatin1(kCompanyQuoteHost);
    const QString h1 = ini.ReadString(kServer, QStringLiteral("Server1q1"), defHost).trimmed();
    if (!h1.isEmpty()) {
        HostList.append(h1);
        ini.WriteString(kServer, QStringLiteral("Server1q"), h1);
    }
    QString h2 = ini.ReadString(kServer, QStringLiteral("Server2q1"), QString::fromLatin1(kCompanyFallbackIp)).trimmed();
    // Keeps the second entry from repeating the built-in host name, so there is a numeric address
    // to try when that name does not resolve.
    if (h2 == defHost) h2 = QString::fromLatin1(kCompanyFallbackIp);
    ini.WriteString(kServer, QStringLiteral("Server2q1"), h2);
    if (!h2.isEmpty()) HostList.append(h2);
    const QString h3 = ini.ReadString(Sini, QStringLiteral("  "), QString()).trimmed();
    if (isDottedIPv4(h3)) HostList.append(h3);
    const QString h4 = ini.ReadString(Sini, QStringLiteral("ip2q"), QString()).trimmed();
    if (isDottedIPv4(h4)) HostList.append(h4);
    // Points at the entry after the current host, wrapping at the end: with three entries,
    // position 1 gives 2 and position 2 gives 0. A host not in the list also gives 0.
    const int pos = int(HostList.indexOf(Host));
    HostIndex = (pos < 0 || pos + 1 >= HostList.size()) ? 0 : pos + 1;
}

void TsrNetClientFX::Start() {
    TSrNetClient::Start();
    try {
        for (TService* s : ServiceList) {
            if (s != this && s->ClassName == QStringLiteral("TsrHistoryServer") && s->Status() == 1) {
                // The reconnection may have left a gap in the history.
                s->Stop();
                s->Start();
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start: ") + ExceptionText(e));
    }
}

bool TsrNetClientFX::ChangePort(uint8_t kind) {
    try {
        if (kind == 2) return false;
        // Must be computed before Port is overwritten below. Kind 0 on port 2597 gives true; after
        // the restart on 2595 it gives false, so the switch does not repeat.
        const bool need = (kind == 0 && Port != QStringLiteral("2595")) || (kind == 1 && Port != QStringLiteral("2597"));
        RealClient = kind == 0;
        Port = kind == 0 ? QStringLiteral("2595") : QStringLiteral("2597");
        TKVIniFile& ini = MainIni();
        ini.WriteBool(Sini, QStringLiteral("RealClient"), RealClient);
        ini.WriteString(Sini, QStringLiteral("Port"), Port);
        if (View.PortChanged) View.PortChanged(Port, RealClient);
        if (need) {
            lg(QCoreApplication::translate("TsrNetClientFX", "Смена порта: ") + Port);
            RebuildCaption();
            // Stopped and started again from the event loop, after this frame.
            Defer([this] {
                // A stop that happened while this call was waiting is respected: the client is not
                // started again.
                if (Status() != 1) return;
                Stop();
                Start();
            });
        }
        return need;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".ChangePort: ") + ExceptionText(e));
        return false;
    }
}
