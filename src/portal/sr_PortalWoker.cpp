/*
 * Serves the feed protocol to one connected program. Socket bytes go through Reader, which yields
 * hellos and blocks; each answer or quote record is stamped by SetHd, queued by Send and written
 * by SendTimerTimer on a 20 ms timer. The hello attaches the Portal Client in Par, without which
 * Quote sends nothing, and quotes also wait for flQuote. A close from either side runs through
 * CliSessionClosed to finish, which saves the day bars, reports ConnectionGone and deletes the
 * object later.
 */
#include "portal/sr_PortalWoker.h"

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Time.h"
#include "platform/pf_DesktopAutomation.h"
#include "portal/sr_PortalClient.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// The alias table whose names the analysis programs know.
TSynonym* signalTable() {
    // The lookup is repeated only when SymbolTablesVersion changes. A missing table is cached as
    // null as well, so quotes do not search the list each time.
    static TSynonym* cached = nullptr;
    static uint64_t version = ~uint64_t(0);
    if (version != SymbolTablesVersion) {
        cached = nullptr;
        for (TSynonym* syn : SynonymList) {
            if (syn->UpperName == QLatin1String("SIGNAL")) {
                cached = syn;
                break;
            }
        }
        version = SymbolTablesVersion;
    }
    return cached;
}

// Beyond this many bytes waiting in the socket, quote records are dropped
// (a peer that stopped reading must not make the program grow without end).
constexpr qint64 kMaxUnsentBytes = 8 * 1024 * 1024;

}  // namespace

TfrmPortalWoker::TfrmPortalWoker(QTcpSocket* socket, int number, const QString& address, TPortalServerApi* server)
    : Cli(socket), ClientNumber(number), PeerAddress(address),
      FCaption(QStringLiteral("Client %1 %2").arg(number).arg(address)), FServer(server) {
    // As the socket's parent, the worker destroys the socket along with itself.
    Cli->setParent(this);
    Timer = std::make_unique<pf::Timer>([this] { TimerTimer(); });
    Timer->setInterval(1000);
    SendTimer = std::make_unique<pf::Timer>([this] { SendTimerTimer(); });
    SendTimer->setInterval(20);
    SendTimer->start();
    connect(Cli, &QTcpSocket::readyRead, this, &TfrmPortalWoker::CliDataAvailable);
    connect(Cli, &QTcpSocket::disconnected, this, &TfrmPortalWoker::CliSessionClosed);
    // Data or a close that came before the worker existed.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (finished_) return;
            // Data is read before the close is handled, so a program's last requests are still
            // processed. Reading may itself finish the worker, hence the second test of finished_.
            if (Cli->bytesAvailable() > 0) CliDataAvailable();
            if (!finished_ && Cli->state() != QAbstractSocket::ConnectedState) CliSessionClosed();
        },
        Qt::QueuedConnection);
}

TfrmPortalWoker::~TfrmPortalWoker() {
    // Par may already be destroyed, so IsLive is asked before it is dereferenced. A client that
    // another worker has taken over keeps that worker.
    if (TsrPortalClient::IsLive(Par) && Par->Woker == this) Par->Woker = nullptr;
}

bool TfrmPortalWoker::Connected() const { return !finished_ && Cli && Cli->state() == QAbstractSocket::ConnectedState; }

void TfrmPortalWoker::logError(const QString& text) {
    if (FServer) FServer->LogError(text);
    else LogError(text);
}

void TfrmPortalWoker::logDebug(const QString& text) {
    if (FServer) FServer->LogDebug(text);
}

void TfrmPortalWoker::SetHd(QByteArray& block, int offset) {
    // The stamped time never goes back within a connection, even when the local clock is set back.
    // NBlock is raised after stamping, so a block carries the count of those stamped before it.
    SendDT = std::max(SendDT, NowLocal());
    portal::StampBlock(block, offset, NBlock, SendDT);
    ++NBlock;
}

void TfrmPortalWoker::Send(const char* /*label*/, const QByteArray& block) {
    if (!Connected()) return;
    SendList.push_back(block);
}

