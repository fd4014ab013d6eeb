#pragma once
// Symbols for the board tests: a few pairs in SymbolList and SymbolByID.

#include "core/mn_Const.h"

#include <memory>

inline TSymbol* AddTestSymbol(int id, const QString& name, int round = 4, const QString& fxName = QString()) {
    auto s = std::make_unique<TSymbol>();
    s->ID = id;
    s->Name = name;
    s->UpperName = name.toUpper();
    s->FXName = fxName.isEmpty() ? name.toUpper() : fxName;
    s->SetRound(round);
    TSymbol* raw = s.get();
    SymbolList.Append(std::move(s));
    SymbolByID.Put(id, raw);
    return raw;
}
