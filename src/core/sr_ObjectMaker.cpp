/*
 * Turns the service sections of the main INI file into live services, links them to each other and
 * starts them. Factories and type records sit in two tables joined by upper-cased class name, so
 * either may be registered first. LoadServiceList drives the start-up: it registers the types,
 * computes the load order, creates the services, adds a history database when there is none, then
 * links and starts them. Linking waits until the services are in ServiceList, because a section
 * may name an id that loads later. Errors are caught and logged per step, so a section that fails
 * to load does not keep the next ones from loading.
 */
#include "core/sr_ObjectMaker.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Text.h"
#include "core/sr_ObjectTools.h"
#include "core/sr_Rnd.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <map>
#include <set>

// Records are held by pointer, so the raw TmkService pointer that CreateService keeps stays valid
// even if the vector grows.
std::vector<std::unique_ptr<TmkService>> ServiceTypeList;

namespace {
// Service classes built into this program, by upper-case class name.
QHash<QString, std::function<TService*()>>& classTable() {
    // Built on the first call, so the table exists before the first insert no matter which
    // registration comes first.
    static QHash<QString, std::function<TService*()>> table;
    return table;
}

const QString kMain = QStringLiteral("Main");
// SaveServiceOrder in sr_ObjectTools.cpp writes this section using its own literal; the two
// spellings have to change together.
const QString kSlSort = QStringLiteral("SlSort");

// Gives "Service_12" for id 12. ServiceLoadOrder and EnsureDefaultServices recognise these
// sections by the lower-case prefix "service_", so a change of prefix here must be made there too.
QString sectionOf(int id) { return QStringLiteral("Service_") + QString::number(id); }
}  // namespace

// Works before or after MakeServiceListCorp: the table serves types registered later, and the loop
// patches the records that already exist. Registering a class name again, in whatever case,
// replaces the earlier factory in both places.
void RegisterServiceClass(const QString& className, std::function<TService*()> make) {
    const QString upper = className.toUpper();
    classTable().insert(upper, make);
    for (auto& t : ServiceTypeList)
        if (t->SClass.ClassName.toUpper() == upper) t->SClass.Make = make;
}

// An unknown name yields an empty std::function, which converts to false, so a missing entry and
// an entry with an empty factory both count as unavailable.
bool ServiceClassAvailable(const QString& className) { return bool(classTable().value(className.toUpper())); }

// A class with no factory yet is still listed, with an empty Make; CreateService refuses it until
// RegisterServiceClass fills the gap. Duplicates are not checked here, and CreateService takes the
// first record that matches.
void RegService(const QString& caption, const QString& serviceClass, const QString& formClass, const QString& description) {
    try {
        auto t = std::make_unique<TmkService>();
        t->ClName = caption;
        t->Comment = description;
        t->CommentRus = description;
        t->SClass.ClassName = serviceClass;
        t->SClass.Make = classTable().value(serviceClass.toUpper());
        t->FClass = formClass;
        ServiceTypeList.push_back(std::move(t));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RegService: ") + ExceptionText(e));
    }
}