void TfrmPortalWoker::SendTimerTimer() {
    if (SendList.empty() || !Cli) return;
    // `done` counts the blocks to take off the queue, including one whose write failed, which is
    // not retried. With five queued and a failure at index 2, done becomes 3 and the last two wait
    // for the next pass.
    size_t done = 0;
    try {
        for (; done < SendList.size(); ++done) {
            if (!Connected()) break;
            const QByteArray& b = SendList[done];
            if (Cli->write(b) != b.size()) {
                logError(FCaption + QStringLiteral(".SendTimer: ") + Cli->errorString());
                ++done;
                break;
            }
            ++BlocksSent;
        }
    } catch (const std::exception& e) {
        logError(FCaption + QStringLiteral(".SendTimer: ") + ExceptionText(e));
    }
    if (!Connected()) {
        SendList.clear();
        return;
    }
    SendList.erase(SendList.begin(), SendList.begin() + ptrdiff_t(done));
    // Hand the bytes to the system now rather than on the next loop pass.
    Cli->flush();
}

void TfrmPortalWoker::CliDataAvailable() {
    if (finished_ || closing_) return;
    try {
        std::vector<portal::TIncoming> blocks;
        char buf[portal::kMaxBlock];
        for (;;) {
            // Reads until the socket is empty and gathers the blocks of all reads, so that
            // handleBlocks judges them as one batch.
            const qint64 n = Cli->read(buf, sizeof buf);
            if (n <= 0) break;
            for (portal::TIncoming& in : Reader.Feed(buf, int(n))) {
                if (in.kind == portal::TIncoming::Hello) {
                    // A hello is handled at once, whereas blocks wait until the loop ends.
                    handleHello(in.bytes);
                    // handleHello closes the worker when it gets no Portal Client. The object
                    // still exists here because finish only schedules its deletion, but the
                    // remaining data is dropped.
                    if (finished_) return;
                } else if (in.kind == portal::TIncoming::Block) {
                    blocks.push_back(std::move(in));
                } else {
                    // Blocks complete before the bad one are still answered.
                    handleBlocks(blocks);
                    // The queue is written by hand because closeNow leads to finish, which clears
                    // SendList; the answers just queued would otherwise be lost.
                    SendTimerTimer();
                    if (in.zeroSize)
                        logError(QCoreApplication::translate("TfrmPortalWoker", "Ошибка обработки полученного блока") +
                                 QStringLiteral(" (") + FCaption + QLatin1Char(')'));
                    else
                        logError(FCaption + QStringLiteral(".CliData: ") + in.reason);
                    closeNow(in.reason);
                    return;
                }
            }
        }
        handleBlocks(blocks);
    } catch (const std::exception& e) {
        logError(QStringLiteral("PW.") + FCaption + QStringLiteral(".CliData: ") + ExceptionText(e));
    }
}

void TfrmPortalWoker::handleHello(const QByteArray& hello) {
    ++Faza;
    Logon = true;
    const QString app = portal::HelloAppName(hello);
    NameAdd = portal::NameAddOf(PeerAddress);
    const portal::TPeerKind kind = portal::ClassifyPeer(app, !NameAdd.isEmpty(), FServer && !FServer->IsLocalMode());
    if (kind.GlobalServer) {
        GlobalServer = true;
        GlobalWatch().PeerConnected = true;
        if (FServer) FServer->ClearComment();
    }
    DisplayName = kind.AppName + NameAdd;
    FCaption = DisplayName;

    attachClient();
    if (!Par) {
        closeNow(QStringLiteral("no Portal Client"));
        return;
    }
    const bool equis = kind.AppName == QLatin1String("EQDBCVND") || kind.AppName.contains(QLatin1String("Equis"));
    // There are three cases. Equis Data Server 7.2, or any peer whose client has Ms7x, gets its
    // client started and quotes opened at once. A peer that is not Equis gets its client started,
    // but quotes wait for later requests. Other Equis peers only set TimerTag, and TimerTimer
    // starts the client after the delay.
    if (DisplayName.contains(QLatin1String("Equis Data Server 7.2")) || Par->Ms7x) {
        startClient();
        MetaStock = true;
        // startClient runs the client's own code, so Par is tested again before use.
        if (TsrPortalClient::IsLive(Par)) Par->SetMetaStockPeer(true);
        flQuote = true;
    } else if (!equis) {
        startClient();
        if (TsrPortalClient::IsLive(Par)) Par->SetMetaStockPeer(false);
    } else {
        TimerTag = 1;
        MetaStock = true;
        Par->SetMetaStockPeer(true);
    }
    if (GlobalServer && TsrPortalClient::IsLive(Par) && Par->GlobalMini) {
        Par->lg(QStringLiteral("Global: Minimize"));
        pf::DesktopAutomation& da = pf::CurrentDesktopAutomation();
        if (pf::WindowHandle w = da.findWindowByTitle(QStringLiteral("GlobalServer - Desktop Edition by Omega Research")))
            da.minimizeWindow(w);
    }
    if (FServer) FServer->ConnectionNamed(this, DisplayName);
    // The reply form follows the size of the hello: kConnectSize gets the small template, any
    // other size the big one.
    QByteArray reply = hello.size() == portal::kConnectSize ? portal::ConnectTemplate() : portal::ConnectBigTemplate();
    SetHd(reply, portal::kHelloStampOffset);
    Send(hello.size() == portal::kConnectSize ? "SC1" : "SCB", reply);
    // Numbering starts over after the hello reply, so the next block is stamped with 0.
    NBlock = 0;
}

