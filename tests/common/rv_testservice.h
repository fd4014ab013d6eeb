#pragma once
// Makes a service the way the program does: the next service id, the
// service's own section, Create(), and a place in the service list.

#include "core/mn_Const.h"
#include "core/sr_Object.h"
#include "core/sr_ObjectTools.h"

template <class T>
T* MakeTestService(const QString& formClass = QString()) {
    const int id = GetID(QStringLiteral("ServiceID"));
    TService::PrepareCreate(id, formClass);
    auto* s = new T;
    s->Create();
    ServiceList.Append(s);
    return s;
}