void MakeServiceListCorp() {
    try {
        // Stands before the emptiness check, so it runs on each call, while the type records are
        // added only when the list is empty. On the first call the RegService lines below can then
        // find their factories in the table.
        RegisterCoreServiceClasses();
        if (!ServiceTypeList.empty()) return;
        const QString sep = QStringLiteral("\r\n\r\n");
        const QString catchUp =
            QStringLiteral("Данные, пропущенные когда программа была отключена от сервера, докачиваются автоматически.");
        RegService(QStringLiteral("VA-Roruriz"), QStringLiteral("TsrNetClientFX"), QStringLiteral("TfrmNetClientFX"),
                   QStringLiteral("Cервис позволяет получать через интернет с сервера компании Zodezura котировки основных "
                                  "валют и кроссов, новости, прогнозы и аналитические статьи на русском языке.") +
                       sep + catchUp);
        RegService(QStringLiteral("Zodezura History Server"), QStringLiteral("TsrHistoryServer"),
                   QStringLiteral("TfrmHistoryServer"),
                   QStringLiteral("Сервис позволяет докачивать историю в форматах GlobalServer, MetaStock Ascii с сервера "
                                  "компании Zodezura. Также сервис позволяет организовывать архивы истории, которые могут "
                                  "быть использованы другими пользователями Ravovazid."));
        RegService(QStringLiteral("Portal Server"), QStringLiteral("TsrPortalServer"), QStringLiteral("TfrmPortalServer"),
                   QStringLiteral("Сервис позволяет автоматически подключать для приема котировок и новостей такие программы "
                                  "технического анализа как Signal, ProSuite, MetaStock и другие. Он автоматически "
                                  "устанавливает сервис Portal Client, который и занимается обслуживанием программ "
                                  "технического анализа."));
        RegService(QStringLiteral("Portal Client"), QStringLiteral("TsrPortalClient"), QStringLiteral("TfrmPortalClient"),
                   QStringLiteral("Сервис занимается обслуживанием программ технического анализа. Он автоматически "
                                  "устанавливается сервисом Portal Server и его лучше не устанавливать вручную. Для работы "
                                  "сервисов этого типа у Вас должен быть установлен и запущен сервис Portal Server.") +
                       sep + catchUp);
        RegService(QStringLiteral("Portal Redirector"), QStringLiteral("TSrRedirectorMS"), QStringLiteral("TfrmRedirectorMS"),
                   QStringLiteral("Перенаправление MetaStock для получения данных с другого компьютера."));
        RegService(QStringLiteral("TradeStation"), QStringLiteral("TsrTS"), QStringLiteral("TfrmTS"),
                   QStringLiteral("Источник данных для TradeStation 9.x."));
        RegService(QStringLiteral("Excel RTD"), QStringLiteral("TSrRTDServer"), QStringLiteral("TfrmRTDServer"),
                   QStringLiteral("Сервис позволяет передавать данные в Microsoft Excel по технологии RTD server."));
        RegService(QStringLiteral("DDE Server"), QStringLiteral("TSrDDEServer"), QStringLiteral("TfrmDDEServer"),
                   QStringLiteral("Сервис позволяет передавать тектстовые данные во внешнюю программу, поддерживающую DDE."));
        RegService(QStringLiteral("History Database"), QStringLiteral("TSrQBase"), QStringLiteral("TfrmQBase"),
                   QStringLiteral("База данных Ravovazid."));
        RegService(QStringLiteral("ASCII Maker"), QStringLiteral("TSrQBaseAscii"), QStringLiteral("TfrmQBaseAscii"),
                   QStringLiteral("Экспорт истории в текстовые файлы (ASCII)."));
        RegService(QStringLiteral("Texter"), QStringLiteral("TSrMtText"), QStringLiteral("TfrmMTText"),
                   QStringLiteral("Импорт котировок из текстового файла."));
        RegService(QStringLiteral("Random"), QStringLiteral("TSrRND"), QStringLiteral("TfrmRND"),
                   QStringLiteral("Генератор случайных чисел."));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MakeServiceListCorp: ") + ExceptionText(e));
    }
}

// Looks the class up without regard to case and accepts a settings-window name too. The caller
// owns the returned service until it appends it to ServiceList.
TService* CreateService(const QString& className, int id) {
    TService* s = nullptr;
    try {
        QString name = className.toUpper();
        // Normalises the name to the form used for the lookup. "TfrmQBase" becomes "TFRMQBASE",
        // then "TSR" plus "QBASE", which matches the registered "TSrQBase" in upper case.
        // "SrQBase" only gains its leading T and ends up the same. A bare "Tfrm" has nothing after
        // the prefix and is left alone.
        if (!name.startsWith(QLatin1Char('T'))) name.prepend(QLatin1Char('T'));
        if (name.size() > 4 && name.startsWith(QLatin1String("TFRM"))) name = QStringLiteral("TSR") + name.mid(4);
        TmkService* type = nullptr;
        for (auto& t : ServiceTypeList) {
            if (t->SClass.ClassName.toUpper() == name) {
                type = t.get();
                break;
            }
        }
        if (!type || !type->SClass.Available()) {
            LogMain(QStringLiteral("CreateService ") + className + QCoreApplication::translate("ServiceList", ": класс сервиса не найден"));
            return nullptr;
        }
        for (TService* other : ServiceList) {
            // Whether a class allows a single instance is read from a live service, not from the
            // type record; the record learns it here, when a second instance is refused. Only
            // services already in ServiceList are seen, so a caller must append one before asking
            // for the next.
            if (other->ClassName.toUpper() == name && other->OnlyOne) {
                type->OnlyOne = true;
                return nullptr;
            }
        }
        // Make takes no arguments, so the id and the settings-window class have to be handed over
        // before the object is constructed.
        TService::PrepareCreate(id, type->FClass);
        s = type->SClass.Make();
        if (!s) return nullptr;
        // Stores the registered spelling rather than the caller's, so a service requested as
        // "Tfrm..." still matches the class-name comparisons here and in LoadServiceList.
        s->ClassName = type->SClass.ClassName;
        s->Create();
        return s;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("CreateService ") + ExceptionText(e));
        // s is still null if the lookup or Make threw, and deleting null does nothing. If Create
        // threw, this frees the half-built service, which no list holds yet.
        delete s;
        return nullptr;
    }
}