void TfrmPortalWoker::attachClient() {
    Par = TsrPortalClient::FindByApp(DisplayName);
    if (!Par) {
        // DisplayName is the application name followed by NameAdd, so cutting NameAdd's length off
        // the end gives back the bare name for the Equis test.
        const QString app = DisplayName.left(DisplayName.size() - NameAdd.size());
        const bool metaStock = app == QLatin1String("EQDBCVND") || app.contains(QLatin1String("Equis"));
        Par = TsrPortalClient::CreateFor(DisplayName, metaStock, PeerAddress);
    }
    // The newest worker takes the client over. An older worker that still points at it compares
    // Par->Woker with itself before stopping or clearing anything, so its close does not disturb
    // this one.
    if (Par) Par->Woker = this;
}

void TfrmPortalWoker::startClient() {
    if (!TsrPortalClient::IsLive(Par)) return;
    // Both fields are set before Start so that the client already has its worker while starting.
    Par->Woker = this;
    Par->WokerCom = true;
    Par->Start();
}

void TfrmPortalWoker::handleBlocks(const std::vector<portal::TIncoming>& blocks) {
    if (blocks.empty()) return;
    bool replied = false;
    for (const portal::TIncoming& b : blocks) {
        const int before = Faza;
        if (b.name == QLatin1String("MESSAGE_STATUS")) {
            QByteArray st = portal::StatusTemplate();
            SetHd(st);
            Send("SS", st);
            // An answer restarts the 57-second count to the next unasked status block. Before the
            // first answer SendTime is -1 and TimerTimer does not count.
            SendTime = 0;
            ++Faza;
            // The hello makes Faza 1 and the first status request 2, so the second request, at 3,
            // opens the quotes. While a start delay is pending, TimerTimer decides instead.
            if (Faza > 2 && TimerTag == 0) flQuote = true;
        } else if (b.name == QLatin1String("ROSCOMMAND_OP")) {
            QByteArray rp = portal::RosOPTemplate();
            SetHd(rp);
            Send("RP", rp);
            SendTime = 0;
            ++Faza;
            // A repeated request while the Portal Client already runs with
            // this worker restarts nothing.
            const bool running = TsrPortalClient::IsLive(Par) && Par->Started() && Par->Woker == this;
            if (!running) {
                // The start is put off to TimerTimer, and flOpenQuote tells it to open the quotes
                // when the delay ends.
                TimerTag = 1;
                flOpenQuote = true;
            }
            logDebug(QStringLiteral("MetaStock connect!"));
        }
        // The timer first runs when a block arrives, so a delay set by an Equis hello does not
        // count down before that.
        if (!Timer->isActive()) Timer->start();
        // The value is overwritten for each block, so the last one decides: a status request
        // followed by an unknown block gets its own answer and then the general status block
        // below.
        replied = Faza != before;
    }
    if (!replied) {
        QByteArray st = portal::StatusTemplate();
        SetHd(st);
        Send("SSF", st);
        SendTime = 0;
    }
}

