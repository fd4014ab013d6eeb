/*
 * Keeps the latest quote of a symbol in two places: a registry-style store on disk and the topics
 * of the shared item server. Start loads the store, writes the symbol list, creates the items and
 * fills them with stored values; QuoteProcess then updates both. Disk writes are delayed by a
 * timer that the first changed value starts and FlushRegistry stops. Stop flushes before it drops
 * the store, and removes the topics before it releases the server.
 */
#include "outputs/sr_RTDServer.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "outputs/sr_ItemHub.h"
#include "outputs/sr_OutputTexts.h"
#include "platform/pf_ItemRequest.h"
#include "platform/pf_ItemServer.h"
#include "platform/pf_RegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

const char* const kRTDRegistryKey = "HKEY_CURRENT_USER\\SOFTWARE\\Zodezura\\Ravovazid\\RTD";

namespace {
QString regKey() { return QString::fromLatin1(kRTDRegistryKey); }
}  // namespace

QString RTDExamplePath() { return QDir(WorkDir()).filePath(QStringLiteral("Example/Ravovazid_RTD.ods")); }

void TSrRTDServer::Create() {
    TService::Create();
    try {
        Default(QStringLiteral("ZODEZURA"), QString());
        NeedData = 1;
        OnlyOne = true;
        svStr(&HttpAddress, QStringLiteral("HttpAddress"), QStringLiteral("127.0.0.1"));
        svInt(&HttpPort, QStringLiteral("HttpPort"), 2190);
        // Not shown in the window: the user's store is the one the readers know.
        RegistryFile = MainIni().ReadString(Sini, QStringLiteral("RegistryFile"), QString());
        // Only created here; QuoteProcess starts it when there is something to write.
        flushTimer_ = std::make_unique<pf::Timer>([this] { FlushRegistry(); });
        flushTimer_->setInterval(kFlushMs);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Create: ") + ExceptionText(e));
    }
}

// An exception that leaves a destructor ends the program, so all are swallowed. After a normal
// Stop both Reg and server_ are null and little remains to do.
TSrRTDServer::~TSrRTDServer() {
    try {
        if (flushTimer_) flushTimer_->stop();
        if (Reg) Reg->flush();
        if (server_) {
            clearItems();
            ReleaseItemServer(this);
        }
    } catch (...) {
    }
}

void TSrRTDServer::Start() {
    TService::Start();
    try {
        QStringList names;
        for (TSymbol* s : SymbolList) names << s->FXName;
        Reg = std::make_unique<pf::RegistryStore>(RegistryFile.isEmpty() ? pf::RegistryStore::defaultPath() : RegistryFile);
        QString error;
        // A failed load is only logged; the start goes on with the store object as it is.
        if (!Reg->load(&error)) Eo(Caption + QStringLiteral("Start: ") + Reg->filePath() + QStringLiteral(": ") + error);
        Reg->createKey(regKey());
        Reg->setString(regKey(), QStringLiteral("Symbols"), names.join(QLatin1Char(',')));
        // Written at once, so readers find the symbol list before the first quote arrives.
        FlushRegistry();
        // Excel's RTD libraries are COM servers; there is nothing to register on Linux.
        lg(QCoreApplication::translate("TSrRTDServer", "Регистрация RTDServer.dll (regsvr32) не требуется в Linux: значения читаются из %1 и через HTTP")
               .arg(Reg->filePath()));
        lg(QCoreApplication::translate("TSrRTDServer", "Регистрация RTDServer_x64.dll (regsvr32) не требуется в Linux"));

        // Removes the topics of an earlier start that was not followed by Stop, while server_
        // still points to the server that holds them.
        clearItems();
        server_ = AcquireItemServer(this, HttpAddress, HttpPort);
        for (int t = 0; t < kRTDTopicCount; ++t) server_->addTopic(RTDTopicName(t));
        topicsMade_ = true;
        QSet<QString> seen;
        for (TSymbol* s : SymbolList) {
            // Names are compared in lower case, so of "EURUSD" and "eurusd" only the first gets
            // items. A symbol skipped here still has its value stored, because QuoteProcess writes
            // the store before it looks for handles.
            if (s->Deleted || !pf::ValidItemName(s->FXName) || seen.contains(s->FXName.toLower())) continue;
            seen.insert(s->FXName.toLower());
            std::array<int, 7> h;
            const auto old = Reg->value(regKey(), s->FXName);
            const QStringList fields = old ? old->split(QLatin1Char(' ')) : QStringList();
            for (int t = 0; t < kRTDTopicCount; ++t) {
                h[size_t(t)] = server_->addItem(RTDTopicName(t), s->FXName);
                // The last stored values are served until the first quote.
                if (fields.size() == 7) {
                    // Maps a topic to its place in the stored value, where the date and time
                    // precede the day prices: topic 2 (OPEN) reads field 4 and topic 5 (DATE)
                    // reads field 2.
                    static const int field[kRTDTopicCount] = {0, 1, 4, 5, 6, 2, 3};
                    server_->setText(h[size_t(t)], fields[field[t]]);
                }
            }
            bySymbol_.insert(s, h);
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral("Start: ") + ExceptionText(e));
    }
}

void TSrRTDServer::clearItems() {
    if (server_ && topicsMade_)
        for (int t = 0; t < kRTDTopicCount; ++t) server_->removeTopic(RTDTopicName(t));
    // Cleared with the handles, so a second call removes nothing and no quote uses a handle of a
    // removed topic.
    topicsMade_ = false;
    bySymbol_.clear();
}

void TSrRTDServer::FlushRegistry() {
    try {
        // Stopping the timer makes it fire once for each batch; the next changed value starts it
        // again.
        if (flushTimer_) flushTimer_->stop();
        if (!Reg || !Reg->dirty()) return;
        QString error;
        if (!Reg->flush(&error))
            Eo(Caption + QStringLiteral(".QouteProcess: ") + Reg->filePath() + QStringLiteral(": ") + error);
        else
            ++RegistryWrites;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    }
}

void TSrRTDServer::QuoteProcess(TQuote& q) {
    try {
        if (!Reg || !q.Symbol) return;
        const TQuoteTexts t = MakeQuoteTexts(q, *q.Symbol);
        Reg->setString(regKey(), q.Symbol->FXName, RTDValueText(t));
        // Values are collected and written together, at most once a second.
        if (Reg->dirty() && flushTimer_ && !flushTimer_->isActive()) flushTimer_->start();
        if (server_) {
            // A symbol that Start skipped has no handles, and its quote reaches the store alone.
            auto it = bySymbol_.constFind(q.Symbol);
            if (it != bySymbol_.constEnd())
                for (int f = 0; f < kRTDTopicCount; ++f) server_->setText((*it)[size_t(f)], RTDFieldText(f, t));
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    }
}

void TSrRTDServer::Stop() {
    try {
        // The order matters: FlushRegistry does nothing once Reg is null, and clearItems needs the
        // server, which the release may destroy.
        FlushRegistry();
        Reg.reset();
        clearItems();
        if (server_) {
            ReleaseItemServer(this);
            server_ = nullptr;
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + ExceptionText(e));
    }
    // Outside the try block, so the base class stops even when the cleanup above fails.
    TService::Stop();
}