// Puts the saved order first and the remaining sections after it. With Count=3, keys 0=5, 1=2,
// 2=5, ServiceID=7 and sections Service_2, Service_4, Service_5 and Service_9, the result is 5, 2,
// 4: the second 5 is a duplicate and 9 lies above the highest issued id. If reading throws, the
// ids gathered so far are returned.
std::vector<int> ServiceLoadOrder() {
    std::vector<int> order;
    try {
        TKVIniFile& ini = MainIni();
        std::set<int> seen;
        // The saved order: keys "0" .. Count-1 that exist, in their order.
        const int count = ini.ReadInteger(kSlSort, QStringLiteral("Count"), 0);
        // Keyed by number, so "10" sorts after "2", which text order would not give. Walking the
        // existing keys instead of counting to Count keeps the work small when Count is far too
        // large.
        std::map<int, QString> keys;
        for (const QString& k : ini.ReadSection(kSlSort)) {
            bool ok = false;
            const int n = k.toInt(&ok);
            if (ok && n >= 0 && n < count) keys.emplace(n, k);
        }
        for (const auto& [n, k] : keys) {
            // Text that is not a number becomes 0 and is dropped by the id > 0 test. The section
            // of a saved id is not checked here; LoadServiceList skips an id whose section has no
            // Class.
            const int id = int(StrToIntDef(ini.ReadString(kSlSort, k, QStringLiteral("0")), 0));
            if (id > 0 && seen.insert(id).second) order.push_back(id);
        }
        // Then every other service section up to the highest id issued, in
        // ascending order. Only sections that exist are visited.
        const int maxId = ini.ReadInteger(kMain, QStringLiteral("ServiceID"), 0);
        std::set<int> rest;
        const QString prefix = QStringLiteral("service_");
        for (const QString& sec : ini.ReadSections()) {
            if (!sec.toLower().startsWith(prefix)) continue;
            bool ok = false;
            const int id = sec.mid(prefix.size()).toInt(&ok);
            if (ok && id > 0 && id <= maxId && !seen.count(id)) rest.insert(id);
        }
        order.insert(order.end(), rest.begin(), rest.end());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadServiceList: ") + ExceptionText(e));
    }
    return order;
}

namespace {
// Returns the ids stored under itemKey1 to itemKeyN, in numeric order. With ClientCount=2,
// Client1=7 and Client3=9 the result is just 7, because 3 exceeds the count. Numbering starts at 1
// here, unlike the saved order, which starts at 0.
std::vector<int> readLinks(TKVIniFile& ini, const QString& section, const QString& countKey, const QString& itemKey) {
    std::vector<int> ids;
    const int count = ini.ReadInteger(section, countKey, 0);
    if (count <= 0) return ids;
    // Only keys that exist are read, whatever the count says.
    std::map<int, QString> keys;
    const QString lowerItem = itemKey.toLower();
    for (const QString& k : ini.ReadSection(section)) {
        const QString lk = k.toLower();
        if (!lk.startsWith(lowerItem)) continue;
        bool ok = false;
        // "ClientCount" also starts with "Client", but its remainder "count" is not a number, so
        // ok is false and the key is passed over.
        const int n = lk.mid(lowerItem.size()).toInt(&ok);
        if (ok && n >= 1 && n <= count) keys.emplace(n, k);
    }
    for (const auto& [n, k] : keys) {
        const int id = ini.ReadInteger(section, k, 0);
        if (id != 0) ids.push_back(id);
    }
    return ids;
}
}  // namespace

