/*
 * Holds the ordered, owning list of services and the operations on it: lookup by id, destruction,
 * saving the order and stopping. A service's SGR is its index plus one, so changes to the order
 * through Append, Remove and Move set it again. Services leave the list before they are deleted,
 * so a lookup made during a destructor cannot find the dying one. SaveServiceOrder writes the
 * section that ServiceLoadOrder reads at the next start.
 */
#include "core/sr_ObjectTools.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_IniFiles.h"
#include "core/sr_Object.h"

#include <QCoreApplication>
#include <algorithm>

TServiceList ServiceList;
TService* HistoryDatabaseService = nullptr;
TService* InternetQuoteService = nullptr;

int TServiceList::IndexOf(const TService* s) const {
    auto it = std::find(items_.begin(), items_.end(), s);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

// Null and services already present are ignored, so the list never holds one pointer twice, which
// would make Clear delete it twice.
void TServiceList::Append(TService* s) {
    if (!s || IndexOf(s) >= 0) return;
    items_.push_back(s);
    s->SGR = int(items_.size());
}

void TServiceList::Remove(TService* s) {
    auto it = std::find(items_.begin(), items_.end(), s);
    if (it == items_.end()) return;
    items_.erase(it);
    Renumber();
}

// The target is the final index. Moving 0 to 2 in A, B, C, D first gives B, C, D and then B, C, A,
// D. Indexes out of range change nothing.
void TServiceList::Move(int from, int to) {
    const int n = Count();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    TService* s = items_[size_t(from)];
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, s);
    Renumber();
}

void TServiceList::Renumber() {
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->SGR = int(i + 1);
}

void TServiceList::Clear() {
    while (!items_.empty()) {
        // Takes the front afresh on each turn, so the loop holds no iterator that a destructor
        // changing the list could invalidate.
        TService* s = items_.front();
        items_.erase(items_.begin());
        try {
            LogMain(s->Caption + QStringLiteral(".Free"));
            delete s;
        } catch (const std::exception& e) {
            LogError(QStringLiteral("Service.Free: ") + ExceptionText(e));
        }
    }
}

bool FindService(int id, TService*& service) {
    service = nullptr;
    try {
        for (TService* s : ServiceList) {
            if (s->ID == id) {
                service = s;
                return true;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FindService: ") + ExceptionText(e));
    }
    return false;
}

TService* FindService(int id) {
    TService* s = nullptr;
    FindService(id, s);
    return s;
}

void DestroyService(TService* s) {
    if (!s) return;
    ServiceList.Remove(s);
    delete s;
}

void SaveServiceOrder() {
    try {
        TKVIniFile& ini = MainIni();
        TKVIniFile::Batch batch(ini);
        const QString sec = QStringLiteral("SlSort");
        // Read before Count is overwritten, because the clean-up below needs the old value: going
        // from 5 services to 3 rewrites keys 0 to 2 and deletes 3 and 4.
        const int old = ini.ReadInteger(sec, QStringLiteral("Count"), 0);
        ini.WriteInteger(sec, QStringLiteral("Count"), ServiceList.Count());
        for (int i = 0; i < ServiceList.Count(); ++i) ini.WriteInteger(sec, QString::number(i), ServiceList[i]->ID);
        // Entries beyond the new count would come back when services are added.
        for (int i = ServiceList.Count(); i < old && i < ServiceList.Count() + 10000; ++i) {
            if (ini.ValueExists(sec, QString::number(i))) ini.DeleteKey(sec, QString::number(i));
        }
        batch.Commit();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SaveServiceOrder: ") + ExceptionText(e));
    }
}

void StopServicesInOrder() {
    LogMain(QCoreApplication::translate("ServiceList", "Остановка сервисов"));
    const std::vector<TService*> list = ServiceList.Items();
    for (TService* s : list) {
        // Membership is tested before s is used, since stopping an earlier service may have
        // removed this one from the list while the copy still holds its pointer.
        if (ServiceList.IndexOf(s) < 0 || !s->Started()) continue;
        try {
            LogMain(QCoreApplication::translate("ServiceList", "Остановка сервиса ") + s->Caption);
            for (int i = 0; i < 100 && s->Started(); ++i) s->Stop();
            if (s->Started()) LogMain(QCoreApplication::translate("ServiceList", "Сервис ") + s->Caption + QCoreApplication::translate("ServiceList", " не остановлен!"));
        } catch (const std::exception& e) {
            LogError(s->Caption + QStringLiteral(".Stop: ") + ExceptionText(e));
        }
    }
    LogMain(QCoreApplication::translate("ServiceList", "Сервисы остановлены"));
}