void TfrmPortalWoker::TimerTimer() {
    if (finished_) return;
    try {
        if (TimerTag == 0) {
            if (SendTime >= 0) {
                ++SendTime;
                if (SendTime >= 57) {
                    SendTime = 0;
                    QByteArray st = portal::StatusTemplate();
                    SetHd(st);
                    Send("STM", st);
                }
            }
        } else {
            // Counting from 1, the eighth tick reaches 9, so the client starts about eight seconds
            // after the delay was set with the timer running. No unasked status blocks go out
            // meanwhile.
            ++TimerTag;
            if (TimerTag >= 9) {
                TimerTag = 0;
                startClient();
                // After an Equis hello without a permission request flOpenQuote is false, so
                // quotes stay closed until a later status request opens them.
                flQuote = flOpenQuote;
            }
        }
    } catch (const std::exception& e) {
        logError(FCaption + QStringLiteral(".Timer: ") + ExceptionText(e));
    }
}

QString TfrmPortalWoker::signalName(const TQuote& q) {
    TSynonym* syn = signalTable();
    // An empty name makes Quote skip the record, whether the table, the symbol or its alias is
    // missing.
    if (!syn || !q.Symbol) return QString();
    return syn->AliasOf(q.Symbol).toUpper();
}

void TfrmPortalWoker::Quote(const TQuote& q) {
    if (!flQuote || !Connected()) return;
    try {
        ++Faza;
        TSymbolBasic* sym = q.Symbol ? q.Symbol : GetSymbolByID(q.SymbolID);
        if (!sym || !TsrPortalClient::IsLive(Par)) return;
        // The copy carries the symbol found by ID, because signalName reads only the Symbol
        // pointer.
        TQuote named = q;
        named.Symbol = sym;
        const QString name = signalName(named);
        if (name.isEmpty()) {
            // Each skipped quote is counted, but the log gets one line per symbol for the life of
            // the connection.
            ++RecordsSkipped;
            if (!noAliasLogged_.contains(sym->ID)) {
                noAliasLogged_.insert(sym->ID);
                Par->lg(QCoreApplication::translate("TfrmPortalWoker", "Символ %1 не передаётся: нет имени в таблице SIGNAL")
                            .arg(sym->Name));
            }
            return;
        }
        // This test comes before UpdateDayBar, so a quote dropped here leaves the symbol's bar in
        // QV as it was.
        if (Cli->bytesToWrite() > kMaxUnsentBytes) {
            ++RecordsSkipped;
            if (RecordsSkipped == 1 || RecordsSkipped % 1000 == 0)
                Par->lg(QCoreApplication::translate("TfrmPortalWoker", "Программа %1 не принимает данные, котировки пропущены: %2")
                            .arg(DisplayName)
                            .arg(RecordsSkipped));
            return;
        }
        SendDT = std::max(SendDT, NowLocal());
        portal::TDayBar& bar = QV[sym->ID];
        // Day 0 marks a bar just created by QV[]. The day is set once and kept for the rest of the
        // connection.
        if (bar.Day == 0) bar.Day = int(DayNumber(SendDT));
        portal::UpdateDayBar(bar, sym->DayO, sym->DayH, sym->DayL, q.Value1);
        portal::TRecordInput in;
        in.Name = portal::NameBytes(name);
        in.FRound = sym->Round();
        in.Value1 = q.Value1;
        in.Value2 = q.Value2;
        in.LastBid = sym->LastBID;
        in.Bar = bar;
        in.SendDT = SendDT;
        const portal::TRecordError err = portal::BuildBidRecord(in, record_);
        if (err != portal::TRecordError::None) {
            ++RecordsSkipped;
            if (!rangeLogged_.contains(sym->ID)) {
                rangeLogged_.insert(sym->ID);
                Par->lg(QCoreApplication::translate("TfrmPortalWoker", "Котировка %1 не передана: цена вне допустимого диапазона")
                            .arg(name));
            }
            return;
        }
        // A MetaStock peer gets trade records only, whatever the client's two flags say. Other
        // peers get the kinds switched on there, which may be both or neither.
        const bool bid = Par->BidRecord && !MetaStock;
        const bool trade = Par->TradeRecord || MetaStock;
        if (bid) {
            SetHd(record_);
            Send("QSB", record_);
        }
        if (trade) {
            // BidToTrade changes record_ in place, so the bid must be queued first. The queued
            // copy is not affected, and the trade record gets its own stamp and number.
            portal::BidToTrade(record_);
            SetHd(record_);
            Send("QST", record_);
        }
    } catch (...) {
    }
}