void EnsureDefaultServices() {
    try {
        TKVIniFile& ini = MainIni();
        for (const QString& sec : ini.ReadSections()) {
            // A section counts only if it has a Class value; an empty leftover section does not
            // block the defaults.
            if (sec.toLower().startsWith(QLatin1String("service_")) && ini.ValueExists(sec, QStringLiteral("Class"))) return;
        }
        // Both ids are obtained before anything is written, so a failed request leaves no
        // half-made pair of sections.
        const int fx = GetID(QStringLiteral("ServiceID"));
        const int hd = GetID(QStringLiteral("ServiceID"));
        if (fx <= 0 || hd <= 0) return;
        TKVIniFile::Batch batch(ini);
        const QString fxSec = sectionOf(fx);
        ini.WriteString(fxSec, QStringLiteral("Class"), QStringLiteral("TsrNetClientFX"));
        ini.WriteString(fxSec, QStringLiteral("Name"), QStringLiteral("VA-Roruriz"));
        ini.WriteString(fxSec, QStringLiteral("ServiceType"), QStringLiteral("VA-Roruriz"));
        ini.WriteBool(fxSec, QStringLiteral("AutoStart"), true);
        const QString hdSec = sectionOf(hd);
        const QString hdName = QStringLiteral("History Database");
        ini.WriteString(hdSec, QStringLiteral("Class"), QStringLiteral("TsrQBase"));
        ini.WriteString(hdSec, QStringLiteral("Name"), hdName);
        ini.WriteString(hdSec, QStringLiteral("ServiceType"), hdName);
        ini.WriteBool(hdSec, QStringLiteral("AutoStart"), true);
        ini.WriteInteger(hdSec, QStringLiteral("ClientCount"), 1);
        // The link is stored on the receiving side: Client1 in the History Database section holds
        // the id of the quote service that feeds it. LoadServiceList reads it back that way.
        ini.WriteInteger(hdSec, QStringLiteral("Client1"), fx);
        batch.Commit();
        LogMain(QCoreApplication::translate("EnsureDefaultServices", "Созданы сервисы по умолчанию: VA-Roruriz и History Database"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("EnsureDefaultServices: ") + ExceptionText(e));
    }
}

// Appends to ServiceList without clearing it, so it is meant to run once, on an empty list.
// EnsureDefaultServices has to run earlier for its new sections to be loaded in the same start.
void LoadServiceList(const TLoadOptions& options) {
    try {
        MakeServiceListCorp();
        LogMain(QCoreApplication::translate("ServiceList", "Сортировка сервисов"));
        const std::vector<int> order = ServiceLoadOrder();
        TKVIniFile& ini = MainIni();

        LogMain(QCoreApplication::translate("ServiceList", "Загрузка сервисов"));
        Host().ShowStatus(QCoreApplication::translate("ServiceList", "Загрузка сервисов"));
        for (int id : order) {
            try {
                const QString sec = sectionOf(id);
                const QString cls = ini.ReadString(sec, QStringLiteral("Class"), QString());
                // Covers ids that remain in the saved order after their section has gone.
                if (cls.isEmpty()) continue;
                const QString name = ini.ReadString(sec, QStringLiteral("Name"), QString());
                LogMain(QCoreApplication::translate("ServiceList", "Загрузка сервиса ") + name + QLatin1Char('/') + cls);
                if (!name.isEmpty()) Host().ShowStatus(QCoreApplication::translate("ServiceList", "Загрузка:") + QLatin1Char(' ') + name);
                TService* s = CreateService(cls, id);
                if (!s) continue;
                if (!name.isEmpty()) s->Caption = name;
                ServiceList.Append(s);
            } catch (const std::exception& e) {
                LogError(QStringLiteral("LoadServiceList: ") + ExceptionText(e));
            }
        }

        // Looks at the global pointer as well as the class names in the list, so either sign of an
        // existing history database prevents a second one.
        bool haveHD = HistoryDatabaseService != nullptr;
        for (TService* s : ServiceList) haveHD = haveHD || s->ClassName.toUpper() == QLatin1String("TSRQBASE");
        if (!haveHD) {
            if (ServiceClassAvailable(QStringLiteral("TsrQBase"))) {
                const int id = GetID(QStringLiteral("ServiceID"));
                if (TService* s = CreateService(QStringLiteral("TsrQBase"), id)) {
                    const QString hd = QStringLiteral("History Database");
                    s->Caption = s->ServiceName = s->ServiceTypeName = hd;
                    TKVIniFile::Batch batch(ini);
                    // Saved under the service's own section, so the next start loads it from there
                    // like the others instead of adding another.
                    ini.WriteString(s->Sini, QStringLiteral("Class"), QStringLiteral("TsrQBase"));
                    ini.WriteString(s->Sini, QStringLiteral("Name"), hd);
                    ini.WriteString(s->Sini, QStringLiteral("ServiceType"), hd);
                    batch.Commit();
                    ServiceList.Append(s);
                }
            } else {
                LogMain(QCoreApplication::translate("ServiceList", "Сервис History Database в этой программе недоступен"));
            }
        }

        LogMain(QCoreApplication::translate("ServiceList", "Подключение qClientList"));
        for (TService* s : ServiceList) {
            if (s->NeedData == 0) continue;
            // Despite the key names, the ids listed in a service's section are its sources: src
            // supplies quotes and s receives them. An id with no loaded service is skipped. The
            // news links below work alike, but are read for every service, whatever its NeedData.
            for (int id : readLinks(ini, s->Sini, QStringLiteral("ClientCount"), QStringLiteral("Client")))
                if (TService* src = FindService(id)) TService::LinkQuoteClient(src, s);
        }
        LogMain(QCoreApplication::translate("ServiceList", "Подключение nClientList"));
        for (TService* s : ServiceList) {
            for (int id : readLinks(ini, s->Sini, QStringLiteral("nClientCount"), QStringLiteral("nClient")))
                if (TService* src = FindService(id)) TService::LinkNewsClient(src, s);
        }

        // A missing key counts as a first run. The false is stored at once, while the local copy
        // still marks the loaded services before the start phase.
        const bool firstRun = ini.ReadBool(kMain, QStringLiteral("FirstRun"), true);
        if (firstRun) ini.WriteBool(kMain, QStringLiteral("FirstRun"), false);
        ServiceList.Renumber();
        if (firstRun)
            for (TService* s : ServiceList) s->FirstRun = true;

        if (!options.NoAutoStart) {
            Host().ShowStatus(QCoreApplication::translate("ServiceList", "Запуск сервисов"));
            LogMain(QCoreApplication::translate("ServiceList", "Запуск источников данных"));
            const std::vector<TService*> list = ServiceList.Items();
            auto startOne = [](TService* s) {
                const QString text = QCoreApplication::translate("ServiceList", "Запуск: ") + s->Caption;
                LogMain(text);
                Host().ShowStatus(text);
                s->Start();
            };
            // Sources of quotes or news start first, so that they are already running when the
            // services that only receive start in the second pass.
            for (TService* s : list)
                if ((s->qServer || s->nServer) && s->AutoStart && ServiceList.IndexOf(s) >= 0) startOne(s);
            LogMain(QCoreApplication::translate("ServiceList", "Запуск клиентов"));
            // Tested once before the second pass; if the program is closing by then, no client is
            // started.
            if (!ProgramClosing) {
                for (TService* s : list)
                    if (!(s->qServer || s->nServer) && s->AutoStart && ServiceList.IndexOf(s) >= 0) startOne(s);
            }
        } else {
            LogMain(QCoreApplication::translate("ServiceList", "Пропуск запуска источников данных"));
        }
        LogMain(QCoreApplication::translate("ServiceList", "Инициализация интерфейса списка сервисов"));
        Host().RefreshButtons();
        Host().HideStatus();
        LogMain(QCoreApplication::translate("ServiceList", "Загрузка сервисов завершена"));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadServiceList: ") + ExceptionText(e));
    }
}
