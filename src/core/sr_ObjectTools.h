#pragma once
// The process-wide service list and lookups.

#include <QString>
#include <cstdint>
#include <vector>

class TService;

// All services in display order, owned. A service's SGR is its 1-based
// position, which is also its row in the main window's grid.
class TServiceList {
public:
    using iterator = std::vector<TService*>::const_iterator;
    // The program destroys its services at shutdown (Clear); at process exit
    // nothing is left to do, and the settings and logs may already be gone.
    ~TServiceList() = default;
    int Count() const { return int(items_.size()); }
    TService* operator[](int i) const { return items_[size_t(i)]; }
    iterator begin() const { return items_.begin(); }
    iterator end() const { return items_.end(); }
    int IndexOf(const TService* s) const;
    void Append(TService* s);
    // Takes the service out of the list without destroying it.
    void Remove(TService* s);
    // Moves the service at `from` to position `to`.
    void Move(int from, int to);
    // Renumbers every service's SGR (1, 2, ...).
    void Renumber();
    // Destroys the services one by one from the front, logging each.
    void Clear();
    const std::vector<TService*>& Items() const { return items_; }

private:
    std::vector<TService*> items_;
};

extern TServiceList ServiceList;

// The one History Database service and the one internet quote service, while
// they exist; the services set and clear these themselves.
extern TService* HistoryDatabaseService;
extern TService* InternetQuoteService;

// The first service of ServiceList with that id.
bool FindService(int id, TService*& service);
TService* FindService(int id);

// Removes a service from the list and destroys it; every reference to it
// held by other services is cleared.
void DestroyService(TService* s);

// Writes the display order: "SlSort"/"Count" and "0", "1", ... = ids.
void SaveServiceOrder();

// The shutdown's stop step: logs "Остановка сервисов", stops every started
// service in list order (up to 100 calls of Stop each, no waiting loop),
// reports one that stays started, and logs "Сервисы остановлены".
void StopServicesInOrder();