void TfrmPortalWoker::closeNow(const QString& /*why*/) {
    if (finished_ || closing_) return;
    // This blocks further reading and a second closeNow, yet CliSessionClosed still runs because
    // it tests only finished_.
    closing_ = true;
    CliSessionClosed();
}

void TfrmPortalWoker::CloseFromServer() {
    MustClose = true;
    closeNow(QStringLiteral("server stop"));
}

void TfrmPortalWoker::CliSessionClosed() {
    if (finished_) return;
    closing_ = true;
    if (GlobalServer) {
        GlobalWatch().PeerConnected = false;
        const TGlobalWatch& gw = GlobalWatch();
        if (gw.Available && gw.GlobalOnLine && FServer && FServer->IsRunning()) FServer->StartGlobalCountdown();
    }
    if (TsrPortalClient::IsLive(Par) && Par->Woker == this) {
        // The link is cut before Stop so that the client no longer reaches this worker while
        // stopping. Par itself stays set, since finish needs a live client to save the day bars.
        TsrPortalClient* p = Par;
        p->Woker = nullptr;
        p->WokerCom = true;
        p->Stop();
    }
    finish();
}

void TfrmPortalWoker::ParGone(TsrPortalClient* client) {
    if (Par == client) Par = nullptr;
}

void TfrmPortalWoker::saveDayBars() {
    if (!TsrPortalClient::IsLive(Par) || QV.isEmpty() || !SettingsOpen()) return;
    TKVIniFile& ini = MainIni();
    // The batch collects the writes for all symbols, and Commit ends them together.
    TKVIniFile::Batch batch(ini);
    for (auto it = QV.cbegin(); it != QV.cend(); ++it) {
        const QString id = QString::number(it.key());
        const portal::TDayBar& b = it.value();
        ini.WriteInteger(Par->Sini, QStringLiteral("DayBarDT_") + id, b.Day);
        // Prices are stored as text with four decimals, so 1.23456 is written as 1.2346.
        ini.WriteString(Par->Sini, QStringLiteral("DayBarO_") + id, QString::number(double(b.O), 'f', 4));
        ini.WriteString(Par->Sini, QStringLiteral("DayBarH_") + id, QString::number(double(b.H), 'f', 4));
        ini.WriteString(Par->Sini, QStringLiteral("DayBarL_") + id, QString::number(double(b.L), 'f', 4));
    }
    batch.Commit();
}

void TfrmPortalWoker::finish() {
    if (finished_) return;
    // Set before any other work, so a nested call from the steps below returns at once.
    finished_ = true;
    try {
        Timer->stop();
        SendTimer->stop();
        saveDayBars();
    } catch (const std::exception& e) {
        logError(QStringLiteral("PE.FormClose: ") + ExceptionText(e));
    }
    SendList.clear();
    if (TsrPortalClient::IsLive(Par) && Par->Woker == this) Par->Woker = nullptr;
    // abort can emit disconnected, so the signals are cut first.
    disconnect(Cli, nullptr, this, nullptr);
    Cli->abort();
    if (FServer) FServer->ConnectionGone(this);
    // Deletion waits for the event loop because finish can run inside a socket signal or below
    // handleHello, whose callers still read finished_.
    deleteLater();
}

TPortalConnection* CreatePortalConnection(QTcpSocket* socket, int number, const QString& address,
                                          TPortalServerApi* server) {
    // The worker deletes itself through finish, so the caller must drop the pointer when
    // ConnectionGone is reported.
    return new TfrmPortalWoker(socket, number, address, server);
}
